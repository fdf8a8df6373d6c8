#include "safefiles/NameLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "safefiles/CheckedNames.h"
#include "safefiles/HeldFile.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameShapes.h"
#include "safefiles/PathIdentity.h"

namespace safefiles {

namespace {

// The lock file's mode whatever the umask: every user who may write the folder can open it for
// reading, and a lock (flock) needs no more.
constexpr mode_t kLockFileMode = 0644;
constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The final names whose locks this process holds.
std::set<std::string> g_lockedHere;

std::function<void(int)> g_lockStepHook;
// The error an unnamed file is refused with, as on a file system without them (0: asked for).
int g_unnamedFileRefusal = 0;

void LockStep(int step)
{
    if (g_lockStepHook)
        g_lockStepHook(step);
}

// An unnamed file in the folder (O_TMPFILE); -1 with errno set.
int OpenUnnamed(const std::string& folder)
{
    if (g_unnamedFileRefusal != 0) {
        errno = g_unnamedFileRefusal;
        return -1;
    }
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kLockFileMode);
}

// Links the unnamed file fd under path; -1 with errno set (EEXIST when a file has the name).
int LinkUnnamed(int fd, const std::string& path)
{
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, procName, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives the new lock file its mode whatever the umask and locks it; false with errno set.
bool ModeGivenAndLocked(int fd)
{
    return fchmod(fd, kLockFileMode) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Closes fd keeping errno; -1.
int Closed(int fd)
{
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

// Makes the lock file whole from birth: an unnamed file (O_TMPFILE) is given mode 0644 and
// locked, then linked under its name together with the registration that removes it on a
// signal, so that no process ever sees it with the umask's mode or unlocked, and an
// interruption at any step leaves no lock file. The locked descriptor and its registration;
// -1 with errno EEXIST when a file has the name, ENOTSUP where unnamed files or their linking
// are unknown, or another error.
int MakeUnnamedLockFile(const std::string& path, Registration& key)
{
    const int fd = OpenUnnamed(FolderOf(path));
    if (fd < 0) {
        if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)
            errno = ENOTSUP;
        return -1;
    }
    LockStep(0);
    if (!ModeGivenAndLocked(fd))
        return Closed(fd);
    LockStep(1);
    InterruptHold hold;  // the name and its registration appear together
    try {
        key = RegisterForInterrupt(OnInterrupt::RemoveQuietly, path);
    } catch (...) {
        close(fd);  // memory ran out: the unnamed file goes with its descriptor
        throw;
    }
    if (LinkUnnamed(fd, path) == 0) {
        LockStep(2);
        return fd;
    }
    const int error = errno;
    DropRegistration(key);
    key = 0;
    close(fd);
    errno = error == EEXIST ? EEXIST : ENOTSUP;
    return -1;
}

// Puts the held temporary's file under the lock name without ever replacing a file there: a
// hard link, or where links are unknown a rename that refuses an existing name. 0, or -1 with
// errno set (EEXIST when a file has the name, ENOTSUP when the file system has neither).
int PutUnderLockName(const std::string& temporary, const std::string& path)
{
    if (link(temporary.c_str(), path.c_str()) == 0)
        return 0;
    if (errno == EEXIST || errno == ENOENT || errno == EACCES)
        return -1;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EINVAL || errno == ENOSYS)
        errno = ENOTSUP;
    return -1;
}

// Puts the held temporary (fd) under the lock name together with the registration that removes
// the lock file on a signal; false with errno EEXIST when another file has the name.
bool LinkTemporaryLockFile(int fd, const std::string& temporary, const std::string& path,
                           Registration& key)
{
    InterruptHold hold;  // the name and its registration appear together
    key = RegisterForInterrupt(OnInterrupt::RemoveQuietly, path);
    const bool put = PutUnderLockName(temporary, path) == 0;
    if (put && StillNamedBy(fd, path))
        return true;
    const int error = put ? EEXIST : errno;
    DropRegistration(key);
    key = 0;
    errno = error;
    return false;
}

// Where unnamed files are refused (as on NFS), the lock file of `final` is made whole under a
// temporary name of final's (held from its birth, so that no sweep takes it), given mode 0644
// and locked, then linked under its name, and the temporary name goes: no lock name ever holds
// a file of the umask's mode or half made. A run killed on the way leaves at most that
// temporary, which a later run clears as it clears stale temporaries (once no process holds
// it), and a whole lock file. The locked descriptor and the lock file's registration; -1 with
// errno EEXIST when a file has the name, or another error.
int MakeLockFileByName(const std::string& final, const std::string& path, Registration& key)
{
    std::string temporary;
    Registration temporaryKey = 0;
    const int fd = MakeHeldHiddenFile(final, HiddenKind::Temporary, temporary,
                                      OnInterrupt::RemoveQuietly, temporaryKey);
    if (fd < 0)
        return -1;
    LockStep(0);
    bool linked = false;
    try {
        linked = ModeGivenAndLocked(fd);
        if (linked)
            LockStep(1);
        linked = linked && LinkTemporaryLockFile(fd, temporary, path, key);
    } catch (...) {
        RemoveOwnName(fd, temporary);  // memory ran out: nothing of the attempt stays
        DropRegistration(temporaryKey);
        close(fd);
        throw;
    }
    const int error = errno;
    if (linked)
        LockStep(2);
    RemoveOwnName(fd, temporary);
    DropRegistration(temporaryKey);
    if (linked)
        return fd;
    errno = error;
    return Closed(fd);
}

// Where the file system has neither unnamed files nor links nor renames that refuse an
// existing name, the lock file is made by its name, its mode given at once.
int MakeLockFileInPlace(const std::string& path, Registration& key)
{
    InterruptHold hold;  // the name and its registration appear together
    key = RegisterForInterrupt(OnInterrupt::RemoveQuietly, path);
    const int fd = open(path.c_str(), kLockFlags | O_CREAT | O_EXCL, kLockFileMode);
    int error = errno;
    if (fd >= 0 && fchmod(fd, kLockFileMode) != 0) {
        error = errno;
        RemoveOwnName(fd, path);
        close(fd);
    } else if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return fd;
    } else if (fd >= 0) {
        close(fd);  // another run locked it first: it is that run's now, waited for by name
        error = EEXIST;
    }
    DropRegistration(key);
    key = 0;
    errno = error;
    return -1;
}

// The lock file of `final` made whole and locked: unnamed where the file system allows it,
// else under a temporary name; -1 with errno EEXIST when a file has the name, or another
// error.
int MakeLockedLockFile(const std::string& final, const std::string& path, Registration& key)
{
    int fd = MakeUnnamedLockFile(path, key);
    if (fd >= 0 || errno != ENOTSUP)
        return fd;
    fd = MakeLockFileByName(final, path, key);
    if (fd >= 0 || errno != ENOTSUP)
        return fd;
    return MakeLockFileInPlace(path, key);
}

// Opens the existing lock file: never through a link, never waiting on a FIFO or device, an
// empty regular file only, as a run makes it (errno EEXIST otherwise: a file that holds bytes
// or is of another kind is not the machinery's, and is never locked, written or removed).
int OpenLockFile(const std::string& path)
{
    const int fd = open(path.c_str(), kLockFlags);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// Locks the lock file of `final`, made whole by this run or found; -1 with errno set when it
// cannot be made, or (without waiting) when another run holds it (errno EWOULDBLOCK). `key`
// is the registration of a lock file this run made (0 for one found).
int LockName(const std::string& final, bool wait, const std::string& shown, Registration& key)
{
    const std::string path = LockFileOf(final);
    bool said = false;
    key = 0;
    while (true) {
        int fd = MakeLockedLockFile(final, path, key);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
        fd = OpenLockFile(path);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // removed by its holder meanwhile
            return -1;
        }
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
        if (locked != 0)
            return Closed(fd);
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
    if (S_ISREG(info.st_mode) && info.st_size != 0)
        return "the file " + path + " at the lock name of " + shown + " holds " +
               std::to_string(static_cast<long long>(info.st_size)) +
               " bytes, which no lock file of a run does: it is not one, and is neither used " +
               "nor removed; rename it to write " + shown;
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

bool RemoveStaleLockFile(const std::string& lockFile)
{
    // A lock file is never written: one that holds bytes is no lock file of a run
    // (OpenLockFile refuses it).
    const int fd = OpenLockFile(lockFile);
    if (fd < 0)
        return false;
    struct stat info = {};
    const bool known = fstat(fd, &info) == 0;
    const bool input = known && IsInputFile(info.st_dev, info.st_ino);
    if (input)
        SayInputLeft(lockFile);
    const bool removed = known && !input && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         StillNamedBy(fd, lockFile) && unlink(lockFile.c_str()) == 0;
    close(fd);
    return removed;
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
        if (!Acquire(final, true, shown)) {
            const int error = errno;
            m_refused = final;
            Release();
            errno = error;
            return false;
        }
    }
    return true;
}

bool NameLocks::TryAdd(const std::string& final)
{
    return Acquire(final, false, final);
}

// Everything that keeps a lock is allocated before the lock file can exist, so that memory
// running out never leaves one behind; a signal ending the run removes a lock file this run
// holds (still held, so a waiting run retries), one it made registered since its birth.
bool NameLocks::Acquire(const std::string& final, bool wait, const std::string& shown)
{
    if (NameLockedHere(final))
        return true;
    Held held{final, LockFileOf(final), -1, 0, -1};
    m_held.reserve(m_held.size() + 1);
    g_lockedHere.insert(final);
    Registration key = 0;
    try {
        held.fd = LockName(final, wait, shown, key);
        InterruptHold hold;
        if (held.fd >= 0) {
            // A lock file found is registered once it is held: before, it is another run's.
            if (key == 0)
                key = RegisterForInterrupt(OnInterrupt::RemoveQuietly, held.lockFile);
            held.key = key;
            held.heldSlot = NoteHeldLockName(held.lockFile.c_str(), held.fd);
            m_held.push_back(std::move(held));
            return true;
        }
    } catch (...) {
        if (held.fd >= 0)
            close(held.fd);  // the lock goes; a lock file found (not this run's) stays
        g_lockedHere.erase(final);
        throw;
    }
    const int error = errno;
    g_lockedHere.erase(final);
    errno = error;
    return false;
}

// Allocates nothing: it runs on every clean-up path, an exhausted memory's included.
void NameLocks::Release()
{
    InterruptHold hold;
    for (const Held& held : m_held) {
        // Removed while still held: a run waiting on this file then sees it gone and retries.
        // Another user's, in a folder with the sticky bit, stays and is used by the next run; a
        // file moved onto the name meanwhile is not the lock, and stays (said in one line).
        RemoveLockName(held.fd, held.lockFile.c_str());
        ForgetHeldLockName(held.heldSlot);
        close(held.fd);
        const auto here = g_lockedHere.find(held.final);
        if (here != g_lockedHere.end())
            g_lockedHere.erase(here);
        DropRegistration(held.key);
    }
    m_held.clear();
}

namespace testing {
void SetLockStepHook(std::function<void(int step)> hook)
{
    g_lockStepHook = std::move(hook);
}

void RefuseUnnamedFiles(int error)
{
    g_unnamedFileRefusal = error;
}
}  // namespace testing

}  // namespace safefiles
