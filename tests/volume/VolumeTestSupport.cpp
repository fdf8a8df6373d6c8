/*
 * Implements the volume test helpers. Plain file reads and writes forward to the shared
 * testsupport routines, gzip files go through zlib's gz calls, and fixed-width fields are packed
 * and unpacked byte by byte. Child programs run through testsupport::RunProgramCapturing. The put
 * writers take the byte order as an argument, while every get reader assumes little-endian.
 */
#include "VolumeTestSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <zlib.h>

#include "tests/support/RunProgram.h"

namespace voltest {

Bytes readBytes(const std::string& path)
{
    return testsupport::ReadBytes(path);
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    testsupport::WriteBytes(path, bytes);
}

void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    return std::filesystem::is_regular_file(path, ec);
}

Bytes readGzipBytes(const std::string& path)
{
    Bytes out;
    gzFile file = gzopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, the same result as an empty gzip file.
    if (file == nullptr)
        return out;
    unsigned char chunk[65536];
    int got;
    // gzread returns 0 at the end and -1 on error, and both stop the loop, so a corrupt stream
    // yields only what was decompressed before the error.
    while ((got = gzread(file, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    gzclose(file);
    return out;
}

void writeGzipBytes(const std::string& path, const Bytes& bytes)
{
    gzFile file = gzopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("gzopen failed");
    if (!bytes.empty())
        gzwrite(file, bytes.data(), unsigned(bytes.size()));
    gzclose(file);
}

bool isGzipFile(const std::string& path)
{
    Bytes b = readBytes(path);
    // The whole raw file is read and its first two bytes compared with the gzip magic; a file
    // shorter than two bytes is not gzip.
    return b.size() >= 2 && b[0] == 0x1f && b[1] == 0x8b;
}

void put16(Bytes& b, size_t offset, uint16_t v, bool bigEndian)
{
    // For example, v = 0x1234 little-endian gives b[offset] = 0x34 and b[offset + 1] = 0x12;
    // big-endian swaps the two positions.
    b[offset + (bigEndian ? 1 : 0)] = uint8_t(v);
    b[offset + (bigEndian ? 0 : 1)] = uint8_t(v >> 8);
}

void put32(Bytes& b, size_t offset, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        b[offset + (bigEndian ? 3 - i : i)] = uint8_t(v >> (8 * i));
}

void putFloat(Bytes& b, size_t offset, float v, bool bigEndian)
{
    uint32_t bits;
    // The float's bit pattern is copied into an integer and then written like any other 32-bit
    // field.
    std::memcpy(&bits, &v, 4);
    put32(b, offset, bits, bigEndian);
}

uint16_t get16(const Bytes& b, size_t offset)
{
    // at() throws std::out_of_range for an offset past the end instead of reading beyond the
    // buffer.
    return uint16_t(b.at(offset) | (b.at(offset + 1) << 8));
}

uint32_t get32(const Bytes& b, size_t offset)
{
    return uint32_t(b.at(offset)) | (uint32_t(b.at(offset + 1)) << 8) |
           (uint32_t(b.at(offset + 2)) << 16) | (uint32_t(b.at(offset + 3)) << 24);
}

float getFloat(const Bytes& b, size_t offset)
{
    uint32_t bits = get32(b, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double getDouble(const Bytes& b, size_t offset)
{
    // The low word comes from offset and the high word from offset + 4, both little-endian.
    uint64_t bits = uint64_t(get32(b, offset)) | (uint64_t(get32(b, offset + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

ProcessResult runProcess(const std::vector<std::string>& argv)
{
    testsupport::Redirections redirections;
    // Standard error is merged into the captured output, and input comes from the null device, so
    // a child that reads input sees end of file at once.
    redirections.errorsToOutput = true;
    redirections.inputFromNull = true;
    ProcessResult result;
    result.exitStatus = testsupport::RunProgramCapturing(argv, result.output, redirections);
    return result;
}

std::string scriptPath(const std::string& name)
{
    return std::string(NEURAKIT_SOURCE_DIR) + "/tests/volume/" + name;
}

bool pythonHasNibabel()
{
    // The interpreter runs once per process; the static keeps the answer for every later test.
    static const bool available = runProcess({kPython, "-c", "import nibabel"}).exitStatus == 0;
    return available;
}

}  // namespace voltest
