// File access of the volume library: zlib input and output with checked, chunked transfers.
#pragma once

// Internal header: volume_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_VOLUME_INTERNALS
#error "internal header of the volume library: use its public headers instead"
#endif

#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

namespace vol3d_detail {

// True when `path` names a regular file (name resolution only: reads go through InputFile).
bool regularFileExists(const std::string& path);

// A file handed in, opened once so that a FIFO or device cannot block (safefiles/ReadOpen.h):
// anything but a regular file is refused, and every read of the file, plain or through zlib,
// goes through this one descriptor, so a name replaced after the open is never read.
class InputFile
{
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Why the file did not open ("is a FIFO (named pipe), not a file", ...).
    const std::string& why() const { return why_; }
    int descriptor() const { return fd_; }
    // Bytes on disk, -1 when they cannot be told.
    int64_t size() const;
    // Reads up to `bytes` bytes at `offset`; the count read (short at the end), -1 on error.
    int64_t readAt(int64_t offset, void* buffer, int64_t bytes) const;

private:
    std::string path_;
    std::string why_;
    int fd_ = -1;
};

// What a reader can know of a file's content before reading it through zlib.
struct ContentSize
{
    int64_t onDisk = 0;       // bytes on disk (0 when the file cannot be queried)
    bool compressed = false;  // gzip data, decompressed while read
    int64_t trailer = -1;     // gzip: the last member's uncompressed size modulo 2^32

    // Upper bound of the bytes zlib can deliver: the size on disk, or for gzip data that size
    // times deflate's largest expansion ratio.
    int64_t bound() const;
};
ContentSize probeContent(const InputFile& file);
// The little-endian 32-bit gzip trailer (uncompressed size modulo 2^32) of a file; -1 when
// the file has fewer than 4 bytes or cannot be read.
int64_t gzipTrailerSize(const InputFile& file, int64_t sizeOnDisk);

// Reads plain or gzip-compressed files through zlib.
class GzInput
{
public:
    // `bulkBytes`: how much is about to be read; a large read gets a large zlib buffer, a
    // header probe keeps zlib's small default.
    // Reads the file from its start, through a duplicate of its descriptor.
    explicit GzInput(const InputFile& file, int64_t bulkBytes = 0);
    ~GzInput();
    GzInput(const GzInput&) = delete;
    GzInput& operator=(const GzInput&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Reads up to `bytes` bytes; returns the count read (short at the end of sound data), -1
    // on an error, damaged data or data cut inside the compressed stream included. zlib
    // running out of memory (here or on opening) throws std::bad_alloc.
    int64_t read(void* buffer, int64_t bytes);
    // Positions at `offset` bytes from the start of the uncompressed data.
    bool seek(int64_t offset);

private:
    bool damaged() const;
    // -1 for a failed read; throws std::bad_alloc when zlib ran out of memory.
    int64_t failure() const;

    gzFile file_ = nullptr;
};

}  // namespace vol3d_detail

// gzip output handle; level >= 0 selects the compression level, negative zlib's default.
class ozstream
{
public:
    ozstream(std::string name, int level);
    ~ozstream();
    ozstream(const ozstream&) = delete;
    ozstream& operator=(const ozstream&) = delete;

    bool isOpen() const { return file != nullptr; }
    bool write(const void* buffer, int64_t bytes);
    // Flushes and closes; false when any write or the close failed.
    bool close();

    gzFile file = nullptr;

private:
    bool failed_ = false;
};
