#include "safefiles/HeldFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "safefiles/CheckedNames.h"
#include "safefiles/NameReading.h"
#include "safefiles/NameShapes.h"

namespace safefiles {

namespace {

// Attempts at a free hidden name before giving up.
constexpr int kNameAttempts = 100;

bool g_flushToDisk = true;
std::function<void(const std::string&)> g_madeHook;

// A lock on the whole file, without waiting (a writer's is exclusive; a test for staleness
// takes a shared one, which any writer's lock refuses); flock where OFD locks are unknown.
bool Lock(int fd, bool exclusive)
{
    struct flock whole = {};
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

}  // namespace

bool StillNamedBy(int fd, const std::string& path)
{
    struct stat opened = {}, named = {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_nlink > 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool NameHoldsAnotherFile(int fd, const char* path)
{
    struct stat opened = {}, named = {};
    return fstat(fd, &opened) == 0 && lstat(path, &named) == 0 &&
           (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino);
}

void SayLockNameHoldsAnotherFile(const char* path, const char* more)
{
    char line[4096];
    size_t length = 0;
    for (const char* part :
         {"the lock name ", path,
          " now holds another file than this run's lock: it was left in place", more})
        for (; *part != '\0' && length + 2 < sizeof line; ++part)
            line[length++] = *part;
    line[length++] = '\n';
    std::fflush(stdout);  // after what the run printed before
    for (size_t done = 0; done < length;) {
        const ssize_t written = write(STDOUT_FILENO, line + done, length - done);
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

int RemoveLockName(int fd, const char* path)
{
    if (NameHoldsAnotherFile(fd, path)) {
        SayLockNameHoldsAnotherFile(path);
        return 1;
    }
    return unlink(path) == 0 ? 0 : -1;
}

void RemoveOwnName(int fd, const std::string& path)
{
    if (StillNamedBy(fd, path))
        unlink(path.c_str());
}

int MakeHeldFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (g_madeHook)
        g_madeHook(path);
    // Between the creation and the lock another run may have taken the file for stale: it then
    // holds the file's lock, or has removed the name (or another file has it now). The name is
    // then given up and never written; the caller tries another (EEXIST).
    const bool locked = Lock(fd, true);
    const int error = errno;
    if (locked && StillNamedBy(fd, path))
        return fd;
    const bool taken = locked || error == EAGAIN || error == EACCES;
    if (!locked && StillNamedBy(fd, path))
        unlink(path.c_str());  // the file is still this run's own: it goes again
    close(fd);
    errno = taken ? EEXIST : error;
    return -1;
}

int MakeHeldHiddenFile(const std::string& final, HiddenKind kind, std::string& path,
                       OnInterrupt action, Registration& key)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = HiddenName(final, kind, RandomNamePart());
        InterruptHold hold;
        key = RegisterForInterrupt(action, path);
        const int held = MakeHeldFile(path);
        if (held >= 0)
            return held;
        const int error = errno;
        DropRegistration(key);
        key = 0;
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void SayInputLeft(const std::string& path)
{
    std::printf("left %s in place: it is a file this run reads\n", path.c_str());
}

int TakeStaleFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // A file the run reads is never taken for stale, whatever its name's shape: it is left, in
    // one line.
    struct stat info = {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool input = regular && IsInputFile(info.st_dev, info.st_ino);
    if (input)
        SayInputLeft(path);
    if (!regular || input || !Lock(fd, false)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool RemoveStaleFile(const std::string& path, bool onlyOwn)
{
    const int held = TakeStaleFile(path);
    if (held < 0)
        return false;
    struct stat info = {};
    const bool remove = StillNamedBy(held, path) &&
                        (!onlyOwn || (fstat(held, &info) == 0 && info.st_uid == geteuid()));
    const bool removed = remove && unlink(path.c_str()) == 0;
    close(held);
    return removed;
}

bool FlushToDisk(int fd)
{
    if (!g_flushToDisk)
        return true;
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

void FlushFolderOf(const std::string& path)
{
    if (!g_flushToDisk)
        return;
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

std::vector<std::string> NamesAlongLinks(const std::string& path)
{
    return ReadName(path).hops;
}

std::string WrittenPath(const std::string& path)
{
    return NamesAlongLinks(path).back();
}

namespace testing {
void SetFlushToDisk(bool flush)
{
    g_flushToDisk = flush;
}

void SetHeldFileMadeHook(std::function<void(const std::string& path)> hook)
{
    g_madeHook = std::move(hook);
}
}  // namespace testing

}  // namespace safefiles
