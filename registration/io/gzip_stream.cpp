// gzip decompression behind a FILE* (glibc's fopencookie), so that compressed and plain
// members of an Analyze pair are read by the same code. Decompressed bytes are delivered as
// soon as they exist, also when the stream turns out to be damaged later (for instance a
// wrong check value in the trailer); the damage then shows as a failed read or close.
#include "io/gzip_stream.h"
#include "io/file_names.h"
#include "io/read_open.h"
#include "byteorder/byteorder.h"
#include "registration/rgl_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <zlib.h>

namespace {

constexpr size_t kInputSize = 65536;
constexpr int kGzipWindowBits = 15 + 16;     // zlib window, gzip wrapper with its check
constexpr uint64_t kDeflateMaxRatio = 1032;  // deflate's largest expansion

struct GzipReader
{
    FILE* source = nullptr;
    FILE* handed_out = nullptr;  // the decompressed stream
    z_stream stream{};
    unsigned char input[kInputSize];
    bool finished = false;  // the last member ended cleanly
    bool failed = false;    // corrupt data, a wrong check, trailing garbage or an early end
};

// Refills the input buffer when it is empty; false at the end of the compressed file.
bool refill(GzipReader& reader)
{
    if (reader.stream.avail_in > 0)
        return true;
    const size_t got = std::fread(reader.input, 1, kInputSize, reader.source);
    reader.stream.next_in = reader.input;
    reader.stream.avail_in = static_cast<uInt>(got);
    return got > 0;
}

// Makes at least two input bytes available when the file still has them; the count available.
size_t peekable(GzipReader& reader)
{
    const size_t have = reader.stream.avail_in;
    if (have >= 2)
        return have;
    if (have == 1)
        reader.input[0] = reader.stream.next_in[0];
    const size_t got = std::fread(reader.input + have, 1, kInputSize - have, reader.source);
    reader.stream.next_in = reader.input;
    reader.stream.avail_in = static_cast<uInt>(have + got);
    return have + got;
}

bool starts_with_gzip_magic(GzipReader& reader)
{
    return peekable(reader) >= 2 && reader.stream.next_in[0] == 0x1f &&
           reader.stream.next_in[1] == 0x8b;
}

// After a member: the end of the file, or another gzip member; anything else is damage.
void end_of_member(GzipReader& reader)
{
    if (peekable(reader) == 0)
        reader.finished = true;
    else if (!starts_with_gzip_magic(reader) || inflateReset(&reader.stream) != Z_OK)
        reader.failed = true;
}

ssize_t read_decompressed(void* cookie, char* buffer, size_t size)
{
    GzipReader& reader = *static_cast<GzipReader*>(cookie);
    reader.stream.next_out = reinterpret_cast<Bytef*>(buffer);
    reader.stream.avail_out = static_cast<uInt>(size > kInputSize * 16 ? kInputSize * 16 : size);
    const uInt requested = reader.stream.avail_out;
    while (reader.stream.avail_out == requested && !reader.finished && !reader.failed) {
        if (!refill(reader)) {
            reader.failed = true;  // the compressed data ends early
            break;
        }
        const int status = inflate(&reader.stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            end_of_member(reader);
        else if (status != Z_OK && status != Z_BUF_ERROR)
            reader.failed = true;
    }
    const size_t produced = requested - reader.stream.avail_out;
    if (produced > 0)
        return static_cast<ssize_t>(produced);
    return reader.failed ? -1 : 0;
}

// The readers of the open decompressed streams, so that what a stream announces is read from
// the descriptor it reads (never by opening the name again).
std::mutex g_readers_lock;
std::map<FILE*, GzipReader*> g_readers;

GzipReader* reader_of(FILE* stream)
{
    std::lock_guard<std::mutex> hold(g_readers_lock);
    const auto found = g_readers.find(stream);
    return found == g_readers.end() ? nullptr : found->second;
}

int close_decompressed(void* cookie)
{
    GzipReader* reader = static_cast<GzipReader*>(cookie);
    {
        std::lock_guard<std::mutex> hold(g_readers_lock);
        g_readers.erase(reader->handed_out);
    }
    const bool sound = reader->finished && !reader->failed;
    inflateEnd(&reader->stream);
    const bool closed = std::fclose(reader->source) == 0;
    delete reader;
    return (sound && closed) ? 0 : -1;
}

}  // namespace

FILE* rgl_detail::open_gzip_stream(const char* path, RGL_Error* errcode)
{
    GzipReader* reader = new (std::nothrow) GzipReader;
    if (reader == nullptr) {
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    reader->source = rgl_detail::open_for_reading(path, errcode);
    if (reader->source == nullptr) {
        delete reader;
        return nullptr;
    }
    // Not gzip data (an empty file included): the decompression fails before any data.
    const bool magic = starts_with_gzip_magic(*reader);
    if (!magic || inflateInit2(&reader->stream, kGzipWindowBits) != Z_OK) {
        std::fclose(reader->source);
        delete reader;
        *errcode = magic ? RGL_MEMORY_ALLOCATION_ERROR : RGL_DECOMPRESS_READ_ERROR;
        return nullptr;
    }
    cookie_io_functions_t functions = {read_decompressed, nullptr, nullptr, close_decompressed};
    FILE* stream = fopencookie(reader, "rb", functions);
    if (stream == nullptr) {
        // The stream alone could not be made: its memory ran out.
        inflateEnd(&reader->stream);
        std::fclose(reader->source);
        delete reader;
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    reader->handed_out = stream;
    try {
        std::lock_guard<std::mutex> hold(g_readers_lock);
        g_readers[stream] = reader;
    } catch (const std::bad_alloc&) {
        std::fclose(stream);  // ends the reader too
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    *errcode = 0;
    return stream;
}

uint64_t rgl_detail::announced_size(FILE* stream, RGL_Boolean compressed, const char*)
{
    struct stat info;
    if (!compressed)
        return (stream != nullptr && fstat(fileno(stream), &info) == 0 && info.st_size > 0)
                   ? uint64_t(info.st_size)
                   : 0;
    const GzipReader* reader = reader_of(stream);
    if (reader == nullptr)
        return 0;
    // The trailer is read with pread, which leaves the stream's position alone.
    const int fd = fileno(reader->source);
    unsigned char trailer[4];
    const bool read =
        fstat(fd, &info) == 0 && info.st_size >= 4 && pread(fd, trailer, 4, info.st_size - 4) == 4;
    if (!read)
        return 0;
    const uint64_t announced = byteorder::getU32(trailer);
    const uint64_t bound = uint64_t(info.st_size) * kDeflateMaxRatio;
    return announced < bound ? announced : bound;
}

unsigned char* rgl_detail::read_growing(FILE* stream, uint64_t limit, uint64_t announced,
                                        uint64_t* got)
{
    constexpr uint64_t kUnannouncedSize = 65536;  // first buffer when nothing was announced
    *got = 0;
    uint64_t capacity = announced > 0 ? announced : kUnannouncedSize;
    capacity = capacity < limit ? capacity : limit;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity > 0 ? capacity : 1));
    while (buffer != nullptr) {
        *got += std::fread(buffer + *got, 1, capacity - *got, stream);
        if (*got < capacity || capacity == limit)
            return buffer;
        const int next = std::fgetc(stream);  // grow only for data that exists
        if (next == EOF)
            return buffer;
        capacity = capacity * 2 < limit ? capacity * 2 : limit;
        void* larger = std::realloc(buffer, capacity);
        if (larger == nullptr)
            break;
        buffer = static_cast<unsigned char*>(larger);
        buffer[(*got)++] = static_cast<unsigned char>(next);
    }
    std::free(buffer);
    *got = 0;
    return nullptr;
}
