#include "safefiles/NameLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "safefiles/HeldFile.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/PathIdentity.h"

namespace safefiles {

namespace {

// The lock file's mode whatever the umask: every user who may write the folder can open it for
// reading, and a lock (flock) needs no more.
constexpr mode_t kLockFileMode = 0644;
constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The final names whose locks this process holds.
std::set<std::string> g_lockedHere;

// Opens (making it where missing) the lock file: never through a link, never waiting on a FIFO
// or device, a regular file only (errno EEXIST otherwise, as nothing else may take the name).
int OpenLockFile(const std::string& path)
{
    int fd = -1;
    do {
        fd = open(path.c_str(), kLockFlags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0)
            fchmod(fd, kLockFileMode);  // the umask may have taken bits away
        else if (errno == EEXIST)
            fd = open(path.c_str(), kLockFlags);
    } while (fd < 0 && errno == ENOENT);  // removed by its holder meanwhile
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// Locks the lock file of `final`; -1 with errno set when it cannot be made, or (without
// waiting) when another run holds it (errno EWOULDBLOCK).
int LockName(const std::string& final, bool wait, const std::string& shown)
{
    const std::string path = LockFileOf(final);
    bool said = false;
    while (true) {
        const int fd = OpenLockFile(path);
        if (fd < 0)
            return -1;
        int locked = flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK && wait) {
            if (!said)
                std::printf("waiting for another run writing %s\n", shown.c_str());
            std::fflush(stdout);
            said = true;
            do
                locked = flock(fd, LOCK_EX);
            while (locked != 0 && errno == EINTR);
        }
        if (locked != 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        if (StillNamedBy(fd, path))
            return fd;
        close(fd);  // its holder removed it: the lock is that of the file now there
    }
}

std::string UserName(uid_t uid)
{
    const struct passwd* user = getpwuid(uid);
    return user != nullptr ? std::string(user->pw_name) : std::to_string(uid);
}

}  // namespace

std::string WhyLockFileUnusable(const std::string& final, const std::string& shown)
{
    const std::string path = LockFileOf(final);
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return "";  // made by the run
    std::string what = WhyNotRegularMode(info.st_mode);
    if (what.empty()) {
        const int fd = open(path.c_str(), kLockFlags);
        if (fd >= 0) {
            close(fd);
            return "";
        }
        what = std::string("cannot be opened (") + std::strerror(errno) + ")";
    }
    const std::string user = UserName(info.st_uid);
    return "the lock file " + path + " " + what + "; remove it if no run of user " + user +
           " is writing " + shown;
}

std::string LockFileOf(const std::string& final)
{
    const size_t slash = final.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return final.substr(0, nameAt) + "." + final.substr(nameAt) + ".lock";
}

std::string LockedFileOf(const std::string& lockFile)
{
    const size_t slash = lockFile.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = lockFile.substr(nameAt);
    const std::string ending = ".lock";
    if (name.size() <= ending.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
        return "";
    return lockFile.substr(0, nameAt) + name.substr(1, name.size() - ending.size() - 1);
}

bool NameLockedHere(const std::string& final)
{
    return g_lockedHere.count(final) != 0;
}

NameLocks::~NameLocks()
{
    Release();
}

bool NameLocks::Take(const std::map<std::string, std::string>& finalToShown)
{
    for (const auto& [final, shown] : finalToShown) {  // a map: in sorted order
        if (NameLockedHere(final))
            continue;
        const int fd = LockName(final, true, shown);
        if (fd < 0) {
            const int error = errno;
            m_refused = final;
            Release();
            errno = error;
            return false;
        }
        Keep(final, fd);
    }
    return true;
}

bool NameLocks::TryAdd(const std::string& final)
{
    if (NameLockedHere(final))
        return true;
    const int fd = LockName(final, false, final);
    if (fd < 0)
        return false;
    Keep(final, fd);
    return true;
}

// A signal ending the run removes the lock file (still held, so a waiting run retries).
void NameLocks::Keep(const std::string& final, int fd)
{
    InterruptHold hold;
    Held held{final, LockFileOf(final), fd, 0};
    g_lockedHere.insert(final);
    held.key = RegisterForInterrupt(OnInterrupt::RemoveQuietly, held.lockFile);
    m_held.push_back(std::move(held));
}

// Allocates nothing: it runs on every clean-up path, an exhausted memory's included.
void NameLocks::Release()
{
    InterruptHold hold;
    for (const Held& held : m_held) {
        // Removed while still held: a run waiting on this file then sees it gone and retries.
        // Another user's, in a folder with the sticky bit, stays and is used by the next run.
        unlink(held.lockFile.c_str());
        close(held.fd);
        const auto here = g_lockedHere.find(held.final);
        if (here != g_lockedHere.end())
            g_lockedHere.erase(here);
        DropRegistration(held.key);
    }
    m_held.clear();
}

}  // namespace safefiles
