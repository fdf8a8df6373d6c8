// Linear transform reader: hand-built 720- and 688-byte records, the conversion of the older
// record, bounded texts, read failures and the point mapping.
#include "img/ovqRgl.h"

#include "tests/img/ImgTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

using imgtest::Bytes;
using imgtest::Put;

void PutText(Bytes& b, size_t offset, const std::string& text)
{
    // No terminator is written; the zero-filled record supplies one when the text is shorter than
    // its field.
    std::memcpy(b.data() + offset, text.data(), text.size());
}

void PutKey(Bytes& b, size_t offset, uint32_t bits, uint32_t x, uint32_t y, uint32_t z, double sx,
            double sy, double sz)
{
    // A key is four 32-bit integers (bits and x, y, z dims) followed by three doubles (x, y, z
    // sizes): 16 + 24 = 40 bytes.
    Put<uint32_t>(b, offset, bits);
    Put<uint32_t>(b, offset + 4, x);
    Put<uint32_t>(b, offset + 8, y);
    Put<uint32_t>(b, offset + 12, z);
    Put<double>(b, offset + 16, sx);
    Put<double>(b, offset + 24, sy);
    Put<double>(b, offset + 32, sz);
}

// A 720-byte record with matrix e (row-major 4 x 4) and recognisable other fields.
Bytes CurrentRecord(const double (&e)[4][4])
{
    // The buffer is zero-filled so unset bytes and text ends read as zero.
    Bytes b(720, 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            Put<double>(b, 8 * (4 * i + j), e[i][j]);
    // Each text field is 128 bytes and each key 40. The reserved text runs from 604 to the end at
    // 720.
    PutText(b, 128, "standard.img");
    PutKey(b, 256, 16, 256, 256, 124, 0.9375, 0.9375, 1.5);
    PutText(b, 296, "reslice.img");
    PutKey(b, 424, 8, 128, 128, 60, 2.0, 2.0, 3.0);
    PutText(b, 464, "a comment");
    // Each field gets a distinct value, so a misplaced offset shows up as a wrong value.
    Put<uint32_t>(b, 592, 0xDEADBEEF);
    Put<uint32_t>(b, 596, 12345);
    Put<uint16_t>(b, 600, 7);
    Put<uint16_t>(b, 602, 65535);
    PutText(b, 604, "reserved text");
    return b;
}

// A 688-byte record with the older 4 x 3 matrix.
Bytes OldRecord(const double (&e)[4][3])
{
    Bytes b(688, 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            Put<double>(b, 8 * (3 * i + j), e[i][j]);
    PutText(b, 96, "old-standard.img");
    PutKey(b, 224, 16, 64, 64, 32, 1.0, 1.25, 2.5);
    PutText(b, 264, "old-reslice.img");
    PutKey(b, 392, 8, 32, 16, 8, 3.0, 3.5, 4.0);
    PutText(b, 432, "old comment");
    Put<uint32_t>(b, 560, 11);
    Put<uint32_t>(b, 564, 22);
    Put<uint16_t>(b, 568, 3);
    Put<uint16_t>(b, 570, 4);
    PutText(b, 572, "old reserved");
    return b;
}

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

class OvqRglTest : public imgtest::TempDirTest
{
protected:
    OVQ_Rgl ReadOk(const Bytes& bytes)
    {
        const std::string path = Path("t.rgl");
        imgtest::WriteBytes(path, bytes);
        OVQ_Rgl rgl;
        // This is EXPECT, so a failed read still returns the record for the field checks that
        // follow.
        EXPECT_TRUE(rgl.ReadFile(path.c_str()));
        return rgl;
    }
};

void ExpectPoint(const Point3D<double>& p, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(p.x(), x);
    EXPECT_DOUBLE_EQ(p.y(), y);
    EXPECT_DOUBLE_EQ(p.z(), z);
}

TEST(OvqRglLayout, RecordSizes)
{
    EXPECT_EQ(OvqRglRecord::kSize, 720u);
    EXPECT_EQ(OvqRglRecord::kOldSize, 688u);
    EXPECT_EQ(sizeof(OvqRglKey), 40u);
}

TEST_F(OvqRglTest, CurrentRecordFieldByField)
{
    double e[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            e[i][j] = i * 10 + j + 0.5;
    const OVQ_Rgl rgl = ReadOk(CurrentRecord(e));
    const OvqRglRecord& r = rgl.Record();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(r.e[i][j], e[i][j]);
    EXPECT_STREQ(r.s_file, "standard.img");
    EXPECT_EQ(r.s.bits, 16u);
    EXPECT_EQ(r.s.x_dim, 256u);
    EXPECT_EQ(r.s.z_dim, 124u);
    // Exact comparison is valid because the bytes are copied, not computed.
    EXPECT_EQ(r.s.x_size, 0.9375);
    EXPECT_EQ(r.s.z_size, 1.5);
    EXPECT_STREQ(r.r_file, "reslice.img");
    EXPECT_EQ(r.r.bits, 8u);
    EXPECT_EQ(r.r.y_dim, 128u);
    EXPECT_EQ(r.r.y_size, 2.0);
    EXPECT_STREQ(r.comment, "a comment");
    EXPECT_EQ(r.s_hash, 0xDEADBEEFu);
    EXPECT_EQ(r.r_hash, 12345u);
    EXPECT_EQ(r.s_volume, 7);
    // 65535 only compares equal if the field holds unsigned 16-bit values.
    EXPECT_EQ(r.r_volume, 65535);
    EXPECT_STREQ(r.reserved, "reserved text");
}

TEST_F(OvqRglTest, PointMappingOfCurrentRecords)
{
    ExpectPoint(ReadOk(CurrentRecord(kIdentity)).TransformPoint({1, 2, 3}), 1, 2, 3);

    double translate[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
    ExpectPoint(ReadOk(CurrentRecord(translate)).TransformPoint({1, 2, 3}), 11, 22, 33);

    double homogeneous[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}};
    // The last column gives w = 2, and x, y, z are divided by it: (1, 2, 3) becomes (0.5, 1, 1.5).
    ExpectPoint(ReadOk(CurrentRecord(homogeneous)).TransformPoint({1, 2, 3}), 0.5, 1, 1.5);

    // Row vector times e: x picks row 0, y row 1, z row 2.
    double mix[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
    ExpectPoint(ReadOk(CurrentRecord(mix)).TransformPoint({1, 2, 3}), 3, 1, 2);
}

TEST_F(OvqRglTest, OldRecordIsConverted)
{
    // Row 0 of the older matrix holds the translation and rows 1..3 the 3 x 3 part. The conversion
    // moves the 3 x 3 part to rows 0..2, the translation to row 3, and sets the last column to (0,
    // 0, 0, 1).
    const double old[4][3] = {{10, 20, 30}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OVQ_Rgl rgl = ReadOk(OldRecord(old));
    const OvqRglRecord& r = rgl.Record();
    const double expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(r.e[i][j], expected[i][j]) << i << "," << j;
    EXPECT_STREQ(r.s_file, "old-standard.img");
    EXPECT_EQ(r.s.y_dim, 64u);
    EXPECT_EQ(r.s.y_size, 1.25);
    EXPECT_STREQ(r.r_file, "old-reslice.img");
    EXPECT_EQ(r.r.x_dim, 32u);
    EXPECT_EQ(r.r.z_size, 4.0);
    EXPECT_STREQ(r.comment, "old comment");
    EXPECT_EQ(r.s_hash, 11u);
    EXPECT_EQ(r.r_hash, 22u);
    EXPECT_EQ(r.s_volume, 3);
    EXPECT_EQ(r.r_volume, 4);
    EXPECT_STREQ(r.reserved, "old reserved");
    ExpectPoint(rgl.TransformPoint({1, 2, 3}), 11, 22, 33);
}

TEST_F(OvqRglTest, FileSizesDecideTheLayout)
{
    // 700 bytes: the older record from its first 688 bytes.
    const double old[4][3] = {{10, 20, 30}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Bytes b700 = OldRecord(old);
    // The 0xFF tail between 688 and 700 bytes must be ignored.
    b700.resize(700, 0xFF);
    ExpectPoint(ReadOk(b700).TransformPoint({0, 0, 0}), 10, 20, 30);

    // Longer than 720 bytes: the first 720.
    double translate[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
    Bytes b800 = CurrentRecord(translate);
    // Bytes past 720 are ignored.
    b800.resize(800, 0xFF);
    ExpectPoint(ReadOk(b800).TransformPoint({0, 0, 0}), 5, 6, 7);
}

TEST_F(OvqRglTest, ShortFileFailsWithMessage)
{
    const std::string path = Path("short.rgl");
    // 600 bytes is shorter than even the older record.
    imgtest::WriteBytes(path, Bytes(600, 0));
    OVQ_Rgl rgl;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rgl.ReadFile(path.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind(..., 0) == 0 checks that the output starts with the prefix.
    EXPECT_EQ(out.rfind("ovqRgl: ", 0), 0u) << out;
    EXPECT_NE(out.find(": file read error for file " + path + "\n"), std::string::npos) << out;
}

TEST_F(OvqRglTest, MissingFileFailsWithMessage)
{
    const std::string path = Path("missing.rgl");
    OVQ_Rgl rgl;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rgl.ReadFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "unable to open file " + path + " for input\n");
}

TEST_F(OvqRglTest, FifoIsRefusedWithoutBlocking)
{
    const std::string path = Path("pipe.rgl");
    // Opening a FIFO for reading blocks until a writer appears; ReadFile refuses it with the same
    // message as a missing file.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    OVQ_Rgl rgl;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rgl.ReadFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "unable to open file " + path + " for input\n");
}

TEST_F(OvqRglTest, TextFieldsAreBounded)
{
    // Text fields filled to their last byte come back cut to 127 characters.
    Bytes b = CurrentRecord(kIdentity);
    // Each 128-byte field is filled with no terminator. It comes back as 127 characters, the last
    // byte being given up for the terminator.
    std::memset(b.data() + 128, 'S', 128);
    std::memset(b.data() + 296, 'R', 128);
    std::memset(b.data() + 464, 'C', 128);
    const OVQ_Rgl rgl = ReadOk(b);
    EXPECT_EQ(std::string(rgl.Record().s_file), std::string(127, 'S'));
    EXPECT_EQ(std::string(rgl.Record().r_file), std::string(127, 'R'));
    EXPECT_EQ(std::string(rgl.Record().comment), std::string(127, 'C'));
    // The key after s_file still reads correctly, so the full text did not shift the fields after
    // it.
    EXPECT_EQ(rgl.Record().s.bits, 16u);

    // The older record's reserved text keeps at most 115 bytes.
    const double old[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Bytes o = OldRecord(old);
    // 116 bytes fill the older record's reserved field from 572 to its end at 688.
    std::memset(o.data() + 572, 'X', 116);
    std::memset(o.data() + 96, 'T', 128);
    const OVQ_Rgl converted = ReadOk(o);
    EXPECT_EQ(std::string(converted.Record().reserved), std::string(115, 'X'));
    EXPECT_EQ(std::string(converted.Record().s_file), std::string(127, 'T'));
}

}  // namespace
