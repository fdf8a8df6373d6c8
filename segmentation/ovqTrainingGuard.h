// Keeps a training directory to one complete run.
//
// A run holds the lock file "training-run.lock" in its training directory (flock) from its
// start until every stage is written; the file itself marks the run as unfinished and is
// removed only when the run completes, so a run that was interrupted, killed or failed leaves
// it behind for the model assembly to refuse. From Begin() on, SIGINT, SIGTERM and SIGHUP go to
// the one interrupt clean-up (safefiles/InterruptRegistry.h): the files being written are
// removed, the line says which and that the directory holds an unfinished run (until
// Complete()), and the process ends with status 130, 143 or 129.
#ifndef SEGMENTATION_OVQTRAININGGUARD_H
#define SEGMENTATION_OVQTRAININGGUARD_H

#include <memory>
#include <string>

#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameShapes.h"

// The name of the lock file that marks an unfinished training run: one of the machinery's names
// (safefiles/NameShapes.h), which no output of any program may take or lead to.
using safefiles::kTrainingRunLockName;

// "" when the training directory's lock file is missing, or a regular file (never followed
// through a link) that is empty or holds the text a training run writes into it; otherwise
// why, naming it and saying how to clear it. A file there that is not the machinery's (a link,
// another kind of file, other text) is never locked, written or removed.
std::string WhyTrainingLockUnusable(const std::string& directory);

// True when the training directory holds no stage folder or file above `stages` (an earlier
// run's, which a run of `stages` stages would not rewrite); prints the reason otherwise.
bool CheckNoStagesAbove(const std::string& directory, int stages);

// One training run's hold on its directory.
class TrainingRunGuard
{
public:
    TrainingRunGuard() = default;
    // Releases the signal handlers and the lock; the mark stays unless Complete().
    ~TrainingRunGuard();
    TrainingRunGuard(const TrainingRunGuard&) = delete;
    TrainingRunGuard& operator=(const TrainingRunGuard&) = delete;

    // Takes the lock of the existing directory, refuses it when it holds stage folders or
    // files above `stages` (an earlier run's, which this run would not rewrite), marks the run
    // unfinished and arms the interrupt clean-up. A directory the run made (`madeByRun`) is
    // removed by an interruption that finds nothing in it but the mark. False after a message.
    bool Begin(const std::string& directory, int stages, bool madeByRun = false);
    // Every stage is written: removes the mark (an interruption no longer reports an
    // unfinished run). A file moved onto the mark's name meanwhile is not the mark: it stays,
    // and one line says so. False after a message.
    bool Complete();

private:
    bool TakeLock();

    std::string m_directory;
    std::string m_lockPath;
    int m_lockFd = -1;
    int m_lockSlot = -1;  // the lock name as the signal's clean-up checks it
    safefiles::Registration m_madeFolder = 0;
    std::unique_ptr<safefiles::InterruptHandlers> m_handlers;
};

#endif
