// Keeps a training directory to one complete run.
//
// A run holds the lock file "training-run.lock" in its training directory (flock) from its
// start until every stage is written; the file itself marks the run as unfinished and is
// removed only when the run completes, so a run that was interrupted, killed or failed leaves
// it behind for the model assembly to refuse. On SIGINT or SIGTERM the stage classifiers being
// written are removed and the process ends with status 130 or 143.
#ifndef SEGMENTATION_OVQTRAININGGUARD_H
#define SEGMENTATION_OVQTRAININGGUARD_H

#include <signal.h>

#include <string>

// The name of the lock file that marks an unfinished training run.
extern const char* const kTrainingRunLockName;

// One training run's hold on its directory.
class TrainingRunGuard
{
public:
    TrainingRunGuard() = default;
    // Restores the signal handlers and releases the lock; the mark stays unless Complete().
    ~TrainingRunGuard();
    TrainingRunGuard(const TrainingRunGuard&) = delete;
    TrainingRunGuard& operator=(const TrainingRunGuard&) = delete;

    // Takes the lock of the existing directory, refuses it when it holds stage folders or
    // files above `stages` (an earlier run's, which this run would not rewrite), marks the run
    // unfinished and arms the interrupt handler. False after a message.
    bool Begin(const std::string& directory, int stages);
    // Every stage is written: removes the mark. False after a message.
    bool Complete();

private:
    bool TakeLock();
    bool CheckNoStagesAbove(int stages) const;
    void ArmInterruptHandler(int stages);
    void RestoreSignalHandlers();

    std::string m_directory;
    std::string m_lockPath;
    int m_lockFd = -1;
    struct sigaction m_previousInt = {};
    struct sigaction m_previousTerm = {};
    bool m_installedInt = false;
    bool m_installedTerm = false;
};

#endif
