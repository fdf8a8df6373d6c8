// Helpers of the image-library tests: a scratch directory, whole-file bytes and running an
// outside program with its standard output sent to a file.
#ifndef TESTS_PUBLIC_RASTER_TEST_SUPPORT_H
#define TESTS_PUBLIC_RASTER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

extern char** environ;

namespace raster_test {

using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Runs argv[0] (found on PATH) with its standard output in outPath; true when it exits with 0.
inline bool RunTool(std::vector<std::string> argv, const std::string& outPath)
{
    return testsupport::RunProgram(std::move(argv), outPath) == 0;
}

// True when a program of that name is on PATH.
inline bool HaveTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::error_code ec;
        if (!dir.empty() && std::filesystem::exists(dir + "/" + name, ec))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// A fresh directory under /tmp, removed after the test.
class ScratchDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/raster_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

}  // namespace raster_test

#endif
