// What a run leaves when a signal or an exception ends it in the middle of a volume.
#ifndef RUNVANE_VOLUMECLEANUP_H
#define RUNVANE_VOLUMECLEANUP_H

#include "safefiles/InterruptRegistry.h"
#include "safefiles/PathIdentity.h"

#include <cstddef>
#include <string>
#include <vector>

// The files a module is about to write, as they were before it started.
class NotedFiles
{
public:
    explicit NotedFiles(const std::vector<std::string>& files);

    // True when path, one of the noted files, was created or changed since it was noted.
    bool Changed(const std::string& path) const;
    // True when path, one of the noted files, is there now and was created or changed since
    // it was noted: a file that was removed, whether or not it was there before, is not
    // written.
    bool Written(const std::string& path) const;
    // Removes each noted file that was created or changed since it was noted. Allocates
    // nothing: it serves when registering those files failed for want of memory.
    void RemoveChanged() const noexcept;
    const std::vector<std::string>& Files() const { return m_files; }

private:
    std::vector<std::string> m_files;
    std::vector<safefiles::FileState> m_states;
};

// The files of one volume that this run has created or changed: its "_OUT" files and its
// temporaries. While the object lives they are registered with the interrupt handler, which
// removes them should a signal end the run; the object removes them itself when the volume
// fails (RemoveWritten) or when it goes without Keep() (an exception ends the run). A file no module of this run has changed (an
// earlier run's result) is never among them: it stays, and the signal's line names it.
class VolumeCleanup
{
public:
    // The signal's line speaks of volume from now on.
    explicit VolumeCleanup(const std::string& volume);
    ~VolumeCleanup();
    VolumeCleanup(const VolumeCleanup&) = delete;
    VolumeCleanup& operator=(const VolumeCleanup&) = delete;

    // Files this run writes itself: removed whatever they were.
    void Add(const std::vector<std::string>& files);
    // A module ended: of the files noted before it started, those it created or changed are
    // added; an earlier file it left as it was stays, named in the line.
    void AddChanged(const NotedFiles& noted);
    // The volume finished: its files stay.
    void Keep();
    // The volume failed: the files this run created or changed for it are removed now. Returns
    // the line that says so and names the earlier files no module of this run wrote, which stay
    // ("" when there is neither).
    std::string RemoveWritten();

private:
    void UpdateLine() const;

    std::string m_volume;
    std::vector<std::string> m_files;
    std::vector<std::string> m_earlier;
    std::vector<safefiles::Registration> m_keys;
    bool m_kept = false;
};

// Removes the files a module created or changed should an exception (out of memory) come
// between the module's end and the registration of its files with a VolumeCleanup: nothing
// of the run is left, and never one file of a pair the module wrote without the other.
class UnregisteredFilesGuard
{
public:
    explicit UnregisteredFilesGuard(const NotedFiles& noted) : m_noted(noted) {}
    ~UnregisteredFilesGuard()
    {
        if (!m_registered)
            m_noted.RemoveChanged();
    }
    UnregisteredFilesGuard(const UnregisteredFilesGuard&) = delete;
    UnregisteredFilesGuard& operator=(const UnregisteredFilesGuard&) = delete;

    // The files are registered: the VolumeCleanup answers for them from now on.
    void Registered() { m_registered = true; }

private:
    const NotedFiles& m_noted;
    bool m_registered = false;
};

// Sets the one line a stopping signal prints from now on:
// "runvane interrupted (SIGTERM): <state>; <done> of <total> volumes done".
void SetProgressLine(const std::string& state, size_t done, size_t total);

// Notes how many volumes are done, as soon as a volume's files stay. Allocates nothing, so that
// a run that fails after it (memory running out included) can still say which outputs stand.
void NoteVolumesDone(size_t done, size_t total) noexcept;
// What the one line of a run ended by an error adds: "; N of M volumes done, their outputs in
// place", or "" while no volume is done. Allocates nothing.
const char* VolumesDoneNote() noexcept;

#endif
