#include "safefiles/NameLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "safefiles/InterruptRegistry.h"

namespace safefiles {

namespace {

// The final names whose locks this process holds, and the registrations that remove their
// lock files when a signal ends the run.
std::set<std::string> g_lockedHere;
std::map<std::string, Registration> g_lockKeys;

// Whether fd is still the file at path (the holder before us did not remove it meanwhile).
bool StillTheFileThere(int fd, const std::string& path)
{
    struct stat opened = {}, there = {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &there) == 0 &&
           opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
}

int OpenLockFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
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
        if (StillTheFileThere(fd, path))
            return fd;
        close(fd);  // its holder removed it: the lock is that of the file now there
    }
}

}  // namespace

std::string LockFileOf(const std::string& final)
{
    const size_t slash = final.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return final.substr(0, nameAt) + "." + final.substr(nameAt) + ".lock";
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
    m_held.emplace_back(final, fd);
    g_lockedHere.insert(final);
    g_lockKeys[final] = RegisterForInterrupt(OnInterrupt::RemoveQuietly, LockFileOf(final));
}

void NameLocks::Release()
{
    InterruptHold hold;
    for (const auto& [final, fd] : m_held) {
        // Removed while still held: a run waiting on this file then sees it gone and retries.
        unlink(LockFileOf(final).c_str());
        close(fd);
        g_lockedHere.erase(final);
        DropRegistration(g_lockKeys[final]);
        g_lockKeys.erase(final);
    }
    m_held.clear();
}

}  // namespace safefiles
