/*
 * Implements the signal side of a run on top of safefiles. One class ignores SIGXFSZ for its
 * lifetime. InterruptCleanup keeps the temporaries registered for removal and the state behind
 * quadrel's interrupt line. Every change of that state takes an InterruptHold, updates the fields
 * and republishes both sets of lines, so a signal never sees a list and a line that disagree.
 */
#include "quadrel/interrupt_cleanup.h"

using safefiles::OnInterrupt;

namespace {
// Shared by outputsFate and by the lines used once the outputs are in place, so both read the same
// words.
const char kOutputsWritten[] = "The outputs were written.";
}  // namespace

FileSizeLimitReported::FileSizeLimitReported()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The disposition found is saved in previous_, and the destructor puts it back.
    sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeLimitReported::~FileSizeLimitReported()
{
    sigaction(SIGXFSZ, &previous_, nullptr);
}

InterruptCleanup::InterruptCleanup()
{
    // The lines are published at construction, so a signal before any other call still writes one.
    // temporariesFate_ is still empty then, so the line reads "quadrel interrupted (SIGINT). No
    // output was written."
    publishLines();
}

InterruptCleanup::~InterruptCleanup()
{
    // Signals are held while the registrations are dropped, so the handler cannot run on a partly
    // dropped list.
    safefiles::InterruptHold hold;
    for (safefiles::Registration key : temporaries_)
        safefiles::DropRegistration(key);
    safefiles::ForgetInterruptLines();
}

// quadrel's own line for each signal; users' scripts read its start. Which of the two lines a
// signal writes is decided when it comes: the outputs' set past its commit point is in place.
void InterruptCleanup::publishLines()
{
    const std::string start = "quadrel interrupted (";
    // The first set ends with the outputs' current fate. The second set, which safefiles uses once
    // the outputs are in place, always ends with kOutputsWritten.
    const std::string end = ")" + temporariesFate_ + ". " + outputsFate() + "\n";
    const std::string endWritten = ")" + temporariesFate_ + ". " + kOutputsWritten + "\n";
    safefiles::SetInterruptLines(start + "SIGINT" + end, start + "SIGTERM" + end,
                                 start + "SIGHUP" + end);
    safefiles::SetInterruptLinesOnceInPlace(start + "SIGINT" + endWritten,
                                            start + "SIGTERM" + endWritten,
                                            start + "SIGHUP" + endWritten);
}

const char* InterruptCleanup::outputsFate() const
{
    if (outputsWritten_)
        return kOutputsWritten;
    return earlierOutputs_ ? "No output was written; the earlier outputs are kept."
                           : "No output was written.";
}

void InterruptCleanup::protectTemporaries(const std::vector<std::string>& files,
                                          const std::string& directory, bool keep)
{
    safefiles::InterruptHold hold;  // the lists and the line change together
    // Earlier registrations are dropped first, so a second call replaces the list instead of
    // adding to it. With keep, the list stays empty and the handler removes nothing.
    for (safefiles::Registration key : temporaries_)
        safefiles::DropRegistration(key);
    temporaries_.clear();
    if (!keep) {
        for (const std::string& file : files)
            if (!file.empty())
                temporaries_.push_back(
                    safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, file));
        if (!directory.empty())
            temporaries_.push_back(
                safefiles::RegisterForInterrupt(OnInterrupt::RemoveFolder, directory));
    }
    temporariesFate_ = keep ? ": temporary files kept" : ": temporary files removed";
    publishLines();
}

void InterruptCleanup::earlierOutputsFound(bool found)
{
    safefiles::InterruptHold hold;
    earlierOutputs_ = found;
    publishLines();
}

void InterruptCleanup::outputsWritten()
{
    safefiles::InterruptHold hold;
    outputsWritten_ = true;
    // Noted under the same hold as the flag, so the state in safefiles and the published lines
    // change together.
    safefiles::NoteOutputsInPlace();
    publishLines();
}
