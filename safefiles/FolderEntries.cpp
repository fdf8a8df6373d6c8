#include "safefiles/FolderEntries.h"

#include <dirent.h>
#include <sys/stat.h>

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

}  // namespace safefiles
