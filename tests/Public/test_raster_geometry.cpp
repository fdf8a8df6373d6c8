// Copying, cropping, resampling and rotation of the raster.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Public/mcRaster.h"

namespace {

// Rotate takes radians: kPi / 2 is the quarter turn, kPi / 4 the eighth turn.
constexpr double kPi = 3.141592653589793;

// Pixel (i, j) = 10 i + j.
template <class T>
Raster<T> Ramp(int rows, int cols)
{
    // Each value spells its own row and column, e.g. (2, 3) holds 23, so a wrong value shows which
    // source pixel was read; values stay unique because no call here uses more than 10 columns.
    Raster<T> r(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            r(i, j) = static_cast<T>(10 * i + j);
    return r;
}

double MeanOf(Raster<double>& r)
{
    double sum = 0.0;
    for (int32_t k = 0; k < r.size(); ++k)
        sum += r(k);
    return sum / r.size();
}

TEST(RasterCopy, SubImageToTargetAndAlone)
{
    Raster<int> src = Ramp<int>(5, 6);
    Raster<int> dst(4, 4);
    dst.InitValue(-1);
    // ulpa_Rect gives column before row, ends inclusive: (2, 1, 3, 2) is src rows 1–2, columns
    // 2–3, placed with its corner at dst row 2, column 1, so dst(2, 1) = src(1, 2); the oversized
    // far corner is accepted and the rest of dst keeps -1.
    src.CopySubImage(ulpa_Rect(2, 1, 3, 2), dst, ulpa_Rect(1, 2, 99, 99));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const bool inside = i >= 2 && i <= 3 && j >= 1 && j <= 2;
            EXPECT_EQ(dst(i, j), inside ? src(i - 1, j + 1) : -1) << i << "," << j;
        }
    Raster<int> block;
    // Without a target rectangle dst is sized to the block: columns 3–5, rows 2–4 give 3 x 3, from
    // src(2, 3) = 23 to src(4, 5) = 45.
    src.CopySubImage(ulpa_Rect(3, 2, 5, 4), block);
    ASSERT_EQ(block.rows(), 3);
    ASSERT_EQ(block.cols(), 3);
    EXPECT_EQ(block(0, 0), 23);
    EXPECT_EQ(block(2, 2), 45);
}

TEST(RasterCopyDeathTest, BlocksOutsideTheRasterAreRefused)
{
    Raster<int> src = Ramp<int>(3, 3);
    Raster<int> dst;
    // Column end 3 lies past a 3-column raster; the second call fails because a 3 x 3 block cannot
    // fit the 2 x 2 target.
    EXPECT_DEATH(src.CopySubImage(ulpa_Rect(1, 1, 3, 2), dst), "RectInside");
    Raster<int> small(2, 2);
    EXPECT_DEATH(src.CopySubImage(ulpa_Rect(0, 0, 2, 2), small, ulpa_Rect(0, 0, 0, 0)),
                 "RectInside");
}

TEST(RasterCrop, BlockAroundCentre)
{
    Raster<int> src = Ramp<int>(10, 10);
    Raster<int> dst;
    // Crop starts at centre − (size − 1) / 2: row 5 − 1 = 4, column 5 − 1 = 4, so the block spans
    // 44 to 67.
    src.Crop(dst, 3, 4, 5, 5);
    ASSERT_EQ(dst.rows(), 3);
    ASSERT_EQ(dst.cols(), 4);
    EXPECT_EQ(dst(0, 0), 44);
    EXPECT_EQ(dst(2, 3), 67);
}

TEST(RasterCrop, OutOfBoundsIsReported)
{
    Raster<int> src = Ramp<int>(10, 10);
    Raster<int> dst;
    testing::internal::CaptureStdout();
    // Centre (0, 0) gives rows -1..1 and columns -1..2; the call only prints, leaving dst 3 x 4
    // and all zero.
    src.Crop(dst, 3, 4, 0, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        printed,
        "Cannot crop: out of bounds. \n rows: 10 cols: 10 row_start: -1 row_end: 1 col_start: -1 "
        "col_end: 2\n");
    ASSERT_EQ(dst.rows(), 3);
    ASSERT_EQ(dst.cols(), 4);
    for (int32_t k = 0; k < dst.size(); ++k)
        EXPECT_EQ(dst(k), 0);
}

TEST(RasterCrop, CentreBlockByParity)
{
    Raster<int> src = Ramp<int>(10, 10);
    Raster<int> dst;
    // CropCenter starts at half the raster minus half the block, integer halves: 5 − 2 = 3 for
    // both sizes 4 and 5; 10 x 9 starts at row 0, column 5 − 4 = 1.
    src.CropCenter(dst, 4, 4);
    ASSERT_EQ(dst.rows(), 4);
    EXPECT_EQ(dst(0, 0), 33);
    EXPECT_EQ(dst(3, 3), 66);
    src.CropCenter(dst, 5, 5);
    ASSERT_EQ(dst.rows(), 5);
    EXPECT_EQ(dst(0, 0), 33);
    EXPECT_EQ(dst(4, 4), 77);
    src.CropCenter(dst, 10, 9);
    EXPECT_EQ(dst(0, 0), 1);
    src.CropCenter(dst, 0, 0);
    EXPECT_EQ(dst.size(), 0);
}

TEST(RasterCropDeathTest, CentreBlockLargerThanRasterIsRefused)
{
    Raster<int> src = Ramp<int>(4, 4);
    Raster<int> dst;
    EXPECT_DEATH(src.CropCenter(dst, 5, 2), "rows <= this->rows");
}

TEST(RasterSpline, KernelValues)
{
    Raster<double> r;
    // These match the uniform cubic B-spline; the loop checks that the four taps at d + 1, d, d −
    // 1, d − 2 sum to 1.
    EXPECT_DOUBLE_EQ(r.R(0.0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(r.R(1.0), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(r.R(-1.0), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(r.R(2.0), 0.0);
    EXPECT_DOUBLE_EQ(r.R(-2.5), 0.0);
    for (double d : {0.0, 0.25, 0.5, 0.9}) {
        double sum = 0.0;
        for (int l = -1; l <= 2; ++l)
            sum += r.R(d - l);
        EXPECT_NEAR(sum, 1.0, 1e-12) << d;
    }
}

TEST(RasterResize, BilinearRepeatsBorders)
{
    Raster<unsigned char> src(2, 2);
    src(0, 0) = 0;
    src(0, 1) = 100;
    src(1, 0) = 100;
    src(1, 1) = 200;
    Raster<unsigned char> dst(4, 4);
    // Mode 0 maps target pixel i to (i + 0.5) · 2 / 4 − 0.5, clamped to the raster: i = 1 gives
    // 0.25 on both axes, 100 · 0.1875 · 2 + 200 · 0.0625 = 50; i = 0 and 3 give -0.25 and 1.25,
    // clamped to border pixels.
    src.ResizeTo(dst, 0);
    EXPECT_EQ(dst(0, 0), 0);
    EXPECT_EQ(dst(1, 1), 50);
    EXPECT_EQ(dst(3, 3), 200);
    EXPECT_EQ(dst(0, 3), 100);
    for (int32_t k = 0; k < dst.size(); ++k)
        EXPECT_LE(dst(k), 200);
}

TEST(RasterRotate, NearWholePositionsInterpolateNeighbouringRows)
{
    // Sampling positions a rounding error below a whole row k must blend rows k - 1 and k,
    // not reach row k + 1 (k - eps + 1 can round up to k + 1 exactly).
    Raster<double> src = Ramp<double>(4, 6);
    Raster<double> dst;
    src.Rotate(dst, kPi / 2, nullptr, nullptr);
    // With dst(i, j) = src(j, 5 − i), (0, 1) reads src(1, 5) = 15 and (1, 1) reads src(1, 4) = 14.
    EXPECT_NEAR(dst(0, 1), 15.0, 1e-9);
    EXPECT_NEAR(dst(1, 1), 14.0, 1e-9);
}

TEST(RasterResize, IntegerResultsTruncate)
{
    // Positions 0.25 and 0.75 between 0 and 10 (and 0 and -10) give 2.5 and 7.5.
    Raster<int> src(1, 2);
    src(0) = 0;
    src(1) = 10;
    Raster<int> dst(1, 4);
    src.ResizeTo(dst, 0);
    EXPECT_EQ(dst(0), 0);
    EXPECT_EQ(dst(1), 2);
    EXPECT_EQ(dst(2), 7);
    EXPECT_EQ(dst(3), 10);
    src(1) = -10;
    src.ResizeTo(dst, 0);
    // -2.5 and -7.5 become -2 and -7: cut toward zero, not floored.
    EXPECT_EQ(dst(1), -2);
    EXPECT_EQ(dst(2), -7);
}

TEST(RasterResize, SplineKeepsConstantInside)
{
    Raster<double> src(6, 6);
    src.InitValue(100.0);
    Raster<double> dst(12, 12);
    src.ResizeTo(dst, 1);
    // Away from the border every tap lies inside and the weights sum to 1, so the constant
    // returns.
    EXPECT_NEAR(dst(5, 5), 100.0, 1e-9);
    EXPECT_NEAR(dst(6, 7), 100.0, 1e-9);
    EXPECT_LT(dst(0, 0), 99.0);  // taps outside the raster are dropped
}

TEST(RasterResize, DegenerateCasesDoNothing)
{
    Raster<int> src = Ramp<int>(3, 3);
    Raster<int> dst(2, 2);
    dst.InitValue(-7);
    // Unknown modes, a one-pixel source and a one-pixel target all return without writing.
    src.ResizeTo(dst, 2);  // unknown mode
    src.ResizeTo(dst, static_cast<char>(-1));
    Raster<int> one(1, 1);
    one(0) = 5;
    one.ResizeTo(dst, 0);  // one-pixel source
    for (int32_t k = 0; k < dst.size(); ++k)
        EXPECT_EQ(dst(k), -7);
    Raster<int> tiny(1, 1);
    tiny(0) = -7;
    src.ResizeTo(tiny, 0);  // one-pixel target
    EXPECT_EQ(tiny(0), -7);
    Raster<int> row(1, 5);  // a single row is resampled along it
    // Row (0.5) · 3 − 0.5 = 1, column (0.5) · 3 / 5 − 0.5 = -0.2 clamped to 0, so row(0) = src(1,
    // 0) = 10.
    src.ResizeTo(row, 0);
    EXPECT_EQ(row(0), 10);
}

TEST(RasterResize, ScaleFactorsSizeTarget)
{
    Raster<float> src(5, 7);
    src.InitValue(3.0f);
    Raster<float> dst;
    // 5 · 0.5 = 2.5 and 7 · 0.5 = 3.5 are cut down to 2 and 3.
    src.ResizeTo(dst, 0.5f, 0.5f, 0);
    EXPECT_EQ(dst.rows(), 2);
    EXPECT_EQ(dst.cols(), 3);
    EXPECT_EQ(dst(1, 2), 3.0f);
}

TEST(RasterRotate, ZeroAngleCopiesRasterAndPoints)
{
    Raster<int> src = Ramp<int>(3, 4);
    Raster<int> dst;
    SimpleMatrix<Point2D<double>> in, out;
    in.SetDimension(1, 2);
    in(0) = Point2D<double>(1.5, 2.0);
    in(1) = Point2D<double>(-3.0, 7.0);
    // Output points come before input points; at angle 0 pixels and points pass through unchanged.
    src.Rotate(dst, 0.0, &out, &in);
    ASSERT_EQ(dst.rows(), 3);
    ASSERT_EQ(dst.cols(), 4);
    EXPECT_EQ(dst(2, 3), 23);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out(1).X(), -3.0);
    EXPECT_EQ(out(1).Y(), 7.0);
}

TEST(RasterRotate, QuarterTurnSizesAndContent)
{
    Raster<double> src = Ramp<double>(4, 6);
    Raster<double> dst;
    SimpleMatrix<Point2D<double>> in, out;
    in.SetDimension(1, 1);
    in(0) = Point2D<double>(0.0, 0.0);
    // Input point (0, 0) comes out as (5, 0), the dst row and column where src(0, 0) lands.
    src.Rotate(dst, kPi / 2, &out, &in);
    ASSERT_EQ(dst.rows(), 6);
    ASSERT_EQ(dst.cols(), 4);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(dst(i, j), src(j, 5 - i), 1e-9) << i << "," << j;
    EXPECT_NEAR(out(0).X(), 5.0, 1e-12);
    EXPECT_NEAR(out(0).Y(), 0.0, 1e-12);

    Raster<double> square = Ramp<double>(5, 5);
    // A 5 x 5 raster comes out 6 x 6, so the output size is not simply the input size.
    square.Rotate(dst, kPi / 2, nullptr, nullptr);
    EXPECT_EQ(dst.rows(), 6);
    EXPECT_EQ(dst.cols(), 6);
}

TEST(RasterRotate, EighthTurnFillsCornersWithMean)
{
    Raster<double> src = Ramp<double>(10, 10);
    Raster<double> dst;
    // The turned box of a 10 x 10 raster is 10 · √2 ≈ 14.14 wide, giving 15.
    src.Rotate(dst, kPi / 4, nullptr, nullptr);
    ASSERT_EQ(dst.rows(), 15);
    ASSERT_EQ(dst.cols(), 15);
    // The ramp's mean is 10 · 4.5 + 4.5 = 49.5; corners mapping outside the source take it.
    const double mean = MeanOf(src);
    EXPECT_DOUBLE_EQ(dst(0, 0), mean);
    EXPECT_DOUBLE_EQ(dst(14, 14), mean);
    EXPECT_DOUBLE_EQ(dst(0, 14), mean);
    // The centre of dst samples the centre of the raster (4.5, 4.5): 49.5.
    EXPECT_NEAR(dst(7, 7), 49.5, 1e-9);
}

TEST(RasterRotate, EmptyRasterStaysEmpty)
{
    Raster<int> empty;
    Raster<int> dst = Ramp<int>(2, 2);
    // An empty source empties the target, discarding its 2 x 2 content.
    empty.Rotate(dst, 1.0, nullptr, nullptr);
    EXPECT_EQ(dst.size(), 0);
}

TEST(RasterRotate, RotateCropKeepsOwnSize)
{
    Raster<double> src = Ramp<double>(7, 5);
    Raster<double> dst;
    for (double angle : {0.0, 0.3, kPi / 4, 2.0}) {
        // RotateCrop keeps 7 x 5 for every angle, and at 0 leaves pixels in place.
        src.RotateCrop(dst, angle, nullptr, nullptr);
        EXPECT_EQ(dst.rows(), 7) << angle;
        EXPECT_EQ(dst.cols(), 5) << angle;
    }
    src.RotateCrop(dst, 0.0, nullptr, nullptr);
    EXPECT_EQ(dst(6, 4), 64.0);
}

TEST(RasterRotate, QuarterTurnCropOfNonSquareRasterFillsWithMean)
{
    // The turned 4 x 6 raster is 6 x 4: cut back to 4 x 6, the two outer columns lie beyond
    // it and take the fill value instead of reading outside.
    Raster<double> src = Ramp<double>(4, 6);
    Raster<double> turned;
    src.Rotate(turned, kPi / 2, nullptr, nullptr);
    Raster<double> dst;
    SimpleMatrix<Point2D<double>> in, out;
    in.SetDimension(1, 1);
    in(0) = Point2D<double>(0.0, 0.0);
    src.RotateCrop(dst, kPi / 2, &out, &in);
    ASSERT_EQ(dst.rows(), 4);
    ASSERT_EQ(dst.cols(), 6);
    const double mean = MeanOf(src);
    // Centring 4 of turned's 6 rows skips row 0, and its 4 columns sit at dst columns 1..4, hence
    // turned(i + 1, j − 1).
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(dst(i, 0), mean);
        EXPECT_DOUBLE_EQ(dst(i, 5), mean);
        for (int j = 1; j < 5; ++j)
            EXPECT_DOUBLE_EQ(dst(i, j), turned(i + 1, j - 1));
    }
    EXPECT_NEAR(out(0).X(), 5.0, 1e-12);  // points keep the uncropped coordinates
}

TEST(RasterRotate, RotatedPositionAppliesMatrix)
{
    Raster<int> r;
    Matrix<double> M(2, 2);
    M(0, 0) = 1.0;
    M(0, 1) = 2.0;
    M(1, 0) = 3.0;
    M(1, 1) = 4.0;
    Point2D<double> p(1.0, -1.0);
    // Aliased input and output still give M · (1, −1) = (1 − 2, 3 − 4) = (−1, −1), so X is not
    // overwritten before Y is computed.
    r.RotatedPosition(p, M, p);  // in place
    EXPECT_EQ(p.X(), -1.0);
    EXPECT_EQ(p.Y(), -1.0);
}

}  // namespace
