// The keeper between runvane and a module program: owns the module's whole process tree.
#include "runvane/ModuleKeeper.h"

#include "runvane/ProcessTree.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The signal the keeper gets when runvane dies.
constexpr int kDriverGone = SIGUSR1;
// The time between two looks for stopped processes of the module; the first comes one such
// time after the start, so that a short module costs no look at all.
constexpr long kStopScanMs = 500;

constexpr size_t kMaxTree = 4096;
TreeProcess g_tree[kMaxTree];

// Processes below the module's first one found stopped, and how often.
struct StoppedWorker
{
    pid_t pid;
    int stops;
};
constexpr size_t kMaxStopped = 256;
StoppedWorker g_stopped[kMaxStopped];
size_t g_stoppedCount = 0;

// Sets up the started program in the child, before it runs: a process group of its own
// (set by both sides, so that neither can pass a signal to the group before it exists), death
// with the keeper, standard input from /dev/null (a module never waits on the terminal, which
// its group does not hold), the stopping signals at their default action before they are
// unblocked (runvane's clean-up must never run in the child), SIGPIPE and SIGTTOU at their
// default (runvane and the keeper ignore them), the working directory. Returns only on
// failure, with the errno.
int ExecInChild(const KeeperStart& start, pid_t parent)
{
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return errno;
    // The parent may have died before the death signal was set: nothing would end us then.
    if (getppid() != parent)
        _exit(127);
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0)
        return errno;
    if (input != STDIN_FILENO)
        close(input);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTTOU, kDriverGone}) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 &&
            (current.sa_handler != SIG_IGN || signal == SIGPIPE || signal == SIGTTOU))
            std::signal(signal, SIG_DFL);
    }
    if (!start.workDir.empty() && chdir(start.workDir.c_str()) != 0)
        return errno;
    sigprocmask(SIG_SETMASK, &start.moduleMask, nullptr);
    execvp(start.program.c_str(), start.argv.data());
    return errno;
}

// Forks the program as the leader of a new process group; 0 or the errno of the fork or of
// the start (sent back through a pipe closed on a successful exec).
int StartInOwnGroup(const KeeperStart& start, pid_t& pid)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        close(report[0]);
        const int failure = ExecInChild(start, parent);
        ssize_t ignored = write(report[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    const int forkError = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return forkError;
    }
    setpgid(pid, pid);
    int failure = 0;
    ssize_t got = 0;
    do
        got = read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != static_cast<ssize_t>(sizeof failure))
        return 0;
    waitpid(pid, nullptr, 0);
    return failure;
}

void PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// The module's process tree and how its first process ended.
class Keeper : public TreeEnding
{
public:
    explicit Keeper(const KeeperStart& start)
        : m_program(start.program), m_waitSet(start.waitSet), m_driver(start.driver)
    {}

    [[noreturn]] void Run(const KeeperStart& start)
    {
        const int reportFd = start.reportFd;
        const int started = StartInOwnGroup(start, m_module);
        if (started != 0) {
            m_end.kind = ProgramEnd::Kind::NotStarted;
            m_end.code = started;
            Report(reportFd);
        }
        m_nextStopScan = MonotonicMs() + kStopScanMs;
        WaitForModule();
        if (m_driverGone)
            KillEverythingNow();
        EndEveryProcessLeft();
        Report(reportFd);
    }

private:
    // Until the first process ends, runvane dies, or an interruption's grace is over.
    void WaitForModule()
    {
        while (!m_moduleEnded && !m_driverGone && ReapChildren()) {
            if (m_moduleEnded || (m_interruption != 0 && MonotonicMs() >= m_interruptionDeadline))
                return;
            if (MonotonicMs() >= m_nextStopScan) {
                ContinueStoppedWorkers();
                m_nextStopScan = MonotonicMs() + kStopScanMs;
            }
            WaitTick(MonotonicMs() + kTickMs);
        }
    }

    // Reaps whatever ended below the keeper, noting how the first process ended and dealing
    // with its stops; false once no process is left below the keeper.
    bool ReapChildren() override
    {
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(-1, &status, WNOHANG | WUNTRACED);
            if (done == 0)
                return true;
            if (done < 0)
                return errno == EINTR;
            if (done != m_module || m_moduleEnded)
                continue;
            if (WIFSTOPPED(status)) {
                HandleStoppedModule(WSTOPSIG(status));
                continue;
            }
            m_moduleEnded = true;
            m_end.kind =
                WIFSIGNALED(status) ? ProgramEnd::Kind::Signaled : ProgramEnd::Kind::Exited;
            m_end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
        }
    }

    // Says that the program was stopped, and ends or continues it, so that the run never waits
    // on a stopped program. One stopped for the terminal (reading it, or writing it under
    // "stty tostop") would only stop again: it is ended, by SIGTERM so that it can clean up, by
    // SIGKILL when it stops again on the way. One stopped otherwise (SIGSTOP, SIGTSTP) is
    // continued.
    void HandleStoppedModule(int signal)
    {
        const bool forTerminal = signal == SIGTTIN || signal == SIGTTOU;
        PrintLine("runvane: %s was stopped by signal %d (%s); %s\n", m_program.c_str(), signal,
                  strsignal(signal),
                  forTerminal ? "ended, as it waits on the terminal" : "continued");
        if (forTerminal)
            killpg(m_module, ++m_terminalStops == 1 ? SIGTERM : SIGKILL);
        killpg(m_module, SIGCONT);
    }

    // A stopped process below the first one (whose stopping signal the keeper cannot learn)
    // is continued; one found stopped again (as one waiting on the terminal would be) is ended.
    void ContinueStoppedWorkers()
    {
        const size_t count = ProcessesBelow(getpid(), g_tree, kMaxTree);
        for (size_t i = 0; i < count; ++i) {
            const pid_t pid = g_tree[i].pid;
            if (g_tree[i].state != 'T' || pid == m_module)
                continue;
            const int stops = CountStop(pid);
            if (stops == 1)
                PrintLine("runvane: process %d of %s was stopped; continued\n",
                          static_cast<int>(pid), m_program.c_str());
            else if (stops == 2)
                PrintLine("runvane: process %d of %s was stopped again; ended\n",
                          static_cast<int>(pid), m_program.c_str());
            if (stops >= 2)
                kill(pid, stops == 2 ? SIGTERM : SIGKILL);
            kill(pid, SIGCONT);
        }
    }

    int CountStop(pid_t pid)
    {
        for (size_t i = 0; i < g_stoppedCount; ++i)
            if (g_stopped[i].pid == pid)
                return ++g_stopped[i].stops;
        if (g_stoppedCount < kMaxStopped)
            g_stopped[g_stoppedCount++] = {pid, 1};
        return 1;
    }

    // Sends signal to the module's group while its first process lives, and to every process
    // below the keeper; a stopped one is continued to act on it.
    void SignalEveryProcess(int signal) override
    {
        if (!m_moduleEnded)
            killpg(m_module, signal);
        SignalProcessesBelow(getpid(), signal);
    }

    // Waits for a signal until the deadline (at most a tick): an interruption runvane passes
    // on goes to every process of the module; runvane's death is noted.
    void WaitTick(long deadline) override
    {
        const int signal = WaitForSignal(m_waitSet, deadline);
        if (signal == kDriverGone || getppid() != m_driver)
            m_driverGone = true;
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
            if (m_interruption == 0) {
                m_interruption = signal;
                m_interruptionDeadline = MonotonicMs() + kGraceMs;
            }
            SignalEveryProcess(signal);
        }
    }

    bool GraceCutShort() const override { return m_driverGone; }

    [[noreturn]] void Report(int fd)
    {
        const int words[2] = {static_cast<int>(m_end.kind), m_end.code};
        ssize_t ignored = write(fd, words, sizeof words);
        (void)ignored;
        _exit(0);
    }

    const std::string& m_program;
    sigset_t m_waitSet;
    pid_t m_driver;
    pid_t m_module = 0;
    bool m_moduleEnded = false;
    bool m_driverGone = false;
    int m_terminalStops = 0;
    int m_interruption = 0;
    long m_interruptionDeadline = 0;
    long m_nextStopScan = 0;
    ProgramEnd m_end;
};

// The keeper's own setup: a process group of its own (runvane passes signals on itself), the
// subreaper mark, a signal at runvane's death, writes to a terminal never stopping it.
bool SetUpKeeper(const KeeperStart& start, sigset_t& waitSet)
{
    setpgid(0, 0);
    waitSet = start.waitSet;
    sigaddset(&waitSet, kDriverGone);
    sigprocmask(SIG_BLOCK, &waitSet, nullptr);
    // runvane's handlers must never run here: the signals stay blocked and are waited for.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            std::signal(signal, SIG_DFL);
    }
    std::signal(SIGTTOU, SIG_IGN);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || prctl(PR_SET_PDEATHSIG, kDriverGone) != 0)
        return false;
    // runvane may have died before the death signal was set.
    return getppid() == start.driver;
}

}  // namespace

void RunKeeper(const KeeperStart& start)
{
    KeeperStart own = start;
    if (!SetUpKeeper(start, own.waitSet))
        _exit(127);
    Keeper keeper(own);
    keeper.Run(start);
}

ProgramEnd ReadKeeperReport(int fd)
{
    int words[2] = {};
    ssize_t got = 0;
    do
        got = read(fd, words, sizeof words);
    while (got < 0 && errno == EINTR);
    ProgramEnd end;
    if (got != static_cast<ssize_t>(sizeof words)) {
        end.kind = ProgramEnd::Kind::Lost;
        end.code = EIO;
        return end;
    }
    end.kind = static_cast<ProgramEnd::Kind>(words[0]);
    end.code = words[1];
    return end;
}
