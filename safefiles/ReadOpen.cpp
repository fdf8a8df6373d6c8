/*
 * Opens a name without waiting, checks on the open descriptor that it is a regular file, and only
 * then gives the descriptor back in blocking mode. The stdio form and the check-only form both go
 * through OpenRegularForReading, so they refuse the same names for the same reasons.
 */
#include "safefiles/ReadOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "safefiles/PathIdentity.h"

namespace safefiles {

namespace {

std::string WhyOpenFailed(int error)
{
    if (error == ENOENT)
        return "does not exist";
    return std::strerror(error);
}

}  // namespace

int OpenRegularForReading(const std::string& path, std::string& why)
{
    why.clear();
    // O_NONBLOCK lets opening a FIFO with no writer return at once; O_NOCTTY keeps a terminal from
    // becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = WhyOpenFailed(errno);
        return -1;
    }
    struct stat info = {};
    // The kind is read from the descriptor, not the name, so it is the kind of the file actually
    // opened.
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        why = WhyNotRegularMode(info.st_mode);
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK gives the caller ordinary reads.
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularFileForReading(const std::string& path, std::string& why)
{
    const int fd = OpenRegularForReading(path, why);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        // errno is saved before close can change it; fdopen did not take the descriptor, so it is
        // closed here.
        const int error = errno;
        close(fd);
        if (error == ENOMEM)
            throw std::bad_alloc();
        why = std::strerror(error);
    }
    return file;
}

std::string WhyNotReadableFile(const std::string& path)
{
    std::string why;
    const int fd = OpenRegularForReading(path, why);
    // Opens only to check, then closes at once.
    if (fd >= 0)
        close(fd);
    return why;
}

}  // namespace safefiles
