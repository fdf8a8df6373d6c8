#include "safefiles/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace safefiles {

namespace {

// Closes the folder however the listing ends (an allocation failure included).
struct OpenFolder
{
    DIR* dir;
    explicit OpenFolder(const std::string& path) : dir(opendir(path.c_str())) {}
    ~OpenFolder()
    {
        if (dir != nullptr)
            closedir(dir);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

bool IsDotOrDotDot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Passes over a folder whose entries are being removed: removals may move the entries not read
// yet, so the folder is read again until a pass removes nothing (or this many were made).
constexpr int kMostRemovalPasses = 64;

// One pass of RemoveEntries: every entry of the open folder fd but `keep` (nullptr: none) is
// removed with what it holds; `removed` tells whether one went. 0, or the errno of the first
// failure.
int RemoveEntriesOnce(int fd, const char* keep, bool& removed)
{
    // The entries are read into this buffer with getdents64: opendir would allocate.
    alignas(struct dirent64) char buffer[4096];
    removed = false;
    if (lseek(fd, 0, SEEK_SET) < 0)
        return errno;
    int error = 0;
    while (true) {
        const ssize_t length = getdents64(fd, buffer, sizeof buffer);
        if (length < 0)
            return error != 0 ? error : errno;
        if (length == 0)
            return error;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (IsDotOrDotDot(entry->d_name) ||
                (keep != nullptr && std::strcmp(entry->d_name, keep) == 0))
                continue;
            const int failed = RemoveFolderTree(fd, entry->d_name);
            if (failed == 0)
                removed = true;
            else if (error == 0)
                error = failed;
        }
    }
}

// Removes every entry of the open folder fd but `keep` with what it holds; 0, or the errno of
// the first failure of the last pass.
int RemoveEntries(int fd, const char* keep = nullptr)
{
    int error = 0;
    bool removed = true;
    for (int pass = 0; removed && pass < kMostRemovalPasses; ++pass)
        error = RemoveEntriesOnce(fd, keep, removed);
    return error;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    OpenFolder open(folder);
    if (open.dir == nullptr) {
        if (errno == ENOMEM)
            throw std::bad_alloc();
        return false;
    }
    while (true) {
        errno = 0;
        const struct dirent* entry = readdir(open.dir);
        if (entry == nullptr)
            return errno == 0;
        if (!IsDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
    }
}

bool VisitFolderTree(const std::string& folder,
                     const std::function<bool(const std::string& path)>& visit)
{
    std::vector<std::string> names;
    ListFolder(folder, names);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (!visit(path))
            return false;
        struct stat info = {};
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            !VisitFolderTree(path, visit))
            return false;
    }
    return true;
}

int RemoveFolderEntriesBut(const char* folder, const char* keep)
{
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = RemoveEntries(fd, keep);
    close(fd);
    return error;
}

int RemoveFolderTree(int parentFd, const char* name)
{
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOTDIR && errno != ELOOP)
            return errno == ENOENT ? 0 : errno;
        return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    const int error = RemoveEntries(fd);
    close(fd);
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return error != 0 ? error : errno;
    return 0;
}

}  // namespace safefiles
