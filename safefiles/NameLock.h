// One writer per final name at a time: a run holds a lock for each final name of a set while it
// keeps the earlier files aside, puts the new ones in place and cleans up (or puts the earlier
// ones back), so two runs into one name never mix their files.
//
// The lock is a `flock` on ".<name>.lock" beside the final name (in its resolved folder, so a
// folder named through a link meets the same lock). Its holder removes the lock file before it
// lets the lock go; a run that got the lock of a file removed meanwhile takes the lock of the
// file now there instead, so two runs never hold "the same" lock on two files. A lock file
// left by a killed run is taken and removed by the next run into the name (one it cannot
// remove, another user's in a folder with the sticky bit, is used and left). A lock file is
// whole from birth: made unnamed, given mode 0644 whatever the umask (so that every user of the
// folder can lock it) and locked, then linked under its name with its removal on a signal
// registered, so that no signal during lock taking leaves one. Where unnamed files are refused
// (NFS), it is made so under a temporary name of the final name's (".<stem>.part-P-R<ending>",
// held as every temporary is) and linked from there, the temporary name removed at once: a
// run killed on the way leaves at most that temporary, which later runs clear as they clear
// stale temporaries, and never a lock file of the umask's mode or unlocked. A driver never holds
// these locks while its modules run: a module's writer must not wait on its driver
// (safefiles/DriverRun.h).
#ifndef SAFEFILES_NAMELOCK_H
#define SAFEFILES_NAMELOCK_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"

namespace safefiles {

// The locks of a set's final names (absolute, resolved), given back when the object ends.
class NameLocks
{
public:
    NameLocks() = default;
    ~NameLocks();
    NameLocks(const NameLocks&) = delete;
    NameLocks& operator=(const NameLocks&) = delete;

    // Locks each final name in one fixed (sorted) order, so two runs cannot wait on each other;
    // a name another run holds is waited for, with one line "waiting for another run writing
    // <shown>". `shown` names the final in that line. False with errno set when a lock file
    // cannot be made or opened (the locks taken so far are then given back; Refused() names
    // the final name whose lock it was).
    bool Take(const std::map<std::string, std::string>& finalToShown);
    // Locks a final name without waiting; true when it is now held here (also when it was).
    bool TryAdd(const std::string& final);
    // Removes the lock files and lets the locks go; never allocates, so that it can finish any
    // clean-up. A lock name that now holds another file (one moved onto it) is left, and one
    // line says so.
    void Release();
    // The final name whose lock Take() could not take.
    const std::string& Refused() const { return m_refused; }

private:
    struct Held
    {
        std::string final;
        std::string lockFile;
        int fd;
        Registration key;  // removes the lock file when a signal ends the run
        int heldSlot;      // the lock name as the signal's clean-up checks it (NoteHeldLockName)
    };
    bool Acquire(const std::string& final, bool wait, const std::string& shown);

    std::vector<Held> m_held;
    std::string m_refused;
};

// Whether this process holds the lock of the final name (absolute, resolved).
bool NameLockedHere(const std::string& final);

// The lock file of a final name.
std::string LockFileOf(const std::string& final);

// The final name whose lock file lockFile is, in the same folder: LockFileOf's inverse; "" for
// a name of another shape than ".<name>.lock".
std::string LockedFileOf(const std::string& lockFile);

// Removes the lock file (".<name>.lock") when no process holds its lock: it is taken without
// waiting, and removed only while the name still leads to the file taken, so a lock a live run
// holds, or takes meanwhile, stays. A file that is no regular empty file is left. True when it
// was removed.
bool RemoveStaleLockFile(const std::string& lockFile);

// "" when the lock file of the final name (absolute, resolved) is missing or an empty regular
// file this process can open; otherwise why it blocks the name, with what to do: "the lock file
// /o/.g.img.lock is a FIFO (named pipe), not a file; remove it if no run of user ann is writing
// <shown>". A file there that holds bytes is not the machinery's (a lock file is never written):
// it is named with its size and never used or removed. A lock file is never followed through a
// link nor waited on.
std::string WhyLockFileUnusable(const std::string& final, const std::string& shown);

namespace testing {
// Called at each step of making a lock file (0: the unnamed file, or its temporary, made, 1: its
// mode given and locked, 2: linked under its name), as a preempted run pauses there. An empty
// hook removes it. For tests only.
void SetLockStepHook(std::function<void(int step)> hook);
// Makes every unnamed file (O_TMPFILE) fail with `error` (EOPNOTSUPP, EISDIR, EINVAL), as on a
// file system without them (NFS); 0 asks for them again. For tests only.
void RefuseUnnamedFiles(int error);
}  // namespace testing

}  // namespace safefiles

#endif
