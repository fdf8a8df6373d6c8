// Helpers of the segmentation sample tests: a temporary directory, small grids, and running
// the segmentation reader's helper program.
#ifndef TESTS_SEG_SAMPLE_SEGSAMPLETESTSUPPORT_H
#define TESTS_SEG_SAMPLE_SEGSAMPLETESTSUPPORT_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/RunProgram.h"
#include "tools/sample_atlas/sample_grid.h"

extern char** environ;

namespace seg_sample_test {

// The shared scratch directory under the lower-case name these tests use.
class TempDir : public testsupport::ScratchDir
{
public:
    const std::string& path() const { return Path(); }
};

inline Grid makeGrid(int nx, int ny, int nz, double voxel)
{
    Grid g;
    g.nx = nx;
    g.ny = ny;
    g.nz = nz;
    g.voxel = voxel;
    return g;
}

inline std::string readFile(const std::string& name)
{
    return testsupport::ReadText(name);
}

// Runs `program` with `args` (no shell); its standard output goes to `output`. Returns the
// exit status, or -1 when it could not be run or did not exit normally.
inline int runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& output)
{
    std::vector<std::string> argv(1, program);
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgram(argv, output);
}

// What the segmentation reader made of one file.
struct ReaderSummary
{
    int depth = 0, height = 0, width = 0;
    long long count = 0;
    int low = 0, high = 0;
    long long sum = 0;
};

// Reads the files through the segmentation reader's helper program; false when it fails.
inline bool readWithSegmentationReader(const std::vector<std::string>& files,
                                       const std::string& scratch,
                                       std::vector<ReaderSummary>& summaries)
{
    summaries.clear();
    const std::string output = scratch + "/reader_output.txt";
    if (runProgram(SEG_SAMPLE_READ_PAIR, files, output) != 0)
        return false;
    std::ifstream in(output);
    ReaderSummary s;
    while (in >> s.depth >> s.height >> s.width >> s.count >> s.low >> s.high >> s.sum)
        summaries.push_back(s);
    return summaries.size() == files.size();
}

// The volume library's reading of a file, as the reader's summary (floor(v / 2) for every
// value when `halved`, as the segmentation reader gives 16-bit data above 32767).
inline ReaderSummary summaryOf(const Grid& grid, const std::vector<double>& values, bool halved)
{
    ReaderSummary s;
    s.depth = grid.nz;
    s.height = grid.ny;
    s.width = grid.nx;
    s.count = static_cast<long long>(values.size());
    s.low = 32767;
    s.high = -32768;
    for (double v : values) {
        const int stored = static_cast<int>(v);
        const int read = halved ? stored / 2 : stored;
        s.sum += read;
        s.low = read < s.low ? read : s.low;
        s.high = read > s.high ? read : s.high;
    }
    return s;
}

inline bool operator==(const ReaderSummary& a, const ReaderSummary& b)
{
    return a.depth == b.depth && a.height == b.height && a.width == b.width && a.count == b.count &&
           a.low == b.low && a.high == b.high && a.sum == b.sum;
}

}  // namespace seg_sample_test

#endif
