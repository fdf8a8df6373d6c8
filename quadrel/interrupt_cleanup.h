// What signals do to a run: SIGINT, SIGTERM and SIGHUP end it through the one interrupt clean-up
// of safefiles/InterruptRegistry.h, and a file-size limit makes writes fail instead of ending it.
//
// The handler removes the temporary files registered beforehand and the directory the run made,
// puts back earlier outputs the run was replacing (the outputs are one safefiles file set, put
// in place together at the end), writes quadrel's one line on standard error and ends the
// process as safefiles does (status 128 + the signal). The line starts as it always has
// ("quadrel interrupted (SIGINT): temporary files removed.") and goes on with what happened to
// the outputs: "No output was written.", "No output was written; the earlier outputs are
// kept." or, once the outputs' set is past its commit point (decided when the signal comes, so
// also in the set's final clean-up), "The outputs were written."
#ifndef QUADREL_INTERRUPT_CLEANUP_H
#define QUADREL_INTERRUPT_CLEANUP_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <signal.h>

#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"

// Ignores SIGXFSZ while it lives, so that a write beyond a file-size limit (ulimit -f) fails with
// EFBIG and is reported (status 1, the run's files removed) instead of killing the process.
class FileSizeLimitReported
{
public:
    FileSizeLimitReported();
    ~FileSizeLimitReported();
    FileSizeLimitReported(const FileSizeLimitReported&) = delete;
    FileSizeLimitReported& operator=(const FileSizeLimitReported&) = delete;

private:
    struct sigaction previous_;
};

// The run's interruption handling and its line.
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
    // Whether files of the outputs' names existed before the run (they stay until the outputs
    // are put in place).
    void earlierOutputsFound(bool found);
    // The outputs are in place.
    void outputsWritten();
    // What happened to the outputs: "No output was written; the earlier outputs are kept." and
    // the like. Allocates nothing, so that a run's last line can be written when memory is out.
    const char* outputsFate() const;

    // Holds the signals back while it lives (so that a directory is registered as soon as it
    // is made); a signal that arrives meanwhile is handled when it goes.
    class Hold
    {
    private:
        safefiles::InterruptHold hold_;
    };

private:
    void publishLines();

    safefiles::InterruptHandlers handlers_;
    std::vector<safefiles::Registration> temporaries_;
    // ": temporary files removed" or ": temporary files kept" once the directory is made.
    std::string temporariesFate_;
    bool earlierOutputs_ = false;
    bool outputsWritten_ = false;
};

#endif
