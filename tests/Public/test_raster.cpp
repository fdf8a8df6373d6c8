// The raster core: rasters as matrices, colour images, the converting copies, display
// conversion, padding, Gaussian filtering and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Public/mcRaster.h"

namespace {

// Fills the raster in its linear order from values, which needs at least rows × cols entries.
template <class T>
Raster<T> RasterOf(int rows, int cols, const std::vector<double>& values)
{
    Raster<T> r(rows, cols);
    for (int32_t k = 0; k < r.size(); ++k)
        r(k) = static_cast<T>(values[k]);
    return r;
}

// Positions (row, col) holding value, in raster order.
template <class T>
std::vector<std::pair<int, int>> PixelsWith(Raster<T>& r, T value)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < r.rows(); ++i)
        for (int j = 0; j < r.cols(); ++j)
            if (r(i, j) == value)
                out.emplace_back(i, j);
    return out;
}

TEST(Raster, IsItsMatrix)
{
    Raster<unsigned char> r(2, 3);
    EXPECT_EQ(r.rows(), 2);
    EXPECT_EQ(r.cols(), 3);
    r.InitValue(9);
    r.Zero();
    for (int32_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r.Data(i), 0);
    Matrix<unsigned char> m(1, 2);
    m(1) = 5;
    // Assigning a Matrix replaces the 2 × 3 shape with 1 × 2 as well as the data.
    r = m;
    EXPECT_EQ(r.rows(), 1);
    EXPECT_EQ(r.Data(1), 5);
    const Raster<unsigned char> copy(r);
    EXPECT_EQ(copy.Data(1), 5);
    Matrix<unsigned char>* base = new Raster<unsigned char>(4, 4);
    base->Zero();  // the raster's own Zero through the base
    EXPECT_EQ(base->Sum(), 0);
    delete base;
}

// CopyRaster resizes the target and converts each pixel by truncation and wrap-around, not
// clamping: 300 becomes 300 − 256 = 44, −1.5 becomes −1 and so 255, 99.9 becomes 99.
TEST(Raster, CopyRasterConverts)
{
    Raster<float> f(1, 4);
    f(0) = 300.0f;
    f(1) = -1.5f;
    f(2) = 99.9f;
    f(3) = 0.4f;
    Raster<unsigned char> u;
    CopyRaster(u, f);
    ASSERT_EQ(u.cols(), 4);
    EXPECT_EQ(u.Data(0), 44);
    EXPECT_EQ(u.Data(1), 255);
    EXPECT_EQ(u.Data(2), 99);
    EXPECT_EQ(u.Data(3), 0);
    Raster<int> i;
    CopyRaster(i, f);
    EXPECT_EQ(i.Data(2), 99);
    Raster<double> d;
    CopyRaster(d, u);
    EXPECT_EQ(d.Data(1), 255.0);
}

TEST(RasterColor, SetDimensionShapesEveryChannel)
{
    Raster_Color<unsigned char> c;
    EXPECT_EQ(c.rows(), 0);
    c.SetDimension(2, 3);
    EXPECT_EQ(c.rows(), 2);
    EXPECT_EQ(c.cols(), 3);
    EXPECT_EQ(c.size(), 6);
    c.R(1, 2) = 10;
    c.G(1, 2) = 20;
    // In a 3-column image index 5 is pixel (1, 2): 1 × 3 + 2.
    c.B(5) = 30;
    c.SetDimension(2, 3);  // same shape keeps the pixels
    EXPECT_EQ(c.R(5), 10);
    EXPECT_EQ(c.G(5), 20);
    EXPECT_EQ(c.B(1, 2), 30);
}

// The target takes the source's shape, and every channel is converted on its own.
TEST(RasterColor, CopyRasterColorConvertsEachChannel)
{
    Raster_Color<unsigned char> src;
    src.SetDimension(1, 2);
    src.R(0) = 1;
    src.G(0) = 2;
    src.B(0) = 255;
    src.R(1) = 4;
    src.G(1) = 5;
    src.B(1) = 6;
    Raster_Color<double> dst;
    CopyRasterColor(dst, src);
    ASSERT_EQ(dst.rows(), 1);
    ASSERT_EQ(dst.cols(), 2);
    EXPECT_EQ(dst.R(0), 1.0);
    EXPECT_EQ(dst.G(0), 2.0);
    EXPECT_EQ(dst.B(0), 255.0);
    EXPECT_EQ(dst.B(1), 6.0);
    Raster_Color<double> again;
    CopyRasterColor(again, dst);
    EXPECT_EQ(again.G(1), 5.0);
}

// Without the binary flag values are stretched linearly from the minimum to the maximum and
// truncated: 15 in 10..20 gives 5 / 10 × 255 = 127.5, so 127; 0 in −1..1 gives the same.
TEST(RasterVisible, StretchesBetweenMinimumAndMaximum)
{
    Raster<unsigned char> bytes = RasterOf<unsigned char>(1, 3, {10, 20, 15});
    Raster<unsigned char> shown = bytes.ToVisibleRaster(false);
    EXPECT_EQ(shown(0), 0);
    EXPECT_EQ(shown(1), 255);
    EXPECT_EQ(shown(2), 127);

    Raster<double> real = RasterOf<double>(1, 3, {-1.0, 0.0, 1.0});
    shown = real.ToVisibleRaster(false);
    EXPECT_EQ(shown(0), 0);
    EXPECT_EQ(shown(1), 127);
    EXPECT_EQ(shown(2), 255);

    Raster<int> ints = RasterOf<int>(1, 3, {-5, 5, 0});
    shown = ints.ToVisibleRaster(false);
    EXPECT_EQ(shown(0), 0);
    EXPECT_EQ(shown(1), 255);
    EXPECT_EQ(shown(2), 127);
}

// In binary form only values above 0 become 255; 0 and negatives become 0.
TEST(RasterVisible, BinaryMarksPositivePixels)
{
    Raster<double> real = RasterOf<double>(1, 3, {0.5, -0.5, 0.0});
    Raster<unsigned char> shown = real.ToVisibleRaster(true);
    EXPECT_EQ(shown(0), 255);
    EXPECT_EQ(shown(1), 0);
    EXPECT_EQ(shown(2), 0);
    Raster<int> ints = RasterOf<int>(1, 3, {-5, 5, 0});
    shown = ints.ToVisibleRaster(true);
    EXPECT_EQ(shown(0), 0);
    EXPECT_EQ(shown(1), 255);
    EXPECT_EQ(shown(2), 0);
}

TEST(RasterVisible, ConstantRasterGivesZeros)
{
    // A constant raster has no range to stretch: the result is filled with 0 in both forms.
    for (bool binary : {false, true}) {
        Raster<float> flat(3, 4);
        flat.InitValue(7.0f);
        Raster<unsigned char> shown = flat.ToVisibleRaster(binary);
        ASSERT_EQ(shown.rows(), 3);
        ASSERT_EQ(shown.cols(), 4);
        for (int32_t k = 0; k < shown.size(); ++k)
            EXPECT_EQ(shown(k), 0);
    }
}

// Values are clamped to 50..100 and then stretched over that range: 40 gives 0, 75 gives 25 / 50 ×
// 255 = 127.5 truncated to 127, and 200 and 100 give 255.
TEST(RasterVisible, ClampsToGivenRange)
{
    Raster<unsigned char> bytes = RasterOf<unsigned char>(1, 4, {40, 75, 200, 100});
    Raster<unsigned char> shown = bytes.ToVisibleRaster(50, 100);
    EXPECT_EQ(shown(0), 0);
    EXPECT_EQ(shown(1), 127);
    EXPECT_EQ(shown(2), 255);
    EXPECT_EQ(shown(3), 255);
    EXPECT_EQ(bytes(0), 40);  // the raster itself is not clamped
}

TEST(RasterVisibleDeathTest, EmptyRangeIsRefused)
{
    Raster<unsigned char> bytes = RasterOf<unsigned char>(1, 1, {5});
    EXPECT_DEATH(bytes.ToVisibleRaster(100, 100), "minv < maxv");
}

TEST(RasterPad, PlacesRasterInsideMargins)
{
    Raster<int> small = RasterOf<int>(2, 2, {1, 2, 3, 4});
    // The arguments after the fill value are the top, bottom, left and right margins: 2 + 1 + 2 =
    // 5 rows and 2 + 3 + 4 = 9 columns, with the original starting at row 1, column 3.
    Raster<int> padded = small.PadArray(7, 1, 2, 3, 4);
    ASSERT_EQ(padded.rows(), 5);
    ASSERT_EQ(padded.cols(), 9);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 9; ++j) {
            const bool inside = i >= 1 && i <= 2 && j >= 3 && j <= 4;
            EXPECT_EQ(padded(i, j), inside ? small(i - 1, j - 3) : 7) << i << "," << j;
        }
    // Zero margins give a copy of the same shape.
    Raster<int> none = small.PadArray(0, 0, 0, 0, 0);
    EXPECT_EQ(none.rows(), 2);
    EXPECT_EQ(none(3), 4);
}

TEST(RasterPadDeathTest, NegativeMarginsAreRefused)
{
    Raster<int> small = RasterOf<int>(2, 2, {1, 2, 3, 4});
    // The fourth argument, the left margin, is −1 here.
    EXPECT_DEATH(small.PadArray(0, 0, 0, -1, 0), "left >= 0");
}

TEST(RasterGauss, DoGaussUsesZeroSumKernel)
{
    // A constant image under a zero-sum kernel becomes 0 wherever the whole kernel fits.
    Raster<double> flat(9, 9);
    flat.InitValue(5.0);
    flat.DoGauss(1.0, 0);
    EXPECT_NEAR(flat(4, 4), 0.0, 1e-12);
    // Near the border taps are skipped, so the zero-sum no longer holds there.
    EXPECT_GT(std::fabs(flat(0, 0)), 1e-6);

    // The same result as the kernel built and applied by hand.
    Raster<double> image(7, 6);
    for (int32_t k = 0; k < image.size(); ++k)
        image(k) = (k * 37) % 11;
    Matrix<double> kernel;
    // DoGauss(0.8, 2) must match this kernel: the same sigma and second argument, 2 as the first
    // and 3.0 as the last, shifted to sum zero, then applied with Conv.
    kernel.SetGaussian(2, 0.8, 2, 3.0);
    kernel.NormalizeToZero();
    const Matrix<double> expected = image.Conv(kernel);
    image.DoGauss(0.8, 2);
    for (int32_t k = 0; k < image.size(); ++k)
        EXPECT_DOUBLE_EQ(image(k), expected.Data(k));
}

TEST(RasterGauss, IntegerKernelsStayDefined)
{
    // Integer Gaussian taps truncate; a sigma whose taps all become 0 must not divide by 0.
    Raster<int> image = RasterOf<int>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Raster<int> copy = image;
    image.DoGauss(0.35, 0);  // the 3 x 3 kernel with a single 1: unchanged
    for (int32_t k = 0; k < image.size(); ++k)
        EXPECT_EQ(image(k), copy(k));
    image.DoGauss(2.0, 0);  // all taps 0
    for (int32_t k = 0; k < image.size(); ++k)
        EXPECT_EQ(image(k), 0);
}

TEST(RasterGauss, GaussSmoothWorksInFloatAndTruncates)
{
    Raster<unsigned char> bytes(5, 5);
    bytes.InitValue(0);
    bytes(2, 2) = 200;
    Matrix<float> kernel;
    // The test reads this kernel at every (i, j) of the 5 × 5 image, taking it as 5 × 5 with its
    // centre on the impulse; a symmetric kernel spreads the impulse into its own shape.
    kernel.SetGaussian(2, 1.0, 0, 2.0);
    bytes.GaussSmooth(1.0, 0, 2.0);
    // Every pixel is 200 times the kernel tap that reaches it, truncated.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(bytes(i, j), static_cast<int>(200.0f * kernel(i, j))) << i << "," << j;
}

TEST(RasterDraw, RectFramesOutsideTheRectangle)
{
    Raster<unsigned char> r(16, 16);
    r.Zero();
    // DrawRect draws a band three pixels wide just outside the rectangle, leaving the rectangle
    // and its edge untouched: (2, 7) is 3 away and set, (1, 7) is 4 away and not.
    r.DrawRect(ulpa_Rect(5, 5, 10, 10), 1);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            // ring is how far a pixel lies outside the rectangle along its worse axis, 0 on or
            // inside it.
            const int ring = std::max(std::max(5 - i, i - 10), std::max(5 - j, j - 10));
            EXPECT_EQ(r(i, j), ring >= 1 && ring <= 3 ? 1 : 0) << i << "," << j;
        }
}

TEST(RasterDraw, OutlineAndSolidRectClipToImage)
{
    Raster<int> r(4, 5);
    r.Zero();
    r.DrawRectA(ulpa_Rect(-2, 1, 2, 6), 3);
    // Row 1 from column 0 to 2, column 2 from row 1 down; the bottom and left sides are outside.
    const std::vector<std::pair<int, int>> outline = {{1, 0}, {1, 1}, {1, 2}, {2, 2}, {3, 2}};
    EXPECT_EQ(PixelsWith(r, 3), outline);

    r.Zero();
    // Read as left 3, top −1, right 9, bottom 1, the fill is clipped to columns 3–4 and rows 0–1
    // of the 4 × 5 image.
    r.DrawSolidRect(ulpa_Rect(3, -1, 9, 1), 2);
    const std::vector<std::pair<int, int>> filled = {{0, 3}, {0, 4}, {1, 3}, {1, 4}};
    EXPECT_EQ(PixelsWith(r, 2), filled);
}

TEST(RasterDraw, CircleSamplesTheCircle)
{
    Raster<unsigned char> r(21, 21);
    r.Zero();
    r.DrawCircle(6, 10.0, 10.0, 1);
    int count = 0;
    for (int i = 0; i < 21; ++i)
        for (int j = 0; j < 21; ++j)
            if (r(i, j) == 1) {
                ++count;
                const double d = std::hypot(i - 10.0, j - 10.0);
                EXPECT_NEAR(d, 6.0, 0.75) << i << "," << j;
            }
    EXPECT_GT(count, 30);
    EXPECT_EQ(r(16, 10), 1);  // t = 0: (radius + centre, centre)
    EXPECT_EQ(r(10, 16), 1);

    Raster<unsigned char> one(3, 3);
    one.Zero();
    // Radius 0 marks the pixel nearest the centre: 1.4 and 0.6 both round to 1, so points are
    // rounded, not truncated.
    one.DrawCircle(0, 1.4, 0.6, 9);
    EXPECT_EQ(PixelsWith(one, static_cast<unsigned char>(9)),
              (std::vector<std::pair<int, int>>{{1, 1}}));
    one.DrawCircle(-1, 1.0, 1.0, 5);  // nothing to draw
    EXPECT_TRUE(PixelsWith(one, static_cast<unsigned char>(5)).empty());
    one.DrawCircle(40, 1.0, 1.0, 5);  // entirely outside
    EXPECT_TRUE(PixelsWith(one, static_cast<unsigned char>(5)).empty());
}

TEST(RasterDraw, SolidCircleIsStrictlyInside)
{
    Raster<int> r(11, 11);
    r.Zero();
    // Only pixels with squared distance below 4 are filled: (4, 4) at 2 is in, while (3, 5) at
    // exactly 4 is out, leaving the 3 × 3 block.
    r.DrawSolidCircle(2.0, 5.0, 5.0, 1);
    std::vector<std::pair<int, int>> expected;
    for (int i = 4; i <= 6; ++i)
        for (int j = 4; j <= 6; ++j)
            expected.emplace_back(i, j);
    EXPECT_EQ(PixelsWith(r, 1), expected);
}

TEST(RasterDraw, SolidCircleOfValueSitsAgainstTopLeft)
{
    Raster<int> r(4, 6);
    r.Zero();
    // With only a value, the solid circle has radius 2 and centre (1.5, 1.5), as the comparison
    // with the explicit call shows.
    r.DrawSolidCircle(8);
    Raster<int> expected(4, 6);
    expected.Zero();
    expected.DrawSolidCircle(2.0, 1.5, 1.5, 8);
    for (int32_t k = 0; k < r.size(); ++k)
        EXPECT_EQ(r(k), expected(k));
    // (0, 1) lies 2.25 + 0.25 = 2.5 from the centre squared, below 4.
    EXPECT_EQ(r(0, 1), 8);
    EXPECT_EQ(r(0, 0), 0);  // distance^2 4.5 from the centre
    // (1, 4) lies 0.25 + 6.25 = 6.5 from the centre squared, outside radius 2.
    EXPECT_EQ(r(1, 4), 0);
}

}  // namespace
