// Polygon boundaries on pixel corners, block rasterising and the grid index.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Public/mcmcBlock.h"

namespace {

// The square of the points (2, 2), (2, 6), (6, 6), (6, 2) given as (row, column).
std::vector<Point2D<double>> Square()
{
    return {Point2D<double>(2, 2), Point2D<double>(2, 6), Point2D<double>(6, 6),
            Point2D<double>(6, 2)};
}

// Set moves every coordinate half a pixel down onto pixel corners, so 2 becomes 1.5 and 6 becomes
// 5.5. The bound then holds the whole numbers 1 and 6 around that span, and the area is 4*4 = 16.
// On the boundary, a vertex such as (1.5, 1.5) counts as outside, but a point on an edge such as
// (1.5, 3) counts as inside.
TEST(Boundary, SnapsToPixelCorners)
{
    std::vector<Point2D<double>> pts = Square();
    MCMC_Boundary b;
    b.Set(pts.data(), 4);
    ASSERT_EQ(b.NumPoints(), 4);
    EXPECT_EQ(b.Vertex(0).X(), 1.5);
    EXPECT_EQ(b.Vertex(2).Y(), 5.5);
    EXPECT_EQ(b.Bound().left, 1);
    EXPECT_EQ(b.Bound().top, 1);
    EXPECT_EQ(b.Bound().right, 6);
    EXPECT_EQ(b.Bound().bottom, 6);
    EXPECT_DOUBLE_EQ(b.Area(), 16.0);
    EXPECT_TRUE(b.Inside(Point2D<double>(3, 3)));
    EXPECT_FALSE(b.Inside(Point2D<double>(1.5, 1.5)));
    EXPECT_TRUE(b.Inside(Point2D<double>(1.5, 3)));
    EXPECT_FALSE(b.Inside(Point2D<double>(7, 3)));

    // Set without points keeps the vertices and resets only the bound.
    b.Set(nullptr, 0);
    EXPECT_EQ(b.NumPoints(), 4);
    EXPECT_EQ(b.Bound().left, 9999);
    EXPECT_EQ(b.Bound().right, -9999);

    // Two points make a degenerate polygon: its area is 0 and nothing lies inside it, not even a
    // point on the segment.
    MCMC_Boundary two;
    two.Set(pts.data(), 2);
    EXPECT_EQ(two.Area(), 0.0);
    EXPECT_FALSE(two.Inside(Point2D<double>(1.5, 2)));
}

TEST(Boundary, OrientationFollowsVertexOrder)
{
    std::vector<Point2D<double>> pts = Square();
    MCMC_Boundary forward, backward;
    forward.Set(pts.data(), 4);
    std::vector<Point2D<double>> reversed(pts.rbegin(), pts.rend());
    backward.Set(reversed.data(), 4);
    // Reversing the vertex order flips the orientation. A boundary without vertices reports false.
    EXPECT_NE(forward.Clockwise(), backward.Clockwise());
    MCMC_Boundary empty;
    EXPECT_FALSE(empty.Clockwise());
}

TEST(Block, SquareRasterisesToItsPixels)
{
    std::vector<Point2D<double>> pts = Square();
    // CropImagePatch writes 1 into each pixel whose centre lies inside the snapped square
    // 1.5..5.5, which is rows and columns 2 to 5: 4*4 = 16 pixels. The other pixels keep 0.
    Matrix<int> labels(10, 10);
    labels.InitValue(0);
    MCMC_Block block;
    block.CropImagePatch(labels, pts.data(), 4);
    int count = 0;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const bool inside = i >= 2 && i <= 5 && j >= 2 && j <= 5;
            EXPECT_EQ(labels(i, j), inside ? 1 : 0) << i << "," << j;
            count += inside;
        }
    EXPECT_EQ(count, 16);
    MCMC_PixelSet set;
    // StartLabel fills the pixel set with the block's pixels and returns their count. The first
    // pixel it yields is (2, 2).
    EXPECT_EQ(block.StartLabel(set), 16);
    EXPECT_EQ(set.Num(), 16);
    int r, c;
    ASSERT_TRUE(set.GetFirst(r, c));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 2);
    const ulpa_Rect box = block.Bound();
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.bottom, 6);

    MCMC_Block none;
    // A block that was never given a polygon starts with no pixels.
    EXPECT_EQ(none.StartLabel(set), 0);
}

TEST(Block, LabelToListClipsToImage)
{
    std::vector<Point2D<double>> pts = Square();
    MCMC_Block block;
    LinkList<int> rows, cols;
    // The last two arguments bound the rows at 10 and the columns at 4. Only columns 2 and 3 of
    // the square survive, each with rows 2 to 5, so there are 8 entries, listed column by column.
    block.LabelToList(rows, cols, pts.data(), 4, 10, 4);
    ASSERT_EQ(rows.Num(), 8);
    std::vector<int> seenCols;
    int v;
    for (bool more = cols.GetFirst(v); more; more = cols.GetNext(v))
        seenCols.push_back(v);
    EXPECT_EQ(seenCols, (std::vector<int>{2, 2, 2, 2, 3, 3, 3, 3}));
    std::vector<int> seenRows;
    for (bool more = rows.GetFirst(v); more; more = rows.GetNext(v))
        seenRows.push_back(v);
    EXPECT_EQ(seenRows, (std::vector<int>{2, 3, 4, 5, 2, 3, 4, 5}));
}

TEST(Block, TriangleCoversPixelCentresInside)
{
    // Right triangle with corners (0, 0), (0, 8), (8, 0) as (row, column).
    std::vector<Point2D<double>> pts = {Point2D<double>(0, 0), Point2D<double>(0, 8),
                                        Point2D<double>(8, 0)};
    Matrix<int> labels(10, 10);
    labels.InitValue(0);
    MCMC_Block block;
    block.CropImagePatch(labels, pts.data(), 3);
    MCMC_Boundary b;
    b.Set(pts.data(), 3);
    // The triangle is symmetric when rows and columns are swapped, so passing the probe as (j, i)
    // does not change which centres lie inside.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const bool centreInside = b.Inside(Point2D<double>(j, i));
            EXPECT_EQ(labels(i, j), centreInside ? 1 : 0) << i << "," << j;
        }
}

TEST(Block, ManyEdgesOnOneProbeAreAllKept)
{
    // A comb whose 400 teeth are crossed by every probe column: 800 crossings, more than the
    // block's first heap holds. Teeth one row high, one row apart.
    std::vector<Point2D<double>> pts;
    const int teeth = 400;
    pts.emplace_back(0, 0);
    for (int t = 0; t < teeth; ++t) {
        pts.emplace_back(2 * t, 6);
        pts.emplace_back(2 * t + 1, 6);
        pts.emplace_back(2 * t + 1, 2);
        pts.emplace_back(2 * t + 2, 2);
    }
    pts.emplace_back(2 * teeth, 0);
    // The image is 2*teeth + 2 rows tall, so every tooth row fits, and it is 8 columns wide, so
    // the teeth out to column 6 fit.
    Matrix<int> labels(2 * teeth + 2, 8);
    labels.InitValue(0);
    MCMC_Block block;
    block.CropImagePatch(labels, pts.data(), static_cast<int>(pts.size()));
    // Column 4 crosses every tooth: the rows of the teeth are inside, those between are not.
    for (int t = 0; t < teeth; ++t) {
        EXPECT_EQ(labels(2 * t, 4), 1) << t;
        EXPECT_EQ(labels(2 * t + 1, 4), 0) << t;
    }
    // The spine from column -0.5 to 1.5 runs the whole height, so column 0 is inside even at row
    // 5, which lies between teeth.
    EXPECT_EQ(labels(5, 0), 1);
}

TEST(GridIndex, CellsAndStraddling)
{
    MCMC_Grid_Index grid;
    // The expectations imply a 5 by 5 table of cells over 100 by 50, with cells 20 by 10.
    // GetIndex(25, 15) is cell 1*5 + 1. Coordinates past the far edge clamp to the last cell, 24,
    // and negative ones clamp to cell 0.
    grid.Set(100, 50, 3);
    EXPECT_EQ(grid.GetIndex(0, 0), 0);
    EXPECT_EQ(grid.GetIndex(25, 15), 5 * 1 + 1);
    EXPECT_EQ(grid.GetIndex(1000, 1000), 24);
    EXPECT_EQ(grid.GetIndex(-5, -5), 0);
    // Add returns the cell that holds the whole rectangle, or -1 when the rectangle straddles
    // cells. A straddling region is kept in Straddling(), and GetGridIndex returns -1 for it.
    EXPECT_EQ(grid.Add(ulpa_Rect(1, 1, 5, 5), 0), 0);
    EXPECT_EQ(grid.Add(ulpa_Rect(8, 1, 12, 5), 1), -1);
    EXPECT_EQ(grid.Add(ulpa_Rect(45, 90, 49, 99), 2), 24);
    EXPECT_EQ(grid.GetGridIndex(1), -1);
    EXPECT_EQ(grid.Straddling().Num(), 1);
    EXPECT_EQ(grid.Cell(24).Num(), 1);
}

TEST(GridIndexDeathTest, RegionOutsideTheTableIsRefused)
{
    MCMC_Grid_Index grid;
    // With a last argument of 2 for Set, region indices 2 and 5 trip the assertions quoted in the
    // patterns, and each process dies.
    grid.Set(10, 10, 2);
    EXPECT_DEATH(grid.GetGridIndex(2), "j>=0 && j<num_region");
    EXPECT_DEATH(grid.Add(ulpa_Rect(0, 0, 1, 1), 5), "index < num_region");
}

}  // namespace
