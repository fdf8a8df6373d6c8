#include "quadrel/interrupt_cleanup.h"

using safefiles::OnInterrupt;

InterruptCleanup::InterruptCleanup()
{
    setLines(".\n");
}

InterruptCleanup::~InterruptCleanup()
{
    safefiles::InterruptHold hold;
    drop(temporaries_);
    drop(results_);
    safefiles::SetInterruptLines("", "", "");
}

// quadrel's own line for each signal, users' scripts read it.
void InterruptCleanup::setLines(const char* ending)
{
    const std::string start = "quadrel interrupted (";
    safefiles::SetInterruptLines(start + "SIGINT)" + ending, start + "SIGTERM)" + ending,
                                 start + "SIGHUP)" + ending);
}

void InterruptCleanup::drop(std::vector<safefiles::Registration>& keys)
{
    for (safefiles::Registration key : keys)
        safefiles::DropRegistration(key);
    keys.clear();
}

void InterruptCleanup::protectTemporaries(const std::vector<std::string>& files,
                                          const std::string& directory, bool keep)
{
    safefiles::InterruptHold hold;  // the lists and the line change together
    drop(temporaries_);
    if (!keep) {
        for (const std::string& file : files)
            if (!file.empty())
                temporaries_.push_back(
                    safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, file));
        if (!directory.empty())
            temporaries_.push_back(
                safefiles::RegisterForInterrupt(OnInterrupt::RemoveFolder, directory));
    }
    setLines(keep ? ": temporary files kept.\n" : ": temporary files removed.\n");
}

void InterruptCleanup::protectResult(const std::vector<std::string>& files)
{
    safefiles::InterruptHold hold;
    for (const std::string& file : files)
        if (!file.empty())
            results_.push_back(safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, file));
}
