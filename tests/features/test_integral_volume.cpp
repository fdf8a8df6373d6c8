// Integral volume: sums against brute force, the plain and clamped box statistics (with the
// clamped queries' skipped first plane, row and column), refusals on volumes without sums,
// and Haar responses and local deviations built on them.
#include "features/HaarResponse.h"
#include "features/ItgImage3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

HeapMatrix3D<unsigned char> PatternVolume(int d, int h, int w, unsigned seed)
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(d, h, w);
    uint32_t s = seed;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                s = s * 1664525u + 1013904223u;
                v(z, y, x) = static_cast<unsigned char>(s >> 24);
            }
    return v;
}

HeapMatrix3D<unsigned char> ConstantVolume(int d, int h, int w, unsigned char c)
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(d, h, w);
    v.InitValue(c);
    return v;
}

// Sum (of squares) of the image over the inclusive box, cut to the volume.
double BruteSum(const HeapMatrix3D<unsigned char>& v, int x0, int y0, int z0, int x1, int y1,
                int z1, bool squares)
{
    double s = 0;
    for (int z = std::max(z0, 0); z <= std::min(z1, v.Depth() - 1); ++z)
        for (int y = std::max(y0, 0); y <= std::min(y1, v.Height() - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, v.Width() - 1); ++x)
                s += squares ? double(v.Data(z, y, x)) * v.Data(z, y, x) : v.Data(z, y, x);
    return s;
}

TEST(ItgImage3D, TwoByTwoFixture)
{
    HeapMatrix3D<unsigned char> img;
    img.SetDimension(2, 2, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                img(z, y, x) = static_cast<unsigned char>(1 + x + 2 * y + 4 * z);
    ItgImage3D<double> itg;
    EXPECT_EQ(PrepareIntegralImage(itg, img, true), 1);
    EXPECT_EQ(itg.Depth(), 2);
    EXPECT_DOUBLE_EQ(itg.GetSumValueAt(1, 1, 1), 36);
    EXPECT_DOUBLE_EQ(itg.GetSumValueAt(0, 0, 0), 1);
    EXPECT_DOUBLE_EQ(itg.GetSumValueAt(1, 0, 1), 1 + 2 + 5 + 6);
    EXPECT_DOUBLE_EQ(itg.GetSqValueAt(1, 1, 1), 204);  // 1 + 4 + ... + 64
    EXPECT_DOUBLE_EQ(itg.RectSum(0, 0, 0, 1, 1, 1), 36);
    EXPECT_DOUBLE_EQ(itg.RectSumSafe(0, 0, 0, 1, 1, 1), 8);  // only voxel (1, 1, 1)
    EXPECT_DOUBLE_EQ(itg.RectMeanSafe(0, 0, 0, 1, 1, 1), 8);
    EXPECT_DOUBLE_EQ(itg.RectMean(0, 0, 0, 1, 1, 1), 8);
    EXPECT_DOUBLE_EQ(itg.RectSqSafe(0, 0, 0, 1, 1, 1), 64);
    EXPECT_DOUBLE_EQ(itg.RectStdSafe(0, 0, 0, 1, 1, 1), 0);
}

TEST(ItgImage3D, SumsMatchBruteForce)
{
    const HeapMatrix3D<unsigned char> img = PatternVolume(5, 6, 7, 11);
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, img, true);
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                ASSERT_EQ(itg.GetSumValueAt(z, y, x), BruteSum(img, 0, 0, 0, x, y, z, false));
                ASSERT_EQ(itg.GetSqValueAt(z, y, x), BruteSum(img, 0, 0, 0, x, y, z, true));
            }
    EXPECT_EQ(itg.GetSumValueAt(-1, 0, 0), 0);
    EXPECT_EQ(itg.GetSumValueAt(5, 0, 0), 0);
    EXPECT_EQ(itg.GetSumValueAt(0, 6, 0), 0);
    EXPECT_EQ(itg.GetSqValueAt(0, 0, -1), 0);
}

TEST(ItgImage3D, PlainAndClampedBoxes)
{
    const HeapMatrix3D<unsigned char> img = PatternVolume(4, 4, 4, 5);
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, img, true);
    // Inside and away from index 0: both agree with brute force.
    EXPECT_EQ(itg.RectSum(1, 1, 1, 2, 2, 2), BruteSum(img, 1, 1, 1, 2, 2, 2, false));
    EXPECT_EQ(itg.RectSumSafe(1, 1, 1, 2, 2, 2), itg.RectSum(1, 1, 1, 2, 2, 2));
    EXPECT_DOUBLE_EQ(itg.RectMeanSafe(1, 1, 1, 2, 2, 2),
                     BruteSum(img, 1, 1, 1, 2, 2, 2, false) / 8);
    // From index 0 the clamped sum leaves out every voxel with a 0 coordinate.
    EXPECT_EQ(itg.RectSum(0, 0, 0, 2, 2, 2), BruteSum(img, 0, 0, 0, 2, 2, 2, false));
    EXPECT_EQ(itg.RectSumSafe(0, 0, 0, 2, 2, 2), BruteSum(img, 1, 1, 1, 2, 2, 2, false));
    EXPECT_DOUBLE_EQ(itg.RectMeanSafe(-5, 0, 0, 2, 2, 2),
                     BruteSum(img, 1, 1, 1, 2, 2, 2, false) / 8);
    // Beyond the far end the box is cut at the last index.
    EXPECT_EQ(itg.RectSumSafe(2, 2, 2, 9, 9, 9), BruteSum(img, 2, 2, 2, 3, 3, 3, false));
    EXPECT_DOUBLE_EQ(itg.RectMeanSafe(2, 2, 2, 9, 9, 9),
                     BruteSum(img, 2, 2, 2, 3, 3, 3, false) / 8);
    // Wholly beyond the volume on one axis: no voxel, sum 0, mean non-finite.
    EXPECT_EQ(itg.RectSumSafe(5, 1, 1, 7, 2, 2), 0);
    EXPECT_FALSE(std::isfinite(itg.RectMeanSafe(5, 1, 1, 7, 2, 2)));
    EXPECT_FALSE(std::isfinite(itg.RectStdSafe(5, 1, 1, 7, 2, 2)));
    // Squares and deviation over a box.
    const double n = 27, s = BruteSum(img, 1, 1, 1, 3, 3, 3, false),
                 q = BruteSum(img, 1, 1, 1, 3, 3, 3, true);
    EXPECT_DOUBLE_EQ(itg.RectSqSafe(1, 1, 1, 3, 3, 3), q / n);
    EXPECT_NEAR(itg.RectStdSafe(1, 1, 1, 3, 3, 3), std::sqrt(q / n - (s / n) * (s / n)), 1e-9);
}

TEST(ItgImage3D, VolumesWithoutSumsAreRefused)
{
    ItgImage3D<double> fresh;
    EXPECT_EQ(fresh.RectSumSafe(0, 0, 0, 3, 3, 3), 0);
    EXPECT_TRUE(std::isnan(fresh.RectMeanSafe(0, 0, 0, 3, 3, 3)));
    EXPECT_TRUE(std::isnan(fresh.RectMean(0, 0, 0, 3, 3, 3)));
    EXPECT_EQ(fresh.RectSum(0, 0, 0, 3, 3, 3), 0);

    ItgImage3D<double> cleared;
    PrepareIntegralImage(cleared, PatternVolume(4, 4, 4, 1), true);
    cleared.Clear();
    EXPECT_EQ(cleared.Depth(), 4);  // sizes are kept
    EXPECT_EQ(cleared.GetSumValueAt(1, 1, 1), 0);
    EXPECT_EQ(cleared.RectSumSafe(0, 0, 0, 3, 3, 3), 0);
    EXPECT_TRUE(std::isnan(cleared.RectSqSafe(0, 0, 0, 3, 3, 3)));

    ItgImage3D<double> empty;
    HeapMatrix3D<unsigned char> none;
    EXPECT_EQ(PrepareIntegralImage(empty, none, true), 1);
    EXPECT_EQ(empty.RectSumSafe(0, 0, 0, 1, 1, 1), 0);
    EXPECT_TRUE(std::isnan(empty.RectStdSafe(0, 0, 0, 1, 1, 1)));
}

TEST(ItgImage3D, WithoutSquaresKeepsTheOldSquares)
{
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, ConstantVolume(4, 4, 4, 3), true);
    PrepareIntegralImage(itg, ConstantVolume(4, 4, 4, 5), false);
    EXPECT_DOUBLE_EQ(itg.RectMeanSafe(1, 1, 1, 2, 2, 2), 5);
    EXPECT_DOUBLE_EQ(itg.RectSqSafe(1, 1, 1, 2, 2, 2), 9);       // the old squares
    EXPECT_TRUE(std::isnan(itg.RectStdSafe(1, 1, 1, 2, 2, 2)));  // sqrt(9 - 25)

    // Squares of another shape are never read.
    PrepareIntegralImage(itg, ConstantVolume(6, 6, 6, 5), false);
    EXPECT_TRUE(std::isnan(itg.RectSqSafe(1, 1, 1, 5, 5, 5)));
    EXPECT_DOUBLE_EQ(itg.RectMeanSafe(1, 1, 1, 5, 5, 5), 5);
}

TEST(HaarResponse, InvalidFilterGivesZero)
{
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, PatternVolume(8, 8, 8, 2), true);
    HaarFilter3D f(0, 0, 0, 0, 3, 3, 1);
    ASSERT_EQ(f.valid, 0);
    EXPECT_EQ(Haar3DComputeRespSafe(f, itg, 2, 2, 2), 0);
    EXPECT_EQ(Haar3DComputeOverallStdSafe(f, itg, 2, 2, 2), 0);
}

TEST(HaarResponse, BoxCentreSurroundAndSplits)
{
    const HeapMatrix3D<unsigned char> img = PatternVolume(12, 12, 12, 9);
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, img, true);

    HaarFilter3D box(9, 1, 0, 2, 3, 4, 5);  // window offsets: z 1..3, y 0..3, x 2..6
    EXPECT_NEAR(Haar3DComputeRespSafe(box, itg, 2, 3, 1),
                BruteSum(img, 3, 3, 3, 7, 6, 5, false) / 60, 1e-9);

    // Two halves: mean of the low half minus mean of the high half.
    HaarFilter3D halves(0, 0, 0, 0, 2, 2, 4);
    const double low = BruteSum(img, 4, 5, 6, 5, 6, 7, false) / 8;
    const double high = BruteSum(img, 6, 5, 6, 7, 6, 7, false) / 8;
    EXPECT_NEAR(Haar3DComputeRespSafe(halves, itg, 6, 5, 4), low - high, 1e-9);

    // Standard deviation over the first cube.
    const double s = BruteSum(img, 4, 5, 6, 5, 6, 7, false),
                 q = BruteSum(img, 4, 5, 6, 5, 6, 7, true);
    EXPECT_NEAR(Haar3DComputeOverallStdSafe(halves, itg, 6, 5, 4),
                std::sqrt(q / 8 - (s / 8) * (s / 8)), 1e-9);

    // Centre-surround over a constant image c: (c Nw - c Ni) / Nw - c = -c Ni / Nw.
    ItgImage3D<double> flat;
    PrepareIntegralImage(flat, ConstantVolume(12, 12, 12, 10), true);
    HaarFilter3D cs;
    ASSERT_EQ(cs.CreateSpecial(0, 0, 0, 9, 9, 9, 5, 5, 5), 1);
    EXPECT_NEAR(Haar3DComputeRespSafe(cs, flat, 1, 1, 1), -10.0 * 125 / 729, 1e-9);
    // The whole box as first cube: its deviation on a constant image is 0.
    EXPECT_NEAR(Haar3DComputeOverallStdSafe(cs, flat, 1, 1, 1), 0, 1e-9);
}

TEST(HaarResponse, EdgeCubesKeepTheirStoredCount)
{
    ItgImage3D<double> flat;
    PrepareIntegralImage(flat, ConstantVolume(6, 6, 6, 4), true);
    HaarFilter3D box(9, 0, 0, 0, 4, 4, 4);
    // At the corner the clamped box holds 3 x 3 x 3 voxels but is divided by 64.
    EXPECT_DOUBLE_EQ(Haar3DComputeRespSafe(box, flat, 0, 0, 0), 4.0 * 27 / 64);
    EXPECT_DOUBLE_EQ(Haar3DComputeRespSafe(box, flat, 1, 1, 1), 4.0);
}

}  // namespace
