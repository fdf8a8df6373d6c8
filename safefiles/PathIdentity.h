// Whether two names lead to one file, whether a path lies inside a folder, and what kind of
// file a name leads to: the comparisons every check of a run's inputs and outputs makes.
#ifndef SAFEFILES_PATHIDENTITY_H
#define SAFEFILES_PATHIDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace safefiles {

// The absolute path, from the current directory, with "." and ".." folded and the links of
// its existing part resolved; "dir/" resolves like "dir". When the name cannot be resolved (a
// folder on the way that may not be searched, a current directory removed) `error` holds why
// and `path` the name as far as it could be taken, which says nothing of where it leads.
// Memory running out throws std::bad_alloc: it never stands for another path.
struct Resolution
{
    std::filesystem::path path;
    int error = 0;
};
Resolution Resolve(const std::string& path);

// Resolve(path).path: for comparisons that fall back on the spelling where nothing better is
// known (memory running out throws std::bad_alloc all the same).
std::filesystem::path ResolvedPath(const std::string& path);

// Whether a comparison of files follows symbolic links or compares the links themselves.
enum class Links { Followed, NotFollowed };

// Both exist and are one file (device and inode).
bool SameInode(const std::string& a, const std::string& b, Links links);

// Both names lead to one file: the same resolved path, or (both existing) the same device and
// inode, which catches hard links and other names of a folder.
bool SameFile(const std::string& a, const std::string& b);

// The path, resolved, is the folder or lies inside it: the folder's resolved path is a leading
// part of the path's, or the path or one of its parents is the folder by file identity (so
// links and other names of the folder are seen through).
bool IsSameOrInside(const std::string& path, const std::string& folder);

// What a name leads to, links followed.
enum class FileKind {
    Missing,
    Regular,
    Folder,
    Other  // FIFO, device, socket: reading one may wait forever or never end
};
FileKind KindOf(const std::string& path);

// "" for a regular file's mode; otherwise what the file is instead, e.g. "is a FIFO (named
// pipe), not a file".
std::string WhyNotRegularMode(mode_t mode);

// "" for an existing regular file (links followed); otherwise why it cannot be read as one,
// e.g. "is a FIFO (named pipe), not a file". Nothing is opened.
std::string WhyNotRegularFile(const std::string& path);

// "" when path can take an output: it does not exist, or it is a regular file (links
// followed); otherwise what it is instead, e.g. "is a FIFO (named pipe), not a file". A
// program refuses such an output name before any work; writing one could block or never end.
std::string WhyNotWritableOutput(const std::string& path);

// What a name leads to at one moment (links followed by Of, not by OfEntry): nothing, or a
// file's type, device, inode, size, modification and change time. Two equal states mean that no other file was put at the
// name and the file was not rewritten in between (to the clock's resolution), even when its
// modification time was set back afterwards (that sets the change time). When the name leads
// to nothing, errno says why.
struct FileState
{
    bool exists = false;
    mode_t type = 0;  // the S_IFMT bits
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
    struct timespec changed = {};

    static FileState Of(const std::string& path) noexcept;
    // What stands at the name itself: a link is the link.
    static FileState OfEntry(const std::string& path) noexcept;
    bool IsRegular() const { return exists && type == S_IFREG; }
    bool operator==(const FileState& other) const;
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

}  // namespace safefiles

#endif
