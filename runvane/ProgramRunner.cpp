// Starting an outside program with an argument vector, without a shell, in a process group of
// its own that the driver stops when it is stopped itself.
#include "runvane/ProgramRunner.h"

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

// Sets up the started program in the child, before it runs: a process group of its own
// (set by both sides, so that neither can pass a signal to the group before it exists), death
// with this process (should this one end by SIGKILL, nothing of its modules writes on), standard
// input from /dev/null (a module never waits on the terminal, which its group does not hold),
// the stopping signals at their default action before they are unblocked (this process's
// clean-up must never run in the child) and SIGPIPE at its default (this process ignores it).
// Returns only on failure, with the errno.
int ExecInChild(const std::string& program, std::vector<char*>& argv, const sigset_t& childMask,
                pid_t parent)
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
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 &&
            (current.sa_handler != SIG_IGN || signal == SIGPIPE))
            std::signal(signal, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &childMask, nullptr);
    execvp(program.c_str(), argv.data());
    return errno;
}

// Forks the program as the leader of a new process group; 0 or the errno of the fork or of
// the start (sent back through a pipe closed on a successful exec).
int StartInOwnGroup(const std::string& program, std::vector<char*>& argv, const sigset_t& childMask,
                    pid_t& pid)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        close(report[0]);
        const int failure = ExecInChild(program, argv, childMask, parent);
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

// Says that the program was stopped, and ends or continues it, so that the run never waits on
// a stopped program. One stopped for the terminal (reading it, or writing it under "stty
// tostop") would only stop again: it is ended, by SIGTERM so that it can clean up, by SIGKILL
// when it stops again on the way. One stopped otherwise (SIGSTOP, SIGTSTP) is continued.
void HandleStoppedProgram(pid_t pid, const std::string& program, int signal, int& terminalStops)
{
    const bool forTerminal = signal == SIGTTIN || signal == SIGTTOU;
    std::printf("runvane: %s was stopped by signal %d (%s); %s\n", program.c_str(), signal,
                strsignal(signal),
                forTerminal ? "ended, as it waits on the terminal" : "continued");
    std::fflush(stdout);
    if (forTerminal)
        killpg(pid, ++terminalStops == 1 ? SIGTERM : SIGKILL);
    killpg(pid, SIGCONT);
}

// Waits for pid with the signals of waitSet blocked, passing each stopping signal on to its
// group and dealing with a stopped program; returns the first stopping signal that came (0 for
// none).
int WaitPassingSignalsOn(pid_t pid, const std::string& program, const sigset_t& waitSet,
                         ProgramEnd& end)
{
    int firstStop = 0;
    int terminalStops = 0;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (done == pid && WIFSTOPPED(status)) {
            HandleStoppedProgram(pid, program, WSTOPSIG(status), terminalStops);
            continue;
        }
        if (done == pid) {
            end.kind = WIFSIGNALED(status) ? ProgramEnd::Kind::Signaled : ProgramEnd::Kind::Exited;
            end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
            return firstStop;
        }
        if (done < 0 && errno != EINTR) {
            end.kind = ProgramEnd::Kind::Lost;
            end.code = errno;
            return firstStop;
        }
        // SIGCHLD wakes the wait; the tick only bounds it should one be missed.
        const struct timespec tick = {1, 0};
        const int signal = sigtimedwait(&waitSet, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
            killpg(pid, signal);
            if (firstStop == 0)
                firstStop = signal;
        }
    }
}

}  // namespace

ProgramEnd StartAndWait(const std::string& program, const std::vector<std::string>& args)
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

    ProgramEnd end;
    pid_t pid = 0;
    const int started = StartInOwnGroup(program, argv, childMask, pid);
    int stop = 0;
    if (started != 0)
        end.code = started;
    else
        stop = WaitPassingSignalsOn(pid, program, waitSet, end);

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
