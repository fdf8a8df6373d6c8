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

int RemoveFolderTree(int parentFd, const char* name)
{
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOTDIR && errno != ELOOP)
            return errno == ENOENT ? 0 : errno;
        return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        const int failed = errno;
        close(fd);
        return failed;
    }
    int error = 0;
    while (const struct dirent* entry = readdir(folder)) {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        const int failed = RemoveFolderTree(dirfd(folder), entry->d_name);
        if (error == 0)
            error = failed;
    }
    closedir(folder);
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && error == 0 && errno != ENOENT)
        error = errno;
    return error;
}

}  // namespace safefiles
