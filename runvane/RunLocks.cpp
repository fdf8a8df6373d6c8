#include "runvane/RunLocks.h"

#include <vector>

#include "safefiles/FolderEntries.h"
#include "safefiles/HeldFile.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameShapes.h"
#include "safefiles/PathIdentity.h"

namespace {

// Added to an output file's name to name runvane's lock of it.
const std::string kRunLockSuffix = ".runvane";

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() > ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A lock file of runvane's shape (".<file>.runvane.lock"), by its file name.
bool IsRunLockFile(const std::string& name)
{
    return EndsWith(safefiles::LockedFileOf(name), kRunLockSuffix);
}

// A temporary a runvane lock file was made under (".<file>.part-P-R.runvane").
bool IsRunLockTemporary(const std::string& name)
{
    std::string final;
    return safefiles::HiddenFinalName(name, safefiles::HiddenKind::Temporary, final) &&
           EndsWith(final, kRunLockSuffix);
}

}  // namespace

std::string RunLockedNameOf(const std::string& file)
{
    return safefiles::ResolvedPath(file).string() + kRunLockSuffix;
}

void ClearStaleRunLocks(const std::string& folder)
{
    const std::string resolved = safefiles::ResolvedPath(folder).string();
    std::vector<std::string> names;
    safefiles::ListFolder(resolved, names);
    for (const std::string& name : names) {
        const std::string path = (resolved == "/" ? "" : resolved) + "/" + name;
        if (IsRunLockFile(name))
            safefiles::RemoveStaleLockFile(path);
        else if (IsRunLockTemporary(name))
            safefiles::RemoveStaleFile(path, false);
    }
}
