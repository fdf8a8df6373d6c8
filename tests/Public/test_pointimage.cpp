// The 16-bit pixel position and its 4-byte record.
#include <gtest/gtest.h>

#include <fstream>

#include "Public/mcPointImage.h"
#include "tests/Public/RasterTestSupport.h"

namespace {

class ImagePointFile : public testsupport::ScratchDirTest
{};

TEST(ImagePoint, KeepsLow16Bits)
{
    // Only the low 16 bits are kept: 40000 - 65536 = -25536.
    McImagePoint p(40000, -1);
    EXPECT_EQ(p.X(), -25536);
    EXPECT_EQ(p.Y(), -1);
    McImagePoint origin;
    EXPECT_EQ(origin.X(), 0);
    EXPECT_EQ(origin.Y(), 0);
}

TEST(ImagePoint, ArithmeticAndComparison)
{
    const McImagePoint a(1, 2);
    const McImagePoint b(3, -5);
    EXPECT_TRUE(a + b == McImagePoint(4, -3));
    EXPECT_TRUE(a - b == McImagePoint(-2, 7));
    EXPECT_FALSE(a == b);
    // Addition wraps in 16 bits: 32767 + 1 gives -32768.
    EXPECT_TRUE(McImagePoint(32767, 0) + McImagePoint(1, 0) == McImagePoint(-32768, 0));
    McImagePoint c;
    c = a;
    EXPECT_TRUE(c == a);
}

TEST(ImagePoint, SnapsHalvesDownward)
{
    struct Case
    {
        double x, y;
        int ex, ey;
    };
    // Set rounds to the nearest integer, with an exact half going down: 2.5 gives 2, -2.5 gives -3
    // and -0.5 gives -1. 2.6 gives 3 and 0.49 gives 0.
    const Case cases[] = {
        {2.5, -2.5, 2, -3}, {3.0, -0.4, 3, 0}, {2.6, -2.6, 3, -3}, {-0.5, 0.49, -1, 0}};
    for (const Case& c : cases) {
        McImagePoint p;
        p.Set(McPoint2D(c.x, c.y));
        EXPECT_EQ(p.X(), c.ex) << c.x;
        EXPECT_EQ(p.Y(), c.ey) << c.y;
    }
}

TEST_F(ImagePointFile, RecordIsFourLittleEndianBytes)
{
    {
        std::ofstream out(Path("p.bin"), std::ios::binary);
        // The point is written to the stream with >>.
        McImagePoint(258, -2) >> out;
        ASSERT_TRUE(out.good());
    }
    // x and then y, each as 16 bits with the low byte first: 258 = 0x0102 gives 02 01, and -2
    // gives FE FF.
    EXPECT_EQ(raster_test::ReadBytes(Path("p.bin")), (raster_test::Bytes{0x02, 0x01, 0xFE, 0xFF}));
    std::ifstream in(Path("p.bin"), std::ios::binary);
    McImagePoint back;
    back << in;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(back.X(), 258);
    EXPECT_EQ(back.Y(), -2);
}

TEST_F(ImagePointFile, ShortRecordLeavesPointUnchanged)
{
    // Three bytes, one short of a full record.
    raster_test::WriteBytes(Path("short.bin"), {0x01, 0x00, 0x02});
    std::ifstream in(Path("short.bin"), std::ios::binary);
    McImagePoint p(7, 8);
    p << in;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(p.X(), 7);
    EXPECT_EQ(p.Y(), 8);
}

}  // namespace
