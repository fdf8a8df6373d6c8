// The one clean-up when SIGINT, SIGTERM or SIGHUP ends a run.
//
// Writers register what must not outlive an interrupted run: unfinished files to remove, an
// earlier file kept aside to put back, a folder the run made. The handler works through the
// registrations (files first, folders last), writes one line on standard error that says what
// it did, then restores the signal's default action and raises it again: the process dies of
// the signal (a shell sees status 130, 143 or 129 and stops its loop). It calls only
// async-signal-safe functions (unlink, rename, rmdir, open, write, access, sigaction, raise,
// fstat and lstat, and for a folder removed whole openat, lseek, getdents64, unlinkat, renameat2
// and close, with a state of a fixed size whatever the folder's depth)
// and reads only a list that is replaced with the three signals blocked.
#ifndef SAFEFILES_INTERRUPTREGISTRY_H
#define SAFEFILES_INTERRUPTREGISTRY_H

#include <signal.h>

#include <string>

namespace safefiles {

// Installs the handler for SIGINT, SIGTERM and SIGHUP while at least one object lives; a
// signal that was ignored when the first one was made (a background job of a non-interactive
// shell) stays ignored. The last one to go restores the handlers it found.
class InterruptHandlers
{
public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

// What the handler does with a registration.
enum class OnInterrupt {
    RemoveFile,         // unlink(path), named in the line as removed
    PutBackFile,        // rename(path, original): the earlier file kept aside returns; when it
                        // cannot, it stays and the line names where the earlier content is kept
    RemoveFolder,       // rmdir(path): only an emptied folder goes. With `original` (a file in it,
                        // such as a run's mark), that file does not keep the folder: it is removed
                        // with it (and the report's note, which speaks of the mark, is left out),
                        // or written again with `content` when the folder stays
    RemoveQuietly,      // unlink(path), not named (a temporary whose final name is put back)
    RemoveWhenPutBack,  // unlink(path) after every earlier file is back (a commit record);
                        // left for the next run when one could not be put back
    PutBackOwnFile,     // as PutBackFile, for an earlier file this run wrote itself: not named as
                        // "the earlier" file (the line names the unfinished new one removed)
    ReportInPlace,      // nothing is done: the line names path as a new file in place (unless
                        // another registration of the same name says what became of it)
    RemoveWholeFolder   // path, a folder of the run's own, goes with everything in it (links are
                        // removed, never followed), marked for removal first (one found marked
                        // already, its removal begun, is finished: safefiles/FolderEntries.h).
                        // One that stays is named with the reason, after a fixed line too; with
                        // `original` (its lock or mark), that file is written again then, with
                        // `content`, when it could not be marked, so that a later run can clear it
};

using Registration = unsigned long;

// A lock name the run holds, with the descriptor that holds its file: the handler removes that
// name (as a registration's path or a folder's lock) only while it still names the held file; a
// file moved onto it stays, and the line says so. Allocates nothing; the slot to forget it with,
// or -1 when the name is too long or the table is full (the name is then removed as before).
int NoteHeldLockName(const char* path, int fd);
// Forgets a held lock name (before its descriptor is closed); -1 is ignored. Allocates nothing.
void ForgetHeldLockName(int slot);

// Registers path (and, for PutBackFile, the name it returns to); `shown` names it in the
// report ("" for path itself). Returns the key to change or drop the registration with.
Registration RegisterForInterrupt(OnInterrupt action, const std::string& path,
                                  const std::string& original = std::string(),
                                  const std::string& shown = std::string(),
                                  const std::string& content = std::string());
// Replaces what a registration does, atomically for the handler.
void ChangeRegistration(Registration key, OnInterrupt action, const std::string& path,
                        const std::string& original = std::string(),
                        const std::string& shown = std::string());
// Replaces only what the handler does with a registration, its names kept; allocates nothing,
// so that it can follow a step that must not be undone (an unknown key is ignored).
void ChangeRegistrationAction(Registration key, OnInterrupt action);
// Drops a registration; an unknown key is ignored.
void DropRegistration(Registration key);

// The report line reads "<who> interrupted (SIGINT): <what was done>[; <note>]".
void SetInterruptReport(const std::string& who, const std::string& note = std::string());
// The note alone ("" for none).
void SetInterruptNote(const std::string& note);
// Drops the note, allocating nothing, so that a clean-up on the way out of a failed run can call
// it.
void ForgetInterruptNote();
// From now on a line with nothing to report says "no file was left unfinished" rather than
// "nothing was being written": the run has put files in place.
void NoteFilesWritten();
// Exact lines (newline included) written instead of the report, per signal; a program whose
// users rely on its lines sets them. Empty texts return to the report.
void SetInterruptLines(const std::string& sigint, const std::string& sigterm,
                       const std::string& sighup);

// Lines used instead of those of SetInterruptLines once the outputs are in place (the files of a
// CommitTogether past their commit point, or NoteOutputsInPlace): a fixed line that speaks of
// the outputs then says what is on the disk. Empty texts use the other lines throughout.
void SetInterruptLinesOnceInPlace(const std::string& sigint, const std::string& sigterm,
                                  const std::string& sighup);
// Whether NoteOutputsInPlace was called: a run failing now has put its outputs in place.
bool OutputsInPlace();

// Forgets the lines of SetInterruptLines and SetInterruptLinesOnceInPlace: the report is used
// again. Allocates nothing, so that a clean-up on the way out of a failed run can call it.
void ForgetInterruptLines();

// The outputs are in place: from now on the lines of SetInterruptLinesOnceInPlace are used.
void NoteOutputsInPlace();
// The outputs spoken of are no longer those in place (a driver's next volume begins): the lines
// of SetInterruptLines are used again. Allocates nothing.
void ForgetOutputsInPlace();

// Line-buffers standard output, so that what a run printed before a signal ended it is in its
// log file (standard error stays unbuffered). Called first thing in a program's main().
void LineBufferStandardStreams();

// Holds the three signals back while it lives; one arriving meanwhile is handled when it goes.
class InterruptHold
{
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    sigset_t m_previous;
};

namespace testing {
// Forgets that files were put in place (NoteFilesWritten, NoteOutputsInPlace), as at the start
// of a process. For tests only.
void ForgetFilesWritten();
}  // namespace testing

}  // namespace safefiles

#endif
