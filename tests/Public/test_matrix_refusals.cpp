// A matrix record file whose header holds a dimension <= 0 is refused like any bad record
// (empty matrix, one message), and the inputs that exposed faults of the record readers
// (data/regressions/<fuzz target>/) are replayed the way their fuzz target feeds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Public/Matrix.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RegressionFixtures.h"
#include "tests/support/ScratchDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kRegressions =
    std::string(NEURAKIT_SOURCE_DIR) + "/tests/Public/data/regressions";
const char* const kBadRecord = "Matrix record: truncated or oversized record\n";

class MatrixRefusals : public testsupport::ScratchDirTest
{
protected:
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = Path(name);
        testsupport::WriteBytes(path, bytes);
        return path;
    }
};

Bytes Header(int32_t rows, int32_t cols)
{
    Bytes b(8);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<unsigned char>(static_cast<uint32_t>(rows) >> (8 * i));
        b[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(cols) >> (8 * i));
    }
    return b;
}

// LoadFrom into a matrix holding data: it ends empty, with the reader's message.
template <class T>
void ExpectRefused(const std::string& path)
{
    Matrix<T> m(3, 2);
    testing::internal::CaptureStderr();
    m.LoadFrom(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kBadRecord);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 0);
}

TEST_F(MatrixRefusals, LoadFromRefusesNonPositiveDimensions)
{
    struct Case
    {
        int32_t rows, cols;
        size_t elementBytes;
    } cases[] = {{0, 1, 1},   {1, 0, 4},   {0, 0, 0},
                 {-1, 5, 40}, {5, -1, 40}, {INT32_MIN, INT32_MIN, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        Bytes record = Header(c.rows, c.cols);
        record.resize(record.size() + c.elementBytes, 7);
        const std::string path = Write("m", record);
        ExpectRefused<unsigned char>(path);
        ExpectRefused<float>(path);
        ExpectRefused<double>(path);
        ExpectRefused<bool>(path);
    }
}

// The same bytes embedded in a stream are an empty matrix, and the next record follows them.
TEST_F(MatrixRefusals, StreamReaderStillTakesThemAsEmpty)
{
    Bytes bytes = Header(0, 3);
    const Bytes next = {1, 0, 0, 0, 1, 0, 0, 0, 9};
    bytes.insert(bytes.end(), next.begin(), next.end());
    std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
    Matrix<unsigned char> empty, one;
    empty << in;
    one << in;
    EXPECT_EQ(empty.size(), 0);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one(0, 0), 9);
}

struct Expectation
{
    const char* target;
    const char* name;
};

const Expectation kExpected[] = {
    {"fuzz_matrix_record", "zero_rows"},
};

// Each fixture through the file reader, as fuzz/fuzz_matrix_record.cpp feeds it: refused.
TEST_F(MatrixRefusals, EveryFixtureIsRefused)
{
    for (const Expectation& e : kExpected) {
        SCOPED_TRACE(e.name);
        const Bytes input = testsupport::ReadBytes(kRegressions + "/" + e.target + "/" + e.name);
        ASSERT_FALSE(input.empty());
        ExpectRefused<float>(Write("in.mat", input));
    }
}

// An input added to data/regressions needs its entry in the table above.
TEST_F(MatrixRefusals, EveryFixtureHasAnExpectation)
{
    testsupport::ExpectEveryFixtureListed(kRegressions, kExpected);
}

}  // namespace
