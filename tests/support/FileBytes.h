// Whole-file byte and text access for tests, and a file rewritten in place.
#ifndef TESTS_SUPPORT_FILEBYTES_H
#define TESTS_SUPPORT_FILEBYTES_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Every byte of the file into bytes; false when it cannot be opened or read. The stream
// buffer is copied in one call: a copy character by character, compiled as the tests are
// (unoptimised, under the sanitizers), takes about a second for a program file of a few MB.
inline bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return !in.bad();
}

// The file's contents as a string, byte for byte; empty when it cannot be read.
inline std::string ReadText(const std::string& path)
{
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// Every byte of the file; empty when it cannot be read.
template <class Byte = uint8_t>
std::vector<Byte> ReadBytes(const std::string& path)
{
    static_assert(sizeof(Byte) == 1, "ReadBytes gives one-byte elements");
    const std::string text = ReadText(path);
    std::vector<Byte> bytes(text.size());
    if (!text.empty())
        std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// Writes (creates or truncates) the file with the bytes of a contiguous container of
// one-byte elements (vector of char/uint8_t, string); false when the write fails.
template <class Bytes>
bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    static_assert(sizeof(*bytes.data()) == 1, "WriteBytes takes one-byte elements");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The same for a byte list written in place, e.g. WriteBytes(path, {0x01, 0x02}).
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteBytes<std::vector<uint8_t>>(path, bytes);
}

// Writes bytes over the file at path in place and sets its times back to those of `earlier`
// (as `touch -r` does); true once its change time differs from the earlier one, or when the
// rewrite failed (which fails the test).
inline bool RewrittenTimesSetBack(const std::string& path, const std::string& bytes,
                                  const struct stat& earlier)
{
    const struct timespec setBack[2] = {earlier.st_atim, earlier.st_mtim};
    struct stat now = {};
    if (!testsupport::WriteBytes(path, bytes) ||
        utimensat(AT_FDCWD, path.c_str(), setBack, 0) != 0 || stat(path.c_str(), &now) != 0) {
        ADD_FAILURE() << "cannot rewrite " << path;
        return true;
    }
    return now.st_ctim.tv_sec != earlier.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != earlier.st_ctim.tv_nsec;
}

}  // namespace testsupport

#endif
