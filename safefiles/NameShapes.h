// The shapes of the hidden names a file set writes beside a final name "<stem><ending>" in its
// folder: ".<stem>.part-<P>-<R><ending>" (temporary), ".<name>.keep-<P>-<R>" (earlier file kept
// aside), ".<name>.rec-<P>-<R>" (commit record) and ".<name>.set-<P>-<R>" (placing mark), P the
// writer's process number and R a random number. Recovery acts only on names of these shapes.
// Beside a driver's lock of a name, ".<name>.runvane.other-<P>-<R>" marks a write outside the
// driver's run (safefiles/DriverRun.h).
#ifndef SAFEFILES_NAMESHAPES_H
#define SAFEFILES_NAMESHAPES_H

#include <string>

namespace safefiles {

struct SplitName
{
    std::string folder;  // with its trailing '/', "" for a bare name
    std::string name;
    std::string stem;
    std::string ending;  // from the last '.', "" when the name has none after its first character
};
SplitName Split(const std::string& path);

enum class HiddenKind { Temporary, Kept, Record, Mark, OtherWrite };

// The hidden name of that kind for final (in its folder), with the number given.
std::string HiddenName(const std::string& final, HiddenKind kind, unsigned number);
// Whether path is a name of that kind for final, in final's folder.
bool IsHiddenNameOf(const std::string& path, const std::string& final, HiddenKind kind);
// Whether a file name (no folder) is of that kind for some final name; its final name then
// (for a temporary, the stem and ending around the numbers).
bool HiddenFinalName(const std::string& fileName, HiddenKind kind, std::string& finalName);

// The random part R of a hidden name (at most 6 digits): two runs, even of one process number
// (as in containers), do not pick the same names, and a name left by a killed run is passed by.
unsigned RandomNamePart();

// The folder of a path, "." for a bare name.
std::string FolderOf(const std::string& path);

// The lock file a training run holds in its training directory, which marks the run as
// unfinished until it completes.
extern const char* const kTrainingRunLockName;

// What a name of the machinery's own is: `what` ("the lock file of o/t.x", "a temporary of
// o/t.x", "the lock file of a training run in tr") and `of`, the final name whose hidden name
// it is ("" for the lock files of a training and of a run's temporary folder). Both "" for any
// other name.
struct MachineryShape
{
    std::string what;
    std::string of;
};
// The machinery's names, by the name alone: the lock file, temporary, kept earlier file, record,
// placing mark and mark of another writer of any final name (runvane's ".<name>.runvane.lock" among the lock files), a
// training directory's lock (kTrainingRunLockName) and the lock file of a run's temporary
// folder (safefiles/TempFolder.h). The names inside such a folder are the run's too
// (WhyMachineryName of safefiles/FileSet.h looks at the folders).
MachineryShape MachineryShapeOf(const std::string& path);

namespace testing {
// Makes the process part of hidden names `pid` (0: the process's own), as in a container where
// every run has one process number. For tests only.
void SetNameProcessPart(long pid);
}  // namespace testing

}  // namespace safefiles

#endif
