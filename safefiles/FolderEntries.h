// The names in a folder, read with opendir/readdir: running out of memory while they are listed
// throws std::bad_alloc to the caller, as anywhere else, instead of meeting a noexcept path
// (the error-code forms of std::filesystem's iteration are noexcept in this standard library,
// so a failed allocation inside them would end the process with a signal).
#ifndef SAFEFILES_FOLDERENTRIES_H
#define SAFEFILES_FOLDERENTRIES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace safefiles {

// The names of the folder's entries ("." and ".." left out), in the folder's own order; false
// with errno set when the folder cannot be opened or read (names then holds what was read).
// Memory running out, there or in opendir, throws std::bad_alloc: it is not an unreadable folder.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Calls visit("folder/name/...") for every entry below folder, depth first, a folder's entries
// after the folder itself; links are never followed into. Stops, returning false, at the first
// entry for which visit returns false; true otherwise (a folder that cannot be read is passed,
// as is one whose path is too long to reach). The walk keeps its own stack on the heap, so the
// depth of the tree never deepens the call stack.
bool VisitFolderTree(const std::string& folder,
                     const std::function<bool(const std::string& path)>& visit);

// Removes name (in the folder parentFd; AT_FDCWD for a path) and everything below it, never
// following a link and never allocating (the entries are read into a buffer on the stack, not
// through opendir), so that it can finish while memory runs out, and in a signal handler (it
// calls only openat, fstat, lseek, getdents64, unlinkat, renameat2 and close). Its state is the
// same whatever the depth of the tree: it never goes deeper than one folder below name, moving
// the folders found there up into name (as ".pulled-up-<n>") until name holds nothing; so it
// never leaves name either. A folder of another file system below name is left. 0, or the
// errno of the first failure.
int RemoveFolderTree(int parentFd, const char* name);

// What a folder's name gets when it is marked for removal: a folder so marked is on its way out,
// and whoever finds it may finish its removal (safefiles/TempFolder.h clears such folders of its
// prefix whether or not their lock is there).
extern const char kRemovalMark[];

// Room for a path with the removal mark added.
constexpr size_t kMarkedPathRoom = 4096 + 16;

// Removes the folder at path with everything in it (RemoveFolderTree), first marking it for
// removal: it is renamed to path + kRemovalMark, so that a removal cut short (a signal, a
// SIGKILL) leaves a folder any later run finishes; one found so marked already (a removal that
// began before) is removed as it is. `left` gets the name of the folder after the call (what
// stays when it could not go; empty when path leaves no room for the mark, which it then lacks). Allocates nothing. 0, or the errno of the first failure.
int RemoveFolderMarked(const char* path, char (&left)[kMarkedPathRoom]);

// Removes everything in the folder but its entry `keep`, which stays with the folder, in the
// same way (links never followed, nothing allocated); 0, or the errno of the first failure.
int RemoveFolderEntriesBut(const char* folder, const char* keep);

}  // namespace safefiles

#endif
