#include "segmentation/ovqTrainingGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Public/PathNames.h"
#include "safefiles/FolderEntries.h"

const char* const kTrainingRunLockName = "training-run.lock";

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
        const int fd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
    // Removed while still locked, so no other run takes the old file for the lock.
    if (unlink(m_lockPath.c_str()) != 0) {
        std::printf("Unable to remove %s, the mark of an unfinished run: %s\n", m_lockPath.c_str(),
                    std::strerror(errno));
        return false;
    }
    close(m_lockFd);
    m_lockFd = -1;
    safefiles::DropRegistration(m_madeFolder);
    m_madeFolder = 0;
    safefiles::ForgetInterruptNote();
    return true;
}
