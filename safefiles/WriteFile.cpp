#include "safefiles/WriteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safefiles/HeldFile.h"

namespace safefiles {

std::string WriteFailureLine(const std::string& finalName, int error)
{
    const char* reason = error != 0 ? std::strerror(error) : "the data could not be written";
    struct stat earlier = {};
    const bool kept = lstat(WrittenPath(finalName).c_str(), &earlier) == 0;
    return "Cannot write " + finalName + ": " + reason + "; " +
           (kept ? "the earlier " + finalName + " is kept" : "nothing was written in its place");
}

void ReportWriteFailure(const std::string& finalName, int error)
{
    std::printf("%s\n", WriteFailureLine(finalName, error).c_str());
}

namespace {

// Flushes the file's data to the disk here, so that a failure is reported as the write's (the
// commit flushes again, which costs nothing then).
bool FlushedByName(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = FlushToDisk(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return flushed;
}

}  // namespace

bool WriteMember(FileSet& set, const std::string& finalName, const WriteToStream& write)
{
    const std::string temporary = set.Add(finalName);
    if (temporary.empty())
        return false;
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        ReportWriteFailure(finalName, errno);
        return false;
    }
    errno = 0;
    bool written = write(out) && std::fflush(out) == 0 && FlushToDisk(fileno(out));
    int error = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        ReportWriteFailure(finalName, error);
    return written;
}

bool WriteMemberByName(FileSet& set, const std::string& finalName, const WriteToName& write)
{
    const std::string temporary = set.Add(finalName);
    if (temporary.empty())
        return false;
    errno = 0;
    const bool written = write(temporary) && FlushedByName(temporary);
    if (!written)
        ReportWriteFailure(finalName, errno);
    return written;
}

bool WriteFile(const std::string& path, const WriteToStream& write)
{
    FileSet set;
    return WriteMember(set, path, write) && set.Commit();
}

bool WriteFileByName(const std::string& path, const WriteToName& write)
{
    FileSet set;
    return WriteMemberByName(set, path, write) && set.Commit();
}

}  // namespace safefiles
