// Helpers of the volume library tests: temporary directories, file bytes, child processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace voltest {

// The shared scratch directory under the lower-case names these tests use.
class TempDir : public testsupport::ScratchDir
{
public:
    const std::string& path() const { return Path(); }
    std::string file(const std::string& name) const { return File(name); }
};

using Bytes = std::vector<unsigned char>;

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// Decompresses a gzip file with zlib.
Bytes readGzipBytes(const std::string& path);
// Writes bytes gzip-compressed with zlib.
void writeGzipBytes(const std::string& path, const Bytes& bytes);
bool isGzipFile(const std::string& path);

// Little-endian / big-endian field writers for hand-built fixtures.
void put16(Bytes& b, size_t offset, uint16_t v, bool bigEndian = false);
void put32(Bytes& b, size_t offset, uint32_t v, bool bigEndian = false);
void putFloat(Bytes& b, size_t offset, float v, bool bigEndian = false);
uint16_t get16(const Bytes& b, size_t offset);
uint32_t get32(const Bytes& b, size_t offset);
float getFloat(const Bytes& b, size_t offset);
double getDouble(const Bytes& b, size_t offset);

struct ProcessResult
{
    int exitStatus = -1;  // -1 when the program could not be started or did not exit normally
    std::string output;   // standard output and standard error together
};
// Runs a program with an argument vector (no shell) and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv);

// The interpreter and scripts of the interoperability tests.
const char* const kPython = "/usr/bin/python3";
std::string scriptPath(const std::string& name);
bool pythonHasNibabel();

}  // namespace voltest
