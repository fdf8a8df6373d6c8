// Paths and folders of the segmentation stack: names formed from a directory, bounded copies
// into the process-wide fixed name buffers, folders made and removed through the file system
// (never a shell), and paths resolved for comparison.
#ifndef PUBLIC_PATHNAMES_H
#define PUBLIC_PATHNAMES_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "Public/mcPublic.h"

// dir + "/" + name (a null dir counts as empty).
std::string PathIn(const char* dir, const char* name);
// dir + "/" + name with every backslash turned into a slash.
std::string SlashedPathIn(const std::string& dir, const std::string& name);
// The path with every backslash turned into a slash.
std::string Slashed(std::string path);
// How a name a user gives is used: a file, whose base name and extension the name handling
// splits, or a folder that file names are joined to.
enum class GivenNameKind { File, Folder };

// Why the inherited name handling would take the name for another file or folder, as said to
// the user; empty when it keeps the name as given (the one rule of safefiles::
// WhyNameWouldChange, safefiles/NameReading.h). That handling turns a backslash into a folder
// separator, drops blanks at the start and end of the folder part and at the start and end of a
// file's base name and extension, writes ".img" as ".img.img", takes a file name that is only
// a format's extension ("img", "3dm": safefiles::WhyOnlyAFormatWord) for that extension, and
// a file name ending in '.' or a ".gz" name that does not say what it compresses for other
// files. Trailing '/' are not looked at; blanks inside a name, tabs and every other byte are
// kept.
std::string WhyNameWouldChange(const std::string& name, GivenNameKind kind);

// Why a name given for a role cannot be used as given, as said to the user; empty when it can:
// an empty name, a file name ending in '/' (it would be taken for the file before the '/'), or
// what WhyNameWouldChange says.
std::string WhyGivenNameRefused(const std::string& name, GivenNameKind kind);

// The text of a string that may be unset ("" for none).
const char* TextOf(const McString& s);

// Copies src into the buffer of dstSize bytes when it fits with its terminator; otherwise
// prints "the value of <what> is longer than <dstSize-1> characters" and leaves dst unchanged.
bool CopyName(char* dst, size_t dstSize, const char* src, const char* what);

// Whether MakeFolder also makes the missing parents of the folder.
enum class FolderParents { Make, MustExist };

// Makes the folder (with its missing parents unless told otherwise); true when it exists as a
// folder afterwards. On failure `error` holds the file system's reason.
bool MakeFolder(const std::string& path, std::error_code& error,
                FolderParents parents = FolderParents::Make);
// MakeFolder with its missing parents, for callers that need no reason.
bool MakeFolder(const std::string& path);
// False for a path that must never be made or emptied by a program: empty, or the root.
bool IsUsableFolder(const std::string& path);
// Removes the folder with everything in it, however deep, never following a link; a missing
// folder is no error. Refuses (false, nothing removed) a path that IsUsableFolder rejects.
bool RemoveFolder(const std::string& path);
// Removes one file; a missing file is no error.
bool RemoveFile(const std::string& path);

// safefiles::ResolvedPath: the absolute path, from the current directory, with "." and ".."
// folded and the links of its existing part resolved where possible; "dir/" resolves like "dir".
std::filesystem::path ResolvedPath(const std::string& path);

#endif
