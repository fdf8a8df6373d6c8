// Starting an outside program with an argument vector, without a shell, below a keeper
// process that owns its whole process tree.
#include "runvane/ProgramRunner.h"

#include "runvane/ModuleKeeper.h"
#include "runvane/ProcessTree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool IsStoppingSignal(int signal)
{
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

// The stopping signals this process does not ignore: those passed on to a running program. One
// that is ignored (a background job of a non-interactive shell) is inherited ignored instead.
sigset_t ForwardedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
}

// Waits for the keeper with the signals of waitSet blocked, passing each stopping signal on
// to it; returns the first stopping signal that came (0 for none). keeperKilled says whether the
// keeper died of a signal.
int WaitPassingSignalsOn(pid_t keeper, const sigset_t& waitSet, bool& keeperKilled)
{
    int firstStop = 0;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(keeper, &status, WNOHANG | WUNTRACED);
        if (done == keeper && WIFSTOPPED(status)) {
            kill(keeper, SIGCONT);  // the keeper must never stop while the module runs
            continue;
        }
        if (done == keeper) {
            keeperKilled = WIFSIGNALED(status);
            return firstStop;
        }
        if (done < 0 && errno != EINTR)
            return firstStop;
        // SIGCHLD wakes the wait; the tick only bounds it should one be missed.
        const struct timespec tick = {1, 0};
        const int signal = sigtimedwait(&waitSet, nullptr, &tick);
        if (IsStoppingSignal(signal)) {
            kill(keeper, signal);
            if (firstStop == 0)
                firstStop = signal;
        }
    }
}

// Kills what a keeper that died left of its module. This process is a subreaper: the module's
// processes came to it, and with the keeper gone every process below it is the module's. A
// stopping signal that comes meanwhile is noted.
class LeftoverEnding : public TreeEnding
{
public:
    explicit LeftoverEnding(const sigset_t& waitSet) : m_waitSet(waitSet) {}

    // The first stopping signal that came while it ended them (0 for none).
    int FirstStop() const { return m_firstStop; }

private:
    bool ReapChildren() override
    {
        for (;;) {
            const pid_t done = waitpid(-1, nullptr, WNOHANG);
            if (done == 0)
                return true;
            if (done < 0)
                return errno == EINTR;
        }
    }

    void SignalEveryProcess(int signal) override { SignalProcessesBelow(getpid(), signal); }

    void WaitTick(long deadline) override
    {
        const int signal = WaitForSignal(m_waitSet, deadline);
        if (!IsStoppingSignal(signal))
            return;
        if (m_firstStop == 0)
            m_firstStop = signal;
        SignalEveryProcess(signal);
    }

    sigset_t m_waitSet;
    int m_firstStop = 0;
};

// Starts the keeper and waits until it reports or dies, then for what it left; end gets how
// the program ended. Returns the first stopping signal that came.
int RunBelowKeeper(const KeeperStart& start, ProgramEnd& end)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        end.code = errno;
        return 0;
    }
    const pid_t keeper = fork();
    if (keeper == 0) {
        close(report[0]);
        KeeperStart own = start;
        own.reportFd = report[1];
        RunKeeper(own);
    }
    const int forkError = errno;
    close(report[1]);
    int stop = 0;
    LeftoverEnding leftovers(start.waitSet);
    if (keeper < 0) {
        end.code = forkError;
    } else {
        setpgid(keeper, keeper);
        bool keeperKilled = false;
        stop = WaitPassingSignalsOn(keeper, start.waitSet, keeperKilled);
        // The keeper's death is an abnormal end already: what it left is killed (no grace) and
        // reaped before anything else, so that this process dying too in between (a second
        // kill) leaves as little of the module to init as it can.
        if (keeperKilled)
            leftovers.KillEverythingNow();
        end = ReadKeeperReport(report[0]);
    }
    close(report[0]);
    if (end.kind == ProgramEnd::Kind::Lost)
        leftovers.KillEverythingNow();
    return stop != 0 ? stop : leftovers.FirstStop();
}

}  // namespace

ProgramEnd StartAndWait(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& word : args)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    std::fflush(stdout);  // keep our output ahead of the program's
    sigset_t waitSet = ForwardedSignals();
    sigaddset(&waitSet, SIGCHLD);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &waitSet, &previous);

    // The program gets the stopping signals even while the caller holds them back.
    sigset_t childMask = previous;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&childMask, signal);

    // Whatever a keeper that dies leaves of its module comes to this process, never to init.
    ProgramEnd end;
    int stop = 0;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        end.code = errno;
    else
        stop = RunBelowKeeper({program, argv, workDir, childMask, waitSet, getpid(), -1}, end);

    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (stop != 0)
        raise(stop);  // the handler cleans up and ends the process, or the default action does
                      // (once the caller stops holding the signal back)
    return end;
}

std::string DescribeEnd(const ProgramEnd& end)
{
    switch (end.kind) {
    case ProgramEnd::Kind::Exited: return "exited with status " + std::to_string(end.code);
    case ProgramEnd::Kind::Signaled:
        return "was ended by signal " + std::to_string(end.code) + " (" + strsignal(end.code) + ")";
    case ProgramEnd::Kind::NotStarted:
        return std::string("could not be started: ") + std::strerror(end.code);
    case ProgramEnd::Kind::Lost:
        return std::string("could not be waited for: ") + std::strerror(end.code);
    }
    return std::string();
}

std::string WhyNotRunnable(const std::string& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "it is no file";
    if (access(path.c_str(), X_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

bool RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    return StartAndWait(program, args).Succeeded();
}
