// The colour image: grey values, distinct-colour tables, L*u*v* conversion, region statistics,
// resampling, cropping and colour PNM files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

#include "Public/mcRasterColor.h"
#include "tests/Public/RasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::BytesOf;
using raster_test::ReadBytes;
using raster_test::WriteBytes;

// Fills pixels in raster order from the list, casting each channel to T; the list must not be
// longer than rows × cols.
template <class T>
Raster_Color<T> Image(int rows, int cols, std::initializer_list<std::array<double, 3>> pixels)
{
    Raster_Color<T> image;
    image.SetDimension(rows, cols);
    int32_t k = 0;
    for (const auto& p : pixels) {
        image.R(k) = static_cast<T>(p[0]);
        image.G(k) = static_cast<T>(p[1]);
        image.B(k) = static_cast<T>(p[2]);
        ++k;
    }
    return image;
}

// L*, u*, v* of one colour, worked out here from the conversion's definition.
std::array<int, 3> ReferenceLuv(int r, int g, int b)
{
    // The Y weights sum to 10000, so white gives Y = 255 × 10000 = 2550000 and y = 1.
    const double X = 4125.0 * r + 3576.0 * g + 1804.0 * b;
    const double Y = 2125.0 * r + 7154.0 * g + 721.0 * b;
    const double Z = 193.0 * r + 1192.0 * g + 9502.0 * b;
    const double y = Y / 2550000.0;
    const double L =
        y > 0.008856 ? 116 * std::pow(std::floor(y * 255 + 0.5) / 255, 0.3333333) - 16 : 903.3 * y;
    const double d = X + 15 * Y + 3 * Z;
    // Black gives d = 0; the fallback values don't matter there because L is 0, and so are u and
    // v.
    const double up = d != 0 ? 4 * X / d : 4.0;
    const double vp = d != 0 ? 9 * Y / d : 0.6;
    const double u = 13 * L * (up - 0.1978);
    const double v = 13 * L * (vp - 0.4683);
    // away rounds half away from zero for the signed u and v; L is never negative here, so + 0.5
    // suffices.
    auto away = [](double x) { return static_cast<int>(x > 0 ? x + 0.5 : x - 0.5); };
    return {static_cast<int>(L + 0.5), away(u), away(v)};
}

class ColorFiles : public testsupport::ScratchDirTest
{};

// gray of (10, 20, 30) is 18, not the plain mean 20, and 7.9 in each channel gives 7, so the
// result is truncated; ShiftColorValues packs R × 65536 + G × 256 + B.
TEST(RasterColor, GrayAndPackedColour)
{
    Raster_Color<double> image = Image<double>(1, 3, {{10, 20, 30}, {7, 7, 7}, {300, 0, 0}});
    image.R(1) = 7.9;
    image.G(1) = 7.9;
    image.B(1) = 7.9;
    EXPECT_EQ(image.gray(0), 18);
    EXPECT_EQ(image.gray(1), 7);
    EXPECT_EQ(image.ShiftColorValues(0), (10 * 256 + 20) * 256 + 30);
    EXPECT_EQ(image.ShiftColorValues(1), (7 * 256 + 7) * 256 + 7);
}

// histogram(56) lists each distinct colour once in ascending packed order with its pixel count,
// and writes one ':' to standard error.
TEST(RasterColor, HistogramListsDistinctColoursAscending)
{
    Raster_Color<unsigned char> single =
        Image<unsigned char>(2, 2, {{5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}});
    testing::internal::CaptureStderr();
    single.histogram(56);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ":");
    ASSERT_EQ(single.NumColors(), 1);
    EXPECT_EQ(single.ColorList()[0], (5 * 256 + 6) * 256 + 7);
    EXPECT_EQ(single.ColorCounts()[0], 4);

    // Blue 1 and 60 share the cell of (9, 9, 0..63); 200 is in another cell.
    Raster_Color<unsigned char> image =
        Image<unsigned char>(1, 4, {{9, 9, 60}, {9, 9, 200}, {9, 9, 1}, {9, 9, 60}});
    testing::internal::CaptureStderr();
    image.histogram(56);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(image.NumColors(), 3);
    const int base = (9 * 256 + 9) * 256;
    EXPECT_EQ(image.ColorList()[0], base + 1);
    EXPECT_EQ(image.ColorList()[1], base + 60);
    EXPECT_EQ(image.ColorList()[2], base + 200);
    EXPECT_EQ(image.ColorCounts()[1], 2);
    // CellTable, indexed by packed colour / 64, gives the ColorList position of the first colour
    // in that cell: 0 for the cell of base + 1 and base + 60, 2 for base + 200.
    EXPECT_EQ(image.CellTable()[base / 64], 0);
    EXPECT_EQ(image.CellTable()[(base + 200) / 64], 2);
}

TEST(RasterColor, LuvOfBlackWhiteAndColours)
{
    Raster_Color<unsigned char> image = Image<unsigned char>(
        2, 3, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 99}});
    testing::internal::CaptureStderr();
    // CreateLUVspace builds the distinct-colour table and the per-pixel L*, u* and v* planes,
    // printing two marks to standard error.
    image.CreateLUVspace();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "::");
    EXPECT_EQ(image.L(0), 0);
    EXPECT_EQ(image.U(0), 0);
    EXPECT_EQ(image.V(0), 0);
    EXPECT_EQ(image.L(1), 100);
    const int colours[6][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},
                               {0, 255, 0}, {0, 0, 255},     {12, 200, 99}};
    for (int k = 0; k < 6; ++k) {
        const std::array<int, 3> expected =
            ReferenceLuv(colours[k][0], colours[k][1], colours[k][2]);
        EXPECT_EQ(image.L(k), expected[0]) << k;
        EXPECT_EQ(image.U(k), expected[1]) << k;
        EXPECT_EQ(image.V(k), expected[2]) << k;
        // PixelColorIndex maps each pixel to its entry in the colour table, whose component 0
        // holds the same L* as the plane.
        EXPECT_EQ(image.ColorLUV(0, image.PixelColorIndex()[k]), expected[0]) << k;
    }
    EXPECT_GT(image.U(2), 100);  // red has a large positive u*
    // With pixel 1 white at L* 100, the distance to (100, 0, 0) reduces to U² + V², a squared
    // L*u*v* distance.
    EXPECT_DOUBLE_EQ(image.color_dis(1, 100, 0, 0),
                     std::pow(image.U(1), 2) + std::pow(image.V(1), 2));
}

TEST(RasterColor, LuvBackToRgb)
{
    Raster_Color<double> image;
    double luv[3] = {0.05, 10, 10};
    int rgb[3] = {9, 9, 9};
    // With flags 56 the value is converted: L* 0.05 is close enough to black that every channel is
    // 0.
    image.convert_LUV_RGB(luv, rgb, 56);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    double raw[3] = {12.7, -3.9, 300.2};
    image.convert_LUV_RGB(raw, rgb, 24);  // bit 32 missing: copied, truncated
    EXPECT_EQ(rgb[0], 12);
    EXPECT_EQ(rgb[1], -3);
    EXPECT_EQ(rgb[2], 300);
    double white[3] = {100, 0, 0};
    // L* 100 with u* = v* = 0 comes back as near-white, each channel at least 253.
    image.convert_LUV_RGB(white, rgb, 56);
    for (int c : rgb)
        EXPECT_GE(c, 253);

    // Colours survive the trip through L*u*v* to within the rounding of the integer planes.
    Raster_Color<unsigned char> colours =
        Image<unsigned char>(1, 3, {{200, 30, 60}, {90, 90, 90}, {20, 140, 220}});
    Raster_Color<unsigned char> original = colours;
    testing::internal::CaptureStderr();
    colours.CreateLUVspace();
    testing::internal::GetCapturedStderr();
    colours.ToRGB();
    // The tolerance of 6 covers the rounding of L*, u* and v* to integers.
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(colours.R(k), original.R(k), 6) << k;
        EXPECT_NEAR(colours.G(k), original.G(k), 6) << k;
        EXPECT_NEAR(colours.B(k), original.B(k), 6) << k;
    }
    colours.SetPixelInLUV(0, 0, 0, 0, 0);
    EXPECT_EQ(colours.R(0), 0);
}

TEST(RasterColor, ChannelsOutsideByteRangeAreClampedForTheTables)
{
    // Channels are clamped to 0..255 only for the colour tables, so the 1000s count as white and
    // share its index and L*.
    Raster_Color<double> image =
        Image<double>(1, 3, {{-40, 300, 10}, {255, 255, 255}, {1000, 1000, 1000}});
    testing::internal::CaptureStderr();
    image.CreateLUVspace();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(image.NumColors(), 2);  // (0, 255, 10) and white
    EXPECT_EQ(image.L(1), 100);
    EXPECT_EQ(image.L(2), 100);
    EXPECT_EQ(image.PixelColorIndex()[2], image.PixelColorIndex()[1]);
}

TEST(RasterColor, ChromaticityShares)
{
    Raster_Color<unsigned char> image =
        Image<unsigned char>(1, 3, {{0, 0, 0}, {100, 50, 50}, {10, 30, 20}});
    // Chromaticity(1) gives each pixel's red share and Chromaticity(0) its green share of R + G +
    // B, scaled to 255 and truncated: 100 / 200 × 255 = 127.5 gives 127 and 50 / 200 × 255 = 63.75
    // gives 63; black, with a zero sum, gives 255.
    Matrix<int> red = image.Chromaticity(1);
    Matrix<int> green = image.Chromaticity(0);
    EXPECT_EQ(red(0), 255);
    EXPECT_EQ(green(0), 255);
    EXPECT_EQ(red(1), 127);
    EXPECT_EQ(green(1), 63);
    EXPECT_EQ(green(2), 127);
}

// MeanVariance works in L*u*v* over the rectangle and uses labels 1 to count, storing label n at
// index n − 1: label 1 is white, so its mean L* is 100, and label 2 is black.
TEST(RasterColor, MeanVarianceByLabel)
{
    Raster_Color<unsigned char> image =
        Image<unsigned char>(2, 2, {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
    testing::internal::CaptureStderr();
    image.CreateLUVspace();
    testing::internal::GetCapturedStderr();
    Matrix<int> labels(2, 2);
    labels(0) = 1;
    labels(1) = 2;
    labels(2) = 0;  // ignored
    labels(3) = 3;  // above the count: ignored
    ulpa_Rect all(0, 0, 1, 1);
    Matrix<double> means[3];
    Matrix<double> covariances[3];
    Matrix<int32_t> counts;
    image.MeanVariance(labels, all, 2, means, covariances, counts);
    EXPECT_DOUBLE_EQ(means[0](0), 100.0);
    EXPECT_DOUBLE_EQ(means[1](0), 0.0);
    ASSERT_EQ(counts.rows(), 2);
    EXPECT_EQ(counts(0), 1);
    EXPECT_EQ(counts(1), 1);
    // One pixel each: a zero covariance, replaced by the identity.
    for (int n = 0; n < 2; ++n)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                EXPECT_DOUBLE_EQ(covariances[n](a, b), a == b ? 1.0 : 0.0) << n;

    // Four colours under one label: a proper covariance.
    for (int32_t k = 0; k < 4; ++k)
        labels(k) = 1;
    image.MeanVariance(labels, all, 1, means, covariances, counts);
    EXPECT_EQ(counts(0), 4);
    double meanL = 0;
    for (int32_t k = 0; k < 4; ++k)
        meanL += image.L(k);
    meanL /= 4;
    EXPECT_DOUBLE_EQ(means[0](0), meanL);
    double varL = 0, covLU = 0;
    double meanU = 0;
    for (int32_t k = 0; k < 4; ++k)
        meanU += image.U(k);
    meanU /= 4;
    for (int32_t k = 0; k < 4; ++k) {
        varL += (image.L(k) - meanL) * (image.L(k) - meanL);
        covLU += (image.L(k) - meanL) * (image.U(k) - meanU);
    }
    // The covariance is the sample covariance, divided by n − 1 = 3.
    EXPECT_NEAR(covariances[0](0, 0), varL / 3, 1e-9);
    EXPECT_NEAR(covariances[0](0, 1), covLU / 3, 1e-9);
    EXPECT_NEAR(covariances[0](1, 0), covLU / 3, 1e-9);

    Matrix<int32_t> untouched;
    // With no array for the means, counts is left empty.
    image.MeanVariance(labels, all, 1, nullptr, covariances, untouched);
    EXPECT_EQ(untouched.size(), 0);
}

// Compute2DColor uses labels 0 to count − 1, unlike MeanVariance, and stores the direction of each
// label's mean colour: (3, 4, 0), (6, 8, 0) and black average to (3, 4, 0), of length 5, giving
// (0.6, 0.8, 0).
TEST(RasterColor, MeanColourDirection)
{
    Raster_Color<double> image = Image<double>(1, 4, {{3, 4, 0}, {6, 8, 0}, {0, 0, 0}, {0, 0, 9}});
    Matrix<int> labels(1, 4);
    labels(0) = 0;
    labels(1) = 0;
    labels(2) = 0;
    labels(3) = 2;  // at the count: ignored
    ulpa_Rect all(0, 0, 3, 0);
    VectorZo<double> colours[2];
    image.Compute2DColor(labels, all, 2, colours);
    EXPECT_NEAR(colours[0](0), 0.6, 1e-12);
    EXPECT_NEAR(colours[0](1), 0.8, 1e-12);
    EXPECT_EQ(colours[0](2), 0.0);
    EXPECT_EQ(colours[1](0), 0.0);  // no pixel: stays 0
}

TEST(RasterColor, ResizeNearestAndSingleRow)
{
    Raster_Color<unsigned char> image;
    image.SetDimension(3, 3);
    for (int32_t k = 0; k < 9; ++k) {
        image.R(k) = static_cast<unsigned char>(k);
        image.G(k) = static_cast<unsigned char>(10 + k);
        image.B(k) = static_cast<unsigned char>(20 + k);
    }
    Raster_Color<unsigned char> dst;
    dst.SetDimension(5, 5);
    // Mode 0 maps the 3 × 3 image onto 5 × 5 with a step of (3 − 1) / (5 − 1) = 0.5 source pixels,
    // taking the nearest source pixel.
    image.Resize(dst, 0);
    EXPECT_EQ(dst.R(0, 0), 0);
    EXPECT_EQ(dst.R(4, 4), 8);
    EXPECT_EQ(dst.R(1, 1), 4);  // 0.5 * 1 rounds up to 1
    // Row 2 × 0.5 = 1 and column 3 × 0.5 = 1.5 rounds to 2, so the source index is 1 × 3 + 2 = 5
    // and blue is 25.
    EXPECT_EQ(dst.B(2, 3), 20 + 1 * 3 + 2);

    Raster_Color<unsigned char> row;
    row.SetDimension(1, 3);
    image.Resize(row, 0);  // a single row: no division by zero
    EXPECT_EQ(row.R(0), 0);
    EXPECT_EQ(row.R(2), 2);

    Raster_Color<unsigned char> untouched;
    untouched.SetDimension(2, 2);
    untouched.Zero();
    // Mode 1 leaves the destination as it was.
    image.Resize(untouched, 1);
    EXPECT_EQ(untouched.R(3), 0);
}

TEST(RasterColor, CropAndDraw)
{
    Raster_Color<unsigned char> image;
    image.SetDimension(20, 20);
    image.Zero();
    image.R(9, 9) = 1;
    image.R(12, 12) = 2;
    Raster_Color<unsigned char> dst;
    // A 4 × 4 crop around (10, 10) spans centre − 4 / 2 + 1 = 9 to centre + 4 / 2 = 12, as the
    // message below confirms for centre 0: −1 to 2.
    image.Crop(dst, 4, 4, 10, 10);
    ASSERT_EQ(dst.rows(), 4);
    EXPECT_EQ(dst.R(0, 0), 1);
    EXPECT_EQ(dst.R(3, 3), 2);
    testing::internal::CaptureStdout();
    image.Crop(dst, 4, 4, 0, 19);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot crop: out of bounds. \n rows: 20 cols: 20 row_start: -1 row_end: 2 "
              "col_start: 18 col_end: 21\n");

    image.Zero();
    // The coloured outline sets the three channels to 0, 9 and 3 on the rectangle's edge only;
    // inside, (3, 3) stays 0.
    image.DrawRectA(ulpa_Rect(2, 2, 4, 4), 0, 9, 3);
    EXPECT_EQ(image.R(2, 2), 0);
    EXPECT_EQ(image.G(2, 3), 9);
    EXPECT_EQ(image.B(4, 4), 3);
    EXPECT_EQ(image.G(3, 3), 0);
}

TEST(RasterColor, AssignmentCopiesColourPlanesOnly)
{
    Raster_Color<double> a = Image<double>(1, 2, {{1, 2, 3}, {4, 5, 6}});
    testing::internal::CaptureStderr();
    a.CreateLUVspace();
    testing::internal::GetCapturedStderr();
    Raster_Color<double> b;
    // Assignment copies the R, G and B planes but not the colour table built by CreateLUVspace, so
    // b counts no colours.
    b = a;
    EXPECT_EQ(b.rows(), 1);
    EXPECT_EQ(b.B(1), 6.0);
    EXPECT_EQ(b.NumColors(), 0);
}

// SavePpmPGm writes P3 and P6 with the three channels and P2 and P5 with the grey value, 18 for
// the first pixel, truncating 30.9 to 30; type 4 is refused with a message and false.
TEST_F(ColorFiles, WritesEveryTypeExactly)
{
    Raster_Color<double> image = Image<double>(1, 2, {{10, 20, 30.9}, {7, 7, 7}});
    ASSERT_TRUE(image.SavePpmPGm(Path("c3").c_str(), 3));
    EXPECT_EQ(ReadBytes(Path("c3")), BytesOf("P3\n2 1\n255\n10 20 30 7 7 7 "));
    ASSERT_TRUE(image.SavePpmPGm(Path("c2").c_str(), 2));
    EXPECT_EQ(ReadBytes(Path("c2")), BytesOf("P2\n2 1\n255\n18 7 "));
    ASSERT_TRUE(image.SavePpmPGm(Path("c6").c_str(), 6));
    Bytes six = BytesOf("P6\n2 1\n255\n");
    for (int v : {10, 20, 30, 7, 7, 7})
        six.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(ReadBytes(Path("c6")), six);
    ASSERT_TRUE(image.SavePpmPGm(Path("c5").c_str(), 5));
    Bytes five = BytesOf("P5\n2 1\n255\n");
    five.push_back(18);
    five.push_back(7);
    EXPECT_EQ(ReadBytes(Path("c5")), five);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.SavePpmPGm(Path("c4").c_str(), 4));
    testing::internal::GetCapturedStderr();
}

// Samples are read as one byte each even with 65535 in the header, and a grey P2 file sets all
// three channels to its value.
TEST_F(ColorFiles, ReadsColourAndGrey)
{
    Bytes six = BytesOf("P6\n2 1\n65535\n");
    for (int v : {1, 2, 3, 250, 251, 252})
        six.push_back(static_cast<unsigned char>(v));
    WriteBytes(Path("in6"), six);
    Raster_Color<unsigned char> image;
    image.LoadPpmPGm(Path("in6").c_str());
    ASSERT_EQ(image.cols(), 2);
    EXPECT_EQ(image.G(0), 2);
    EXPECT_EQ(image.B(1), 252);
    WriteBytes(Path("in2"), BytesOf("P2\n2 1\n255\n300 4\n"));
    image.LoadPpmPGm(Path("in2").c_str());
    EXPECT_EQ(image.R(0), 44);  // low 8 bits
    EXPECT_EQ(image.G(0), 44);
    EXPECT_EQ(image.B(1), 4);

    testing::internal::CaptureStderr();
    image.LoadPpmPGm(Path("none").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fail to open input file " + Path("none") + " in ColorImage::read()\n");
    // Two bytes of data are too few for a 2 × 1 colour image; the read reports it and keeps the
    // image loaded before.
    WriteBytes(Path("short"), BytesOf("P6\n2 1\n255\n\x01\x02"));
    testing::internal::CaptureStderr();
    image.LoadPpmPGm(Path("short").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ColorImage::read()"), std::string::npos);
    EXPECT_EQ(image.R(0), 44);  // unchanged
}

TEST_F(ColorFiles, RoundTrips)
{
    Raster_Color<unsigned char> image;
    image.SetDimension(4, 3);
    for (int32_t k = 0; k < 12; ++k) {
        image.R(k) = static_cast<unsigned char>(k * 20);
        image.G(k) = static_cast<unsigned char>(255 - k);
        image.B(k) = static_cast<unsigned char>(k * k);
    }
    // Both the ASCII and the binary colour formats come back exactly, into a double image.
    for (int type : {3, 6}) {
        const std::string path = Path("rt" + std::to_string(type));
        ASSERT_TRUE(image.SavePpmPGm(path.c_str(), type));
        Raster_Color<double> back;
        back.LoadPpmPGm(path.c_str());
        ASSERT_EQ(back.rows(), 4);
        for (int32_t k = 0; k < 12; ++k) {
            EXPECT_EQ(back.R(k), image.R(k));
            EXPECT_EQ(back.G(k), image.G(k));
            EXPECT_EQ(back.B(k), image.B(k));
        }
    }
    // A colour file read by the grey raster gives the mean of each pixel's samples.
    ASSERT_TRUE(image.SavePpmPGm(Path("grey_of_colour").c_str(), 6));
    Raster<int> grey;
    grey.LoadPpmPGm(Path("grey_of_colour").c_str());
    // Pixel 5 holds (100, 250, 25), whose integer mean is 375 / 3 = 125.
    EXPECT_EQ(grey(5), (100 + 250 + 25) / 3);
}

TEST(RasterColorDeathTest, EmptyImageIsNotWritten)
{
    Raster_Color<double> empty;
    EXPECT_DEATH(empty.SavePpmPGm("/tmp/never_written.ppm", 6), "size\\(\\)>0");
}

}  // namespace
