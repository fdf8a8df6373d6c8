// The colour edge operator: colour Canny, labelled edges, corners and ridge seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Public/mcEdgeColor.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Raster_Color with equal planes from a grey image.
MCMC_EdgeOp_Color ColourOf(Raster<double>& grey)
{
    Raster_Color<double> image;
    image.SetDimension(grey.rows(), grey.cols());
    for (int32_t k = 0; k < grey.size(); ++k)
        image.R(k) = image.G(k) = image.B(k) = grey(k);
    MCMC_EdgeOp_Color op;
    op = image;
    return op;
}

Raster<double> Rectangle(int rows, int cols, int top, int left, int bottom, int right,
                         double inside)
{
    Raster<double> image(rows, cols);
    image.Zero();
    image.DrawSolidRect(ulpa_Rect(left, top, right, bottom), inside);
    return image;
}

TEST(EdgeColor, EqualPlanesScaleTheGreyResult)
{
    Raster<double> grey(30, 30);
    grey.Zero();
    grey.DrawSolidCircle(9.0, 14.5, 15.2, 180.0);
    MCMC_EdgeOp greyOp;
    greyOp = grey;
    Raster<double> gx, gy;
    greyOp.Canny(1.0, 0.1, &gx, &gy);
    MCMC_EdgeOp_Color op = ColourOf(grey);
    testing::internal::CaptureStderr();
    Raster<double> colourEdges = op.Canny(1.0, 0.1, nullptr, nullptr, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "::");
    int compared = 0;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) {
            if (colourEdges(i, j) == 0.0)
                continue;
            EXPECT_NEAR(colourEdges(i, j), std::sqrt(3.0) * std::hypot(gx(i, j), gy(i, j)), 1e-9)
                << i << "," << j;
            ++compared;
        }
    EXPECT_GT(compared, 20);
}

TEST(EdgeColor, FlatImageHasNoEdges)
{
    // All gradients 0 (a constant non-zero image would have edges at its border, where the
    // filters continue it by zeros).
    Raster<double> flat(12, 12);
    flat.Zero();
    MCMC_EdgeOp_Color op = ColourOf(flat);
    Raster<double> gx, gy;
    testing::internal::CaptureStderr();
    Raster<double> edges = op.Canny(1.0, 0.1, &gx, &gy, false);
    testing::internal::GetCapturedStderr();
    for (int32_t k = 0; k < edges.size(); ++k) {
        EXPECT_EQ(edges(k), 0.0);
        EXPECT_EQ(gy(k), 0.0);
    }
}

VectorZo<double> Histogram(const std::vector<double>& bins)
{
    VectorZo<double> h(static_cast<int>(bins.size()));
    for (size_t b = 0; b < bins.size(); ++b)
        h(static_cast<int>(b)) = bins[b];
    return h;
}

TEST(EdgeColor, DirectionPeaksOfTheCircularHistogram)
{
    MCMC_EdgeOp_Color op;
    VectorZo<int> directions(12);
    VectorZo<double> h = Histogram({3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 2.9});
    ASSERT_EQ(op.DiscoverDirections(h, directions), 2);
    EXPECT_EQ(directions(0), 6);
    EXPECT_EQ(directions(1), 0);

    VectorZo<double> low = Histogram({1, 2, 2.4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(op.DiscoverDirections(low, directions), 0);
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(low(b), -1.0);

    // Bins that can never be settled (negative, not a number) end the search instead of
    // keeping it going forever.
    VectorZo<double> odd =
        Histogram({5, -2, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 3, 0, 0, 0, 0, 0});
    EXPECT_EQ(op.DiscoverDirections(odd, directions), 2);
    EXPECT_EQ(directions(0), 0);
    EXPECT_EQ(directions(1), 6);
}

TEST(EdgeColor, CornerClassificationFromEdgeDirections)
{
    const int n = 15;
    Raster<double> gx(n, n), gy(n, n);
    gx.Zero();
    gy.InitValue(1.0);  // every direction points down: phi = pi / 2
    Raster<unsigned char> candidates(n, n), edges(n, n);
    candidates.Zero();
    edges.Zero();
    // A lone edge pixel: only its own vote (bin 0, and half in bins 1 and 11): no corner.
    candidates(7, 7) = 1;
    edges(7, 7) = 1;
    MCMC_EdgeOp_Color op;
    MCMC_CornerList corners;
    op.CornerClassification(gx, gy, candidates, edges, corners);
    EXPECT_EQ(corners.Num(), 0);
    // A horizontal line through it: right of the centre votes bin 0, left of it bin 3 (psi = pi,
    // a = phi): two directions, a corner.
    for (int j = 3; j <= 11; ++j)
        edges(7, j) = 1;
    // Candidates within 4 pixels of the border are never examined.
    candidates(3, 7) = 1;
    edges(3, 7) = 1;
    op.CornerClassification(gx, gy, candidates, edges, corners);
    ASSERT_EQ(corners.Num(), 1);
    MCMC_Corner* corner = corners.GetFirstCorner();
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->J(), 7);
    EXPECT_EQ(corner->I(), 7);
    ASSERT_EQ(corner->Num(), 2);
    EXPECT_DOUBLE_EQ(corner->Directions()(0), 0.0);
    EXPECT_DOUBLE_EQ(corner->Directions()(1), 3 * kPi / 6);
    EXPECT_EQ(corners.GetNextCorner(), nullptr);
    EXPECT_EQ(corners.GetCorner(-1), nullptr);
    EXPECT_EQ(corners.GetCorner(1), nullptr);
    ASSERT_EQ(corners.mask.rows(), n);
    EXPECT_EQ(corners.mask(7, 7), 1);
    EXPECT_EQ(corners.mask(3, 7), 0);
    EXPECT_EQ(corners.mask(7, 8), 0);
}

TEST(EdgeColor, CornersOfARectangle)
{
    Raster<double> image = Rectangle(40, 50, 12, 15, 27, 34, 200.0);
    MCMC_EdgeOp_Color op = ColourOf(image);
    Raster<double> gx, gy;
    testing::internal::CaptureStderr();
    Raster<double> map = op.Canny(1.0, 0.2, &gx, &gy, false);
    testing::internal::GetCapturedStderr();
    Raster<unsigned char> candidates(40, 50), edgePixels(40, 50);
    for (int32_t k = 0; k < map.size(); ++k) {
        edgePixels(k) = map(k) > 0 ? 1 : 0;
        candidates(k) = edgePixels(k);
    }
    MCMC_CornerList corners;
    testing::internal::CaptureStderr();
    op.CornerDetection(1.0, candidates, edgePixels, corners);
    testing::internal::GetCapturedStderr();
    ASSERT_GT(corners.Num(), 0);
    // The right-angled corners whose two edges vote into different bins are found: the top
    // right and the bottom left (and no corner lies away from the outline).
    auto near = [&](int row, int col) {
        for (int k = 0; k < corners.Num(); ++k)
            if (std::abs(corners.GetCorner(k)->J() - row) <= 2 &&
                std::abs(corners.GetCorner(k)->I() - col) <= 2)
                return true;
        return false;
    };
    EXPECT_TRUE(near(12, 34) || near(11, 35));
    EXPECT_TRUE(near(27, 15) || near(28, 14));
    for (int k = 0; k < corners.Num(); ++k) {
        const MCMC_Corner* c = corners.GetCorner(k);
        EXPECT_EQ(edgePixels(c->J(), c->I()), 1);
        EXPECT_GE(c->Num(), 2);
        EXPECT_LE(c->Num(), 5);
    }
}

TEST(EdgeColor, ExtractEdgesOfTwoBars)
{
    Raster<double> image(30, 40);
    image.Zero();
    image.DrawSolidRect(ulpa_Rect(5, 8, 34, 12), 150.0);
    MCMC_EdgeOp_Color op = ColourOf(image);
    MCMC_EdgeList edges;
    Raster<int> marked;
    testing::internal::CaptureStderr();
    op.ExtractEdges(edges, 1.0, &marked);
    testing::internal::GetCapturedStderr();
    ASSERT_GT(edges.Num(), 0);
    ASSERT_EQ(marked.rows(), 30);
    // Every listed point is marked, and the points of an edge come in column-major order.
    int points = 0;
    for (MCMC_Edge* edge = edges.GetFirst(); edge != nullptr; edge = edges.GetNext()) {
        MCMC_Pos p, previous;
        bool first = true;
        for (bool more = edge->points.GetFirst(p); more; more = edge->points.GetNext(p)) {
            EXPECT_EQ(marked(p.row, p.col), 1);
            if (!first) {
                EXPECT_TRUE(p.col > previous.col ||
                            (p.col == previous.col && p.row > previous.row));
            }
            previous = p;
            first = false;
            ++points;
        }
    }
    int markedCount = 0;
    for (int32_t k = 0; k < marked.size(); ++k)
        markedCount += marked(k);
    EXPECT_EQ(points, markedCount);
    // Pixels flagged as ends or junctions (label 2) belong to no edge.
    EXPECT_GT(points, 10);
}

TEST(EdgeColor, LabelsFormTheEdgeList)
{
    MCMC_EdgeOp_Color op;
    Raster<int> labels(5, 8);
    labels.Zero();
    for (int j = 1; j <= 6; ++j)
        labels(1, j) = 7;
    for (int j = 1; j <= 6; ++j)
        labels(3, j) = 7;
    op.LabelJunctions(labels);
    op.LabelNumberOnEdgePixels(labels);
    EXPECT_EQ(labels(1, 1), 2);
    EXPECT_EQ(labels(1, 3), 3);
    EXPECT_EQ(labels(3, 3), 4);
    MCMC_EdgeList edges;
    op.FormEdgeList(edges, labels);
    ASSERT_EQ(edges.Num(), 2);
    EXPECT_EQ(edges.GetFirst()->Num(), 4);
    Raster<int> nothing(3, 3);
    nothing.Zero();
    op.FormEdgeList(edges, nothing);
    EXPECT_EQ(edges.GetFirst(), nullptr);
}

// Seeds of rows 10 .. 29, away from the image's top and bottom, where the filters' zero
// continuation adds edges of its own.
int SeedColumns(Matrix<unsigned char>& seeds, std::vector<int>& columns)
{
    int count = 0;
    columns.assign(seeds.cols(), 0);
    for (int i = 10; i < 30; ++i)
        for (int j = 0; j < seeds.cols(); ++j)
            if (seeds(i, j)) {
                ++count;
                ++columns[j];
            }
    return count;
}

TEST(EdgeColor, RidgeSeedsBetweenCloseParallelEdges)
{
    // A bright bar 6 columns wide: its two edges face each other, 6 apart.
    Raster<double> narrow = Rectangle(40, 40, 0, 17, 39, 22, 200.0);
    MCMC_EdgeOp_Color op = ColourOf(narrow);
    Matrix<unsigned char> seeds, strong;
    testing::internal::CaptureStderr();
    op.RidgeEdgeSeeds(1.0, seeds, &strong);
    testing::internal::GetCapturedStderr();
    std::vector<int> columns;
    EXPECT_GT(SeedColumns(seeds, columns), 10);
    for (int j = 0; j < 40; ++j)
        if (columns[j] > 0) {
            EXPECT_TRUE(j > 16 && j < 23) << j;  // between the two edges
        }
    int strongCount = 0;
    for (int32_t k = 0; k < strong.size(); ++k)
        strongCount += strong(k);
    EXPECT_GT(strongCount, 40);

    // 18 columns apart: beyond the reach of 8 pixels, no seed.
    Raster<double> wide = Rectangle(40, 50, 0, 16, 39, 33, 200.0);
    MCMC_EdgeOp_Color wideOp = ColourOf(wide);
    testing::internal::CaptureStderr();
    wideOp.RidgeEdgeSeeds(1.0, seeds, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(SeedColumns(seeds, columns), 0);
}

}  // namespace
