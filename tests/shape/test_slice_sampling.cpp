// Contours as point sequences, and evenly sampled points along a region's boundary in a slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shape/ovqShape3DRepresentation.h"
#include "shape/ovqShapeSlice.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Filled;
using P = Point3D<float>;

// A point at `angle` radians and distance 2 around (1, 1) in the plane (x, y).
P AtAngle(double angle)
{
    return P(float(1 + 2 * std::cos(angle)), float(1 + 2 * std::sin(angle)), 0.0f);
}

TEST(SliceSampling, SpatialAndContourOrders)
{
    OVQ_ShapeSlice slice;
    slice.SetPoints({AtAngle(3), AtAngle(1), AtAngle(2), AtAngle(0)}, P(1, 1, 0));
    slice.OrderAllPointsSpatial();
    EXPECT_EQ(slice.Order(), (std::vector<int>{3, 1, 2, 0}));
    slice.OrderAllPointsContour();
    EXPECT_EQ(slice.Order(), (std::vector<int>{3, 0, 1, 2}));
    // Angles below zero are brought into [0, 2 pi].
    slice.SetPoints({AtAngle(-0.5), AtAngle(0.5)}, P(1, 1, 0));
    slice.OrderAllPointsSpatial();
    EXPECT_EQ(slice.Order(), (std::vector<int>{1, 0}));
}

TEST(SliceSampling, SamplesSpreadEvenlyAlongTheOrder)
{
    std::vector<P> points;
    for (int k = 0; k < 9; ++k)
        points.push_back(P(float(k), 0, 0));
    OVQ_ShapeSlice slice;
    slice.SetPoints(points, P(4, -1, 0));
    slice.OrderAllPointsContour();
    const std::vector<int> order = slice.Order();
    const auto sampled = [&](int n, int start) {
        std::vector<int> at;
        EXPECT_EQ(slice.SamplePoints(n, start), std::min(n, 9) < 0 ? 0 : std::min(n, 9));
        for (const P& p : slice.SampledPoints())
            for (int k = 0; k < 9; ++k)
                if (p == points[k])
                    at.push_back(
                        static_cast<int>(std::find(order.begin(), order.end(), k) - order.begin()));
        return at;
    };
    EXPECT_EQ(sampled(3, 0), (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(sampled(3, 2), (std::vector<int>{2, 6, 1}));
    EXPECT_EQ(sampled(20, 0).size(), 9u);
    EXPECT_EQ(sampled(1, 0), (std::vector<int>{0}));
    EXPECT_EQ(slice.SamplePoints(0, 0), 0);
    EXPECT_TRUE(slice.SampledPoints().empty());
    EXPECT_EQ(slice.SamplePoints(-3, 0), 0);
    OVQ_ShapeSlice empty;
    EXPECT_EQ(empty.SamplePoints(5, 0), 0);
}

TEST(SliceSampling, ContourMeasurementsAndSmoothing)
{
    OVQ_ShapeContour square;
    for (const P& p : {P(0, 0, 0), P(4, 0, 0), P(4, 4, 0), P(0, 4, 0)})
        square.InsertPoint(p);
    square.ComputeMeasurements();
    EXPECT_DOUBLE_EQ(square.Size(), 16.0);
    EXPECT_EQ(square.Center(), P(2, 2, 0));
    // In the plane (y, z) the same points span no area.
    square.SetFlagAt(2);
    square.ComputeMeasurements();
    EXPECT_EQ(square.Size(), 0.0);

    VectorZo<float> kernel(3);
    kernel(0) = 0.25f;
    kernel(1) = 0.5f;
    kernel(2) = 0.25f;
    square.SmoothAllPoints(kernel);
    // Each corner moves half way towards the mean of its two neighbours.
    const std::vector<P> expected = {P(1, 1, 0), P(3, 1, 0), P(3, 3, 0), P(1, 3, 0)};
    EXPECT_EQ(square.Points(), expected);

    OVQ_ShapeContour two;
    two.InsertPoint(P(0, 0, 0));
    two.InsertPoint(P(2, 4, 6));
    two.ComputeMeasurements();
    EXPECT_EQ(two.Size(), 0.0);
    EXPECT_EQ(two.Center(), P(1, 2, 3));
    two.Clear();
    two.ComputeMeasurements();
    EXPECT_EQ(two.Center(), P(0, 0, 0));
    two.SmoothAllPoints(kernel);  // nothing to smooth
}

TEST(SliceSampling, TheBiggestContour)
{
    OVQ_ShapeContourSet set;
    EXPECT_EQ(set.GetTheBiggest(), nullptr);
    set.SetNumContours(3, 0);
    for (const P& p : {P(0, 0, 0), P(1, 0, 0)})
        set.InsertPointTo(0, p);
    for (int c = 1; c <= 2; ++c)
        for (const P& p : {P(0, 0, 0), P(5, 0, 0), P(5, 1, 0), P(0, 1, 0)})
            set.InsertPointTo(c, p);
    set.InsertPointTo(7, P(9, 9, 9));  // no such contour
    EXPECT_EQ(set.GetTheBiggest(), &set.Contour(1));
    std::vector<P> all;
    set.GetAllPoints(all);
    EXPECT_EQ(all.size(), 10u);
    EXPECT_EQ(all[2], P(0, 0, 0));
    set.Clear();
    EXPECT_EQ(set.NumContours(), 0);
}

// Label 5: a disc of radius 5 in plane 2 of a 5 x 16 x 16 volume.
struct Disc
{
    Disc()
    {
        HeapMatrix3D<unsigned char> labels = Filled(5, 16, 16, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((y - 7.5) * (y - 7.5) + (x - 7.5) * (x - 7.5) <= 25)
                    labels(2, y, x) = 5;
        t.CreateTopology(labels);
    }
    OVQ_3DTopology t;
};

TEST(SliceSampling, SpatialSamplingOfARegionSlice)
{
    Disc d;
    OVQ_ShapeSlice slice(d.t.Region(5), 0, 2, 0, 0);
    const int n = slice.ObtainNumSampledPointsSpatial(12);
    EXPECT_EQ(n, 12);
    const size_t all = slice.AllPoints().size();
    EXPECT_EQ(all, static_cast<size_t>(d.t.Region(5)->GetNumFacesAt(0, 2)));
    EXPECT_NEAR(slice.Centre().x(), 7.5f + 0.5f, 1e-4);
    EXPECT_NEAR(slice.Centre().y(), 7.5f + 0.5f, 1e-4);
    // Samples go round the centre with growing angle.
    double previous = -1;
    for (const P& p : slice.SampledPoints()) {
        double angle = std::atan2(p.y() - slice.Centre().y(), p.x() - slice.Centre().x());
        if (angle < 0)
            angle += 2 * M_PI;
        EXPECT_GE(angle, previous);
        previous = angle;
        EXPECT_FLOAT_EQ(p.z(), 2.5f);  // side faces of plane 2 lie at its middle
    }
    // An empty slice gives no points instead of stopping the program.
    OVQ_ShapeSlice none(d.t.Region(5), 0, 4, 0, 0);
    EXPECT_EQ(none.ObtainNumSampledPointsSpatial(12), 0);
    OVQ_ShapeSlice unbound;
    EXPECT_EQ(unbound.ObtainNumSampledPointsSpatial(12), 0);
}

TEST(SliceSampling, ContourSamplingOfOneAndOfTwoContours)
{
    Disc d;
    OVQ_ShapeSlice slice(d.t.Region(5), 0, 2, 0, 0);
    EXPECT_EQ(slice.ObtainNumSampledPointsContour(10, P(0, 0, 0), 0), 10);
    ASSERT_EQ(slice.Contours().NumContours(), 1);
    // The smoothed contour keeps every face's point; the order follows the contour from its
    // point of smallest angle around the contour's centre.
    EXPECT_EQ(slice.AllPoints().size(), slice.Contours().Contour(0).Points().size());
    EXPECT_NEAR(slice.Centre().x(), 8.0f, 1e-3);
    const std::vector<int>& order = slice.Order();
    for (size_t k = 1; k < order.size(); ++k)
        EXPECT_EQ(order[k], (order[k - 1] + 1) % static_cast<int>(order.size()));
    const P first = slice.SampledPoints().front();
    for (const P& p : slice.AllPoints()) {
        double a = std::atan2(p.y() - 8.0, p.x() - 8.0),
               b = std::atan2(first.y() - 8.0, first.x() - 8.0);
        a += a < 0 ? 2 * M_PI : 0;
        b += b < 0 ? 2 * M_PI : 0;
        EXPECT_GE(a, b - 1e-5);
    }

    // Two separate discs: all points, ordered by angle around the given centre.
    HeapMatrix3D<unsigned char> labels = Filled(3, 10, 20, 0);
    for (int y = 3; y <= 5; ++y)
        for (int x = 2; x <= 4; ++x) {
            labels(1, y, x) = 5;
            labels(1, y, x + 12) = 5;
        }
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    OVQ_ShapeSlice two(t.Region(5), 0, 1, 0, 0);
    EXPECT_EQ(two.ObtainNumSampledPointsContour(6, P(10, 4.5f, 1), 0), 6);
    EXPECT_EQ(two.Contours().NumContours(), 2);
    EXPECT_EQ(two.AllPoints().size(), 24u);
    EXPECT_EQ(two.Centre(), P(10, 4.5f, 1));
}

}  // namespace
