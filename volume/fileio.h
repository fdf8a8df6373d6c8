// File access of the volume library: zlib input and output with checked, chunked transfers.
#pragma once

// Internal header: volume_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_VOLUME_INTERNALS
#error "internal header of the volume library: use its public headers instead"
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// True when a file is read as gzip data: it starts with gzip's magic bytes or its name ends in
// ".gz" (a ".gz" file holding anything but gzip data, nothing included, reads as damaged).
bool holdsGzipData(const InputFile& file);

// What a reader can know of a file's content before reading it through zlib.
struct ContentSize
{
    int64_t onDisk = 0;       // bytes on disk (0 when the file cannot be queried)
    bool compressed = false;  // gzip data (holdsGzipData), decompressed while read
    int64_t trailer = -1;     // gzip: the last member's uncompressed size modulo 2^32

    // Upper bound of the bytes zlib can deliver: the size on disk, or for gzip data that size
    // times deflate's largest expansion ratio.
    int64_t bound() const;
};
ContentSize probeContent(const InputFile& file);
// The little-endian 32-bit gzip trailer (uncompressed size modulo 2^32) of a file; -1 when
// the file has fewer than 4 bytes or cannot be read.
int64_t gzipTrailerSize(const InputFile& file, int64_t sizeOnDisk);

// The one refusal of an image file whose gzip data are damaged, cut (inside the header of the
// volume or inside its voxels) or followed by bytes that are no whole gzip member, or that is
// named as gzip data (".gz") and holds none: "image file PATH refused: its gzip data ...".
std::string damagedGzipRefusal(const std::string& path);

// Reads a plain file, or the data of a gzip file (holdsGzipData) decompressed by zlib. Gzip
// data must be whole: every member ends with its trailer, whose CRC and length zlib checks, and
// nothing but further whole members follows the first one; anything else (a cut trailer,
// garbage or zero bytes after a member) makes the read that meets it fail.
class GzInput
{
public:
    // Reads the file from its start through its descriptor (InputFile::readAt), so `file` must
    // outlive this. `bulkBytes`: how much is about to be read; a large read gets a large input
    // buffer, a header probe a small one.
    explicit GzInput(const InputFile& file, int64_t bulkBytes = 0);
    ~GzInput();
    GzInput(const GzInput&) = delete;
    GzInput& operator=(const GzInput&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    bool isCompressed() const { return compressed_; }
    // Reads up to `bytes` bytes; returns the count read (short at the end of sound data), -1
    // on an error, damaged data or data cut inside the compressed stream included. zlib
    // running out of memory (here or on opening) throws std::bad_alloc.
    int64_t read(void* buffer, int64_t bytes);
    // Positions at `offset` bytes from the start of the uncompressed data.
    bool seek(int64_t offset);

private:
    enum class State { Inflating, Ended, Damaged };

    int64_t inflateInto(unsigned char* out, int64_t bytes);
    // Makes at least `wanted` input bytes available when the file still has them; the count.
    size_t available(size_t wanted);
    // After a member's trailer: the end of the file, or the start of another member.
    void nextMember();
    bool restart();

    const InputFile* file_ = nullptr;
    bool compressed_ = false;
    z_stream stream_{};
    std::vector<unsigned char> input_;
    int64_t fileOffset_ = 0;  // next byte of the file to be read into input_
    int64_t position_ = 0;    // bytes delivered from the start of the data
    State state_ = State::Inflating;
};

}  // namespace vol3d_detail

// gzip output handle; level >= 0 selects the compression level, negative zlib's default.
class ozstream
{
public:
    // Writes through fd, which it owns from now on (closed by close() or when it ends, also
    // when the stream could not be opened).
    ozstream(int fd, int level);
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
