// Clean-up when SIGINT, SIGTERM or SIGHUP ends a run, through the one interrupt clean-up of
// safefiles/InterruptRegistry.h.
//
// The handler removes the results being written and the temporary files registered
// beforehand, then the directory the run made, writes quadrel's one line on standard error
// ("quadrel interrupted (SIGINT): temporary files removed." and the like) and ends the process
// with status 128 + the signal number (130, 143, 129).
#ifndef QUADREL_INTERRUPT_CLEANUP_H
#define QUADREL_INTERRUPT_CLEANUP_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"

class InterruptCleanup
{
public:
    // Installs the handler for SIGINT, SIGTERM and SIGHUP, except for a signal that was ignored
    // when the process started (as in a background job of a non-interactive shell), which stays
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

    // Holds the signals back while it lives (so that a directory is registered as soon as it
    // is made); a signal that arrives meanwhile is handled when it goes.
    class Hold
    {
    private:
        safefiles::InterruptHold hold_;
    };

private:
    void setLines(const char* ending);
    void drop(std::vector<safefiles::Registration>& keys);

    safefiles::InterruptHandlers handlers_;
    std::vector<safefiles::Registration> temporaries_;
    std::vector<safefiles::Registration> results_;
};

#endif
