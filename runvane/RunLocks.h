// runvane's own locks of the files a volume's modules write (".<file>.runvane.lock" beside each
// file, in its resolved folder), and the clearing of those a killed run left.
#ifndef RUNVANE_RUNLOCKS_H
#define RUNVANE_RUNLOCKS_H

#include <string>

// The name whose safefiles lock is runvane's lock of file: file, resolved, with ".runvane"
// added (safefiles::DriverLockedNameOf), so that the lock file is ".<file>.runvane.lock" and
// never the lock a module program takes when it writes the file itself.
std::string RunLockedNameOf(const std::string& file);

// Removes from the folder the lock files of runvane's shape that no process holds (those of
// killed runs, for any volume), the temporaries no process holds that such a lock file was
// made under where unnamed files are refused, and the marks of writes outside a run whose lock
// no process holds (safefiles/DriverRun.h); a lock another live run holds, or takes meanwhile,
// stays with its marks (safefiles::RemoveStaleLockFile).
void ClearStaleRunLocks(const std::string& folder);

#endif
