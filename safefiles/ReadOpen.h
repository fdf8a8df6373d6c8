// Opening a file handed in for reading so that a FIFO or device cannot block the program: the
// name is opened without waiting (O_NONBLOCK), its kind is read from the open descriptor, and
// anything but a regular file is refused before a byte is read.
#ifndef SAFEFILES_READOPEN_H
#define SAFEFILES_READOPEN_H

#include <cstdio>
#include <string>

namespace safefiles {

// A descriptor of the regular file at path, open for reading (blocking reads again), or -1
// with the reason in `why` ("does not exist", "is a FIFO (named pipe), not a file", ...).
int OpenRegularForReading(const std::string& path, std::string& why);

// The same as a stdio stream ("rb"); nullptr with the reason in `why`. Memory running out for
// the stream throws std::bad_alloc: it is not an unreadable file.
std::FILE* OpenRegularFileForReading(const std::string& path, std::string& why);

// "" when path is a regular file that opens for reading; otherwise why not. For readers that
// open the file themselves (streams): what they open next is then known not to block.
std::string WhyNotReadableFile(const std::string& path);

}  // namespace safefiles

#endif
