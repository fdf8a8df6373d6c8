// A run's own temporary folder, held by a lock while its run lives.
//
// The folder is made fresh inside a parent folder ("<parent>/<prefix>XXXXXX", mkdtemp, mode
// 0700) with a lock file in it that the run holds (safefiles/HeldFile.h) for as long as it
// lives: the folder is stale exactly when that lock can be taken, as for the library's own
// temporaries. A later run clears the stale folders of its prefix; a folder without a lock file
// (one kept on purpose, or another tool's), with one that holds bytes (a user's file: a run never
// writes its lock), or that holds a file the run reads or the way to one, is never cleared. A
// folder is marked for removal ("<prefix>XXXXXX.removing", safefiles/FolderEntries.h) before it
// is removed, by its own run or by a later one, so a removal cut short is finished by the next
// run whatever became of the lock.
#ifndef SAFEFILES_TEMPFOLDER_H
#define SAFEFILES_TEMPFOLDER_H

#include <string>

#include "safefiles/InterruptRegistry.h"

namespace safefiles {

// The name of the lock file inside a held folder.
extern const char* const kFolderLockName;

// "<parent>/<prefix>XXXXXX" as mkdtemp takes it (the parent "." when empty).
std::string TempFolderPattern(const std::string& parent, const std::string& prefix);

// Removes every "<parent>/<prefix>XXXXXX" folder holding a lock file that no process holds, and
// every such folder marked for removal, with all they hold. Results are not looked at: what
// cannot be removed stays for a later run. A folder that holds a file the run reads
// (safefiles/CheckedNames.h), a name on the way of its links or a folder on the way to one stays
// whole, and one line says so.
void ClearStaleFolders(const std::string& parent, const std::string& prefix);

// A temporary folder made and held by this process.
class HeldFolder
{
public:
    HeldFolder() = default;
    // Lets go of the lock; the folder itself stays unless Remove() or Keep() was called.
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Clears the stale folders of the prefix, then makes a fresh one in parent and takes its
    // lock. An interruption removes the folder with its lock file once nothing else is left in
    // it (the caller registers its files), else writes the lock file again for a later run to
    // clear. A folder made `kept` gets no lock file: it stays for good however the run ends, and
    // no later run clears it. False with errno set when no folder could be made.
    bool Make(const std::string& parent, const std::string& prefix, bool kept = false);
    // The folder ("<parent>/<prefix>XXXXXX", no trailing slash); empty before Make().
    const std::string& Path() const { return m_path; }
    // Removes the folder with everything in it, marked for removal first; "" or the reason it
    // could not be. A file moved onto the lock name while the folder was held is not the run's:
    // it stays, with the folder, and one line says so (no failure: the run's status stays what
    // it was).
    std::string Remove();
    // The same without allocating, for a clean-up on the way of an exception (memory running out
    // included): 0, or the error that kept something from going.
    int RemoveNow() noexcept;
    // Leaves the folder and its files for good: without its lock file no later run clears it (a
    // file moved onto the lock name stays, in one line).
    void Keep();

private:
    void Release();

    std::string m_path;
    std::string m_lockPath;  // made before it is needed: the clean-up never allocates
    int m_lock = -1;
    int m_lockSlot = -1;  // the lock name as the signal's clean-up checks it
    Registration m_lockKey = 0;
};

}  // namespace safefiles

#endif
