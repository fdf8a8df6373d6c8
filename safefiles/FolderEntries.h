// The names in a folder, read with opendir/readdir: running out of memory while they are listed
// throws std::bad_alloc to the caller, as anywhere else, instead of meeting a noexcept path
// (the error-code forms of std::filesystem's iteration are noexcept in this standard library,
// so a failed allocation inside them would end the process with a signal).
#ifndef SAFEFILES_FOLDERENTRIES_H
#define SAFEFILES_FOLDERENTRIES_H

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
// entry for which visit returns false; true otherwise (a folder that cannot be read is passed).
bool VisitFolderTree(const std::string& folder,
                     const std::function<bool(const std::string& path)>& visit);

// Removes name (in the folder parentFd; AT_FDCWD for a path) and everything below it, never
// following a link and never allocating (the entries are read into a buffer on the stack, not
// through opendir), so that it can finish while memory runs out; 0, or the errno of the first
// failure.
int RemoveFolderTree(int parentFd, const char* name);

// Removes everything in the folder but its entry `keep`, which stays with the folder, in the
// same way (links never followed, nothing allocated); 0, or the errno of the first failure.
int RemoveFolderEntriesBut(const char* folder, const char* keep);

}  // namespace safefiles

#endif
