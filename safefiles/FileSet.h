// Files written under temporary names beside their final names and put in place together.
//
// A temporary is named ".<stem>.part-<PID>-<K><ending>" for "<stem><ending>" (the ending, which
// decides a volume's format, is kept), in the final name's folder so that renaming it stays on
// one file system; a final name that is a symbolic link is written where the link points (the
// temporary beside the target, the link stays). The writer holds a lock on each temporary while
// it lives, and the temporary is registered with the interrupt clean-up
// (safefiles/InterruptRegistry.h). A later run writing the same final name removes the
// temporaries no process holds (safefiles/HeldFile.h).
//
// Putting a set in place: the temporaries' data is flushed to the disk and a commit record is
// written beside the files (safefiles/CommitRecord.h); every earlier file of a final name is
// kept under a second name ".<name>.keep-<PID>-<K>" (a hard link, or the file moved aside
// where links fail), registered to be put back; then the temporaries, with the earlier file's
// permission bits, are renamed to their final names and the folders flushed; only when all are
// in place are the kept files removed. A failure or an interruption before that puts every
// earlier file back and removes the new ones: the folder then holds the earlier files of the
// set as they were (whole pairs stay whole, missing ones stay missing) and no temporary. An
// earlier file that cannot be put back is never removed: the message names where it is kept.
// After a SIGKILL in the middle, the next run into one of the names finishes or undoes the set
// from its record, never over a file written since.
#ifndef SAFEFILES_FILESET_H
#define SAFEFILES_FILESET_H

#include <functional>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"

namespace safefiles {

// "" when a file of this name can be written through its temporary: its file name leaves room
// for the longest temporary name within the folder's limit. Otherwise the reason, e.g. "the
// file name x...x has 250 characters; at most 234 leave room for the temporary name it is
// written under".
std::string WhyNameTooLong(const std::string& finalName);

// Clears what killed runs left for finalName: temporaries no process holds are removed, and
// sets whose writer died while putting them in place are finished or undone from their records
// (an earlier file returns only over the killed run's own file or a missing one). A folder is
// listed once per process (at its first call), so what a process killed later leaves is
// cleared by the next run.
void ClearStaleTemporaries(const std::string& finalName);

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
    // can be made. A final name that leads to a device, FIFO or socket (/dev/null) is returned
    // itself: it is written in place and never replaced by a file.
    std::string Add(const std::string& finalName);
    // Puts every file in place as the header describes; true when all are. False with a
    // message ("cannot put ... in place: ..."): the earlier files are then back and the set's
    // files gone. Inside a CommitTogether the files are handed to it instead.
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
        bool direct = false;  // a device or FIFO written in place
    };
    // The records of a set being put in place (one per folder) and its "placing" mark.
    struct Records
    {
        std::vector<std::string> paths;
        std::vector<int> held;
        std::vector<Registration> keys;
        std::string placing;
    };
    bool WriteRecords();
    bool KeepEarlierFiles(int& step);
    bool PlaceNewFiles(int& step);
    void Complete();
    void PutEarlierFilesBack();
    void RemoveRecords();
    bool PutInPlace();

    std::vector<Entry> m_entries;
    Records m_records;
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
// file, renaming each temporary, then one step before the kept files go); a hook returning
// false makes that step fail. An empty hook removes it. For tests only.
void SetCommitStepHook(std::function<bool(int step)> hook);
// Called before each link and rename of putting a set in place or back ("link", "rename",
// with the name it makes); a hook returning false makes that call fail (errno EPERM), as on a
// file system without hard links or a rename refused. An empty hook removes it. For tests only.
void SetFileCallHook(std::function<bool(const std::string& call, const std::string& path)> hook);
}  // namespace testing

}  // namespace safefiles

#endif
