// What a run leaves when a signal or an exception ends it in the middle of a volume.
#ifndef RUNVANE_VOLUMECLEANUP_H
#define RUNVANE_VOLUMECLEANUP_H

#include "runvane/NotedFiles.h"
#include "safefiles/InterruptRegistry.h"

#include <cstddef>
#include <string>
#include <vector>

// The files of one volume that this run has created or changed: its "_OUT" files and its
// temporaries. While the object lives they are registered with the interrupt handler, which
// removes them should a signal end the run; the object removes them itself when the volume
// fails (RemoveWritten) or when it goes without Keep() (an exception ends the run). A file no
// module of this run has changed (an earlier run's result, judged by its bytes) is never among
// them: it stays, and the lines name it; so does a file another program put at such a name
// while the modules ran, by the mark it left (safefiles/DriverRun.h). Whatever a module left at
// these names is removed, a link (never what it leads to) or a folder with all it holds
// included, so that no later run writes through it.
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
    // added; an earlier file it left as it was stays, named in the line. What it left that is
    // no file (a link, folder or FIFO) is removed at once: the interrupt handler only unlinks.
    void AddChanged(const NotedFiles& noted);
    // The volume finished: its files stay. Allocates nothing.
    void Keep() noexcept;
    // The last step of the volume is about to run: should it put the volume's outputs in place,
    // a signal from then on says the volume is done (see Stand).
    void PrepareToStand();
    // The volume's outputs are in place (its last step wrote them): they stay whatever ends the
    // run from now on (memory running out, a signal, a failure of what follows), the volume
    // counts as done in the lines, and its files are kept as on success. Allocates nothing.
    void Stand() noexcept;
    // The volume failed: the files this run created or changed for it are removed now. Returns
    // the line that says so and names the earlier files no module of this run wrote and the
    // files another program wrote there meanwhile, which stay, and what could not be removed,
    // with the reason ("" when there is none of these).
    std::string RemoveWritten();

private:
    void UpdateLine() const;

    std::string m_volume;
    std::vector<std::string> m_files;
    std::vector<std::string> m_earlier;
    std::vector<std::string> m_others;  // files another program wrote at these names: they stay
    std::vector<std::string> m_stuck;   // what a module left that could not be removed, and why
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
// One more volume is done (its outputs stand), when the run's count of volumes is known.
// Allocates nothing.
void NoteVolumeStands() noexcept;
// What the one line of a run ended by an error adds: "; N of M volumes done, their outputs in
// place", or "" while no volume is done. Allocates nothing.
const char* VolumesDoneNote() noexcept;

#endif
