// Region labelling and pixel-set operations of the raster.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Public/mcRaster.h"

namespace {

// A raster from rows of characters: '.' is 0, a digit its value, a letter 10 + its place.
template <class T>
Raster<T> FromText(const std::vector<std::string>& lines)
{
    Raster<T> r(static_cast<int>(lines.size()), static_cast<int>(lines[0].size()));
    for (int i = 0; i < r.rows(); ++i)
        for (int j = 0; j < r.cols(); ++j) {
            const char c = lines[i][j];
            r(i, j) = static_cast<T>(c == '.' ? 0 : (c >= 'a' ? 10 + c - 'a' : c - '0'));
        }
    return r;
}

template <class T>
std::vector<std::string> ToText(Raster<T>& r)
{
    std::vector<std::string> lines(r.rows(), std::string(r.cols(), '?'));
    for (int i = 0; i < r.rows(); ++i)
        for (int j = 0; j < r.cols(); ++j) {
            const int v = static_cast<int>(r(i, j));
            lines[i][j] =
                v == 0 ? '.'
                       : (v < 10 ? static_cast<char>('0' + v) : static_cast<char>('a' + v - 10));
        }
    return lines;
}

std::vector<std::pair<int, int>> Pixels(MCMC_PixelSet& set)
{
    std::vector<std::pair<int, int>> out;
    int r, c;
    for (bool more = set.GetFirst(r, c); more; more = set.GetNext(r, c))
        out.emplace_back(r, c);
    return out;
}

TEST(RasterFindUnion, UniformSquareHasOneRoot)
{
    Raster<int> r = FromText<int>({"11", "11"});
    Matrix<int32_t> parent, count;
    EXPECT_EQ(r.FindUnion(parent, count), 1);
    EXPECT_EQ(parent(0), -2);
    EXPECT_EQ(count(0), 4);
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(parent(k), 0);
        EXPECT_EQ(count(k), 0);
    }
    int32_t rr, rc;
    EXPECT_EQ(r.GetRepresentative(parent, 1, 1, rr, rc), -2);
    EXPECT_EQ(rr, 0);
    EXPECT_EQ(rc, 0);
}

TEST(RasterFindUnion, LargestValueAndEmptyRaster)
{
    Raster<unsigned char> r = FromText<unsigned char>({"0707"});
    Matrix<int32_t> parent, count;
    EXPECT_EQ(r.FindUnion(parent, count), 7);
    Raster<unsigned char> empty;
    EXPECT_EQ(empty.FindUnion(parent, count), -1);
    Raster<double> real(1, 2);
    real(0) = 2.9;
    real(1) = -4.0;
    EXPECT_EQ(real.FindUnion(parent, count), 2);  // the largest value as a label
}

TEST(RasterFindUnion, JoinsByHeightAndCountsRegions)
{
    // A U shape: the two arms meet only in the bottom row, where the left root takes the
    // right arm's tree under it.
    Raster<int> r = FromText<int>({"1.1", "1.1", "111"});
    Matrix<int32_t> parent, count;
    r.FindUnion(parent, count);
    int roots = 0;
    for (int32_t k = 0; k < r.size(); ++k)
        if (parent(k) < 0)
            ++roots;
    EXPECT_EQ(roots, 2);  // the U and the background column inside it
    int32_t a, b, c, d;
    r.GetRepresentative(parent, 0, 2, a, b);
    r.GetRepresentative(parent, 0, 0, c, d);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_EQ(count(a, b), 7);
    EXPECT_EQ(parent(a, b), -3);
}

TEST(RasterFindUnion, CornerContactIsNoConnection)
{
    Raster<int> r = FromText<int>({"3..", ".3.", "..."});
    Matrix<int32_t> parent, count;
    r.FindUnion(parent, count);
    EXPECT_LT(parent(0, 0), 0);
    EXPECT_LT(parent(1, 1), 0);
}

TEST(RasterDangling, NeedsTwoEqualDiagonalsAndNoEqualSide)
{
    Raster<int> r = FromText<int>({"..5", ".5.", "5.."});
    EXPECT_TRUE(r.DanglingPixel(1, 1));
    r(0, 2) = 0;
    EXPECT_FALSE(r.DanglingPixel(1, 1));  // one equal diagonal only
    r(0, 2) = 5;
    r(1, 2) = 5;
    EXPECT_FALSE(r.DanglingPixel(1, 1));  // an equal side neighbour
    EXPECT_FALSE(r.DanglingPixel(-1, 0));
    EXPECT_FALSE(r.DanglingPixel(1, 3));
}

TEST(RasterDangling, MergeFillsThePixelBelow)
{
    Raster<int> r = FromText<int>({".....", ".3...", "..3..", "....."});
    r.MergeDanglingPixels();
    EXPECT_EQ(ToText(r), (std::vector<std::string>{".....", ".3...", ".33..", "....."}));

    // Lower-left contact closed the same way: the pixel below the upper one.
    Raster<int> left = FromText<int>({"...3.", "..35.", "....."});
    left.MergeDanglingPixels();
    EXPECT_EQ(ToText(left), (std::vector<std::string>{"...3.", "..33.", "....."}));

    // Here the background, visited first, closes its own corner contact through the lower 3.
    Raster<int> background = FromText<int>({"...3.", "..3..", "....."});
    background.MergeDanglingPixels();
    EXPECT_EQ(ToText(background), (std::vector<std::string>{"...3.", ".....", "....."}));

    // The pixel below is itself dangling (its diagonals hold its value): left alone.
    Raster<int> dangling = FromText<int>({"3.3", ".2.", "2.2"});
    dangling.MergeDanglingPixels();
    EXPECT_EQ(dangling(1, 1), 2);
}

TEST(RasterRelabel, SmallRegionGetsNewLabel)
{
    // Background 0 with two separate regions of 5: 10 pixels and 4 pixels.
    Raster<int> r = FromText<int>(
        {"..........", ".55555....", ".55555....", ".......55.", ".......55.", ".........."});
    VectorZo<short> old;
    EXPECT_EQ(r.Relabel(false, &old), 6);
    EXPECT_EQ(ToText(r), (std::vector<std::string>{"..........", ".55555....", ".55555....",
                                                   ".......66.", ".......66.", ".........."}));
    ASSERT_EQ(old.size(), 2000);
    for (int k = 0; k < 2000; ++k)
        EXPECT_EQ(old(k), k == 6 ? 5 : -1) << k;
}

TEST(RasterRelabel, MergingSmallRegionIntoNeighbour)
{
    Raster<int> r = FromText<int>(
        {"..........", ".55555....", ".55555....", ".......55.", ".......55.", ".........."});
    EXPECT_EQ(r.Relabel(true, nullptr), 5);
    EXPECT_EQ(ToText(r), (std::vector<std::string>{"..........", ".55555....", ".55555....",
                                                   "..........", "..........", ".........."}));
}

TEST(RasterRelabel, EqualSizesKeepTheFirstInRasterOrder)
{
    Raster<int> r = FromText<int>({"22.22", "22.22"});
    EXPECT_EQ(r.Relabel(false, nullptr), 3);
    EXPECT_EQ(ToText(r), (std::vector<std::string>{"22.33", "22.33"}));
}

// Single rows: no pixel has a row below, so the dangling-pixel merge changes nothing.
TEST(RasterRelabel, LabelsOutsideTablesAreRefused)
{
    Raster<int> big = FromText<int>({"1..."});
    big(0) = 2000;
    EXPECT_EQ(big.Relabel(false, nullptr), 2001);
    Raster<int> negative = FromText<int>({"1..."});
    negative(3) = -4;
    EXPECT_EQ(negative.Relabel(false, nullptr), 2001);
}

TEST(RasterRelabel, NewLabelsBeyondPixelTypeAreRefused)
{
    // 255 in a byte raster leaves no room for a new label: refused instead of wrapping to 0
    // (which would make the passes repeat forever).
    Raster<unsigned char> r = FromText<unsigned char>({"1.1.."});
    r(4) = 255;
    EXPECT_EQ(r.Relabel(false, nullptr), 2001);
    Raster<unsigned char> fits = FromText<unsigned char>({"1.1.."});
    fits(4) = 250;
    EXPECT_EQ(fits.Relabel(false, nullptr), 252);
    EXPECT_EQ(fits(2), 251);
    EXPECT_EQ(fits(3), 252);
}

TEST(RasterRelabel, FractionalPixelsMergeIntoTheirNeighbourValue)
{
    Raster<float> r(6, 6);
    r.InitValue(2.7f);
    // The same label (2) as the background, smaller: merged into the background's value.
    r(2, 2) = 2.2f;
    r(2, 3) = 2.2f;
    EXPECT_EQ(r.Relabel(true, nullptr), 2);
    for (int32_t k = 0; k < r.size(); ++k)
        EXPECT_EQ(r(k), 2.7f);
}

TEST(RasterRelabel, LargeRegionsAreNeverMerged)
{
    // Two stripes of the same value separated by a line: the second (30 x 30 = 900 pixels)
    // gets a label of its own even when merging.
    Raster<int> r(61, 30);
    r.InitValue(4);
    for (int j = 0; j < 30; ++j)
        r(30, j) = 1;
    EXPECT_EQ(r.Relabel(true, nullptr), 5);
    EXPECT_EQ(r(0, 0), 4);
    EXPECT_EQ(r(60, 0), 5);
    EXPECT_EQ(r(30, 0), 1);
}

TEST(RasterTinyRegions, SmallRegionJoinsLowestNumberedNeighbour)
{
    // Regions 1 (50 px), 2 (3 px) and 3 (40 px); 2 touches both others.
    Raster<int> r(10, 10);
    r.Zero();
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 10; ++j)
            r(i, j) = 1;
    for (int j = 0; j < 3; ++j)
        r(5, j) = 2;
    for (int i = 6; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            r(i, j) = 3;
    EXPECT_EQ(r.RelabelAndMergeTinyRegions(10), 2);
    EXPECT_EQ(r(5, 0), 1);
    EXPECT_EQ(r(0, 0), 1);
    EXPECT_EQ(r(9, 9), 2);
    EXPECT_EQ(r(5, 5), 0);  // background stays out of every region
}

TEST(RasterTinyRegions, MinSizeAboveForegroundMakesOneRegion)
{
    Raster<int> r(10, 10);
    r.Zero();
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 3; ++i)
            r(i, j) = 4;
    for (int j = 0; j < 10; ++j)
        for (int i = 7; i < 10; ++i)
            r(i, j) = 9;
    EXPECT_EQ(r.RelabelAndMergeTinyRegions(100), 1);
    EXPECT_EQ(r(0, 0), 1);
    EXPECT_EQ(r(9, 9), 1);
    EXPECT_EQ(r(5, 5), 0);
}

TEST(RasterTinyRegions, NumbersRegionsAndKeepsIsolatedSmallOnes)
{
    Raster<int> r = FromText<int>({"7..2", "7..2", "....", "5..."});
    // Three regions, none adjacent: the small ones have no neighbour to go to and stay.
    EXPECT_EQ(r.RelabelAndMergeTinyRegions(2), 3);
    EXPECT_EQ(ToText(r), (std::vector<std::string>{"1..2", "1..2", "....", "3..."}));
    Raster<int> single = FromText<int>({"..", ".9"});
    EXPECT_EQ(single.RelabelAndMergeTinyRegions(1), 1);
    EXPECT_EQ(single(3), 1);
    Raster<int> none = FromText<int>({"..", ".."});
    EXPECT_EQ(none.RelabelAndMergeTinyRegions(1), 0);
}

TEST(RasterTinyRegions, MergedChainsEndInALiveRegion)
{
    // 1 (1 px) merges into 2 (1 px), which then merges into 3 (5 px); 4 is large.
    Raster<int> r = FromText<int>({"12333", "...33", "44444", "44444"});
    EXPECT_EQ(r.RelabelAndMergeTinyRegions(3), 2);
    EXPECT_EQ(ToText(r), (std::vector<std::string>{"11111", "...11", "22222", "22222"}));
}

TEST(RasterReorder, RenumbersValuesFromMinimum)
{
    Raster<int> r = FromText<int>({"0494"});
    EXPECT_EQ(r.Reorder(1), 2);
    EXPECT_EQ(ToText(r), (std::vector<std::string>{".121"}));
    Raster<int> low = FromText<int>({"12"});
    EXPECT_EQ(low.Reorder(5), 0);
    EXPECT_EQ(ToText(low), (std::vector<std::string>{"12"}));
    Raster<int> wide(1, 3);
    wide(0) = -3;
    wide(1) = 1000000;
    wide(2) = 7;
    EXPECT_EQ(wide.Reorder(-10), 3);
    EXPECT_EQ(wide(0), 1);
    EXPECT_EQ(wide(1), 3);
    EXPECT_EQ(wide(2), 2);
    // Pixels below the minimum keep their values even when they equal a new number.
    Raster<int> mixed = FromText<int>({"18"});
    EXPECT_EQ(mixed.Reorder(5), 1);
    EXPECT_EQ(ToText(mixed), (std::vector<std::string>{"11"}));
}

TEST(RasterStat, MeanAndMomentsInPixelType)
{
    Raster<float> f(1, 3);
    f(0) = 1.0f;
    f(1) = 2.0f;
    f(2) = 3.0f;
    MCMC_PixelSet set;
    EXPECT_EQ(f.GetStat(set, 1), 0.0f);
    EXPECT_EQ(f.GetStat(set, 2), 0.0f);
    for (int j = 0; j < 3; ++j)
        set.Insert(0, j);
    EXPECT_FLOAT_EQ(f.GetStat(set, 1), 2.0f);
    EXPECT_FLOAT_EQ(f.GetStat(set, 2), std::sqrt(2.0f / 3.0f));

    Raster<int> ints(1, 2);
    ints(0) = 1;
    ints(1) = 2;
    MCMC_PixelSet two;
    two.Insert(0, 0);
    two.Insert(0, 1);
    EXPECT_EQ(ints.GetStat(two, 1), 1);
    EXPECT_EQ(ints.GetStat(two, 2), 0);  // (0 + 1) / 2 = 0 in int

    // Byte sums wrap modulo 256: 200 + 100 = 44, mean 22.
    Raster<unsigned char> bytes(1, 2);
    bytes(0) = 200;
    bytes(1) = 100;
    EXPECT_EQ(bytes.GetStat(two, 1), 22);
}

TEST(RasterErode, FrameOfUniformSquare)
{
    Raster<int> r(5, 5);
    r.InitValue(1);
    MCMC_PixelSet axis;
    EXPECT_EQ(r.ErodeOneStep(axis), 16);
    EXPECT_EQ(Pixels(axis), (std::vector<std::pair<int, int>>{{0, 0}, {0, 4}, {4, 0}, {4, 4}}));
    EXPECT_EQ(r(1, 1), 1);
    EXPECT_EQ(r(0, 2), 0);
}

TEST(RasterErode, MedialAxesOfSquareAreItsDiagonals)
{
    Raster<int> r(5, 5);
    r.InitValue(1);
    MCMC_PixelSet axis;
    axis.Insert(9, 9);  // emptied first
    EXPECT_EQ(r.MedialAxes(axis, 10), 3);
    std::vector<std::pair<int, int>> got = Pixels(axis);
    std::sort(got.begin(), got.end());
    std::vector<std::pair<int, int>> diagonals;
    for (int i = 0; i < 5; ++i) {
        diagonals.emplace_back(i, i);
        if (i != 2)
            diagonals.emplace_back(i, 4 - i);
    }
    std::sort(diagonals.begin(), diagonals.end());
    EXPECT_EQ(got, diagonals);
    for (int32_t k = 0; k < r.size(); ++k)
        EXPECT_EQ(r(k), 0);

    Raster<int> again(5, 5);
    again.InitValue(1);
    EXPECT_EQ(again.MedialAxes(axis, 2), 2);
    EXPECT_EQ(again(2, 2), 1);
}

TEST(RasterErode, RegionBordersCountAsBoundary)
{
    // Two values side by side: each loses the pixels that touch the other.
    Raster<int> r = FromText<int>({"1122", "1122"});
    MCMC_PixelSet axis;
    EXPECT_EQ(r.ErodeOneStep(axis), 8);
    EXPECT_EQ(axis.Num(), 8);
}

}  // namespace
