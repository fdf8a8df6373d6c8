// What follows for the raster from 32-bit signed pixels.
#include <gtest/gtest.h>

#include <climits>

#include "Public/mcRaster.h"
#include "tests/Public/RasterTestSupport.h"

namespace {

// Adds no members; Path() below comes from testsupport::ScratchDirTest.
class IntRasterFiles : public testsupport::ScratchDirTest
{};

TEST(IntRaster, LabelsBeyondByteRangeDoNotWrap)
{
    Raster<int> r(1, 4);
    r(0) = 300;
    r(1) = 0;
    r(2) = 300;
    r(3) = 0;
    VectorZo<short> old;
    // The later 300 and 0 are split from their twins, taking 301 and 302, past the byte range; old
    // maps each back.
    EXPECT_EQ(r.Relabel(false, &old), 302);
    EXPECT_EQ(r(2), 301);
    EXPECT_EQ(old(301), 300);
    EXPECT_EQ(old(302), 0);
}

TEST(IntRaster, GaussSmoothTruncatesTowardZero)
{
    Raster<int> r(3, 3);
    r.Zero();
    r(1, 1) = -100;
    Matrix<float> kernel;
    kernel.SetGaussian(2, 1.0, 0, 1.0);
    r.GaussSmooth(1.0, 0, 1.0);
    // The cast to int keeps the sign of −100 · weight and drops its fraction.
    EXPECT_EQ(r(0, 0), static_cast<int>(-100.0f * kernel(0, 0)));
    EXPECT_LT(r(1, 1), 0);
}

TEST(IntRaster, RotationFillsWithIntegerMean)
{
    Raster<int> r(4, 4);
    for (int32_t k = 0; k < 16; ++k)
        r(k) = k < 4 ? 1 : 2;  // mean 1.75
    Raster<int> dst;
    r.Rotate(dst, 3.141592653589793 / 4, nullptr, nullptr);
    // The fill is the mean 1.75 cut to 1.
    EXPECT_EQ(dst(0, 0), 1);
}

TEST_F(IntRasterFiles, PlainFilesKeepFullIntegers)
{
    Raster<int> r(1, 3);
    r(0) = INT_MIN;
    r(1) = INT_MAX;
    r(2) = 300;
    // Mode 2 restores INT_MIN and INT_MAX exactly; mode 5 writes one byte per pixel, so 300 ends
    // the file as 300 − 256 = 44.
    ASSERT_TRUE(r.SavePpmPGm(Path("wide.pgm").c_str(), 2));
    Raster<int> back;
    back.LoadPpmPGm(Path("wide.pgm").c_str());
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back(0), INT_MIN);
    EXPECT_EQ(back(1), INT_MAX);
    ASSERT_TRUE(r.SavePpmPGm(Path("low.pgm").c_str(), 5));
    const raster_test::Bytes bytes = raster_test::ReadBytes(Path("low.pgm"));
    EXPECT_EQ(bytes.back(), 44);
}

}  // namespace
