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

#include "pbt/PbtTrainingFolders.h"
#include "Public/PathNames.h"

const char* const kTrainingRunLockName = "training-run.lock";

namespace {

// What the lock file says to someone who finds it.
const char kLockText[] =
    "A training run is writing this training directory, or its run did not complete.\n"
    "Train into it again before assembling a model from it.\n";

// Read only by the handler; built, and replaced, with both signals blocked. The partial
// model names are separated by '\0' and the list ends with an empty name.
std::string g_partialModelStore;
std::string g_intMessageStore;
std::string g_termMessageStore;
const char* volatile g_partialModels = nullptr;
const char* volatile g_intMessage = nullptr;
const char* volatile g_termMessage = nullptr;

sigset_t InterruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Blocks both signals while it lives.
class SignalHold
{
public:
    SignalHold()
    {
        const sigset_t set = InterruptSignals();
        sigprocmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalHold() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t m_previous;
};

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t done = write(fd, text, length);
        if (done <= 0)
            return;
        text += done;
        length -= static_cast<size_t>(done);
    }
}

size_t TextLength(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// Async-signal-safe: unlink, write and _exit only. The lock goes with the process; the lock
// file stays as the mark of the unfinished run.
extern "C" void OnTrainingInterrupt(int signal)
{
    for (const char* name = g_partialModels; name != nullptr && *name != '\0';
         name += TextLength(name) + 1)
        unlink(name);
    const char* message = signal == SIGINT ? g_intMessage : g_termMessage;
    if (message != nullptr)
        WriteAll(STDERR_FILENO, message, TextLength(message));
    _exit(128 + signal);
}

// Installs the handler unless the signal was ignored (a background job keeps ignoring it).
bool Install(int signal, struct sigaction& previous)
{
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnTrainingInterrupt;
    action.sa_mask = InterruptSignals();
    return sigaction(signal, &action, nullptr) == 0;
}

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

std::string InterruptMessage(const char* signalName, const std::string& directory)
{
    return std::string("training interrupted (") + signalName +
           "): the classifier being written was removed; " + directory +
           " holds an unfinished run: train into it again before assembling a model\n";
}

}  // namespace

TrainingRunGuard::~TrainingRunGuard()
{
    RestoreSignalHandlers();
    if (m_lockFd >= 0)
        close(m_lockFd);
}

bool TrainingRunGuard::Begin(const std::string& directory, int stages)
{
    m_directory = directory;
    m_lockPath = SlashedPathIn(directory, kTrainingRunLockName);
    if (!TakeLock() || !CheckNoStagesAbove(stages))
        return false;
    ArmInterruptHandler(stages);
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

bool TrainingRunGuard::CheckNoStagesAbove(int stages) const
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_directory, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long stage = 0;
        if (StageNumberOf(name, stage) && stage > stages) {
            std::printf(
                "The training directory %s holds %s, stage %ld of an earlier run, which a "
                "training of %d stages (-t %d) would not rewrite: remove it or use an empty "
                "directory\n",
                m_directory.c_str(), it->path().string().c_str(), stage, stages, stages);
            return false;
        }
    }
    if (ec) {
        std::printf("Unable to read the training directory %s: %s\n", m_directory.c_str(),
                    ec.message().c_str());
        return false;
    }
    return true;
}

void TrainingRunGuard::ArmInterruptHandler(int stages)
{
    std::string partials;
    for (int stage = 1; stage <= stages; ++stage) {
        const std::string folder = SlashedPathIn(m_directory, std::to_string(stage));
        partials += PbtPartialModelPath(SlashedPathIn(folder, "clf"));
        partials += '\0';
    }
    partials += '\0';
    std::string intMessage = InterruptMessage("SIGINT", m_directory);
    std::string termMessage = InterruptMessage("SIGTERM", m_directory);
    {
        SignalHold hold;
        g_partialModelStore.swap(partials);
        g_intMessageStore.swap(intMessage);
        g_termMessageStore.swap(termMessage);
        g_partialModels = g_partialModelStore.c_str();
        g_intMessage = g_intMessageStore.c_str();
        g_termMessage = g_termMessageStore.c_str();
    }
    m_installedInt = Install(SIGINT, m_previousInt);
    m_installedTerm = Install(SIGTERM, m_previousTerm);
}

void TrainingRunGuard::RestoreSignalHandlers()
{
    if (m_installedInt)
        sigaction(SIGINT, &m_previousInt, nullptr);
    if (m_installedTerm)
        sigaction(SIGTERM, &m_previousTerm, nullptr);
    m_installedInt = m_installedTerm = false;
    SignalHold hold;
    g_partialModels = g_intMessage = g_termMessage = nullptr;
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
    return true;
}
