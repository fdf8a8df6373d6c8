#include "runvane/RunLocks.h"

#include <vector>

#include "safefiles/DriverRun.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/HeldFile.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameShapes.h"
#include "safefiles/PathIdentity.h"

namespace {

// A lock file of runvane's shape (".<file>.runvane.lock"), by its file name.
bool IsRunLockFile(const std::string& name)
{
    return !safefiles::FinalOfDriverLockedName(safefiles::LockedFileOf(name)).empty();
}

// A temporary a runvane lock file was made under (".<file>.part-P-R.runvane").
bool IsRunLockTemporary(const std::string& name)
{
    std::string final;
    return safefiles::HiddenFinalName(name, safefiles::HiddenKind::Temporary, final) &&
           !safefiles::FinalOfDriverLockedName(final).empty();
}

// Removes the marks of writes outside a run of file that a killed run left: only while this run
// holds runvane's lock of file, so a live run's marks stay.
void RemoveStaleMarks(const std::string& file)
{
    safefiles::NameLocks lock;
    if (lock.TryAdd(safefiles::DriverLockedNameOf(file)))
        safefiles::RemoveOutsideMarks({file});
}

}  // namespace

std::string RunLockedNameOf(const std::string& file)
{
    return safefiles::DriverLockedNameOf(safefiles::ResolvedPath(file).string());
}

void ClearStaleRunLocks(const std::string& folder)
{
    const std::string resolved = safefiles::ResolvedPath(folder).string();
    std::vector<std::string> names;
    safefiles::ListFolder(resolved, names);
    const std::string prefix = (resolved == "/" ? "" : resolved) + "/";
    for (const std::string& name : names) {
        std::string marked;
        if (IsRunLockFile(name))
            safefiles::RemoveStaleLockFile(prefix + name);
        else if (IsRunLockTemporary(name))
            safefiles::RemoveStaleFile(prefix + name, false);
        else if (safefiles::IsOutsideMark(name, marked))
            RemoveStaleMarks(prefix + marked);
    }
}
