// The raster core: rasters as matrices, colour images and the converting copies.
#include <gtest/gtest.h>

#include <cstdint>

#include "Public/mcRaster.h"

namespace {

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
    c.B(5) = 30;
    c.SetDimension(2, 3);  // same shape keeps the pixels
    EXPECT_EQ(c.R(5), 10);
    EXPECT_EQ(c.G(5), 20);
    EXPECT_EQ(c.B(1, 2), 30);
}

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

}  // namespace
