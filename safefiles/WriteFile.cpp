#include "safefiles/WriteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "safefiles/HeldFile.h"
#include "safefiles/PathIdentity.h"

namespace safefiles {

std::string WriteFailureLine(const std::string& finalName, int error)
{
    const char* reason = error != 0 ? std::strerror(error) : "the data could not be written";
    // Only a file the user had before this process is named: one this run wrote itself earlier
    // (a partial model rewritten node by node) is its own business, and may be removed next.
    struct stat earlier = {};
    const bool kept =
        lstat(WrittenPath(finalName).c_str(), &earlier) == 0 && !PlacedByThisProcess(finalName);
    return "Cannot write " + finalName + ": " + reason + "; " +
           (kept ? "the earlier " + finalName + " is kept" : "nothing was written in its place");
}

void ReportWriteFailure(const std::string& finalName, int error)
{
    if (error == ENOMEM)
        throw std::bad_alloc();
    std::printf("%s\n", WriteFailureLine(finalName, error).c_str());
}

namespace {

std::function<void(const std::string&)> g_openedHook;

// A stream on the temporary's own held descriptor (a device written in place is opened).
std::FILE* OpenTemporary(const FileSet& set, const std::string& temporary)
{
    const int held = set.Descriptor(temporary);
    if (held < 0)
        return std::fopen(temporary.c_str(), "wb");
    const int fd = fcntl(held, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    std::FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return out;
}

}  // namespace

bool WriteMember(FileSet& set, const std::string& finalName, const WriteToStream& write)
{
    const std::string temporary = set.Add(finalName);
    if (temporary.empty())
        return false;
    std::FILE* out = OpenTemporary(set, temporary);
    if (out == nullptr) {
        ReportWriteFailure(finalName, errno);
        return false;
    }
    if (g_openedHook)
        g_openedHook(temporary);
    errno = 0;
    bool written = write(out) && std::fflush(out) == 0 && set.FlushData(temporary, fileno(out));
    int error = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        ReportWriteFailure(finalName, error);
    return written;
}

bool WriteFile(const std::string& path, const WriteToStream& write)
{
    FileSet set;
    return WriteMember(set, path, write) && set.Commit();
}

namespace {

// The mark that ends an entry only part of which could be added.
const char kCutMark[] = " [cut: the rest could not be written]\n";

// Adds text with one write, so that other writers' lines never land inside it; where only part
// of it could be written, the line is ended with the cut mark (the log is never truncated: that
// would take other writers' lines too). False with errno set when not all was written.
bool AppendEntry(int fd, const std::string& text)
{
    ssize_t n = 0;
    do
        n = write(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(text.size()))
        return true;
    const int error = n < 0 ? errno : EIO;
    if (n > 0 && write(fd, kCutMark, sizeof kCutMark - 1) < 0) {
        // the log holds the part written; the failure is reported below
    }
    errno = error;
    return false;
}

std::function<void(const std::string&)> g_logMissingHook;

// How often a log that keeps appearing and going between the two opens is tried again.
constexpr int kLogOpenAttempts = 100;

// Opens the log for appending; `made` says whether this call made it. Another process that
// appends its first line at the same moment may make the log between this call's two opens:
// its log is then opened as found, by the same open as before (a log that goes again
// meanwhile is made again).
int OpenLog(const std::string& path, bool& made)
{
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    made = false;
    int fd = -1;
    for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
        fd = open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        if (g_logMissingHook)
            g_logMissingHook(path);
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return fd;
}

}  // namespace

bool AppendToLog(const std::string& path, const std::string& text)
{
    bool made = false;
    const int fd = OpenLog(path, made);
    if (fd < 0) {
        ReportWriteFailure(path, errno);
        return false;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        close(fd);
        std::printf("Cannot write %s: %s\n", path.c_str(), WhyNotRegularMode(info.st_mode).c_str());
        return false;
    }
    bool written = AppendEntry(fd, text);
    int error = errno;
    // A log this call made and could write nothing into goes again.
    if (!written && made && fstat(fd, &info) == 0 && info.st_size == 0)
        unlink(path.c_str());
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        ReportWriteFailure(path, error);
    return written;
}

namespace testing {
void SetMemberOpenedHook(std::function<void(const std::string& temporary)> hook)
{
    g_openedHook = std::move(hook);
}

void SetLogMissingHook(std::function<void(const std::string& path)> hook)
{
    g_logMissingHook = std::move(hook);
}
}  // namespace testing

}  // namespace safefiles
