// Files a live writer holds: each temporary and commit record stays locked (an OFD lock, or
// flock where the kernel has none) by the process that made it for as long as it lives, so a
// file is stale exactly when its lock can be taken. This holds across PID namespaces, for a
// killed process not yet reaped (its descriptors are closed) and on NFS with locking.
#ifndef SAFEFILES_HELDFILE_H
#define SAFEFILES_HELDFILE_H

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameShapes.h"

namespace safefiles {

// Whether the name leads to the open file (same device and inode, not removed): no other run
// took it for stale and removed or replaced it.
bool StillNamedBy(int fd, const std::string& path);

// Removes path when it still leads to the open file fd, never another run's file that took the
// name meanwhile; allocates nothing.
void RemoveOwnName(int fd, const std::string& path);

// Whether another file than the open one fd now has the name path (same device and inode
// or not; a name that leads nowhere holds none): a file was moved onto a name the run holds.
// It calls only fstat and lstat, so the signal handler uses it too.
bool NameHoldsAnotherFile(int fd, const char* path);

// Says in one line on standard output that the lock name path now holds another file than the
// run's lock, which is left in place; `more` ends the line (", with the folder that holds it").
// Allocates nothing: the line is put together in a fixed buffer.
void SayLockNameHoldsAnotherFile(const char* path, const char* more = "");

// The release of a lock name: removes path only while it still names the run's lock fd; a file
// moved onto the name meanwhile is left, and one line says so (SayLockNameHoldsAnotherFile).
// Allocates nothing. 0 when it was removed, 1 when another file was left, -1 with errno set
// when it could not be removed.
int RemoveLockName(int fd, const char* path);

// Makes path (O_EXCL, mode 0666 before the umask) and locks it; the descriptor, or -1 with
// errno set. The file is held from the moment its name exists: where another run took it for
// stale before the lock (it holds its lock, or the name no longer leads to it), the name is
// given up and errno is EEXIST, so that the caller tries another name.
int MakeHeldFile(const std::string& path);

// Makes a held file of that kind beside final (MakeHeldFile) under a free random name,
// registered with the interrupt clean-up (`action`, key) before it exists; its descriptor, or
// -1 with errno set (path and key then name nothing).
int MakeHeldHiddenFile(const std::string& final, HiddenKind kind, std::string& path,
                       OnInterrupt action, Registration& key);

// Says in one line that a sweep leaves path, a file the run reads, in place.
void SayInputLeft(const std::string& path);

// Opens path and takes its lock without waiting: the descriptor when no process holds the
// file (it is stale; the caller removes it, then closes), -1 when one does, when it is no
// regular file, when it is a file the run reads (safefiles/CheckedNames.h; left, in one line) or
// when it cannot be opened.
int TakeStaleFile(const std::string& path);

// Removes path when no process holds it and the name still leads to the file whose lock was
// taken (and, when `onlyOwn`, it is this user's); true when it was removed.
bool RemoveStaleFile(const std::string& path, bool onlyOwn);

// Flushes a file's or folder's data to the disk; true also where the file system has nothing
// to flush. Switched off only to measure its cost.
bool FlushToDisk(int fd);
// Flushes the folder that holds path (its renames and removals).
void FlushFolderOf(const std::string& path);

// The names a write of path passes through: path, then where each symbolic link on the way
// points (a relative target taken from the link's folder), up to the name that is no link
// (the hops of ReadName, safefiles/NameReading.h).
std::vector<std::string> NamesAlongLinks(const std::string& path);

// The name a write of path goes to: path itself, or where a symbolic link at path points
// (links of links followed, a relative target taken from the link's folder).
std::string WrittenPath(const std::string& path);

namespace testing {
// Whether data is flushed before a commit and folders after it (default true). For
// measurements only.
void SetFlushToDisk(bool flush);
// Called between the creation of a held file and its lock, as a preempted writer pauses there.
// An empty hook removes it. For tests only.
void SetHeldFileMadeHook(std::function<void(const std::string& path)> hook);
}  // namespace testing

}  // namespace safefiles

#endif
