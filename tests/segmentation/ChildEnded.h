// Whether a child process of the test has ended, asked without collecting it.
#ifndef TESTS_SEGMENTATION_CHILDENDED_H
#define TESTS_SEGMENTATION_CHILDENDED_H

#include <sys/types.h>
#include <sys/wait.h>

namespace segtest {

// True once the child pid has ended (or is no child to wait for); it stays for waitpid to
// collect, so a wait for a state can stop at the child's end and the end still be read after.
inline bool ChildEnded(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

}  // namespace segtest

#endif
