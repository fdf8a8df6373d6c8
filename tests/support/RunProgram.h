// Starting a program from a test: an argument vector, never a shell line.
#ifndef TESTS_SUPPORT_RUNPROGRAM_H
#define TESTS_SUPPORT_RUNPROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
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
};

// Runs argv[0] with the arguments argv (a name without '/' is looked up on PATH).
// Returns the exit status, or -1 when the program could not be started or did not exit.
inline int RunProgram(std::vector<std::string> argv, const Redirections& redirections)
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
    if (redirections.inputFromNull)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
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

}  // namespace testsupport

#endif
