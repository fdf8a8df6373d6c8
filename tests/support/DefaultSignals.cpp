// Linked into every test program: it starts with the stopping signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) at their default action and unblocked, as a program started from a terminal does,
// however the suite itself was started. `nohup` starts it with SIGHUP ignored, and a background
// job of a script with SIGINT and SIGQUIT ignored; an ignored signal stays ignored in every child
// (forked, spawned or a script), so a test that signals a child, or raises a signal in one, would
// see the signal do nothing. A test that needs a signal ignored ignores it itself.
#include <signal.h>

#include <csignal>

namespace {

struct DefaultStoppingSignals
{
    DefaultStoppingSignals()
    {
        sigset_t stopping;
        sigemptyset(&stopping);
        const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
        for (const int signal : signals) {
            std::signal(signal, SIG_DFL);
            sigaddset(&stopping, signal);
        }
        sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    }
};

const DefaultStoppingSignals g_defaultStoppingSignals;

}  // namespace
