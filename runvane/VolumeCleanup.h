// What a run leaves when a signal or an exception ends it in the middle of a volume.
#ifndef RUNVANE_VOLUMECLEANUP_H
#define RUNVANE_VOLUMECLEANUP_H

#include "safefiles/InterruptRegistry.h"

#include <cstddef>
#include <string>
#include <vector>

// The files that one volume's modules have started to write: its "_OUT" files and its
// temporaries. While the object lives they are registered with the interrupt handler, which
// removes them should a signal end the run; the object removes them itself when it goes
// without Keep() (an exception ends the run). A file of a module that has not started yet is
// never among them, so an earlier run's result stays until a module writes over it.
class VolumeCleanup
{
public:
    VolumeCleanup() = default;
    ~VolumeCleanup();
    VolumeCleanup(const VolumeCleanup&) = delete;
    VolumeCleanup& operator=(const VolumeCleanup&) = delete;

    void Add(const std::vector<std::string>& files);
    // The volume ended (finished or failed): its files stay.
    void Keep();

private:
    std::vector<std::string> m_files;
    std::vector<safefiles::Registration> m_keys;
    bool m_kept = false;
};

// Sets the one line a stopping signal prints from now on:
// "runvane interrupted (SIGTERM): <state>; <done> of <total> volumes done".
void SetProgressLine(const std::string& state, size_t done, size_t total);

#endif
