// The record a set writes beside its files while it puts them in place, and the recovery of a
// set whose writer was killed meanwhile.
//
// Before the first earlier file is kept aside, an empty "placing" mark is made beside the first
// file and a record is written (and flushed) in every folder of the set: for each file its
// final name, the name its earlier file is kept under, its temporary and the identity of the
// new file (device, inode, size, modification time). The mark goes when every new file is in
// place: from then on the set is complete. The writer holds a lock on the mark and on each
// record while it lives (safefiles/HeldFile.h), so one whose lock can be taken is stale.
//
// Recovery from a stale record (under the locks of its final names), file by file, never
// removes or replaces what it cannot account for: a kept file that is the file in place (a second link) goes; with the mark present the
// set was unfinished, so the earlier file returns where the final name is missing or still
// holds the killed run's new file, and a new file of a name that had none goes; without it the set was complete, so the kept file goes
// where the new file is in place. A final name that holds any other file (one written since)
// stays, and the kept file stays with a message that names it.
#ifndef SAFEFILES_COMMITRECORD_H
#define SAFEFILES_COMMITRECORD_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace safefiles {

struct RecordedFile
{
    std::string final;      // absolute
    std::string kept;       // absolute, "" when there was no earlier file
    std::string temporary;  // absolute
    std::string identity;   // the new file's "device:inode:size:mtime"
};

struct CommitRecord
{
    std::string placing;               // the mark, absolute
    std::vector<std::string> records;  // the record of each folder, absolute
    std::vector<RecordedFile> files;
};

// The identity RecordedFile::identity holds of an open file; "" when it cannot be read.
std::string IdentityOf(int fd);
// The same of a name (links not followed).
std::string IdentityOfName(const std::string& path);

// The record's bytes, and back; false when the bytes are no record.
std::string EncodeRecord(const CommitRecord& record);
bool DecodeRecord(const std::string& bytes, CommitRecord& record);
// Reads a record file; false when it is none.
bool ReadRecord(const std::string& path, CommitRecord& record);

// Finishes or undoes what a killed writer left, as the header says, and says what it did in one
// line; then removes its records and mark (a kept file that has to stay is named in that line
// and stays on its own). Acts only on a record of this user (a record of another is named and
// left alone), only on the folders whose records are this user's, stale and this same record,
// and only on names there of the library's shape for the final names it lists; anything else
// it names is left alone, with the record, and named in one line. Takes the lock of each final
// name it acts on (safefiles/NameLock.h) without waiting: when another run holds one, nothing
// is done (that run recovers it). `found` is the record it was found by (absolute, resolved)
// and `heldRecord` its lock (closed here).
void RecoverKilledSet(const CommitRecord& record, const std::string& found, int heldRecord);

}  // namespace safefiles

#endif
