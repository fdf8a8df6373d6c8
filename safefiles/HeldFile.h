// Files a live writer holds: each temporary and commit record stays locked (an OFD lock, or
// flock where the kernel has none) by the process that made it for as long as it lives, so a
// file is stale exactly when its lock can be taken. This holds across PID namespaces, for a
// killed process not yet reaped (its descriptors are closed) and on NFS with locking.
#ifndef SAFEFILES_HELDFILE_H
#define SAFEFILES_HELDFILE_H

#include <sys/stat.h>

#include <string>

namespace safefiles {

// Makes path (O_EXCL, mode 0666 before the umask) and locks it; the descriptor, or -1 with
// errno set.
int MakeHeldFile(const std::string& path);

// Opens path and takes its lock without waiting: the descriptor when no process holds the
// file (it is stale; the caller removes it, then closes), -1 when one does, when it is no
// regular file or when it cannot be opened.
int TakeStaleFile(const std::string& path);

// Flushes a file's or folder's data to the disk; true also where the file system has nothing
// to flush. Switched off only to measure its cost.
bool FlushToDisk(int fd);
// Flushes the folder that holds path (its renames and removals).
void FlushFolderOf(const std::string& path);

// The name a write of path goes to: path itself, or where a symbolic link at path points
// (links of links followed, a relative target taken from the link's folder).
std::string WrittenPath(const std::string& path);

namespace testing {
// Whether data is flushed before a commit and folders after it (default true). For
// measurements only.
void SetFlushToDisk(bool flush);
}  // namespace testing

}  // namespace safefiles

#endif
