// Shared pieces of the developer-tool tests: a private directory with the process-wide state
// put back, volumes as plain arrays, and Analyze pairs and ".3dm" files written and decoded by
// hand (never by the code under test).
#ifndef TESTS_SEGMENTATION_DEVELOPERTOOLSTESTSUPPORT_H
#define TESTS_SEGMENTATION_DEVELOPERTOOLSTESTSUPPORT_H

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/img/ImgTestSupport.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FileBytes.h"

namespace devtools {

using Bytes = std::vector<unsigned char>;

// A volume as depth x height x width ints, x fastest.
struct Vol
{
    int depth = 0, height = 0, width = 0;
    std::vector<int> v;

    int at(int z, int y, int x) const
    {
        return v[(static_cast<size_t>(z) * height + y) * width + x];
    }
    int& at(int z, int y, int x) { return v[(static_cast<size_t>(z) * height + y) * width + x]; }
    bool operator==(const Vol& o) const
    {
        return depth == o.depth && height == o.height && width == o.width && v == o.v;
    }
};

inline Vol MakeVol(int depth, int height, int width, const std::function<int(int, int, int)>& f)
{
    Vol vol;
    vol.depth = depth;
    vol.height = height;
    vol.width = width;
    vol.v.resize(static_cast<size_t>(depth) * height * width);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                vol.at(z, y, x) = f(z, y, x);
    return vol;
}

inline Bytes ReadFile(const std::string& path)
{
    return testsupport::ReadBytes(path);
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    testsupport::WriteBytes(path, bytes);
}

using testsupport::ReadText;

inline void WriteText(const std::string& path, const std::string& text)
{
    testsupport::WriteBytes(path, text);
}

inline bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The voxels as little-endian elements of `bytes` bytes each (1 or 2).
inline Bytes Elements(const Vol& vol, int bytes)
{
    Bytes out;
    for (int value : vol.v) {
        out.push_back(static_cast<unsigned char>(value & 0xff));
        if (bytes == 2)
            out.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
    }
    return out;
}

inline Vol DecodeElements(int depth, int height, int width, const Bytes& bytes, size_t offset,
                          int elementBytes)
{
    Vol vol = MakeVol(depth, height, width, [](int, int, int) { return 0; });
    const size_t needed = offset + vol.v.size() * static_cast<size_t>(elementBytes);
    if (bytes.size() != needed) {
        ADD_FAILURE() << "holds " << bytes.size() << " bytes, expected " << needed;
        return Vol();
    }
    for (size_t i = 0; i < vol.v.size(); ++i) {
        const size_t at = offset + i * static_cast<size_t>(elementBytes);
        vol.v[i] =
            elementBytes == 2 ? static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)) : bytes[at];
    }
    return vol;
}

// Writes the Analyze pair base.hdr / base.img with `bits` (8 or 16) per voxel.
inline void WriteAnalyze(const std::string& base, const Vol& vol, int bits = 16)
{
    imgtest::HeaderFields fields;
    fields.dims[0] = static_cast<int16_t>(vol.width);
    fields.dims[1] = static_cast<int16_t>(vol.height);
    fields.dims[2] = static_cast<int16_t>(vol.depth);
    fields.bitpix = static_cast<int16_t>(bits);
    fields.datatype = bits == 8 ? 2 : 4;
    fields.glmax = bits == 8 ? 255 : 32767;
    WriteFile(base + ".hdr", imgtest::BuildHeader(fields));
    WriteFile(base + ".img", Elements(vol, bits / 8));
}

// An Analyze pair decoded by hand: the header's dimensions and bits, then the image.
struct AnalyzePair
{
    int bits = 0;
    Vol vol;
};

inline AnalyzePair ReadAnalyze(const std::string& base)
{
    AnalyzePair pair;
    const Bytes header = ReadFile(base + ".hdr");
    if (header.size() != 348) {
        ADD_FAILURE() << base << ".hdr holds " << header.size() << " bytes";
        return pair;
    }
    const int width = imgtest::Get<int16_t>(header, 42), height = imgtest::Get<int16_t>(header, 44);
    const int depth = imgtest::Get<int16_t>(header, 46);
    pair.bits = imgtest::Get<int16_t>(header, 72);
    pair.vol = DecodeElements(depth, height, width, ReadFile(base + ".img"), 0, pair.bits / 8);
    return pair;
}

// ".3dm": int16 depth, height, width, then the elements.
inline void WriteDm3(const std::string& path, const Vol& vol, int elementBytes)
{
    Bytes bytes;
    for (int dim : {vol.depth, vol.height, vol.width}) {
        bytes.push_back(static_cast<unsigned char>(dim & 0xff));
        bytes.push_back(static_cast<unsigned char>((dim >> 8) & 0xff));
    }
    const Bytes body = Elements(vol, elementBytes);
    bytes.insert(bytes.end(), body.begin(), body.end());
    WriteFile(path, bytes);
}

inline Vol ReadDm3(const std::string& path, int elementBytes)
{
    const Bytes bytes = ReadFile(path);
    if (bytes.size() < 6) {
        ADD_FAILURE() << path << " holds " << bytes.size() << " bytes";
        return Vol();
    }
    auto dim = [&](size_t i) {
        return static_cast<int>(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    };
    return DecodeElements(dim(0), dim(2), dim(4), bytes, 6, elementBytes);
}

// A private directory, removed afterwards, with the switches and random generator at their
// start values around every test.
class DevToolsTest : public segtest::SegTest
{
protected:
    std::string Folder(const std::string& name) const
    {
        std::filesystem::create_directories(Path(name));
        return Path(name);
    }
};

// With the folders "source" and "target" made.
class SourceTargetTest : public DevToolsTest
{
protected:
    void SetUp() override
    {
        DevToolsTest::SetUp();
        source = Folder("source");
        target = Folder("target");
    }

    std::string source, target;
};

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string Printed(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Runs f with standard error captured and returns what it printed there.
template <class F>
std::string PrintedOnError(F f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

}  // namespace devtools

#endif
