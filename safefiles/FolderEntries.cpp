#include "safefiles/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// A folder's entries are read into a buffer on the stack with getdents64: opendir would
// allocate.
struct EntryBuffer
{
    alignas(struct dirent64) char bytes[4096];
};

// Calls act(name, type) for each entry of the open folder fd ("." and ".." left out), from its
// start, type being the entry's DT_ type as read (DT_UNKNOWN where the file system gives none);
// 0, or the errno of a failed read.
template <class Act>
int ForEachEntry(int fd, Act&& act)
{
    EntryBuffer buffer;
    if (lseek(fd, 0, SEEK_SET) < 0)
        return errno;
    while (true) {
        const ssize_t length = getdents64(fd, buffer.bytes, sizeof buffer.bytes);
        if (length <= 0)
            return length == 0 ? 0 : errno;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.bytes + at);
            at += entry->d_reclen;
            if (!IsDotOrDotDot(entry->d_name))
                act(entry->d_name, entry->d_type);
        }
    }
}

// Removes the entry name of the folder fd when it is no folder (a link goes, never what it
// leads to) or an empty folder; 0 (also when it is gone already), ENOTEMPTY for a folder that
// holds entries, or another errno. `type` (DT_DIR for a folder, as the entry was read) saves
// the attempt to remove a folder as a file.
int RemoveLeaf(int fd, const char* name, unsigned char type = DT_UNKNOWN)
{
    if (type == DT_DIR) {
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return 0;
        if (errno == ENOTEMPTY || errno == EEXIST)
            return ENOTEMPTY;
    }
    if (unlinkat(fd, name, 0) == 0 || errno == ENOENT)
        return 0;
    const int asFile = errno;
    if (asFile != EISDIR && asFile != EPERM)
        return asFile;
    if (unlinkat(fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return 0;
    if (errno == EEXIST)
        return ENOTEMPTY;
    return errno == ENOTDIR ? asFile : errno;
}

// ".pulled-up-<number>", written into name without allocating.
void PulledUpName(unsigned long number, char (&name)[40])
{
    const char prefix[] = ".pulled-up-";
    size_t at = 0;
    for (; prefix[at] != '\0'; ++at)
        name[at] = prefix[at];
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0)
        name[at++] = digits[--count];
    name[at] = '\0';
}

// Tries for a free name this often before a folder is left where it is.
constexpr int kMostNameTries = 1000;

// Moves the folder name of the folder `from` up into the folder `root` under a free name of its
// own (counter numbers them); 0 or the errno of the failure.
int MoveUp(int from, const char* name, int root, unsigned long& counter)
{
    char free[40];
    for (int tries = 0; tries < kMostNameTries; ++tries) {
        PulledUpName(++counter, free);
        if (renameat2(from, name, root, free, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return errno;
        // A file system that cannot refuse to replace: the name is looked at first.
        if (faccessat(root, free, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        return renameat(from, name, root, free) == 0 ? 0 : errno;
    }
    return EEXIST;
}

// The folder being removed, open, and what its walk keeps: a constant amount, whatever the depth
// of the tree below it.
struct RemovalRoot
{
    int fd;
    dev_t device;
    unsigned long pulledUp;
};

// One pass over the open folder fd, a folder directly in the root: what is no folder and every
// empty folder goes, a folder that holds entries moves up into the root, where a later pass of
// the root comes to it. `changed` tells whether anything went or moved; 0, or the errno of the
// first failure.
int EmptyChildOnce(int fd, RemovalRoot& root, bool& changed)
{
    int error = 0;
    const int read = ForEachEntry(fd, [&](const char* name, unsigned char type) {
        int failed = RemoveLeaf(fd, name, type);
        if (failed == ENOTEMPTY)
            failed = MoveUp(fd, name, root.fd, root.pulledUp);
        if (failed == 0)
            changed = true;
        else if (error == 0)
            error = failed;
    });
    return read != 0 ? read : error;
}

// Empties the folder name of the root by one level (passes until one changes nothing: removals
// and moves may shift the entries not read yet), then removes it; 0 or the errno of a failure.
// `changed` tells whether anything went or moved. A folder of another file system is left: the
// walk stays on the root's.
int RemoveChild(RemovalRoot& root, const char* name, bool& changed)
{
    const int fd = openat(root.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    struct stat info = {};
    int error = fstat(fd, &info) != 0 ? errno : info.st_dev != root.device ? EXDEV : 0;
    for (bool more = error == 0; more;) {
        more = false;
        error = EmptyChildOnce(fd, root, more);
        changed = changed || more;
    }
    close(fd);
    return error != 0 ? error : RemoveLeaf(root.fd, name);
}

// Empties the root: each pass removes its files and empty folders and empties each folder in it
// by one level, until a pass changes nothing; its entry `keep` (nullptr: none) stays. The walk
// so never goes deeper than one folder below the root and never leaves it. 0, or the errno of a
// failure of the last pass.
int EmptyRoot(RemovalRoot& root, const char* keep = nullptr)
{
    int error = 0;
    for (bool changed = true; changed;) {
        changed = false;
        error = 0;
        const int read = ForEachEntry(root.fd, [&](const char* name, unsigned char type) {
            if (keep != nullptr && std::strcmp(name, keep) == 0)
                return;
            int failed = RemoveLeaf(root.fd, name, type);
            if (failed == ENOTEMPTY)
                failed = RemoveChild(root, name, changed);
            if (failed == 0)
                changed = true;
            else if (error == 0)
                error = failed;
        });
        if (read != 0)
            error = read;
    }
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
    // The walk's own stack, on the heap: each open level's names and the next one to visit, with
    // one path string cut back to the level's length.
    struct Level
    {
        std::vector<std::string> names;
        size_t next;
        size_t pathLength;
    };
    std::vector<Level> levels;
    std::string path = folder;
    levels.push_back({{}, 0, path.size()});
    ListFolder(path, levels.back().names);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            continue;
        }
        path.resize(level.pathLength);
        path += '/';
        path += level.names[level.next++];
        if (!visit(path))
            return false;
        struct stat info = {};
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            levels.push_back({{}, 0, path.size()});
            ListFolder(path, levels.back().names);
        }
    }
    return true;
}

int RemoveFolderEntriesBut(const char* folder, const char* keep)
{
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info = {};
    RemovalRoot root = {fd, 0, 0};
    const int error =
        fstat(fd, &info) != 0 ? errno : (root.device = info.st_dev, EmptyRoot(root, keep));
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
    struct stat info = {};
    RemovalRoot root = {fd, 0, 0};
    const int error = fstat(fd, &info) != 0 ? errno : (root.device = info.st_dev, EmptyRoot(root));
    close(fd);
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return error != 0 ? error : errno;
    return 0;
}

const char kRemovalMark[] = ".removing";

int RemoveFolderMarked(const char* path, char (&left)[kMarkedPathRoom])
{
    size_t length = 0;
    while (path[length] != '\0' && length + sizeof kRemovalMark < sizeof left) {
        left[length] = path[length];
        ++length;
    }
    if (path[length] != '\0') {
        // No room for the mark: the folder is removed under its own name.
        left[0] = '\0';
        return RemoveFolderTree(AT_FDCWD, path);
    }
    for (size_t i = 0; i < sizeof kRemovalMark; ++i)
        left[length + i] = kRemovalMark[i];
    struct stat info = {};
    const bool marked = rename(path, left) == 0 ||
                        (errno == ENOENT && lstat(left, &info) == 0 && S_ISDIR(info.st_mode));
    if (!marked)
        for (size_t i = 0; i <= length; ++i)
            left[i] = path[i];
    return RemoveFolderTree(AT_FDCWD, left);
}

}  // namespace safefiles
