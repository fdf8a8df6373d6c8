// Starting a program from a test: an argument vector, never a shell line; and running a
// program or a piece of the test in a child process whose wait is bounded.
#ifndef TESTS_SUPPORT_RUNPROGRAM_H
#define TESTS_SUPPORT_RUNPROGRAM_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Where the started program's standard streams go.
struct Redirections
{
    std::string
        outputPath;  // standard output to this file (created or truncated); "" keeps the test's
    bool errorsToOutput = false;  // standard error joins standard output
    bool inputFromNull = false;   // standard input reads /dev/null
    std::string errorPath;  // unless joined, standard error to this file (created or truncated)
};

// Starts argv[0] with the arguments argv (a name without '/' is looked up on PATH) and
// returns its process id without waiting, or -1 when it could not be started.
inline pid_t StartProgram(std::vector<std::string> argv, const Redirections& redirections)
{
    if (argv.empty())
        return -1;
    std::vector<char*> raw;
    for (std::string& word : argv)
        raw.push_back(word.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!redirections.outputPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, redirections.outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (redirections.errorsToOutput)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else if (!redirections.errorPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, redirections.errorPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (redirections.inputFromNull)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs argv[0] with the arguments argv (a name without '/' is looked up on PATH).
// Returns the exit status, or -1 when the program could not be started or did not exit.
inline int RunProgram(std::vector<std::string> argv, const Redirections& redirections)
{
    const pid_t pid = StartProgram(std::move(argv), redirections);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As above, with standard output going to outputPath when one is given.
inline int RunProgram(std::vector<std::string> argv, const std::string& outputPath = "")
{
    Redirections redirections;
    redirections.outputPath = outputPath;
    return RunProgram(std::move(argv), redirections);
}

// As above, with what the program writes collected in output (through a temporary file, so a
// program that writes much never blocks on a full pipe).
inline int RunProgramCapturing(std::vector<std::string> argv, std::string& output,
                               Redirections redirections = {})
{
    output.clear();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/program-output-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return -1;
    close(fd);
    redirections.outputPath = pattern;
    const int status = RunProgram(std::move(argv), redirections);
    std::ifstream in(pattern, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(pattern.c_str());
    return status;
}

// How many times `part` stands in a program's output (a line it must say once, counted).
inline size_t Occurrences(const std::string& output, const std::string& part)
{
    size_t count = 0;
    for (size_t at = output.find(part); at != std::string::npos; at = output.find(part, at + 1))
        ++count;
    return count;
}

// How a child ended: its exit status, or 128 + the signal it died of (`signal` then says
// which), or -1 when it could not start or was killed for running too long.
struct ChildEnd
{
    int status = -1;
    int signal = 0;      // the signal the child died of, 0 when it exited
    std::string output;  // what it wrote where the runner caught it
};

// How long a test waits for a child or a state before it calls it lost. A loaded machine can
// slow a sanitizer build many times over, so this measures no speed: it only ends a hung wait
// with a line naming it before the entry's own limit (1200 s) ends the whole entry.
inline constexpr int kPatienceSeconds = 900;

// Looks at done() every few milliseconds until it holds (true) or `seconds` pass (false).
template <class Done>
bool WaitUntil(Done done, int seconds = kPatienceSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True once the child pid has ended (or is no child to wait for); it stays for waitpid to
// collect, so a wait for a state can stop at the child's end and the end still be read after.
inline bool ChildEnded(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

// The process id a pid file holds: a whole line of digits ("4242\n"). 0 while it holds none
// yet (missing, empty, a line not ended: its writer may be between the file's making and its
// write) and for an id no process has; a test never waits for or signals such an id, as
// kill(0, ...) would reach the test's own process group.
inline pid_t PidInFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() < 2 || text.size() > 12 || text.back() != '\n' ||
        text.find_first_not_of("0123456789") != text.size() - 1)
        return 0;
    const long pid = std::strtol(text.c_str(), nullptr, 10);
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

// Waits for pid at most `seconds`; a child still running then is killed and the test fails.
inline ChildEnd WaitBounded(pid_t pid, int seconds = kPatienceSeconds)
{
    ChildEnd end;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFSIGNALED(status))
                end.signal = WTERMSIG(status);
            end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + end.signal;
            return end;
        }
        if (done < 0 && errno != EINTR)
            return end;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child did not end within " << seconds << " s";
    return end;
}

// A file for what a child writes, removed with the object.
class CaughtOutput
{
public:
    CaughtOutput()
    {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/child-output-XXXXXX";
        m_fd = mkstemp(m_path.data());
    }
    ~CaughtOutput()
    {
        if (m_fd >= 0)
            close(m_fd);
        std::remove(m_path.c_str());
    }
    CaughtOutput(const CaughtOutput&) = delete;
    CaughtOutput& operator=(const CaughtOutput&) = delete;
    int Fd() const { return m_fd; }
    std::string Text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
    int m_fd = -1;
};

// Runs body in a forked child (its return value the exit status) with standard error caught
// in `output` (standard output too when `joinOutput`); at most `seconds`.
inline ChildEnd RunInChild(const std::function<int()>& body, int seconds = kPatienceSeconds,
                           bool joinOutput = false)
{
    CaughtOutput caught;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(caught.Fd(), STDERR_FILENO);
        if (joinOutput)
            dup2(caught.Fd(), STDOUT_FILENO);
        const int status = body();
        std::fflush(stdout);
        _exit(status);
    }
    if (pid < 0)
        return ChildEnd();
    ChildEnd end = WaitBounded(pid, seconds);
    end.output = caught.Text();
    return end;
}

// Runs the program argv[0] (a path) with standard output and error in the result's output,
// after `prepare` ran in the child (a file-size limit, ...); at most `seconds`.
inline ChildEnd RunProgramBounded(
    const std::vector<std::string>& argv, const std::function<void()>& prepare = [] {},
    int seconds = kPatienceSeconds)
{
    std::vector<std::string> words = argv;
    std::vector<char*> raw;
    for (std::string& word : words)
        raw.push_back(word.data());
    raw.push_back(nullptr);
    return RunInChild(
        [&] {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            prepare();
            execv(raw[0], raw.data());
            return 127;
        },
        seconds);
}

// Blocks until one byte arrives on fd (or every writer of the pipe is gone): a child paused at
// a point of its run waits on this for the test to let it go on.
inline void AwaitByte(int fd)
{
    char byte = 0;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

inline void SendByte(int fd)
{
    const char byte = 1;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A pipe whose ends close with the object: a test and its children pass bytes through it.
struct Pipe
{
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe()
    {
        for (int end : ends)
            close(end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

}  // namespace testsupport

#endif
