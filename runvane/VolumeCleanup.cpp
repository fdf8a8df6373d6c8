// What a run leaves when a signal or an exception ends it in the middle of a volume.
#include "runvane/VolumeCleanup.h"

#include "safefiles/DriverRun.h"
#include "safefiles/PathIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The counts of the last progress line, which a volume's lines repeat.
size_t g_volumesDone = 0;
size_t g_volumesTotal = 0;
// The note a failing run's line adds once a volume is done (see VolumesDoneNote).
char g_volumesDoneNote[96] = "";

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

// Whether the file at path is one another program put there while this run's modules wrote it,
// by the mark it left (safefiles/DriverRun.h): it is not this run's to remove.
bool WrittenByAnotherProgram(const std::string& path)
{
    return safefiles::MarkedOutsideDriverRun(safefiles::ResolvedPath(path).string());
}

// The clause of a line naming the files another program wrote at this run's names, which stay.
std::string OthersClause(const std::vector<std::string>& others)
{
    return others.empty() ? std::string()
                          : "; files another program wrote there meanwhile stay: " + Joined(others);
}

// A name and why what stands there could not be removed: "/o/s_OUT.img (Permission denied)".
std::string StuckEntry(const std::string& path, int error)
{
    return path + " (" + std::strerror(error) + ")";
}

}  // namespace

VolumeCleanup::VolumeCleanup(const std::string& volume) : m_volume(volume)
{
    // The lines of an earlier volume's outputs in place are not this one's.
    safefiles::ForgetOutputsInPlace();
    UpdateLine();
}

VolumeCleanup::~VolumeCleanup()
{
    if (m_kept)
        return;
    for (const std::string& file : m_files)
        RemoveEntry(file);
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
        if (std::find(m_files.begin(), m_files.end(), file) != m_files.end())
            continue;
        m_files.push_back(file);
        m_keys.push_back(
            safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveQuietly, file));
    }
    UpdateLine();
}

void VolumeCleanup::AddChanged(const NotedFiles& noted)
{
    std::vector<std::string> changed;
    for (const std::string& file : noted.Files()) {
        const bool wasChanged = noted.Changed(file);
        if (wasChanged && WrittenByAnotherProgram(file)) {
            m_others.push_back(file);
        } else if (wasChanged) {
            changed.push_back(file);
            const safefiles::FileState now = safefiles::FileState::OfEntry(file);
            const int error = now.exists && !now.IsRegular() ? RemoveEntry(file) : 0;
            if (error != 0)
                m_stuck.push_back(StuckEntry(file, error));
        } else if (safefiles::FileState::OfEntry(file).exists &&
                   std::find(m_earlier.begin(), m_earlier.end(), file) == m_earlier.end()) {
            m_earlier.push_back(file);
        }
    }
    Add(changed);
}

void VolumeCleanup::PrepareToStand()
{
    const std::string line = "stopped after volume " + m_volume + "; " +
                             std::to_string(g_volumesDone + 1) + " of " +
                             std::to_string(g_volumesTotal) + " volumes done\n";
    safefiles::SetInterruptLinesOnceInPlace("runvane interrupted (SIGINT): " + line,
                                            "runvane interrupted (SIGTERM): " + line,
                                            "runvane interrupted (SIGHUP): " + line);
}

void VolumeCleanup::Stand() noexcept
{
    Keep();
    NoteVolumeStands();
    safefiles::NoteOutputsInPlace();
}

void VolumeCleanup::Keep() noexcept
{
    m_kept = true;
    for (safefiles::Registration key : m_keys)
        safefiles::DropRegistration(key);
    m_keys.clear();
    m_files.clear();
}

std::string VolumeCleanup::RemoveWritten()
{
    std::vector<std::string> removed, stuck;
    for (const std::string& file : m_files) {
        if (WrittenByAnotherProgram(file)) {
            m_others.push_back(file);
            continue;
        }
        const int error = RemoveEntry(file);
        if (error == 0)
            removed.push_back(file);
        else
            stuck.push_back(StuckEntry(file, error));
    }
    std::string line;
    if (!removed.empty())
        line = "runvane removed what this run wrote for " + m_volume + ": " + Joined(removed);
    if (!m_earlier.empty())
        line += (line.empty() ? "runvane wrote no file for " + m_volume : std::string()) +
                "; earlier files this run did not write stay: " + Joined(m_earlier);
    if (!m_others.empty())
        line += (line.empty() ? "runvane removed no file for " + m_volume : std::string()) +
                OthersClause(m_others);
    if (!stuck.empty())
        line += (line.empty() ? "runvane removed no file for " + m_volume : std::string()) +
                "; what it could not remove stays: " + Joined(stuck);
    Keep();
    return line.empty() ? line : line + ".\n";
}

void VolumeCleanup::UpdateLine() const
{
    std::string state = "stopped in volume " + m_volume;
    state += m_files.empty() ? " before this run wrote any of its files"
                             : ", whose unfinished outputs and temporaries were removed";
    if (!m_earlier.empty())
        state += "; earlier files this run did not write stay: " + Joined(m_earlier);
    state += OthersClause(m_others);
    if (!m_stuck.empty())
        state += "; what it could not remove stays: " + Joined(m_stuck);
    SetProgressLine(state, g_volumesDone, g_volumesTotal);
}

void NoteVolumesDone(size_t done, size_t total) noexcept
{
    g_volumesDone = done;
    g_volumesTotal = total;
    g_volumesDoneNote[0] = '\0';
    if (done > 0)
        std::snprintf(g_volumesDoneNote, sizeof g_volumesDoneNote,
                      "; %zu of %zu volumes done, their outputs in place", done, total);
}

void NoteVolumeStands() noexcept
{
    if (g_volumesDone < g_volumesTotal)
        NoteVolumesDone(g_volumesDone + 1, g_volumesTotal);
}

const char* VolumesDoneNote() noexcept
{
    return g_volumesDoneNote;
}

void SetProgressLine(const std::string& state, size_t done, size_t total)
{
    NoteVolumesDone(done, total);
    std::string lines[3];
    const char* const names[3] = {"SIGINT", "SIGTERM", "SIGHUP"};
    for (int i = 0; i < 3; ++i)
        lines[i] = std::string("runvane interrupted (") + names[i] + "): " + state + "; " +
                   std::to_string(done) + " of " + std::to_string(total) + " volumes done\n";
    safefiles::SetInterruptLines(lines[0], lines[1], lines[2]);
}
