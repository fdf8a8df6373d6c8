// Shared pieces of the img tests: a private temporary directory per test, whole-file I/O,
// hand-built Analyze headers and the independent nibabel reader/writer.
#ifndef TESTS_IMG_IMGTESTSUPPORT_H
#define TESTS_IMG_IMGTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

extern char** environ;

namespace imgtest {

using Bytes = std::vector<unsigned char>;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Little-endian field access into a byte buffer.
template <class V>
V Get(const Bytes& b, size_t offset)
{
    // Value-initialised so that a field past the end reads as zero after a non-fatal failure is
    // recorded, letting the test go on to report its other mismatches.
    V v{};
    if (offset + sizeof(V) <= b.size())
        std::memcpy(&v, b.data() + offset, sizeof v);
    else
        ADD_FAILURE() << "field at " << offset << " lies beyond " << b.size() << " bytes";
    return v;
}

// Writes the value's bytes in the host's order, reversed when bigEndian is set; b.at throws
// std::out_of_range if the field runs past the buffer rather than growing it.
template <class V>
void Put(Bytes& b, size_t offset, V v, bool bigEndian = false)
{
    unsigned char raw[sizeof(V)];
    std::memcpy(raw, &v, sizeof v);
    for (size_t i = 0; i < sizeof(V); ++i)
        b.at(offset + i) = raw[bigEndian ? sizeof(V) - 1 - i : i];
}

// A 348-byte Analyze header with the fields these routines use.
struct HeaderFields
{
    // The defaults describe a 4 x 3 x 2 volume of datatype 4 with bitpix 16, 1 mm voxels and glmin
    // 0, glmax 65535; tests change single fields from here.
    int32_t sizeofHdr = 348;
    int16_t dims[3] = {4, 3, 2};
    int16_t datatype = 4;
    int16_t bitpix = 16;
    float pixdim[3] = {1.0f, 1.0f, 1.0f};
    int32_t glmax = 65535;
    int32_t glmin = 0;
};

inline Bytes BuildHeader(const HeaderFields& f, bool bigEndian = false)
{
    // Zero-filled, so every field not written below is 0, including vox_offset at 108, the text at
    // 148 and the bytes from 253 on.
    Bytes b(348, 0);
    Put<int32_t>(b, 0, f.sizeofHdr, bigEndian);
    Put<int32_t>(b, 32, 16384, bigEndian);
    b[38] = 'r';
    // dim[0] at 40 is always 4 and dim[4] at 48 is always 1, so the three dims at 42, 44 and 46
    // sit between them.
    Put<int16_t>(b, 40, 4, bigEndian);
    for (int i = 0; i < 3; ++i)
        Put<int16_t>(b, 42 + 2 * i, f.dims[i], bigEndian);
    Put<int16_t>(b, 48, 1, bigEndian);
    Put<int16_t>(b, 70, f.datatype, bigEndian);
    Put<int16_t>(b, 72, f.bitpix, bigEndian);
    for (int i = 0; i < 3; ++i)
        Put<float>(b, 80 + 4 * i, f.pixdim[i], bigEndian);
    Put<int32_t>(b, 140, f.glmax, bigEndian);
    Put<int32_t>(b, 144, f.glmin, bigEndian);
    return b;
}

// Runs /usr/bin/python3 with the nibabel helper script; true when it exited with status 0.
inline bool RunNibabel(const std::vector<std::string>& args)
{
    // The helper script is located through NEURAKIT_SOURCE_DIR, so it is found from the source
    // tree wherever the test binary runs; args follow it in order.
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(NEURAKIT_SOURCE_DIR) + "/tests/img/nibabel_pair.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgram(argv) == 0;
}

// What nibabel reports about a pair.
struct NibabelReport
{
    std::vector<int> shape;
    std::vector<double> zooms;
    int bitpix = 0;
    int datatype = 0;
    int glmin = 0;
    int glmax = 0;
    std::string descrip;
    std::vector<long> data;
};

class TempDirTest : public testsupport::ScratchDirTest
{
protected:
    // Reads the pair of headerPath with nibabel.
    NibabelReport ReadWithNibabel(const std::string& headerPath) const
    {
        // Fields absent from the report keep these defaults: empty vectors, zeros and an empty
        // descrip.
        NibabelReport r;
        // One fixed report name in the test's scratch directory, overwritten by each call.
        const std::string reportPath = Path("nibabel-report.txt");
        // A failed run is recorded but not fatal; the report is still parsed, and if the file is
        // missing the loop reads nothing and the defaults come back.
        EXPECT_TRUE(RunNibabel({"read", headerPath, reportPath})) << headerPath;
        std::ifstream in(reportPath);
        std::string line;
        // Each line is a key followed by space-separated values; unknown keys are skipped. descrip
        // takes everything after the 8 characters "descrip " so that inner spaces survive, and is
        // empty when nothing follows.
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "shape")
                for (int v; words >> v;)
                    r.shape.push_back(v);
            else if (key == "zooms")
                for (double v; words >> v;)
                    r.zooms.push_back(v);
            else if (key == "bitpix")
                words >> r.bitpix;
            else if (key == "datatype")
                words >> r.datatype;
            else if (key == "glmin")
                words >> r.glmin;
            else if (key == "glmax")
                words >> r.glmax;
            else if (key == "descrip")
                r.descrip = line.size() > 8 ? line.substr(8) : "";
            else if (key == "data")
                for (long v; words >> v;)
                    r.data.push_back(v);
        }
        return r;
    }
};

}  // namespace imgtest

#endif
