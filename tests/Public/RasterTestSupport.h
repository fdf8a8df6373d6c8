// Helpers of the image-library tests: whole-file bytes and running an outside program with its standard output sent to a file.
#ifndef TESTS_PUBLIC_RASTERTESTSUPPORT_H
#define TESTS_PUBLIC_RASTERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/RunProgram.h"

extern char** environ;

namespace raster_test {

using Bytes = std::vector<unsigned char>;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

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

}  // namespace raster_test

#endif
