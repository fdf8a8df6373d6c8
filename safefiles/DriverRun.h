// A driver's run of the names its modules write, and the marks of writes outside that run.
//
// A driver (runvane) holds a lock of its own on each name its modules write (".<name>.runvane
// .lock", taken by drivers against each other) while they run, and never the lock every program
// takes to put a file in place (safefiles/NameLock.h): whatever starts a module's writer (a
// wrapper that clears the environment or closes descriptors, a new session, a daemon outside the
// driver's process tree), it never waits on its driver. Instead, a writer that puts a file in
// place at such a name while a live process other than one of its own ancestors holds the
// driver's lock is no module of that driver, or cannot be told from another program: it leaves a
// mark beside the driver's lock naming the file (".<name>.runvane.other-<P>-<R>", device and
// inode), and the driver, after a failed module, leaves a file a mark names. The driver's module
// keeper is a subreaper, so a module's processes stay below the driver however they fork. The
// holder is read from /proc/locks and ancestry from /proc/<pid>/stat; where either cannot be
// told (no /proc, another PID namespace), the writer leaves a mark. It never waits.
#ifndef SAFEFILES_DRIVERRUN_H
#define SAFEFILES_DRIVERRUN_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace safefiles {

// The name whose lock (safefiles/NameLock.h) is a driver's lock of final (absolute, resolved):
// final with ".runvane" added, so its lock file is ".<final>.runvane.lock".
std::string DriverLockedNameOf(const std::string& final);
// The final name whose driver's lock is lockedName; "" for a name of another shape.
std::string FinalOfDriverLockedName(const std::string& lockedName);

// Called by a writer that holds final's lock, before it puts the file (device, inode) in place
// at final: when a live process holds the driver's lock of final and it is not this process or
// one of its ancestors (or that cannot be told), a mark naming the file is made beside the lock
// (O_EXCL, a random part, mode 0644, written in one piece). True when no mark was needed or it
// was made; false with errno set when it could not be made.
bool MarkIfOutsideDriverRun(const std::string& final, dev_t device, ino_t inode);

// Whether the driver's lock of final (absolute, resolved) is held by an ancestor of this process
// (a driver that started it, through any wrappers): a driver started by its module would wait
// for it for ever.
bool DriverLockHeldAbove(const std::string& final);

// Whether a mark names the file now at final (absolute, resolved; a link is not followed).
bool MarkedOutsideDriverRun(const std::string& final);

// Removes the marks of the finals (each folder listed once); for the driver, which holds its
// locks of them.
void RemoveOutsideMarks(const std::vector<std::string>& finals);

// Whether fileName (no folder) is a mark of a write outside a driver's run; its final name (in
// the same folder) then.
bool IsOutsideMark(const std::string& fileName, std::string& final);

namespace testing {
// Reads the locks from this file instead of /proc/locks ("" returns to it; a name that cannot be
// read stands for a system without /proc). For tests only.
void SetLocksTable(const std::string& path);
}  // namespace testing

}  // namespace safefiles

#endif
