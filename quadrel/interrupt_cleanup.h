// Clean-up when SIGINT or SIGTERM ends a run.
//
// The handler removes the files registered beforehand, then the directory the run made, writes
// one line on standard error and ends the process with status 128 + the signal number (130,
// 143). It calls only async-signal-safe functions (unlink, rmdir, write, _exit) and reads only
// lists built before it was armed: the lists are replaced with both signals blocked.
#ifndef QUADREL_INTERRUPT_CLEANUP_H
#define QUADREL_INTERRUPT_CLEANUP_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <signal.h>

#include <string>
#include <vector>

class InterruptCleanup
{
public:
    // Installs the handler for SIGINT and SIGTERM, except for a signal that was ignored when
    // the process started (as in a background job of a non-interactive shell), which stays
    // ignored; the destructor restores what was found and forgets the lists.
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // The run's temporary files and, when not empty, the directory it made: removed by the
    // handler unless `keep`.
    void protectTemporaries(const std::vector<std::string>& files, const std::string& directory,
                            bool keep);
    // A result being written: removed by the handler whatever `keep` says, since it may be
    // incomplete. Results stay registered until the run ends.
    void protectResult(const std::vector<std::string>& files);

    // Holds both signals back while it lives (so that a directory is registered as soon as it
    // is made); a signal that arrives meanwhile is handled when it goes.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sigset_t previous_;
    };

private:
    struct sigaction previousInt_;
    struct sigaction previousTerm_;
    bool installedInt_ = false;
    bool installedTerm_ = false;
};

#endif
