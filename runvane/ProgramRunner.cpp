// Starting an outside program with an argument vector, without a shell, in a process group of
// its own that the driver stops when it is stopped itself.
#include "runvane/ProgramRunner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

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

// Spawns the program as the leader of a new process group, with the signal mask it would have
// had and SIGPIPE at its default action (this process ignores it); 0 or the errno.
int SpawnInOwnGroup(const std::string& program, std::vector<char*>& argv, const sigset_t& childMask,
                    pid_t& pid)
{
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return ENOMEM;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &childMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    const int spawned =
        posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

// Waits for pid with the signals of waitSet blocked, passing each stopping signal on to its
// group; returns the first stopping signal that came (0 for none). Allocates nothing.
int WaitPassingSignalsOn(pid_t pid, const sigset_t& waitSet, ProgramEnd& end)
{
    int firstStop = 0;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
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

    ProgramEnd end;
    pid_t pid = 0;
    const int spawned = SpawnInOwnGroup(program, argv, previous, pid);
    int stop = 0;
    if (spawned != 0)
        end.code = spawned;
    else
        stop = WaitPassingSignalsOn(pid, waitSet, end);

    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (stop != 0)
        raise(stop);  // the handler cleans up and ends the process, or the default action does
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
