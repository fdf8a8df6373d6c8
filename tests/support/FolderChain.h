// Deep and crowded folders for tests of the walks over folder trees, made quickly (one process,
// one open folder at a time, whatever the depth).
#ifndef TESTS_SUPPORT_FOLDERCHAIN_H
#define TESTS_SUPPORT_FOLDERCHAIN_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testsupport {

// A folder in memory (/dev/shm) where there is one, else "" (the usual temporary folder): deep
// fixtures are made and removed there in a fraction of the time a disk takes.
inline std::string FastTempBase()
{
    struct stat info = {};
    return stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0
               ? "/dev/shm"
               : "";
}

// Makes the folder `path` with a chain of `levels` folders "d" below it (path/d/d/...), the
// last one holding a file "bottom"; false when one could not be made.
inline bool MakeFolderChain(const std::string& path, long levels)
{
    if (mkdir(path.c_str(), 0755) != 0)
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long level = 0; fd >= 0 && level < levels; ++level) {
        const int next = mkdirat(fd, "d", 0755) == 0
                             ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    close(fd);
    return file >= 0 && close(file) == 0;
}

// Makes `count` empty files "f<number>" in the folder (made when missing); false when one could
// not be made.
inline bool MakeManyFiles(const std::string& folder, long count)
{
    mkdir(folder.c_str(), 0755);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool made = fd >= 0;
    for (long i = 0; made && i < count; ++i) {
        const int file = openat(fd, ("f" + std::to_string(i)).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = file >= 0 && close(file) == 0;
    }
    if (fd >= 0)
        close(fd);
    return made;
}

// The number of entries of a folder ("." and ".." left out); -1 when it cannot be read.
inline long CountEntries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    closedir(dir);
    return count;
}

}  // namespace testsupport

#endif
