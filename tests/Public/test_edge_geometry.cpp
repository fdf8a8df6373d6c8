// Direction distances and the records of linked edges and corners.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Public/mcEdgeOp.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The distance goes the short way round the circle: 0.1 and 2π − 0.1 are 0.2 apart, opposite
// directions are π apart, and −0.3 to 0.3 is 0.6 without normalising first.
TEST(EdgeGeometry, DistanceOfDirections)
{
    EXPECT_NEAR(DistanceAngles(0.1, 2 * kPi - 0.1), 0.2, 1e-12);
    EXPECT_NEAR(DistanceAngles(0.0, kPi), kPi, 1e-12);
    EXPECT_NEAR(DistanceAngles(1.0, 1.5), 0.5, 1e-12);
    EXPECT_NEAR(DistanceAngles(-0.3, 0.3), 0.6, 1e-12);
}

// Orientations are directions taken modulo π, so 0 and π coincide, and 3π/2, the same orientation
// as π/2, lies 0.25 from π/2 + 0.25.
TEST(EdgeGeometry, DistanceOfOrientations)
{
    EXPECT_NEAR(DistanceBtwnOrientation(0.0, kPi), 0.0, 1e-12);
    EXPECT_NEAR(DistanceBtwnOrientation(0.0, kPi / 2), kPi / 2, 1e-12);
    EXPECT_NEAR(DistanceBtwnOrientation(0.1, kPi - 0.1), 0.2, 1e-12);
    EXPECT_NEAR(DistanceBtwnOrientation(3 * kPi / 2, kPi / 2 + 0.25), 0.25, 1e-12);
}

TEST(EdgeRecords, CornerKeepsItsDirections)
{
    VectorZo<double> angles(3);
    angles(0) = 1.5;
    angles(1) = -2.0;
    angles(2) = 9.0;
    MCMC_Corner corner;
    // Only the first num angles are kept (2 of the 3 given), stored as given even when negative;
    // J() returns the second argument and I() the third.
    corner.Create(2, 7, 3, angles);
    EXPECT_EQ(corner.J(), 7);
    EXPECT_EQ(corner.I(), 3);
    EXPECT_EQ(corner.Num(), 2);
    ASSERT_EQ(corner.Directions().size(), 2);
    EXPECT_EQ(corner.Directions()(1), -2.0);
}

TEST(EdgeRecordsDeathTest, CornerCountMustNotBeNegative)
{
    VectorZo<double> angles;
    MCMC_Corner corner;
    // A negative count fails an assertion whose message contains the checked condition.
    EXPECT_DEATH(corner.Create(-1, 0, 0, angles), "num >= 0");
}

TEST(EdgeRecords, EdgeKeepsListAndArray)
{
    // An edge holds its points twice, as a pixel list and as an indexed array: AddPoint writes
    // both, InsertPoint only the list; y and j read the row, x and i the column.
    MCMC_OpAnEdge edge;
    int r = -1, c = -1;
    EXPECT_FALSE(edge.GetFirst(r, c));
    EXPECT_FALSE(edge.GetLast(r, c));
    edge.AddPoint(4, 9);
    edge.InsertPoint(5, 10);
    EXPECT_EQ(edge.NumPoints(), 1);  // InsertPoint leaves the array as it was
    edge.AddPoint(6, 11);
    ASSERT_EQ(edge.NumPoints(), 3);
    EXPECT_EQ(edge.x(1), 10);
    EXPECT_EQ(edge.i(1), 10);
    EXPECT_EQ(edge.y(2), 6);
    EXPECT_EQ(edge.j(0), 4);
    ASSERT_TRUE(edge.GetFirst(r, c));
    EXPECT_EQ(r, 4);
    EXPECT_EQ(c, 9);
    ASSERT_TRUE(edge.GetLast(r, c));
    EXPECT_EQ(r, 6);
    edge.DeleteTheFirstPixel();
    EXPECT_EQ(edge.NumPoints(), 2);
    EXPECT_EQ(edge.y(0), 5);
    // Writing through x() changes only the array; CopyToPixelList rebuilds the list from it and
    // returns the point count, so the list then starts at column 20.
    edge.x(0) = 20;
    EXPECT_EQ(edge.CopyToPixelList(), 2);
    edge.GetFirst(r, c);
    EXPECT_EQ(c, 20);

    MCMC_OpAnEdge part;
    // CopyFrom takes the first n points into both stores, and n of 0 empties them.
    part.CopyFrom(edge, 1);
    EXPECT_EQ(part.NumPoints(), 1);
    EXPECT_EQ(part.pixels.Num(), 1);
    part.CopyFrom(edge, 0);
    EXPECT_EQ(part.NumPoints(), 0);
    EXPECT_EQ(part.pixels.Num(), 0);
    // ExpendTo grows only the array, keeping existing points and zero-filling new ones, and never
    // shrinks it.
    edge.ExpendTo(4);
    EXPECT_EQ(edge.NumPoints(), 4);
    EXPECT_EQ(edge.x(0), 20);
    EXPECT_EQ(edge.x(3), 0);
    EXPECT_EQ(edge.pixels.Num(), 2);
    edge.ExpendTo(2);
    EXPECT_EQ(edge.NumPoints(), 4);
    edge.Empty();
    EXPECT_EQ(edge.NumPoints(), 0);
    EXPECT_EQ(edge.pixels.Num(), 0);
}

// Edge k gets lengths[k] points on row k at columns 0, 1, …, inserted into the lists only;
// CopyFromPixelList then fills every array to match.
MCMC_OpEdges EdgesOfLengths(const std::vector<int>& lengths)
{
    MCMC_OpEdges edges;
    edges.SetNumEdges(static_cast<int>(lengths.size()));
    for (size_t k = 0; k < lengths.size(); ++k)
        for (int p = 0; p < lengths[k]; ++p)
            edges.Edge(static_cast<int>(k)).InsertPoint(static_cast<int>(k), p);
    edges.CopyFromPixelList();
    return edges;
}

TEST(EdgeRecords, SortByLengthAndDraw)
{
    MCMC_OpEdges edges = EdgesOfLengths({5, 9, 2});
    EXPECT_EQ(edges.NumEdges(), 3);
    edges.SortAllEdges();
    EXPECT_EQ(edges.Edge(0).NumPoints(), 9);
    EXPECT_EQ(edges.Edge(1).NumPoints(), 5);
    EXPECT_EQ(edges.Edge(2).NumPoints(), 2);

    MCMC_OpEdges none;
    none.SortAllEdges();
    EXPECT_EQ(none.NumEdges(), 0);
    none.SetNumEdges(-2);
    EXPECT_EQ(none.NumEdges(), 0);

    MCMC_OpEdges two = EdgesOfLengths({3, 12});
    Raster<int> image(2, 10);
    image.Zero();
    // ToImage returns the number of edges and writes k + 3 on edge k's points, or 1 on every point
    // when its flag is set.
    EXPECT_EQ(two.ToImage(image, false), 2);
    EXPECT_EQ(image(0, 0), 3);
    EXPECT_EQ(image(0, 2), 3);
    EXPECT_EQ(image(1, 9), 4);  // columns 10 and 11 lie outside and are skipped
    two.ToImage(image, true);
    EXPECT_EQ(image(1, 0), 1);

    MCMC_OpEdges copy;
    copy = two;
    EXPECT_EQ(copy.NumEdges(), 2);
    EXPECT_EQ(copy.Edge(1).NumPoints(), 12);
}

TEST(EdgeRecordsDeathTest, StaleArrayIsABrokenInvariant)
{
    MCMC_OpEdges edges = EdgesOfLengths({2});
    // The extra point reaches only the list, so list and array no longer agree in length, which
    // ToImage checks.
    edges.Edge(0).InsertPoint(0, 5);
    Raster<int> image(2, 2);
    EXPECT_DEATH(edges.ToImage(image, true), "points.size\\(\\) == edge.pixels.Num\\(\\)");
}

}  // namespace
