// What a run leaves when a signal or an exception ends it in the middle of a volume.
#include "runvane/VolumeCleanup.h"

#include <unistd.h>

VolumeCleanup::~VolumeCleanup()
{
    if (m_kept)
        return;
    for (const std::string& file : m_files)
        unlink(file.c_str());
    try {
        for (safefiles::Registration key : m_keys)
            safefiles::DropRegistration(key);
    } catch (...) {
        // Out of memory while an exception ends the run: the registrations die with it.
    }
}

void VolumeCleanup::Add(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        m_files.push_back(file);
        m_keys.push_back(
            safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveQuietly, file));
    }
}

void VolumeCleanup::Keep()
{
    m_kept = true;
    for (safefiles::Registration key : m_keys)
        safefiles::DropRegistration(key);
    m_keys.clear();
    m_files.clear();
}

void SetProgressLine(const std::string& state, size_t done, size_t total)
{
    std::string lines[3];
    const char* const names[3] = {"SIGINT", "SIGTERM", "SIGHUP"};
    for (int i = 0; i < 3; ++i)
        lines[i] = std::string("runvane interrupted (") + names[i] + "): " + state + "; " +
                   std::to_string(done) + " of " + std::to_string(total) + " volumes done\n";
    safefiles::SetInterruptLines(lines[0], lines[1], lines[2]);
}
