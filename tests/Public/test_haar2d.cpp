// Integral images, 2-D Haar features, their records and the filter-bank builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "Public/HaarFeatures2D.h"
#include "tests/Public/RasterTestSupport.h"

namespace {

using raster_test::Bytes;

// A small image with distinct values: pixel (i, j) = (7 i + 3 j) mod 11 - 4.
Raster<double> Sample(int rows, int cols)
{
    // Values run from -4 to 6, so zeros and negatives occur and the sums of squares and cubes
    // differ from the plain sums.
    Raster<double> r(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            r(i, j) = (7 * i + 3 * j) % 11 - 4;
    return r;
}

double DirectSum(Raster<double>& r, int x1, int y1, int x2, int y2, int power)
{
    // Both corners are inclusive: columns x1 to x2 and rows y1 to y2. power picks a plain, squared
    // or cubed sum.
    double s = 0;
    for (int i = y1; i <= y2; ++i)
        for (int j = x1; j <= x2; ++j)
            s += std::pow(r(i, j), power);
    return s;
}

// The fixture supplies Path(name) for the file tests, placing files in its scratch directory.
class HaarFiles : public testsupport::ScratchDirTest
{};

TEST(IntegralImage, RectangleSumsMatchDirectSums)
{
    Raster<double> image = Sample(7, 9);
    ItgImage2D itg;
    itg.SetImage(image);
    // Width counts columns and Height counts rows.
    EXPECT_EQ(itg.Width(), 9);
    EXPECT_EQ(itg.Height(), 7);
    // Rectangles are given as x1, y1, x2, y2, inclusive: the whole image, both corner pixels and
    // two inner blocks.
    const int rects[][4] = {{0, 0, 8, 6}, {0, 0, 0, 0}, {2, 3, 5, 6}, {8, 6, 8, 6}, {1, 0, 4, 2}};
    for (const auto& q : rects) {
        EXPECT_NEAR(itg.RectSum(q[0], q[1], q[2], q[3]),
                    DirectSum(image, q[0], q[1], q[2], q[3], 1), 1e-9);
        EXPECT_NEAR(itg.RectSumSq(q[0], q[1], q[2], q[3]),
                    DirectSum(image, q[0], q[1], q[2], q[3], 2), 1e-9);
        EXPECT_NEAR(itg.RectSumCb(q[0], q[1], q[2], q[3]),
                    DirectSum(image, q[0], q[1], q[2], q[3], 3), 1e-9);
        // The inclusive area, for example 4 x 4 = 16 for {2, 3, 5, 6}.
        const double area = (q[2] - q[0] + 1) * (q[3] - q[1] + 1);
        EXPECT_NEAR(itg.RectMean(q[0], q[1], q[2], q[3]),
                    DirectSum(image, q[0], q[1], q[2], q[3], 1) / area, 1e-9);
    }
}

TEST(IntegralImageDeathTest, QueriesOutsideAreRefused)
{
    Raster<double> image = Sample(3, 3);
    ItgImage2D itg;
    itg.SetImage(image);
    // x2 = 3 is one past the last column of a 3-wide image, and x1 = -1 is before the first.
    EXPECT_DEATH(itg.RectSum(0, 0, 3, 2), "false");
    EXPECT_DEATH(itg.RectSumCb(-1, 0, 1, 1), "false");
}

TEST(Haar, CreateLaysOutRectangles)
{
    Haar h;
    // Type 3 splits the 4 x 4 window into two 2-column halves with weights +1 and -1, both
    // spanning rows 0 to 3.
    h.create(3, 24, 24, 4, 4, 0, 0);
    ASSERT_EQ(h.NumRects(), 2);
    EXPECT_EQ(h.Rect(0)._left, 0);
    EXPECT_EQ(h.Rect(0)._right, 1);
    EXPECT_EQ(h.Rect(1)._left, 2);
    EXPECT_EQ(h.Rect(1)._right, 3);
    EXPECT_EQ(h.Rect(0)._top, 0);
    EXPECT_EQ(h.Rect(1)._bottom, 3);
    EXPECT_EQ(h.Rect(0).weight, 1.0f);
    EXPECT_EQ(h.Rect(1).weight, -1.0f);
    EXPECT_STREQ(h.getDescription(), "haar type= 3 w= 4 h= 4 top= 0 left= 0 fp=0");
    EXPECT_EQ(h.width(), 4);
    EXPECT_EQ(h.getType(), 3);

    Haar centre;
    centre.create(2, 10, 10, 8, 6, 1, 1);
    // The inner rectangle of type 2: columns (8 - 4) / 2 .. (8 + 4) / 2 - 1, rows 1 .. 3 of the window.
    EXPECT_EQ(centre.Rect(1)._left, 1 + 2);
    EXPECT_EQ(centre.Rect(1)._right, 1 + 5);
    EXPECT_EQ(centre.Rect(1)._top, 1 + 1);
    EXPECT_EQ(centre.Rect(1)._bottom, 1 + 3);
}

TEST(Haar, MovesFlipsAndResizes)
{
    Haar h;
    h.create(3, 24, 24, 4, 4, 0, 0);
    // Moving to row 5, column 7 keeps the 4 x 4 size: right = 7 + 3 and bottom = 5 + 3.
    h.moveTo(5, 7);
    EXPECT_EQ(h.Bound()._left, 7);
    EXPECT_EQ(h.Bound()._right, 10);
    EXPECT_EQ(h.Bound()._top, 5);
    EXPECT_EQ(h.Bound()._bottom, 8);

    Haar tall;
    tall.create(3, 24, 24, 2, 6, 0, 3);
    Haar original(tall);
    // A diagonal flip swaps width and height and sets the flag. A second flip clears it and
    // restores every rectangle.
    tall.flipDiag();
    EXPECT_TRUE(tall.Flipped());
    EXPECT_EQ(tall.width(), 6);
    EXPECT_EQ(tall.height(), 2);
    tall.flipDiag();
    EXPECT_FALSE(tall.Flipped());
    for (int k = 0; k < tall.NumRects(); ++k) {
        EXPECT_EQ(tall.Rect(k)._left, original.Rect(k)._left);
        EXPECT_EQ(tall.Rect(k)._bottom, original.Rect(k)._bottom);
    }

    Haar grown;
    grown.create(3, 24, 24, 4, 4, 0, 0);
    // The first factor stretches the vertical axis: 4 x 4 becomes 4 wide and 8 high.
    grown.resize(2, 1);
    EXPECT_EQ(grown.width(), 4);
    EXPECT_EQ(grown.height(), 8);

    // A flipped feature scales along its own axes before the flip: sy stretches what is
    // now its width.
    Haar flipped;
    flipped.create(3, 24, 24, 2, 4, 0, 0);
    flipped.flipDiag();  // now 4 wide, 2 high
    flipped.resize(3, 1);
    EXPECT_TRUE(flipped.Flipped());
    EXPECT_EQ(flipped.width(), 12);
    EXPECT_EQ(flipped.height(), 2);
}

TEST(HaarDeathTest, PreconditionsAreAsserted)
{
    Haar h;
    h.create(3, 24, 24, 4, 4, 0, 0);
    // A 4-high feature at row 21 would end at row 24, outside a 24-high image.
    EXPECT_DEATH(h.moveTo(21, 0), "_boundRect._bottom < _ih");
    Haar small;
    // 3 x 4 is below type 1's minimum size, width 0 fails the general size check, and type 12
    // reaches the unconditional assertion.
    EXPECT_DEATH(small.create(1, 24, 24, 3, 4, 0, 0), "fw>=min_fw && fh>=min_fh");
    EXPECT_DEATH(small.create(0, 24, 24, 0, 4, 0, 0), "fw>=1 && fh>=1");
    EXPECT_DEATH(small.create(12, 24, 24, 4, 4, 0, 0), "false");
}

TEST(Haar, BoundingRectOfNothing)
{
    HaarRect out;
    out.weight = 2.5f;
    // With no rectangles the bounds stay at their start values, with the minima at 10000 and the
    // maxima at -10000, so the box is empty, and the weight is left alone.
    HaarRect::getBoundingRect(out, nullptr, 0);
    EXPECT_EQ(out._left, 10000);
    EXPECT_EQ(out._right, -10000);
    EXPECT_EQ(out._top, 10000);
    EXPECT_EQ(out._bottom, -10000);
    EXPECT_EQ(out.weight, 2.5f);
    HaarRect a, b;
    a.setPos(0, 5, 0, 5);
    b.setPos(3, 9, -2, 4);
    // The result is discarded, yet a changes to the intersection: left max(0, 3) = 3, right min(5,
    // 9) = 5, top max(0, -2) = 0, bottom min(5, 4) = 4.
    a& b;
    EXPECT_EQ(a._left, 3);
    EXPECT_EQ(a._right, 5);
    EXPECT_EQ(a._top, 0);
    EXPECT_EQ(a._bottom, 4);
}

TEST(Haar, ResponsesAgainstDirectSums)
{
    Raster<double> image = Sample(12, 12);
    ItgImage2D itg;
    itg.SetImage(image);
    Haar h;
    h.create(4, 12, 12, 6, 6, 0, 0);  // three columns of width 2: +1, -2, +1
    const int row = 3, col = 2;
    auto mean = [&](int x1, int x2) {
        return DirectSum(image, col + x1, row, col + x2, row + 5, 1) / (6.0 * (x2 - x1 + 1));
    };
    // Response 1 is the weighted sum of rectangle means.
    EXPECT_NEAR(h.computeResp1(itg, row, col), mean(0, 1) - 2 * mean(2, 3) + mean(4, 5), 1e-4);

    // Deviation of the positive part: pixels of columns 0-1 and 4-5, each of weight 1.
    double s = 0, q = 0;
    for (int x : {0, 1, 4, 5})
        for (int y = 0; y < 6; ++y) {
            s += image(row + y, col + x);
            q += image(row + y, col + x) * image(row + y, col + x);
        }
    // The negative-weight columns are left out; 4 columns x 6 rows = 24 pixels. max(0, ...) keeps
    // rounding from giving a negative variance before sqrt.
    const double positive = std::sqrt(std::max(0.0, q / 24 - (s / 24) * (s / 24)));
    double sn = 0, qn = 0;
    for (int x : {2, 3})
        for (int y = 0; y < 6; ++y) {
            sn += image(row + y, col + x);
            qn += image(row + y, col + x) * image(row + y, col + x);
        }
    const double negative = std::sqrt(std::max(0.0, qn / 12 - (sn / 12) * (sn / 12)));
    // Response 2 is the deviation of the positive part minus that of the negative part, here 12
    // pixels.
    EXPECT_NEAR(h.computeResp2(itg, row, col), positive - negative, 1e-4);

    // All weights positive: no negative part, the response is the positive deviation.
    Haar whole;
    whole.create(0, 12, 12, 3, 3, 0, 0);
    double ws = 0, wq = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            ws += image(y, x);
            wq += image(y, x) * image(y, x);
        }
    EXPECT_NEAR(whole.computeResp2(itg, 0, 0), std::sqrt(wq / 9 - (ws / 9) * (ws / 9)), 1e-4);
    const double variance = wq / 9 - (ws / 9) * (ws / 9);
    // The normalised response divides the mean by the deviation.
    EXPECT_NEAR(whole.computeResp1Normalized(itg, 0, 0), (ws / 9) / std::sqrt(variance), 1e-3);

    // Third moment of one part.
    double c = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            c += std::pow(image(y, x) - ws / 9, 3);
    // std::cbrt accepts a negative third moment and keeps its sign.
    EXPECT_NEAR(whole.computeResp3(itg, 0, 0), std::cbrt(c / 9), 1e-3);
}

TEST(Haar, ResponseMapsCoverEveryPosition)
{
    Raster<double> image = Sample(8, 10);
    ItgImage2D itg;
    itg.SetImage(image);
    Haar h;
    h.create(3, 10, 8, 2, 4, 2, 3);
    Raster<float> out;
    h.computeAllResp(out, itg, 1);
    // A 2 x 4 feature fits at 8 - 4 + 1 = 5 rows and 10 - 2 + 1 = 9 columns of the 10 x 8 image.
    ASSERT_EQ(out.rows(), 5);
    ASSERT_EQ(out.cols(), 9);
    // Entry (4, 8) is the last position and matches a single response 1 there.
    EXPECT_FLOAT_EQ(out(4, 8), static_cast<float>(h.computeResp1(itg, 4, 8)));
    h.computeAllResp(out, itg, 7);
    // With mode 7, entry (2, 2) of the map is 0.
    EXPECT_EQ(out(2, 2), 0.0f);

    // Histogram distance over two channels.
    ItgImage2D channels[2];
    channels[0].SetImage(image);
    Raster<double> flat(8, 10);
    flat.InitValue(1.0);
    channels[1].SetImage(flat);
    const double d = h.computeHistDist(channels, 2, 0, 0, false);
    const double left = DirectSum(image, 0, 0, 0, 3, 1);
    const double right = DirectSum(image, 1, 0, 1, 3, 1);
    // For each channel, the difference of the halves' mean absolute sums is squared and the
    // squares are added. The flat channel gives equal halves and adds 0.
    const double e0 = std::fabs(left) / 4 - std::fabs(right) / 4;
    EXPECT_NEAR(d, e0 * e0 + 0.0, 1e-4);  // the flat channel gives equal halves
    h.computeAllHistDist(out, channels, 2, true);
    EXPECT_EQ(out.rows(), 5);
}

TEST(Haar, Renderings)
{
    Haar h;
    h.create(4, 8, 8, 6, 6, 1, 1);
    Raster<float> bw = h.toBwRaster();
    ASSERT_EQ(bw.rows(), 8);
    ASSERT_EQ(bw.cols(), 8);
    // Weights are divided by the largest magnitude 2: +1 becomes 0.5 and -2 becomes -1. Pixels
    // outside the window stay 0.
    EXPECT_FLOAT_EQ(bw(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(bw(2, 3), -1.0f);
    EXPECT_FLOAT_EQ(bw(0, 0), 0.0f);
    Raster_Color<unsigned char> colour = h.toColorRaster();
    // Positive weights go to green, here 255 * 0.5 truncated to 127. Negative weights go to red,
    // full for -2, and blue stays 0.
    EXPECT_EQ(colour.G(1, 1), 127);  // positive weight 1 of the largest 2
    EXPECT_EQ(colour.R(1, 3), 255);  // negative weight -2
    EXPECT_EQ(colour.B(1, 1), 0);
}

TEST_F(HaarFiles, RecordLayoutAndRoundTrip)
{
    Haar h;
    h.create(0, 24, 20, 3, 2, 4, 5);
    {
        std::ofstream out(Path("one.haar"), std::ios::binary);
        h.save(out);
    }
    const Bytes bytes = raster_test::ReadBytes(Path("one.haar"));
    ASSERT_EQ(bytes.size(), 37u);
    // The exact bytes fix the saved layout, so any change in field order or width fails here.
    const Bytes expected = {0, 0, 0, 0, 0, 24, 0, 0, 0, 20, 0, 0, 0, 1, 0,    0,    0,    5,   0,
                            0, 0, 7, 0, 0, 0,  4, 0, 0, 0,  5, 0, 0, 0, 0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(bytes, expected);

    Haar flipped;
    flipped.create(7, 24, 20, 8, 6, 3, 2);
    flipped.flipDiag();
    {
        std::ofstream out(Path("four.haar"), std::ios::binary);
        flipped.save(out);
    }
    std::ifstream in(Path("four.haar"), std::ios::binary);
    Haar back;
    // The round trip of a flipped type-7 feature restores the flag, the type, all 4 rectangles
    // with their weights, and the description.
    ASSERT_TRUE(back.load(in));
    EXPECT_TRUE(back.Flipped());
    EXPECT_EQ(back.getType(), 7);
    ASSERT_EQ(back.NumRects(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(back.Rect(k)._left, flipped.Rect(k)._left);
        EXPECT_EQ(back.Rect(k)._bottom, flipped.Rect(k)._bottom);
        EXPECT_EQ(back.Rect(k).weight, flipped.Rect(k).weight);
    }
    EXPECT_STREQ(back.getDescription(), flipped.getDescription());
}

TEST_F(HaarFiles, MalformedRecordsAreRefused)
{
    auto record = [](int32_t n, int32_t left, int32_t right, int32_t iw) {
        // A record here is one leading byte, then four int32 fields, one rectangle of four int32
        // values and four weight bytes. Each int32 is written low byte first.
        Bytes b = {0};
        for (int32_t v : {int32_t{0}, iw, int32_t{10}, n})
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
        for (int32_t v : {left, right, int32_t{0}, int32_t{1}})
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
        for (unsigned char c : {0x00, 0x00, 0x80, 0x3f})
            b.push_back(c);
        return b;
    };
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"no rectangles", record(0, 0, 1, 10)},
        {"negative count", record(-3, 0, 1, 10)},
        {"count beyond the record", record(2, 0, 1, 10)},
        {"huge count", record(1 << 30, 0, 1, 10)},
        {"rectangle beyond the image", record(1, 0, 12, 10)},
        {"inverted rectangle", record(1, 5, 2, 10)},
        {"short header", Bytes{1, 2, 3}},
    };
    Haar h;
    h.create(0, 24, 24, 2, 2, 0, 0);
    for (const auto& [what, bytes] : cases) {
        raster_test::WriteBytes(Path("bad.haar"), bytes);
        std::ifstream in(Path("bad.haar"), std::ios::binary);
        EXPECT_FALSE(h.load(in)) << what;
        // A refused load leaves the feature as it was: one rectangle and image width 24.
        EXPECT_EQ(h.NumRects(), 1) << what;
        EXPECT_EQ(h.ImageWidth(), 24) << what;
    }
    raster_test::WriteBytes(Path("good.haar"), record(1, 0, 1, 10));
    std::ifstream in(Path("good.haar"), std::ios::binary);
    EXPECT_TRUE(h.load(in));
    // A well-formed record loads, and it takes the image width from the record.
    EXPECT_EQ(h.ImageWidth(), 10);
}

TEST(HaarEllipse, BoundaryCountsAsInside)
{
    // With semi-axes 3 and 2, the point (3, 0) lies on the boundary and counts as inside.
    EXPECT_TRUE(IsInsideEllipse(3, 0, 3, 2, 0, 0));
    EXPECT_FALSE(IsInsideEllipse(3.01, 0, 3, 2, 0, 0));
    EXPECT_TRUE(IsInsideEllipse(0, 1.99, 3, 2, 0, 0));
    EXPECT_FALSE(IsInsideEllipse(0, 2.01, 3, 2, 0, 0));
    // Taller than wide: the foci lie on the vertical axis.
    EXPECT_TRUE(IsInsideEllipse(5, 7.9, 1, 3, 5, 5));
    EXPECT_FALSE(IsInsideEllipse(6.01, 5, 1, 3, 5, 5));
}

TEST(HaarBank, LocationsStepByOverlap)
{
    HaarFb::Bank bank;
    Haar* h = new Haar;
    h->create(1, 10, 10, 4, 4, 0, 0);
    bank.push_back(h);
    // An overlap of 0.5 steps the 4 x 4 feature by 2. Positions 0, 2, 4 and 6 fit in 10, since 6 +
    // 4 = 10, giving 4 x 4 = 16 features.
    HaarFb::manyLocs(bank, 0.5f);
    ASSERT_EQ(bank.size(), 16u);
    int k = 0;
    for (int y : {0, 2, 4, 6})
        for (int x : {0, 2, 4, 6}) {
            EXPECT_EQ(bank[k]->Bound()._top, y);
            EXPECT_EQ(bank[k]->Bound()._left, x);
            ++k;
        }
    // Afterwards the bank is empty.
    HaarFb::free(bank);
    EXPECT_TRUE(bank.empty());
}

TEST(HaarBank, AspectsSizesAndDiscard)
{
    HaarFb::Bank bank;
    HaarFb::manyAspects(bank, 24, 24, 2.0f, 3, 2);
    // p = 0: 4 x 8 and its flip; p = 1: 4 x 16, 8 x 8, each with its flip.
    ASSERT_EQ(bank.size(), 6u);
    EXPECT_EQ(bank[0]->width(), 4);
    EXPECT_EQ(bank[0]->height(), 8);
    EXPECT_TRUE(bank[1]->Flipped());
    EXPECT_EQ(bank[2]->height(), 16);
    EXPECT_EQ(bank[4]->width(), 8);
    EXPECT_EQ(bank[4]->height(), 8);
    HaarFb::free(bank);

    HaarFb::manyAspects(bank, 8, 8, 1.0f, 0, 1);
    HaarFb::manySizes(bank, 2.0f);
    // 2 x 2 grows to 4 x 4 and 8 x 8.
    ASSERT_EQ(bank.size(), 3u);
    EXPECT_EQ(bank[2]->width(), 8);
    HaarFb::free(bank);

    HaarFb::addType(bank, 16, 16, 0.0f, 3.0f, 0, 1.0f, 1, 2.0f);
    for (Haar* f : bank) {
        const double cx = 7.5, cy = 7.5;
        const double a = std::min(16.0, 3.0 * f->width()) / 2;
        const double b = std::min(16.0, 3.0 * f->height()) / 2;
        // Every feature's top-left corner lies inside an ellipse centred on the image, with
        // semi-axes min(16, 3 x size) / 2.
        EXPECT_TRUE(IsInsideEllipse(f->Bound()._left, f->Bound()._top, a, b, cx, cy));
    }
    EXPECT_FALSE(bank.empty());
    HaarFb::free(bank);

    HaarFb::makeSimple(bank, 24);
    // 3 + 6 x 2 = 15 features.
    EXPECT_EQ(bank.size(), 3u + 6u * 2u);  // types 0-2 once, 3-8 with their flips
    Raster<float> cover;
    HaarFb::coverage(cover, bank, 24);
    // The coverage raster is as high as the given size, 24.
    EXPECT_EQ(cover.rows(), 24);
    HaarFb::free(bank);
}

TEST_F(HaarFiles, SaveImagesMakesTheDirectory)
{
    HaarFb::Bank bank;
    const std::string nested = Path("images/nested");
    // An empty bank still succeeds and creates the nested directories.
    EXPECT_TRUE(HaarFb::saveImages(bank, nested.c_str(), true));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_directory(nested, ec));
    // A name with shell characters is only a name.
    const std::string odd = Path("a; touch pwned");
    EXPECT_TRUE(HaarFb::saveImages(bank, odd.c_str(), false));
    EXPECT_TRUE(std::filesystem::is_directory(odd, ec));
    // The semicolon and spaces end up in the directory's name, and no file named pwned appears in
    // the working directory.
    EXPECT_FALSE(std::filesystem::exists("pwned", ec));
}

}  // namespace
