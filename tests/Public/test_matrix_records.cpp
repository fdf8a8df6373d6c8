// The matrix record: bytes against hand-built fixtures, stream and file round trips, and the
// refusal of truncated or oversized records.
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
#include "tests/support/ScratchDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// m >> out writes the record of m to the stream; the bytes come back after checking that the
// stream did not fail.
template <class M>
Bytes WriteRecord(M& m)
{
    std::ostringstream out(std::ios::binary);
    m >> out;
    EXPECT_TRUE(out.good());
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

// Binary input stream over the bytes, for reading with m << in.
std::istringstream StreamOf(const Bytes& b)
{
    return std::istringstream(std::string(b.begin(), b.end()), std::ios::binary);
}

class TempDir : public testsupport::ScratchDirTest
{};

TEST(MatrixRecord, FloatVectorFixture)
{
    VectorZo<float> v(3);
    v(0) = 1.0f;
    v(1) = 2.0f;
    v(2) = 0.5f;
    // An 8-byte header, rows then cols as four bytes each, low byte first, then the three floats
    // of 4 bytes each.
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3f};
    EXPECT_EQ(WriteRecord(v), expected);
    VectorZo<float> back;
    std::istringstream in = StreamOf(expected);
    // m << in reads one record and takes its shape from the header.
    back << in;
    EXPECT_FALSE(in.fail());
    ASSERT_EQ(back.rows(), 1);
    ASSERT_EQ(back.cols(), 3);
    EXPECT_EQ(back(0), 1.0f);
    EXPECT_EQ(back(1), 2.0f);
    EXPECT_EQ(back(2), 0.5f);
}

TEST(MatrixRecord, ShortMatrixFixture)
{
    Matrix<short> m(2, 1);
    m(0, 0) = -2;
    m(1, 0) = 300;
    // Shape 2 x 1 in the header, then the two shorts, 2 bytes each, in index order.
    const Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x2c, 0x01};
    EXPECT_EQ(WriteRecord(m), expected);
}

TEST(MatrixRecord, ComplexFixture)
{
    Matrix<ulpa_Complex> m(1, 1);
    m(0).Set(1.0, -2.0);
    // Each complex element is the real part then the imaginary part, 8 bytes each.
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,   //
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,   // 1.0
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0};  // -2.0
    EXPECT_EQ(WriteRecord(m), expected);
    Matrix<ulpa_Complex> back;
    std::istringstream in = StreamOf(expected);
    back << in;
    EXPECT_EQ(back.Data(0).re, 1.0);
    EXPECT_EQ(back.Data(0).im, -2.0);
}

// Element widths and encodings of every type: (element bytes of a 1 x 2 record).
TEST(MatrixRecord, ElementEncodingsPerType)
{
    Matrix<double> d(1, 2);
    d(0) = 1.0;
    d(1) = -0.5;
    EXPECT_EQ(WriteRecord(d), (Bytes{1, 0, 0,    0,    2, 0, 0, 0, 0, 0, 0,    0,
                                     0, 0, 0xf0, 0x3f, 0, 0, 0, 0, 0, 0, 0xe0, 0xbf}));
    Matrix<int32_t> i(1, 2);
    i(0) = -1;
    i(1) = 0x01020304;
    // 0x01020304 is written as 4, 3, 2, 1, so elements also go low byte first; -1 is four 0xff
    // bytes.
    EXPECT_EQ(WriteRecord(i), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 4, 3, 2, 1}));
    Matrix<unsigned char> u(1, 2);
    u(0) = 7;
    u(1) = 255;
    EXPECT_EQ(WriteRecord(u), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 7, 255}));
    Matrix<bool> b(1, 2);
    b(0) = true;
    b(1) = false;
    // A bool takes one byte, 1 for true and 0 for false.
    EXPECT_EQ(WriteRecord(b), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 1, 0}));
}

TEST(MatrixRecord, EmptyAndZeroSizedShapes)
{
    Matrix<double> empty;
    const Bytes zeros(8, 0);
    // A default matrix writes only a header of zeros.
    EXPECT_EQ(WriteRecord(empty), zeros);

    Matrix<double> flat;
    flat.SetDimension(0, 5);
    // A 0 x 5 shape writes its header as given and no element bytes.
    EXPECT_EQ(WriteRecord(flat), (Bytes{0, 0, 0, 0, 5, 0, 0, 0}));

    // Reading an empty record discards old contents and stops right after the header.
    Bytes twoRecords = {0, 0, 0, 0, 5, 0, 0, 0, 0xAB};
    std::istringstream in = StreamOf(twoRecords);
    Matrix<double> target(3, 3);
    target << in;
    EXPECT_FALSE(in.fail());
    // The 0 x 5 header still leaves the target 0 x 0.
    EXPECT_EQ(target.rows(), 0);
    EXPECT_EQ(target.cols(), 0);
    EXPECT_EQ(in.get(), 0xAB);
}

TEST(MatrixRecord, ConsecutiveRecordsInOneStream)
{
    Matrix<int32_t> a(2, 2);
    for (int32_t k = 0; k < 4; ++k)
        a(k) = k * 10;
    VectorZo<short> b(3, 9);
    std::stringstream io(std::ios::in | std::ios::out | std::ios::binary);
    a >> io;
    b >> io;
    Matrix<int32_t> a2;
    VectorZo<short> b2;
    // Each read consumes exactly one record, so b2 reads from where a2 stopped.
    a2 << io;
    b2 << io;
    EXPECT_FALSE(io.fail());
    ASSERT_EQ(a2.size(), 4);
    EXPECT_EQ(a2(1, 1), 30);
    ASSERT_EQ(b2.size(), 3);
    EXPECT_EQ(b2(2), 9);
}

TEST(MatrixRecord, TruncatedRecordsAreRefused)
{
    const Bytes full = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x2c, 0x01};
    // Cuts 1 to 7 end inside the header and 9 to 11 inside the data; each must fail the stream and
    // leave the 4 x 4 target 0 x 0.
    for (size_t cut = 1; cut < full.size(); ++cut) {
        if (cut == 8)
            continue;  // header only: announces 2 elements, no data -> refused below as well
        std::istringstream in =
            StreamOf(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        Matrix<short> m(4, 4);
        m << in;
        EXPECT_TRUE(in.fail()) << cut;
        EXPECT_EQ(m.rows(), 0) << cut;
        EXPECT_EQ(m.cols(), 0) << cut;
    }
    std::istringstream headerOnly = StreamOf(Bytes(full.begin(), full.begin() + 8));
    Matrix<short> m;
    // Reading into an empty matrix also fails when the data is missing.
    m << headerOnly;
    EXPECT_TRUE(headerOnly.fail());
    EXPECT_EQ(m.size(), 0);
}

TEST(MatrixRecord, OversizedDimensionsAreRefusedBeforeAllocating)
{
    // 0x7fffffff x 0x7fffffff: the product does not fit; 1000 x 1000 doubles exceed the data.
    for (const Bytes& header : {Bytes{0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f},
                                Bytes{0xe8, 0x03, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00, 1, 2, 3}}) {
        // Each header fails the stream and size stays 0; the second is followed by 3 bytes where
        // 1000 * 1000 * 8 = 8000000 are needed.
        std::istringstream in = StreamOf(header);
        Matrix<double> m;
        m << in;
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(m.size(), 0);
    }
}

TEST(MatrixRecord, NegativeDimensionsReadAsEmpty)
{
    std::istringstream in = StreamOf(Bytes{0xfe, 0xff, 0xff, 0xff, 3, 0, 0, 0});
    Matrix<float> m(2, 2);
    // Rows are -2 here; the stream reader takes a negative dimension as an empty matrix without
    // failing, unlike LoadFrom in test_matrix_refusals.cpp, which refuses such headers.
    m << in;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 0);
}

TEST(MatrixRecord, BoolBytesOtherThanOneReadAsTrue)
{
    std::istringstream in = StreamOf(Bytes{1, 0, 0, 0, 3, 0, 0, 0, 0, 1, 7});
    VectorZo<bool> v;
    // Byte 7 reads as true, and writing it back gives 1.
    v << in;
    ASSERT_EQ(v.size(), 3);
    EXPECT_FALSE(v(0));
    EXPECT_TRUE(v(1));
    EXPECT_TRUE(v(2));
    EXPECT_EQ(WriteRecord(v), (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1}));
}

TEST_F(TempDir, SaveLoadSaveIsByteIdentical)
{
    Matrix<double> m(3, 2);
    for (int32_t k = 0; k < 6; ++k)
        m(k) = k * 1.25 - 2.0;
    const std::string first = Path("first.mat");
    const std::string second = Path("second.mat");
    const std::string third = Path("third.mat");
    ASSERT_TRUE(m.Save(first.c_str()));
    Matrix<double> loaded;
    // LoadFrom reads the record Save wrote; SaveTo writes the same bytes as Save.
    loaded.LoadFrom(first.c_str());
    ASSERT_EQ(loaded.rows(), 3);
    ASSERT_EQ(loaded.cols(), 2);
    ASSERT_TRUE(loaded.Save(second.c_str()));
    loaded.SaveTo(third.c_str());
    const Bytes a = testsupport::ReadBytes(first);
    // 8 header bytes plus 6 doubles of 8 bytes: 56 in all, the same bytes as the stream record.
    EXPECT_EQ(a.size(), 8u + 6u * 8u);
    EXPECT_EQ(a, testsupport::ReadBytes(second));
    EXPECT_EQ(a, testsupport::ReadBytes(third));
    EXPECT_EQ(a, WriteRecord(m));
}

TEST_F(TempDir, SaveLoadRoundTripPerType)
{
    Matrix<unsigned char> u(2, 3);
    Matrix<ulpa_Complex> z(2, 2);
    for (int32_t k = 0; k < 6; ++k)
        u(k) = static_cast<unsigned char>(k * 50);
    z(3).Set(-1.5, 2.25);
    ASSERT_TRUE(u.Save(Path("u").c_str()));
    ASSERT_TRUE(z.Save(Path("z").c_str()));
    Matrix<unsigned char> u2;
    Matrix<ulpa_Complex> z2;
    u2.LoadFrom(Path("u").c_str());
    z2.LoadFrom(Path("z").c_str());
    // Compared through their stream records, since each record holds the shape and every element.
    EXPECT_EQ(WriteRecord(u2), WriteRecord(u));
    EXPECT_EQ(WriteRecord(z2), WriteRecord(z));
}

TEST_F(TempDir, LoadFromKeepsStorageOfSameShape)
{
    Matrix<int32_t> m(2, 2);
    m.InitValue(5);
    ASSERT_TRUE(m.Save(Path("m").c_str()));
    Matrix<int32_t> target(2, 2);
    int32_t* storage = &target(0);
    target.LoadFrom(Path("m").c_str());
    // LoadFrom of the same shape keeps the buffer of the target.
    EXPECT_EQ(&target(0), storage);
    EXPECT_EQ(target(1, 1), 5);
}

TEST_F(TempDir, LoadFromTruncatedFileLeavesEmpty)
{
    // The header announces 2 x 2 int32, so 16 data bytes, but only 4 follow.
    testsupport::WriteBytes(Path("short"), Bytes{2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
    Matrix<int32_t> m(5, 5);
    m.LoadFrom(Path("short").c_str());
    // The truncated file leaves the 5 x 5 matrix 0 x 0.
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 0);
}

TEST_F(TempDir, SaveToMissingDirectoryFails)
{
    Matrix<float> m(1, 1);
    // Save returns false when the directory does not exist.
    EXPECT_FALSE(m.Save(Path("missing/dir/m.mat").c_str()));
}

TEST_F(TempDir, LoadFromPreconditions)
{
    Matrix<float> m;
    // Loading a file that does not exist ends the process with a message holding stream!=0.
    EXPECT_DEATH(m.LoadFrom(Path("absent").c_str()), "stream!=0");
}

TEST_F(TempDir, SaveToAMissingFolderIsReportedAndWritesNothing)
{
    Matrix<float> m(1, 1);
    ::testing::internal::CaptureStdout();
    // SaveTo prints the path and the system error text to stdout and creates no directory.
    m.SaveTo(Path("missing/m").c_str());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(Path("missing/m")), std::string::npos) << printed;
    EXPECT_NE(printed.find("No such file or directory"), std::string::npos) << printed;
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

}  // namespace
