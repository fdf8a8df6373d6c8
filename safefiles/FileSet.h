// Files written under temporary names beside their final names and put in place together.
//
// A temporary is named ".<stem>.part-<PID>-<R><ending>" for "<stem><ending>" (R random, the
// ending, which decides a volume's format, is kept), in the final name's resolved folder so
// that renaming it stays on one file system and a folder named through a link meets the same
// names; a final name that is a symbolic link is written where the link points (the temporary
// beside the target, the link stays). The writer holds a lock on each temporary while it lives,
// and the temporary is registered with the interrupt clean-up (safefiles/InterruptRegistry.h).
// A later run writing the same final name removes the temporaries no process holds
// (safefiles/HeldFile.h).
//
// Putting a set in place, under the lock of each final name (safefiles/NameLock.h; a second run
// waits): what killed runs left for the names is finished or undone first; the temporaries'
// data is flushed (once) and a placing mark and a commit record are written beside the files
// (safefiles/CommitRecord.h); every earlier file of a final name is kept under a second name
// ".<name>.keep-<PID>-<R>" (a hard link, or the file moved aside where links fail, never over
// an existing name), registered to be put back; then the temporaries, with the earlier file's
// permission bits, are renamed to their final names and the folders flushed. The removal of
// the mark is the commit point; then the kept files and the records go and the folders are
// flushed again before success is reported. A failure or an interruption before the commit
// point puts every earlier file back and removes the new ones: the folder then holds the earlier
// files of the set as they were (whole pairs stay whole, missing ones stay missing) and no
// temporary. An earlier file that cannot be put back is never removed: the message names where
// it is kept. After a SIGKILL in the middle, the next run into one of the names finishes or
// undoes the set from its record, never over a file written since.
#ifndef SAFEFILES_FILESET_H
#define SAFEFILES_FILESET_H

#include <functional>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"

namespace safefiles {

// "" when a file of this name can be written through its temporary: its file name leaves room
// for the longest temporary name within the folder's limit, and its path (as given and as
// resolved) within the limit of a path. Otherwise the reason, e.g. "the file name x...x has 250
// characters; at most 234 leave room for the temporary name it is written under".
std::string WhyNameTooLong(const std::string& finalName);

// "" when finalName, and each name a link at it leads to (relative or absolute, through a chain
// of links), has none of the shapes of the names the writing of files makes beside a final name
// (its lock file ".<name>.lock", temporary, kept earlier file, record or placing mark): such an
// output would be taken, or removed, as that of another output. Otherwise why, naming both the
// name given and where it leads ("o/.t.warp.lock has the shape of the lock file of o/t.warp, a
// name kept for the writing of files; choose another name", "o/r.x leads to o/.t.x.lock, which
// has the shape of ..."). The lock files of a training directory and of a run's temporary
// folder are such names too (safefiles/NameShapes.h), and so is a link into another run's
// temporary folder (one holding its lock file), whose files go with that run. Each program
// refuses such an output before any work, and Add() refuses it too.
std::string WhyMachineryName(const std::string& finalName);

// "" when the lock file of finalName (".<name>.lock" beside where it is written) cannot block
// it: missing, or a regular file this process can open. Otherwise why not and what to do ("the
// lock file o/.g.img.lock is a FIFO (named pipe), not a file; remove it if no run of user ann
// is writing o/g.img"). Each program refuses such an output before any work.
std::string WhyLockFileBlocks(const std::string& finalName);

// Files written inside this folder (a program's own scratch files, removed at its end) are never
// flushed to the disk: neither their data nor their folder.
void SetScratchFolder(const std::string& folder);

// Clears what killed runs left for finalName: temporaries no process holds are removed, and
// sets whose writer died while putting them in place are finished or undone from their records
// (an earlier file returns only over the killed run's own file or a missing one). A folder is
// listed once per process (at its first call), so what a process killed later leaves is
// cleared by the next run.
void ClearStaleTemporaries(const std::string& finalName);

// True when this process itself has put a file in place under finalName: a file found there is
// then its own, not one the user had before.
bool PlacedByThisProcess(const std::string& finalName);

// A set of files written under temporary names and put in place together by Commit(); what is
// not in place when the object ends is removed (earlier files are kept).
class FileSet
{
public:
    FileSet() = default;
    ~FileSet();
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    // Clears stale temporaries of finalName, then makes a new empty temporary file beside it
    // and returns its name; "" with a message ("cannot open file ... for output: ...") when none
    // can be made. A final name that leads to a FIFO or socket is refused ("... for output:
    // o.img is a FIFO (named pipe), not a file"): opening it could block for ever; so is one
    // that is, or leads to, a name of the machinery's shapes (WhyMachineryName), a link loop,
    // and one that leads elsewhere than when the run checked its outputs (safefiles/
    // CheckedNames.h). A device (/dev/null) is returned itself: it is written in place and
    // never replaced by a file.
    std::string Add(const std::string& finalName);
    // The open descriptor of a temporary of this set (held since the file was made): it is
    // written through it, never reopened by name. -1 for a device written in place.
    int Descriptor(const std::string& temporary) const;
    // Flushes the data of a temporary of this set (open as fd) to the disk, once: the commit
    // does not flush it again. A file in a scratch folder is not flushed. False with errno set.
    bool FlushData(const std::string& temporary, int fd);
    // Puts every file in place as the header describes; true when all are. Under the names'
    // locks, before anything is kept aside, each name is read again: one that now leads
    // elsewhere than where its file was written or where it led when the run was checked, to a
    // file the run reads or to a name of the machinery's, or a header written with one of its
    // images that now serves another existing image (another run put it in place meanwhile),
    // puts nothing in place ("cannot put o.img in place: o.img now leads to ...; nothing was
    // put in place"). False with a message ("cannot put ... in place: ..."): the earlier files
    // are then back and the set's files gone. Inside a CommitTogether the files are handed to
    // it instead.
    bool Commit();
    // Removes the temporaries now.
    void Abandon();

private:
    friend class CommitTogether;
    struct Entry
    {
        std::string temporary;
        std::string final;  // where the file goes: the name given, or where its link points
        std::string shown;  // the name given, for messages
        std::string kept;   // the earlier file's second name while the set is put in place
        int held = -1;      // the temporary's lock, then the new file's, until the set is done
        unsigned earlierMode = 0;  // the earlier file's permission bits, kept on the new one
        Registration temporaryKey = 0;
        Registration keptKey = 0;
        bool placed = false;
        bool flushed = false;  // its data is on the disk
        bool scratch = false;  // in a scratch folder: never flushed
        bool direct = false;   // a device written in place
    };
    // The records of a set being put in place (one per folder) and its "placing" mark.
    struct Records
    {
        std::vector<std::string> paths;
        std::vector<int> held;  // the mark's lock, then each record's
        std::vector<Registration> keys;
        std::string placing;
    };
    bool NamesLeadWhereChecked() const;
    bool MarkWritesOutsideDriverRuns() const;
    static std::string WhyNameMovedSinceCheck(const Entry& entry,
                                              const std::vector<std::string>& finals);
    std::vector<std::string> Folders(bool withScratch) const;
    bool FlushFolders(const std::vector<std::string>& folders);
    static std::string FreeKeptName(const std::string& final);
    bool WriteRecords();
    bool KeepEarlierFiles(int& step);
    bool PlaceNewFiles(int& step);
    static bool RenameHeld(Entry& entry);
    static void ForgetReplacedTemporary(Entry& entry);
    static void RemoveOwnTemporary(const Entry& entry);
    std::vector<Registration> RegisterNewFilesInPlace();
    bool PassCommitPoint(bool& committed);
    void Complete(int& step, const std::vector<std::string>& folders);
    void RemoveKeptFiles();
    void PutEarlierFilesBack();
    void RemoveRecords();
    bool PutInPlace();

    std::vector<Entry> m_entries;
    Records m_records;
    bool m_ofTogether = false;  // the files of the outermost CommitTogether: the run's outputs
};

// While an object lives, FileSet::Commit() of every set hands its files to it, and its own
// Commit() puts them all in place as one set: the outputs of a run appear only with the run's
// success. Destroyed without Commit(), it removes them.
class CommitTogether
{
public:
    CommitTogether();
    ~CommitTogether();
    CommitTogether(const CommitTogether&) = delete;
    CommitTogether& operator=(const CommitTogether&) = delete;

    bool Commit();

private:
    friend class FileSet;
    FileSet m_files;
    CommitTogether* m_outer;
};

namespace testing {
// Called before each step of putting a set in place, numbered from 0 (keeping each earlier
// file, renaming each temporary, then one step before the placing mark goes); a hook returning
// false makes that step fail. Past the mark the set is in place and the steps go on (before
// each kept file's removal, before the records', before the folders' flush) but cannot fail.
// An empty hook removes it. For tests only.
void SetCommitStepHook(std::function<bool(int step)> hook);
// Called before each link and rename of putting a set in place or back ("link", "rename",
// with the name it makes), after each rename of a new file ("renamed", with the final name), each removal of the clean-up ("unlink"), each mode copy ("fchmod",
// with the final name) and each folder flush ("flush", with the folder); a hook returning false
// makes that call fail (errno EPERM), as on a file system without hard links or a rename
// refused. An empty hook removes it. For tests only.
void SetFileCallHook(std::function<bool(const std::string& call, const std::string& path)> hook);
}  // namespace testing

}  // namespace safefiles

#endif
