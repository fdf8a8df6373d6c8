// The one way a file of the user's is written: the helper opens the file's temporary (see
// safefiles/FileSet.h), lets the caller write it, checks every write and the close, flushes the
// data to the disk and reports a failure with its reason; the file is put in place only whole.
#ifndef SAFEFILES_WRITEFILE_H
#define SAFEFILES_WRITEFILE_H

#include <cstdio>
#include <functional>
#include <string>

#include "safefiles/FileSet.h"

namespace safefiles {

// Writes the whole content to an open stream on the temporary's held descriptor; false when a
// write failed. A writer that needs a descriptor of its own (a gzip stream) takes a duplicate
// of fileno(out) after flushing the stream: a temporary is never opened again by its name, which
// another process may have replaced by a link or a FIFO meanwhile.
using WriteToStream = std::function<bool(std::FILE* out)>;

// Adds finalName to the set and writes it through its temporary. False after one message
// naming finalName and the reason; the set then still holds the other files, and nothing of
// this one is put in place.
bool WriteMember(FileSet& set, const std::string& finalName, const WriteToStream& write);

// The one shape of a write failure's report: "Cannot write o/g.img: No space left on device;
// the earlier o/g.img is kept", or "...; nothing was written in its place" when there was no
// earlier file, or only one this process had put in place itself. An error of 0 reads "the
// data could not be written".
std::string WriteFailureLine(const std::string& finalName, int error);
// Prints that line on standard output. Memory running out (ENOMEM: a stream could not be made)
// throws std::bad_alloc instead, so that the program's top says so once, not a file it names.
void ReportWriteFailure(const std::string& finalName, int error);

// One file written and put in place alone (or, inside a CommitTogether, with the run's other
// outputs). False after a message; an earlier file of that name is then kept.
bool WriteFile(const std::string& path, const WriteToStream& write);

// Appends text to a log at path, made when missing, with one write: a log's earlier lines (and
// other processes' lines added meanwhile) are never rewritten, so an interruption can cost at
// most the entry being added. Where only part of it could be written, the line is ended with
// " [cut: the rest could not be written]". A FIFO or other non-file is refused without waiting
// (a device such as /dev/null takes the text). False after the failure line.
bool AppendToLog(const std::string& path, const std::string& text);

namespace testing {
// Called when a member's temporary is open for writing, before its bytes are written, as a
// preempted writer pauses there. An empty hook removes it. For tests only.
void SetMemberOpenedHook(std::function<void(const std::string& temporary)> hook);
// Called when AppendToLog found no log at path, before it makes one, as a preempted writer
// pauses there. An empty hook removes it. For tests only.
void SetLogMissingHook(std::function<void(const std::string& path)> hook);
}  // namespace testing

}  // namespace safefiles

#endif
