// Contour tracing of a region within a slice, and the normal and curvature of its contour.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "shape/ovqShape3DRepresentation.h"
#include "ShapeTestSupport.h"
#include "TopologyTestSupport.h"

namespace {

using shapetest::Filled;
using Face = OVQ_BndFaceIndex<short>;

Face MakeFace(int o, int c1, int c2, int c3)
{
    Face f;
    f.Set(static_cast<char>(o), static_cast<short>(c1), static_cast<short>(c2),
          static_cast<short>(c3));
    return f;
}

// The faces of list (axis, slice) of a region.
std::vector<Face> ListFaces(OVQ_Region& region, int axis, int slice)
{
    std::vector<Face> faces;
    for (const topotest::FaceKey& k : topotest::ListOf(region, axis, slice))
        faces.push_back(MakeFace(std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k)));
    return faces;
}

// Steps `steps` times forward (or backward) from `start` and returns the faces reached.
std::vector<Face> Walk(OVQ_Region& region, char axis, const Face& start, int steps, bool forward)
{
    char o = start.orientation;
    int c1 = start.c1, c2 = start.c2, c3 = start.c3;
    EXPECT_EQ(region.GetTracingFirst(axis, o, c1, c2, c3), 1);
    std::vector<Face> reached;
    for (int s = 0; s < steps; ++s) {
        const int ok = forward ? region.GetTracingNext(axis, o, c1, c2, c3)
                               : region.GetTracingPrev(axis, o, c1, c2, c3);
        EXPECT_EQ(ok, 1);
        reached.push_back(MakeFace(o, c1, c2, c3));
    }
    return reached;
}

// Contours of a list: the faces of each contour, and whether its trace closed.
struct Contour
{
    std::vector<Face> faces;
    bool closed = false;
};

std::vector<Contour> SplitContours(const std::vector<Face>& list)
{
    std::vector<Contour> contours(1);
    for (const Face& f : list) {
        if (f.IsValid()) {
            if (contours.back().closed)
                contours.emplace_back();
            contours.back().faces.push_back(f);
        } else {
            contours.back().closed = true;
        }
    }
    if (contours.back().faces.empty())
        contours.pop_back();
    return contours;
}

TEST(ContourTracing, SingleVoxelClosesAfterFourStepsAlongEveryAxis)
{
    HeapMatrix3D<unsigned char> labels = Filled(5, 6, 7, 0);
    labels(2, 3, 4) = 5;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    OVQ_Region& region = *t.Region(5);
    const int voxel[3] = {2, 3, 4};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        const std::vector<Face> listed = ListFaces(region, axis, voxel[axis]);
        ASSERT_EQ(listed.size(), 4u);
        for (const Face& start : listed) {
            for (bool forward : {true, false}) {
                const std::vector<Face> reached =
                    Walk(region, static_cast<char>(axis), start, 4, forward);
                EXPECT_EQ(reached.back(), start);
                EXPECT_EQ(
                    std::set<std::vector<short>>(
                        {{reached[0].orientation, reached[0].c1, reached[0].c2, reached[0].c3},
                         {reached[1].orientation, reached[1].c1, reached[1].c2, reached[1].c3},
                         {reached[2].orientation, reached[2].c1, reached[2].c2, reached[2].c3},
                         {reached[3].orientation, reached[3].c1, reached[3].c2, reached[3].c3}})
                        .size(),
                    4u);
            }
            // One step forward and one back return to the start.
            char o = start.orientation;
            int c1 = start.c1, c2 = start.c2, c3 = start.c3;
            region.GetTracingFirst(static_cast<char>(axis), o, c1, c2, c3);
            region.GetTracingNext(static_cast<char>(axis), o, c1, c2, c3);
            region.GetTracingPrev(static_cast<char>(axis), o, c1, c2, c3);
            EXPECT_EQ(MakeFace(o, c1, c2, c3), start);
            char currentAxis = -1;
            region.GetTracingCurrent(currentAxis, o, c1, c2, c3);
            EXPECT_EQ(currentAxis, axis);
            EXPECT_EQ(MakeFace(o, c1, c2, c3), start);
        }
        std::vector<Face> contours;
        EXPECT_EQ(region.GetFacesAt_Contour(contours, static_cast<char>(axis), voxel[axis]), 1);
        ASSERT_EQ(contours.size(), 5u);
        EXPECT_EQ(contours[0], listed[0]);
        EXPECT_FALSE(contours[4].IsValid());
        EXPECT_EQ(contours[4].orientation, -1);
        EXPECT_EQ(contours[4].c1, -1);
    }
}

TEST(ContourTracing, FirstFaceOfAnotherRegionOrNoBoundary)
{
    HeapMatrix3D<unsigned char> labels = Filled(3, 3, 3, 0);
    labels(1, 1, 1) = 5;
    labels(1, 1, 2) = 6;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    char o = 2;
    int c1 = 1, c2 = 1, c3 = 2;  // between 5 and 6
    EXPECT_EQ(t.Region(5)->GetTracingFirst(0, o, c1, c2, c3), 1);
    EXPECT_EQ(t.Region(6)->GetTracingFirst(0, o, c1, c2, c3), 1);
    EXPECT_EQ(t.Region(7)->GetTracingFirst(0, o, c1, c2, c3), 0);
    o = 2, c1 = 0, c2 = 0, c3 = 1;  // inside the background
    EXPECT_EQ(t.Region(0)->GetTracingFirst(0, o, c1, c2, c3), 0);
    // No step from a face parallel to the slice, or along an axis that does not exist.
    o = 0, c1 = 1, c2 = 1, c3 = 1;
    OVQ_Region& region = *t.Region(5);
    EXPECT_EQ(region.GetTracingFirst(0, o, c1, c2, c3), 1);
    EXPECT_EQ(region.GetTracingNext(0, o, c1, c2, c3), 0);
    EXPECT_EQ(MakeFace(o, c1, c2, c3), MakeFace(0, 1, 1, 1));
    EXPECT_EQ(region.GetTracingNext(3, o, c1, c2, c3), 0);
    // A region that never started a trace cannot step.
    EXPECT_EQ(t.Region(9)->GetTracingNext(0, o, c1, c2, c3), 0);
}

TEST(ContourTracing, EdgeContactIsOneContourDistanceGivesTwo)
{
    struct Case
    {
        int y2, x2;
        size_t contours;
        size_t facesInFirst;
    };
    const Case cases[] = {{2, 2, 1, 8}, {3, 3, 2, 4}};
    for (const Case& c : cases) {
        HeapMatrix3D<unsigned char> labels = Filled(3, 6, 6, 0);
        labels(1, 1, 1) = 5;
        labels(1, c.y2, c.x2) = 5;
        OVQ_3DTopology t;
        ASSERT_TRUE(t.CreateTopology(labels));
        std::vector<Face> list;
        EXPECT_EQ(t.Region(5)->GetFacesAt_Contour(list, 0, 1), static_cast<int>(c.contours));
        const std::vector<Contour> contours = SplitContours(list);
        ASSERT_EQ(contours.size(), c.contours);
        EXPECT_EQ(contours[0].faces.size(), c.facesInFirst);
        for (const Contour& contour : contours)
            EXPECT_TRUE(contour.closed);
    }
}

TEST(ContourTracing, RingGivesOuterAndInnerContour)
{
    HeapMatrix3D<unsigned char> labels = Filled(3, 7, 7, 0);
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x)
            labels(1, y, x) = 5;
    labels(1, 3, 3) = 0;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    std::vector<Face> list;
    EXPECT_EQ(t.Region(5)->GetFacesAt_Contour(list, 0, 1), 2);
    const std::vector<Contour> contours = SplitContours(list);
    ASSERT_EQ(contours.size(), 2u);
    std::multiset<size_t> sizes;
    for (const Contour& c : contours) {
        EXPECT_TRUE(c.closed);
        sizes.insert(c.faces.size());
    }
    EXPECT_EQ(sizes, (std::multiset<size_t>{4, 12}));
}

// On a phantom of touching structures and on a block of the anatomical atlas, every list of
// every region splits into closed contours holding each of its faces exactly once, and each
// step of a contour goes to a face of the region that shares an edge with the one before.
void ExpectContoursCoverLists(OVQ_3DTopology& t)
{
    const int extents[3] = {t.Depth(), t.Height(), t.Width()};
    int checked = 0;
    for (unsigned char id : t.ActiveRegions()) {
        OVQ_Region& region = *t.Region(id);
        for (int axis = 0; axis < 3; ++axis)
            for (int slice = 0; slice < extents[axis]; ++slice) {
                const std::vector<Face> listed = ListFaces(region, axis, slice);
                std::vector<Face> list;
                const int n = region.GetFacesAt_Contour(list, static_cast<char>(axis), slice);
                const std::vector<Contour> contours = SplitContours(list);
                ASSERT_EQ(static_cast<int>(contours.size()), n);
                std::multiset<std::vector<short>> seen, expected;
                for (const Face& f : listed)
                    expected.insert({f.orientation, f.c1, f.c2, f.c3});
                for (const Contour& c : contours) {
                    ASSERT_TRUE(c.closed)
                        << "region " << int(id) << " axis " << axis << " slice " << slice;
                    for (size_t k = 0; k < c.faces.size(); ++k) {
                        const Face& f = c.faces[k];
                        seen.insert({f.orientation, f.c1, f.c2, f.c3});
                        EXPECT_TRUE(t.IsRegionFace(id, f));
                        Point3D<float> p, q;
                        const Face& g = c.faces[(k + 1) % c.faces.size()];
                        OVQ_3DTopology::FacePosition(p, f.orientation, f.c1, f.c2, f.c3);
                        OVQ_3DTopology::FacePosition(q, g.orientation, g.c1, g.c2, g.c3);
                        if (c.faces.size() > 1) {
                            EXPECT_LE(p.Distance(q), 1.0 + 1e-6);
                        }
                    }
                }
                ASSERT_EQ(seen, expected)
                    << "region " << int(id) << " axis " << axis << " slice " << slice;
                checked += static_cast<int>(listed.size());
            }
    }
    EXPECT_GT(checked, 0);
}

TEST(ContourTracing, ContoursCoverEveryListOfAPhantom)
{
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(topotest::PhantomLabels(14, 16, 18, 7)));
    ExpectContoursCoverLists(t);
}

TEST(ContourTracing, ContoursCoverEveryListOfAnAtlasBlock)
{
    HeapMatrix3D<unsigned char> block;
    if (!topotest::AtlasBlock(20, block))
        GTEST_SKIP() << "anatomical atlas not installed";
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(block));
    ExpectContoursCoverLists(t);
}

TEST(ContourTracing, NeighbouringNodesOnAFourFaceContour)
{
    HeapMatrix3D<unsigned char> labels = Filled(3, 5, 5, 0);
    labels(1, 2, 2) = 5;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    OVQ_Region& region = *t.Region(5);
    const Face start = MakeFace(1, 1, 2, 2);
    const std::vector<Face> forward = Walk(region, 0, start, 2, true);
    const std::vector<Face> backward = Walk(region, 0, start, 2, false);
    EXPECT_EQ(forward[1], backward[1]);

    Point3D<float> previous, centre, next, previous3, next3, p;
    region.GetNeighboringNodes(previous, centre, next, 0, 1, 1, 2, 2, &previous3, &next3);
    OVQ_3DTopology::FacePosition(p, 1, 1, 2, 2);
    EXPECT_EQ(centre, p);
    // Three steps on a cycle of four come back to the first face the other way round.
    OVQ_3DTopology::FacePosition(p, backward[0].orientation, backward[0].c1, backward[0].c2,
                                 backward[0].c3);
    EXPECT_EQ(next3, p);
    OVQ_3DTopology::FacePosition(p, forward[0].orientation, forward[0].c1, forward[0].c2,
                                 forward[0].c3);
    EXPECT_EQ(previous3, p);
    // Both means are halfway between a side face and the opposite (bottom) face.
    EXPECT_FLOAT_EQ(previous.x() + next.x(), 2 * 2.5f);
    EXPECT_FLOAT_EQ(previous.y(), 2.75f);
    EXPECT_FLOAT_EQ(next.y(), 2.75f);
    // Null third points are allowed.
    region.GetNeighboringNodes(previous, centre, next, 0, 1, 1, 2, 2, nullptr, nullptr);
}

// Label 5 fills rows and columns 3..14 of the middle plane of a 3 x 18 x 18 volume.
OVQ_3DTopology& SquareTopology()
{
    static OVQ_3DTopology t;
    static bool built = false;
    if (!built) {
        HeapMatrix3D<unsigned char> labels = Filled(3, 18, 18, 0);
        for (int y = 3; y <= 14; ++y)
            for (int x = 3; x <= 14; ++x)
                labels(1, y, x) = 5;
        t.CreateTopology(labels);
        built = true;
    }
    return t;
}

TEST(ContourTracing, StraightRunHasZeroCurvatureAndPerpendicularNormal)
{
    OVQ_3DTopology& t = SquareTopology();
    OVQ_Region& region = *t.Region(5);
    // Middle faces of the four sides: top (row face 3), bottom (row face 15), left (column face
    // 3), right (column face 15); the outward direction of each.
    struct Side
    {
        Face face;
        float outX, outY;
    };
    const Side sides[] = {{MakeFace(1, 1, 3, 8), 0, -1},
                          {MakeFace(1, 1, 15, 8), 0, 1},
                          {MakeFace(2, 1, 8, 3), -1, 0},
                          {MakeFace(2, 1, 8, 15), 1, 0}};
    float firstSign = 0;
    for (const Side& s : sides) {
        double curvature = 99;
        const Point3D<float> n = region.ComputeNormalCurvatureAt(0, s.face.orientation, s.face.c1,
                                                                 s.face.c2, s.face.c3, &curvature);
        EXPECT_NEAR(curvature, 0.0, 1e-9);
        EXPECT_NEAR(std::hypot(n.x(), n.y()), 1.0, 1e-6);
        EXPECT_EQ(n.z(), 0.0f);
        // Perpendicular to the run, on the same side of the region for all four sides.
        const float along = s.outX != 0 ? n.y() : n.x();
        EXPECT_NEAR(along, 0.0f, 1e-6);
        const float across = n.x() * s.outX + n.y() * s.outY;
        EXPECT_NEAR(std::fabs(across), 1.0f, 1e-6);
        if (firstSign == 0)
            firstSign = across;
        EXPECT_EQ(across > 0, firstSign > 0);
    }
}

TEST(ContourTracing, ConvexAndConcaveCornersBendOppositeWays)
{
    // An L: the square with its lower right quarter removed.
    HeapMatrix3D<unsigned char> labels = Filled(3, 18, 18, 0);
    for (int y = 3; y <= 14; ++y)
        for (int x = 3; x <= 14; ++x)
            if (y < 9 || x < 9)
                labels(1, y, x) = 5;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    OVQ_Region& region = *t.Region(5);
    double convex = 0, concave = 0, straight = 99;
    // Face on the top side next to the convex upper left corner; face on the upper edge of the
    // notch next to the concave corner at (9, 9).
    region.ComputeNormalCurvatureAt(0, 1, 1, 3, 3, &convex);
    region.ComputeNormalCurvatureAt(0, 1, 1, 9, 10, &concave);
    region.ComputeNormalCurvatureAt(0, 2, 1, 8, 3, &straight);
    EXPECT_NE(convex, 0.0);
    EXPECT_NE(concave, 0.0);
    EXPECT_LT(convex * concave, 0.0);
    EXPECT_NEAR(straight, 0.0, 1e-9);
}

TEST(ContourTracing, NormalsLieInTheSliceOfEachAxis)
{
    HeapMatrix3D<unsigned char> labels = Filled(12, 12, 12, 0);
    shapetest::PaintEllipsoid(labels, 5, 5.5, 5.5, 5.5, 4.2, 4.2, 4.2);
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    OVQ_Region& region = *t.Region(5);
    for (int axis = 0; axis < 3; ++axis) {
        for (const Face& f : ListFaces(region, axis, 5)) {
            double curvature = 0;
            const Point3D<float> n = region.ComputeNormalCurvatureAt(
                static_cast<char>(axis), f.orientation, f.c1, f.c2, f.c3, &curvature);
            const float inAxis = axis == 0 ? n.z() : axis == 1 ? n.y() : n.x();
            EXPECT_EQ(inAxis, 0.0f);
            EXPECT_NEAR(std::sqrt(n.x() * n.x() + n.y() * n.y() + n.z() * n.z()), 1.0, 1e-6);
            EXPECT_TRUE(std::isfinite(curvature));
        }
    }
}

}  // namespace
