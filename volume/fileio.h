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

// True when `path` names a regular file.
bool regularFileExists(const std::string& path);
// Size of the file on disk, -1 when it cannot be queried.
int64_t fileSizeOnDisk(const std::string& path);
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
ContentSize probeContent(const std::string& path);
// The little-endian 32-bit gzip trailer (uncompressed size modulo 2^32) of a file; -1 when
// the file has fewer than 4 bytes or cannot be read.
int64_t gzipTrailerSize(const std::string& path, int64_t sizeOnDisk);
// Reads up to `bytes` bytes at `offset` of a plain file; the count read, -1 when it cannot be opened.
int64_t readPlainBytes(const std::string& path, int64_t offset, void* buffer, int64_t bytes);

// Reads plain or gzip-compressed files through zlib.
class GzInput
{
public:
    // `bulkBytes`: how much is about to be read; a large read gets a large zlib buffer, a
    // header probe keeps zlib's small default.
    explicit GzInput(const std::string& path, int64_t bulkBytes = 0);
    ~GzInput();
    GzInput(const GzInput&) = delete;
    GzInput& operator=(const GzInput&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Reads up to `bytes` bytes; returns the count read (short at end of data), -1 on error.
    int64_t read(void* buffer, int64_t bytes);
    // Positions at `offset` bytes from the start of the uncompressed data.
    bool seek(int64_t offset);

private:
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
