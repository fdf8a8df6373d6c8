// Helpers of the registration library tests: per-test temporary directories, file bytes,
// hand-built Analyze fixtures and gzip files.
#pragma once

#include "registration/rgl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace rgltest {

using Bytes = std::vector<unsigned char>;

// The shared scratch directory under the lower-case names these tests use.
class TempDir : public testsupport::ScratchDir
{
public:
    const std::string& path() const { return Path(); }
    std::string file(const std::string& name) const { return File(name); }
};

inline void write_file(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(testsupport::WriteBytes(path, bytes)) << path;
}

inline Bytes read_file(const std::string& path)
{
    return testsupport::ReadBytes(path);
}

inline bool exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// gzip-compressed form of `bytes`.
inline Bytes gzip_bytes(const Bytes& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size())) + 64;
    Bytes out(size);
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Field values of a hand-built Analyze header.
struct HeaderFields
{
    int16_t x_dim = 4, y_dim = 3, z_dim = 2;
    int16_t bits = 16;
    int16_t datatype = -1;  // -1: the datatype of `bits` (1, 2, 4; 0 for other widths)
    float x_size = 1.0f, y_size = 1.5f, z_size = 2.0f;
    int32_t glmin = 0, glmax = 65535;
};

// Puts `value` at `offset`, little-endian, or big-endian when `big`.
template <class T>
void put(Bytes& bytes, size_t offset, T value, bool big)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[offset + i] = big ? raw[sizeof(T) - 1 - i] : raw[i];
}

// The 348 header bytes at their Analyze 7.5 offsets.
inline Bytes analyze_header(const HeaderFields& f, bool big = false)
{
    Bytes bytes(348, 0);
    put<int32_t>(bytes, 0, 348, big);
    put<int32_t>(bytes, 32, 16384, big);
    bytes[38] = 'r';
    put<int16_t>(bytes, 40, 4, big);
    put<int16_t>(bytes, 42, f.x_dim, big);
    put<int16_t>(bytes, 44, f.y_dim, big);
    put<int16_t>(bytes, 46, f.z_dim, big);
    put<int16_t>(bytes, 48, 1, big);
    const int16_t by_bits = f.bits == 1 ? 1 : f.bits == 8 ? 2 : f.bits == 16 ? 4 : 0;
    put<int16_t>(bytes, 70, f.datatype >= 0 ? f.datatype : by_bits, big);
    put<int16_t>(bytes, 72, f.bits, big);
    put<float>(bytes, 80, f.x_size, big);
    put<float>(bytes, 84, f.y_size, big);
    put<float>(bytes, 88, f.z_size, big);
    put<int32_t>(bytes, 140, f.glmax, big);
    put<int32_t>(bytes, 144, f.glmin, big);
    return bytes;
}

// Stored 16-bit values as image bytes in the chosen byte order.
inline Bytes words16(const std::vector<int32_t>& values, bool big = false)
{
    Bytes bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i)
        put<uint16_t>(bytes, 2 * i, static_cast<uint16_t>(values[i]), big);
    return bytes;
}

// `count` stored values spread over the 16-bit range by a multiplicative hash (poorly
// compressible image data).
inline std::vector<int32_t> hashed_values(size_t count, int shift)
{
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<int32_t>((i * 2654435761u) >> shift);
    return values;
}

// Writes base.hdr and base.img, each gzip-compressed (with ".gz" added) when asked.
inline void write_pair(const std::string& base, const Bytes& header, const Bytes& image,
                       bool gzip_header = false, bool gzip_image = false)
{
    write_file(base + (gzip_header ? ".hdr.gz" : ".hdr"),
               gzip_header ? gzip_bytes(header) : header);
    write_file(base + (gzip_image ? ".img.gz" : ".img"), gzip_image ? gzip_bytes(image) : image);
}

// A loaded volume with its description, released on destruction.
struct Loaded
{
    RGL_Pixels*** volume = nullptr;
    RGL_Key_info stats{};
    RGL_Error code = -1;
    std::string output;  // what the load printed

    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded()
    {
        if (volume != nullptr)
            RGL_free_vol3(volume);
    }
    std::vector<RGL_Pixels> voxels() const
    {
        const size_t count = size_t(stats.x_dim) * stats.y_dim * stats.z_dim;
        return volume ? std::vector<RGL_Pixels>(volume[0][0], volume[0][0] + count)
                      : std::vector<RGL_Pixels>();
    }
};

inline void load_into(Loaded& loaded, const std::string& name, RGL_Boolean binaryok = 0)
{
    testing::internal::CaptureStdout();
    loaded.volume = RGL_load(name.c_str(), &loaded.stats, binaryok, &loaded.code);
    loaded.output = testing::internal::GetCapturedStdout();
}

}  // namespace rgltest

namespace rgltest {

// True when `output` holds a line "unit: <line number>: message" (message may end in "\n").
inline bool has_report(const std::string& output, const std::string& unit,
                       const std::string& message)
{
    const std::string prefix = unit + ": ";
    for (size_t at = output.find(prefix); at != std::string::npos;
         at = output.find(prefix, at + 1)) {
        if (at != 0 && output[at - 1] != '\n')
            continue;
        size_t p = at + prefix.size();
        const size_t digits = p;
        while (p < output.size() && std::isdigit(static_cast<unsigned char>(output[p])))
            ++p;
        if (p > digits && output.compare(p, 2, ": ") == 0 &&
            output.compare(p + 2, message.size(), message) == 0)
            return true;
    }
    return false;
}

// Number of open file descriptors of this process.
inline size_t open_descriptors()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace rgltest
