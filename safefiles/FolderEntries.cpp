#include "safefiles/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    OpenFolder open(folder);
    if (open.dir == nullptr)
        return false;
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

namespace {

// The directory entries of a kernel read (getdents64), as the kernel lays them out.
struct KernelEntry
{
    ino64_t inode;
    off64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes every entry of the open folder fd (a pass reads it once; passes go on while one
// removes something, for a file system that skips entries when some are removed meanwhile).
// Entries are read into a buffer on the stack: nothing is allocated. 0 or the first errno.
int EmptyFolder(int fd)
{
    alignas(KernelEntry) char buffer[2048];
    int error = 0;
    for (bool removed = true; removed;) {
        removed = false;
        if (lseek(fd, 0, SEEK_SET) != 0)
            return errno;
        for (;;) {
            const ssize_t got = getdents64(fd, buffer, sizeof buffer);
            if (got < 0)
                return error != 0 ? error : errno;
            if (got == 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const KernelEntry*>(buffer + at);
                at += entry->length;
                if (IsDotOrDotDot(entry->name))
                    continue;
                const int failed = RemoveFolderTree(fd, entry->name);
                removed = removed || failed == 0;
                if (error == 0)
                    error = failed;
            }
        }
        if (error != 0)
            return error;
    }
    return error;
}

}  // namespace

int RemoveFolderTree(int parentFd, const char* name)
{
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOTDIR && errno != ELOOP)
            return errno == ENOENT ? 0 : errno;
        return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    int error = EmptyFolder(fd);
    close(fd);
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && error == 0 && errno != ENOENT)
        error = errno;
    return error;
}

}  // namespace safefiles
