#include "segmentation/ovqTrainingGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Public/PathNames.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/HeldFile.h"
#include "safefiles/PathIdentity.h"

namespace {

// What the lock file says to someone who finds it.
const char kLockText[] =
    "A training run is writing this training directory, or its run did not complete.\n"
    "Train into it again before assembling a model from it.\n";

// A name that the training gives a stage folder ("%d", 1 or more), with its number.
bool StageNumberOf(const std::string& name, long& stage)
{
    if (name.empty() || name.size() > 9 || name[0] < '1' || name[0] > '9')
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    stage = std::stol(name);
    return true;
}

// The lock file is opened never through a link nor waiting on a FIFO or device.
constexpr int kLockOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::string UserName(uid_t uid)
{
    const struct passwd* user = getpwuid(uid);
    return user != nullptr ? std::string(user->pw_name) : std::to_string(uid);
}

// Whether the open regular file is empty or holds exactly the text a training run writes.
bool HoldsOnlyTheMark(int fd, off_t size)
{
    if (size == 0)
        return true;
    if (size != static_cast<off_t>(sizeof kLockText - 1))
        return false;
    char text[sizeof kLockText] = {};
    return pread(fd, text, sizeof kLockText - 1, 0) == static_cast<ssize_t>(sizeof kLockText - 1) &&
           std::memcmp(text, kLockText, sizeof kLockText - 1) == 0;
}

// Why the open lock file (or the name, when it could not be opened: `error`) is not a training's
// lock; "" when it is one.
std::string WhyNotTheLock(const std::string& path, const std::string& directory, int fd, int error)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return fd < 0 && error != ENOENT ? path + " cannot be opened: " + std::strerror(error)
                                         : std::string();
    if (S_ISLNK(info.st_mode))
        return "the lock file " + path +
               " is a symbolic link: a training's lock is never followed through a link; " +
               "remove the link (what it leads to stays) and train again";
    const std::string kind = safefiles::WhyNotRegularMode(info.st_mode);
    if (!kind.empty())
        return "the lock file " + path + " " + kind + "; remove it if no training of user " +
               UserName(info.st_uid) + " is running in " + directory;
    if (fd >= 0 && !HoldsOnlyTheMark(fd, info.st_size))
        return "the file " + path +
               " holds other text than a training run's mark: it is not a training's lock, and "
               "is neither used nor removed; rename it to train into " +
               directory;
    return "";
}

}  // namespace

std::string WhyTrainingLockUnusable(const std::string& directory)
{
    const std::string path = SlashedPathIn(directory, kTrainingRunLockName);
    const int fd = open(path.c_str(), O_RDONLY | kLockOpenFlags);
    const std::string why = WhyNotTheLock(path, directory, fd, errno);
    if (fd >= 0)
        close(fd);
    return why;
}

namespace {

// What the interruption line adds while the run is unfinished.
std::string UnfinishedRunNote(const std::string& directory)
{
    return directory + " holds an unfinished run: train into it again before assembling a model";
}

}  // namespace

// Allocates nothing: it runs while an exception (memory running out included) passes.
TrainingRunGuard::~TrainingRunGuard()
{
    safefiles::DropRegistration(m_madeFolder);
    if (m_handlers)
        safefiles::ForgetInterruptNote();
    m_handlers.reset();
    safefiles::ForgetHeldLockName(m_lockSlot);
    if (m_lockFd >= 0)
        close(m_lockFd);
}

bool TrainingRunGuard::Begin(const std::string& directory, int stages, bool madeByRun)
{
    m_directory = directory;
    m_lockPath = SlashedPathIn(directory, kTrainingRunLockName);
    if (!TakeLock() || !CheckNoStagesAbove(m_directory, stages))
        return false;
    // The files the run writes register themselves while they are unfinished.
    m_handlers = std::make_unique<safefiles::InterruptHandlers>();
    safefiles::SetInterruptReport("training", UnfinishedRunNote(m_directory));
    if (madeByRun)
        m_madeFolder = safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveFolder,
                                                       m_directory, m_lockPath, "", kLockText);
    return true;
}

// Opens (or makes) the lock file and locks it without waiting. A file another run removed
// after this one opened it is not the lock any more: then it is opened again.
bool TrainingRunGuard::TakeLock()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | kLockOpenFlags, 0644);
        const std::string why = WhyNotTheLock(m_lockPath, m_directory, fd, errno);
        if (!why.empty()) {
            if (fd >= 0)
                close(fd);
            std::printf("Cannot train into %s: %s\n", m_directory.c_str(), why.c_str());
            return false;
        }
        if (fd < 0) {
            std::printf("Unable to create the lock file %s: %s\n", m_lockPath.c_str(),
                        std::strerror(errno));
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK)
                std::printf(
                    "Another training is running in %s (it holds %s): wait until it ends or "
                    "train into another directory\n",
                    m_directory.c_str(), m_lockPath.c_str());
            else
                std::printf("Unable to lock %s: %s\n", m_lockPath.c_str(), std::strerror(error));
            return false;
        }
        struct stat held = {}, named = {};
        if (fstat(fd, &held) == 0 && stat(m_lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_lockFd = fd;
            m_lockSlot = safefiles::NoteHeldLockName(m_lockPath.c_str(), fd);
            if (ftruncate(fd, 0) != 0 || write(fd, kLockText, sizeof kLockText - 1) !=
                                             static_cast<ssize_t>(sizeof kLockText - 1)) {
                std::printf("Unable to write the lock file %s\n", m_lockPath.c_str());
                return false;
            }
            return true;
        }
        close(fd);
    }
    std::printf("Unable to lock %s: it keeps being replaced\n", m_lockPath.c_str());
    return false;
}

bool CheckNoStagesAbove(const std::string& directory, int stages)
{
    std::vector<std::string> names;
    const bool listed = safefiles::ListFolder(directory, names);
    const int error = errno;
    for (const std::string& name : names) {
        long stage = 0;
        if (StageNumberOf(name, stage) && stage > stages) {
            std::printf(
                "The training directory %s holds %s, stage %ld of an earlier run, which a "
                "training of %d stages (-t %d) would not rewrite: remove it or use an empty "
                "directory\n",
                directory.c_str(), (std::filesystem::path(directory) / name).string().c_str(),
                stage, stages, stages);
            return false;
        }
    }
    if (!listed) {
        std::printf("Unable to read the training directory %s: %s\n", directory.c_str(),
                    std::strerror(error));
        return false;
    }
    return true;
}

bool TrainingRunGuard::Complete()
{
    if (m_lockFd < 0)
        return false;
    // Removed while still locked, so no other run takes the old file for the lock; a file
    // moved onto the name meanwhile is not the lock, and stays (said in one line).
    if (safefiles::RemoveLockName(m_lockFd, m_lockPath.c_str()) < 0) {
        std::printf("Unable to remove %s, the mark of an unfinished run: %s\n", m_lockPath.c_str(),
                    std::strerror(errno));
        return false;
    }
    safefiles::ForgetHeldLockName(m_lockSlot);
    m_lockSlot = -1;
    close(m_lockFd);
    m_lockFd = -1;
    safefiles::DropRegistration(m_madeFolder);
    m_madeFolder = 0;
    safefiles::ForgetInterruptNote();
    return true;
}
