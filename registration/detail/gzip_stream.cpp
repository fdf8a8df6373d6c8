// gzip decompression behind a FILE* (glibc's fopencookie), so that compressed and plain
// members of an Analyze pair are read by the same code. Decompressed bytes are delivered as
// soon as they exist, also when the stream turns out to be damaged later (for instance a
// wrong check value in the trailer); the damage then shows as a failed read or close.
#include "registration/detail/gzip_stream.h"
#include "registration/rgl_errors.h"

#include <new>
#include <zlib.h>

namespace {

constexpr size_t kInputSize = 65536;
constexpr int kGzipWindowBits = 15 + 16;  // zlib window, gzip wrapper with its check

struct GzipReader {
    FILE* source = nullptr;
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
    return peekable(reader) >= 2 && reader.stream.next_in[0] == 0x1f && reader.stream.next_in[1] == 0x8b;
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

int close_decompressed(void* cookie)
{
    GzipReader* reader = static_cast<GzipReader*>(cookie);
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
    reader->source = std::fopen(path, "rb");
    if (reader->source == nullptr) {
        delete reader;
        *errcode = RGL_UNSPECIFIED_FILE_READ_ERROR;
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
        inflateEnd(&reader->stream);
        std::fclose(reader->source);
        delete reader;
        *errcode = RGL_UNSPECIFIED_FILE_READ_ERROR;
        return nullptr;
    }
    *errcode = 0;
    return stream;
}
