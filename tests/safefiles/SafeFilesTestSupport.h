// Forked children for the tests of the safefiles library.
#ifndef TESTS_SAFEFILES_SAFEFILESTESTSUPPORT_H
#define TESTS_SAFEFILES_SAFEFILESTESTSUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/FileBytes.h"

namespace safefilestest {

// The outcome of a forked child: its exit status, or 128 + the signal that ended it, or -1.
struct ChildEnd
{
    int status = -1;
    std::string errors;  // what it wrote on standard error
};

// Runs body in a forked child (its return value the exit status), with standard error caught
// in a file; waits at most about a minute, then kills it.
inline ChildEnd RunInChild(const std::function<int()>& body, const std::string& errorFile)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            dup2(fd, STDERR_FILENO);
        const int status = body();
        std::fflush(stdout);
        _exit(status);
    }
    ChildEnd end;
    if (pid < 0)
        return end;
    int status = 0;
    for (int tries = 0; tries < 6000; ++tries) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            end.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : -1;
            end.errors = testsupport::ReadText(errorFile);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child did not end within a minute";
    return end;
}

}  // namespace safefilestest

#endif
