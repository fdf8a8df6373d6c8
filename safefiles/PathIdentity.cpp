/*
 * Answers identity questions about names through stat, lstat and std::filesystem. Resolve makes a
 * path absolute and weakly canonical, and falls back to a lexically normal spelling with the error
 * recorded. ResolvedPath, SameFile and IsSameOrInside build on it, while SameInode, KindOf and the
 * WhyNot helpers read stat data directly. FileState takes one stat snapshot, so a caller can
 * compare two moments with operator==.
 */
#include "safefiles/PathIdentity.h"

#include <sys/stat.h>

#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace safefiles {

namespace {

// Memory that runs out while a name is resolved is not a name that resolves elsewhere: the
// error-code forms of std::filesystem report a failed allocation as ENOMEM.
void ThrowIfOutOfMemory(const std::error_code& ec)
{
    if (ec == std::errc::not_enough_memory)
        throw std::bad_alloc();
}

}  // namespace

Resolution Resolve(const std::string& path)
{
    Resolution resolution;
    std::error_code ec;
    // Fails when, for example, the current directory is gone; the given spelling, normalized and
    // possibly still relative, is then the answer.
    const fs::path absolute = fs::absolute(path, ec);
    ThrowIfOutOfMemory(ec);
    if (ec) {
        resolution.error = ec.value();
        resolution.path = fs::path(path).lexically_normal();
        return resolution;
    }
    // Resolves links in the existing leading part and appends the rest as written; on error it
    // falls back to the absolute path folded lexically.
    resolution.path = fs::weakly_canonical(absolute, ec);
    ThrowIfOutOfMemory(ec);
    if (ec) {
        resolution.error = ec.value();
        resolution.path = absolute.lexically_normal();
    }
    // After normalization "/tmp/dir/" has an empty last element, which parent_path drops to give
    // "/tmp/dir"; "/" has no relative path and stays.
    if (!resolution.path.has_filename() && resolution.path.has_relative_path())
        resolution.path = resolution.path.parent_path();
    return resolution;
}

fs::path ResolvedPath(const std::string& path)
{
    return Resolve(path).path;
}

bool SameInode(const std::string& a, const std::string& b, Links links)
{
    const auto status = links == Links::Followed ? stat : lstat;
    struct stat first = {}, second = {};
    // Any failing stat gives false, so two missing names are never one inode.
    return status(a.c_str(), &first) == 0 && status(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SameFile(const std::string& a, const std::string& b)
{
    // The inode test catches hard links; the spelling test is the only one that can match names
    // that do not exist yet.
    return SameInode(a, b, Links::Followed) || ResolvedPath(a) == ResolvedPath(b);
}

// Walks up from the resolved path, comparing each level by spelling to the resolved folder and by
// inode to the folder as given; for example, "/a/b/c" against "/a" passes "/a/b" and then matches
// "/a". The walk ends where parent_path gives itself (the root) or nothing (a relative fallback).
bool IsSameOrInside(const std::string& path, const std::string& folder)
{
    const fs::path base = ResolvedPath(folder);
    fs::path candidate = ResolvedPath(path);
    while (true) {
        if (candidate == base || SameInode(candidate.string(), folder, Links::Followed))
            return true;
        const fs::path parent = candidate.parent_path();
        if (parent.empty() || parent == candidate)
            return false;
        candidate = parent;
    }
}

FileKind KindOf(const std::string& path)
{
    struct stat info = {};
    // stat follows links, so a dangling link is Missing.
    if (stat(path.c_str(), &info) != 0)
        return FileKind::Missing;
    if (S_ISREG(info.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(info.st_mode))
        return FileKind::Folder;
    return FileKind::Other;
}

std::string WhyNotRegularMode(mode_t mode)
{
    if (S_ISREG(mode))
        return "";
    if (S_ISDIR(mode))
        return "is a folder, not a file";
    if (S_ISFIFO(mode))
        return "is a FIFO (named pipe), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a file";
    if (S_ISSOCK(mode))
        return "is a socket, not a file";
    // Only reachable with a mode taken by lstat, since stat follows links.
    if (S_ISLNK(mode))
        return "is a symbolic link, not a file";
    return "is not a regular file";
}

std::string WhyNotRegularFile(const std::string& path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return "does not exist";
    return WhyNotRegularMode(info.st_mode);
}

std::string WhyNotWritableOutput(const std::string& path)
{
    struct stat info = {};
    // Any stat failure, not only a missing name, gives "".
    if (stat(path.c_str(), &info) != 0)
        return "";
    return WhyNotRegularMode(info.st_mode);
}

namespace {

FileState StateOf(const std::string& path, Links links) noexcept
{
    FileState state;
    struct stat status = {};
    const int result =
        links == Links::Followed ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    // On failure the default state has exists false, and errno is left as stat set it.
    if (result != 0)
        return state;
    state.exists = true;
    state.type = status.st_mode & S_IFMT;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = status.st_size;
    state.modified = status.st_mtim;
    state.changed = status.st_ctim;
    return state;
}

}  // namespace

FileState FileState::Of(const std::string& path) noexcept
{
    return StateOf(path, Links::Followed);
}

FileState FileState::OfEntry(const std::string& path) noexcept
{
    return StateOf(path, Links::NotFollowed);
}

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileState::operator==(const FileState& other) const
{
    // Two missing states are equal whatever their other fields; a missing and an existing state
    // differ. Times are compared to the nanosecond.
    if (!exists || !other.exists)
        return exists == other.exists;
    return type == other.type && device == other.device && inode == other.inode &&
           size == other.size && SameTime(modified, other.modified) &&
           SameTime(changed, other.changed);
}

}  // namespace safefiles
