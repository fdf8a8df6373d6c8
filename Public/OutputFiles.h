// The user's files written over safefiles' one write helper (safefiles/WriteFile.h) when their
// content comes from a C++ output stream, lies ready in memory, or is appended to what a file
// already holds. Each file is written under its temporary name and put in place only whole; a
// failure is reported once, by the helper, and keeps an earlier file of that name. An empty
// name is no file: nothing is written and the result is false.
#ifndef PUBLIC_OUTPUTFILES_H
#define PUBLIC_OUTPUTFILES_H

#include <functional>
#include <ostream>
#include <string>

#include "safefiles/FileSet.h"

// Writes the whole content to a binary output stream; false when a write failed.
using WriteToOutput = std::function<bool(std::ostream& out)>;

// Adds finalName to the set and writes it with write(out); false after the helper's message.
bool WriteMemberFromStream(safefiles::FileSet& set, const std::string& finalName,
                           const WriteToOutput& write);
// One file written with write(out) and put in place alone (or with a run's other outputs).
bool WriteFileFromStream(const std::string& path, const WriteToOutput& write);
// One file holding exactly these bytes.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Adds finalName to the set, holding exactly these bytes; false after the helper's message.
bool WriteMemberBytes(safefiles::FileSet& set, const std::string& finalName,
                      const std::string& bytes);
// The file's earlier content followed by text, written as a whole new file; a missing file
// starts empty, and a device or FIFO (never read) gets the text alone. False after a message
// when the earlier file cannot be read or the write fails; the earlier file then stays.
bool AppendToFile(const std::string& path, const std::string& text);

#endif
