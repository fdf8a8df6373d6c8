// Regions of a label topology: their face lists, iteration and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "shape/ovqShape3DRepresentation.h"
#include "TopologyTestSupport.h"

namespace {

using topotest::FaceKey;
using topotest::ListOf;

// A 6 x 6 x 6 topology without faces; the tests fill one region's lists by hand. The faces
// used lie in slice 2 along axis 1 (row 2) and have orientation 0.
class RegionListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sets up the volume without building faces from labels, so the lists start empty.
        ASSERT_TRUE(topology.SetDimension(6, 6, 6));
        // Region 4 exists in the empty topology; the tests fill its lists by hand.
        region = topology.Region(4);
        ASSERT_NE(region, nullptr);
    }
    void Insert(const FaceKey& f)
    {
        // Lists the face along axis 1 with orientation 0. Elements 1 to 3 of the key are the face
        // coordinates; element 0, the orientation, is 0 for every key used here.
        region->InsertToListAt(1, 0, std::get<1>(f), std::get<2>(f), std::get<3>(f));
    }
    int Remove(const FaceKey& f)
    {
        // Returns how many lists the face was removed from: 1 here, or 0 when it was not listed.
        return region->RemoveFromListAt(1, 0, std::get<1>(f), std::get<2>(f), std::get<3>(f));
    }
    // The forward list of row slice 2 along axis 1.
    std::vector<FaceKey> Row2() { return ListOf(*region, 1, 2); }
    // The side of the stored face that belongs to region 4, or null when the face is not stored or
    // the region is not on it.
    OVQ_FaceOfRegion* SideOf(const FaceKey& f)
    {
        OVQ_BndFace* face =
            topology.Get2DBndFace(0, std::get<1>(f), std::get<2>(f), std::get<3>(f));
        return face != nullptr ? face->FindFor(4) : nullptr;
    }

    OVQ_3DTopology topology;
    OVQ_Region* region = nullptr;
    // All three faces have orientation 0 and lie in row 2, so they share one list.
    const FaceKey a{0, 1, 2, 0}, b{0, 1, 2, 3}, c{0, 3, 2, 1};
};

TEST_F(RegionListTest, AppendsInOrderAndIgnoresRepeats)
{
    Insert(a);
    Insert(b);
    // The repeated inserts of a and c leave the list as it was, and the reverse walk gives c, b,
    // a.
    Insert(c);
    Insert(a);
    Insert(c);
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{a, b, c}));
    EXPECT_EQ(ListOf(*region, 1, 2, false), (std::vector<FaceKey>{c, b, a}));
    EXPECT_EQ(region->LowestSlice(1), 2);
    EXPECT_EQ(region->HighestSlice(1), 2);
    EXPECT_EQ(region->GetNumFacesAt(1, 2), 3);
    EXPECT_EQ(region->GetNumFacesAt(1, 3), 0);
    // The faces were created in the store, with this region on a side.
    ASSERT_NE(SideOf(b), nullptr);
    // Only three faces are stored, not five.
    EXPECT_EQ(topology.FaceStore(0)->NumElements(), 3);
}

TEST_F(RegionListTest, RemovingTheOnlyFaceEmptiesHeadAndTail)
{
    Insert(a);
    EXPECT_EQ(Remove(a), 1);
    const OVQ_FaceHeadTail* list = region->GetHeadTailAt(1, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->head.IsValid());
    EXPECT_FALSE(list->tail.IsValid());
    EXPECT_TRUE(Row2().empty());
    // The stored face stays; removing it again finds it unlisted.
    EXPECT_NE(topology.Get2DBndFace(0, 1, 2, 0), nullptr);
    // The face is still stored but no longer listed, so the second removal returns 0.
    EXPECT_EQ(Remove(a), 0);
}

TEST_F(RegionListTest, RemovingHeadMiddleAndTailRelinks)
{
    const FaceKey d{0, 4, 2, 4};
    for (const FaceKey& f : {a, b, c, d})
        Insert(f);
    EXPECT_EQ(Remove(a), 1);  // head
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{b, c, d}));
    // After the head is removed, the new head has no previous link on axis 1.
    EXPECT_FALSE(SideOf(b)->GetIndexPrev(1, 0).IsValid());
    EXPECT_EQ(Remove(d), 1);  // tail
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{b, c}));
    EXPECT_FALSE(SideOf(c)->GetIndexNext(1, 0).IsValid());
    EXPECT_EQ(ListOf(*region, 1, 2, false), (std::vector<FaceKey>{c, b}));
    // The re-inserted face goes to the tail, giving b, c, d before c is removed from the middle.
    Insert(d);
    EXPECT_EQ(Remove(c), 1);  // middle
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{b, d}));
    EXPECT_EQ(ListOf(*region, 1, 2, false), (std::vector<FaceKey>{d, b}));
    // The removed face's links of the axis are emptied; a removed face can come back.
    EXPECT_FALSE(SideOf(c)->GetIndexNext(1, 0).IsValid());
    EXPECT_FALSE(SideOf(c)->GetIndexPrev(1, 0).IsValid());
    // A face that was removed can be listed again; it is appended at the tail.
    Insert(c);
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{b, d, c}));
}

TEST_F(RegionListTest, StoredButUnlistedFaceIsNotRemoved)
{
    Insert(a);
    Insert(b);
    // Stored, with another region on it only.
    topology.Create2DBndFace(0, 5, 2, 5)->GetFor(9);
    EXPECT_EQ(region->RemoveFromListAt(1, 0, 5, 2, 5), 0);
    // Stored, this region on it, but listed along axis 1 only.
    EXPECT_EQ(region->RemoveFromListAt(2, 0, 1, 2, 3), 0);
    // Not stored at all.
    EXPECT_EQ(region->RemoveFromListAt(1, 0, 2, 2, 2), 0);
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{a, b}));
    // A refused removal leaves region 9 on side 0 of the face.
    EXPECT_EQ(topology.Get2DBndFace(0, 5, 2, 5)->side[0].region_id, 9);
}

TEST_F(RegionListTest, RemovingFromAllAxesFreesTheSide)
{
    // Each list's slice is the coordinate along that axis: slice 2 on axis 1 and slice 3 on axis
    // 2.
    region->InsertToListAt(0, 1, 2, 3);  // orientation 0: lists of axes 1 and 2
    EXPECT_EQ(ListOf(*region, 1, 2).size(), 1u);
    EXPECT_EQ(ListOf(*region, 2, 3).size(), 1u);
    // The result counts one per list left: 2.
    EXPECT_EQ(region->RemoveFromListAt(0, 1, 2, 3), 2);
    EXPECT_TRUE(ListOf(*region, 1, 2).empty());
    EXPECT_TRUE(ListOf(*region, 2, 3).empty());
    OVQ_BndFace* face = topology.Get2DBndFace(0, 1, 2, 3);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->FindFor(4), nullptr);
    // Once the face is unlisted everywhere, region 4 is gone from it and side 0 shows region id
    // -1.
    EXPECT_EQ(face->side[0].region_id, -1);
}

TEST_F(RegionListTest, RemovalUnderTheCursorLeavesItOnTheSuccessor)
{
    for (const FaceKey& f : {a, b, c})
        Insert(f);
    int k = 0, j = 2, i = 0;
    // On entry, j picks slice 2 of axis 1. The call returns the orientation, 0, and writes the
    // first face's coordinates into k, j and i.
    ASSERT_EQ(region->GetFirstInListAt(1, k, j, i), 0);
    EXPECT_EQ(FaceKey(0, k, j, i), a);
    EXPECT_EQ(Remove(a), 1);
    // The cursor stands on b, so the next step reaches c.
    ASSERT_EQ(region->GetNextInListAt(1, k, j, i), 0);
    EXPECT_EQ(FaceKey(0, k, j, i), c);
    // At the end of the list the result is -1, and it stays -1 on further calls.
    EXPECT_EQ(region->GetNextInListAt(1, k, j, i), -1);
    EXPECT_EQ(region->GetNextInListAt(1, k, j, i), -1);
}

TEST_F(RegionListTest, ExtentsStayWideUntilMeasured)
{
    region->InsertToListAt(0, 1, 2, 3);
    region->InsertToListAt(0, 1, 4, 5);
    // Inserting widens the extents on each axis the face is listed on.
    EXPECT_EQ(region->LowestSlice(1), 2);
    EXPECT_EQ(region->HighestSlice(1), 4);
    region->RemoveFromListAt(0, 1, 4, 5);
    // Removing a face does not narrow the extents.
    EXPECT_EQ(region->HighestSlice(1), 4);
    EXPECT_EQ(region->HighestSlice(2), 5);
    // Returns 1 because the region still has a face, and recomputes the extents from the faces
    // that remain.
    EXPECT_EQ(region->MeasureBasicStatistics(), 1);
    EXPECT_EQ(region->HighestSlice(1), 2);
    EXPECT_EQ(region->LowestSlice(2), 3);
    EXPECT_EQ(region->HighestSlice(2), 3);
    // Orientation-0 faces are never listed along axis 0, so that axis keeps the empty values 9999
    // and -1.
    EXPECT_EQ(region->LowestSlice(0), 9999);
    EXPECT_EQ(region->HighestSlice(0), -1);
}

TEST_F(RegionListTest, IndicesOutsideTheVolumeAreRefused)
{
    Insert(a);
    struct Case
    {
        int axis, o, c1, c2, c3;
    };
    // Orientation 0 may reach depth 6 (the upper border) but no other coordinate may reach 6;
    // a face perpendicular to the list's axis is never listed along it.
    for (const Case& bad : {Case{1, 0, 7, 2, 0}, Case{1, 0, 1, 6, 0}, Case{1, 0, 1, 2, 6},
                            Case{1, 0, -1, 2, 0}, Case{1, 3, 1, 2, 0}, Case{1, -1, 1, 2, 0},
                            Case{3, 0, 1, 2, 0}, Case{-1, 0, 1, 2, 0}, Case{0, 0, 1, 2, 0}}) {
        region->InsertToListAt(static_cast<char>(bad.axis), static_cast<char>(bad.o), bad.c1,
                               bad.c2, bad.c3);
        EXPECT_EQ(region->RemoveFromListAt(static_cast<char>(bad.axis), static_cast<char>(bad.o),
                                           bad.c1, bad.c2, bad.c3),
                  0);
    }
    EXPECT_EQ(topology.FaceStore(0)->NumElements(), 1);
    EXPECT_EQ(Row2(), (std::vector<FaceKey>{a}));
    // Depth 6 is the largest accepted for orientation 0.
    region->InsertToListAt(1, 0, 6, 2, 0);  // the upper border face of voxel (5, 2, 0)
    EXPECT_EQ(Row2().size(), 2u);

    // A bad axis, a negative slice or a slice at the size gives a null list.
    EXPECT_EQ(region->GetHeadTailAt(3, 0), nullptr);
    EXPECT_EQ(region->GetHeadTailAt(1, -1), nullptr);
    EXPECT_EQ(region->GetHeadTailAt(1, 6), nullptr);
    // The slice j = 6 is out of range. The result is -1, and k and i keep their old values.
    int k = 11, j = 6, i = 13;
    EXPECT_EQ(region->GetFirstInListAt(1, k, j, i), -1);
    EXPECT_EQ(region->GetLastInListAt(1, k, j, i), -1);
    EXPECT_EQ(k, 11);
    EXPECT_EQ(i, 13);
    j = -1;
    EXPECT_EQ(region->GetFirstInListAt(1, k, j, i), -1);
    // Axis 3 is refused by the all-slices walk, and axis -1 by its next step.
    EXPECT_EQ(region->GetFirstInList(3, k, j, i), -1);
    EXPECT_EQ(region->GetNextInList(-1, k, j, i), -1);
    // Labels -1 and 256 give no region.
    EXPECT_EQ(topology.Region(-1), nullptr);
    EXPECT_EQ(topology.Region(256), nullptr);
}

TEST(RegionAxes, SliceAccessors)
{
    int c1 = 1, c2 = 2, c3 = 3;
    // GetAt returns the coordinate along the given axis, or -1 for an axis outside 0 to 2.
    EXPECT_EQ(OVQ_Region::GetAt(0, c1, c2, c3), 1);
    EXPECT_EQ(OVQ_Region::GetAt(1, c1, c2, c3), 2);
    EXPECT_EQ(OVQ_Region::GetAt(2, c1, c2, c3), 3);
    EXPECT_EQ(OVQ_Region::GetAt(3, c1, c2, c3), -1);
    OVQ_Region::ToAt(1, c1, c2, c3, 9);
    // An axis outside 0 to 2 leaves all three coordinates untouched.
    OVQ_Region::ToAt(5, c1, c2, c3, 7);
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 9);
    EXPECT_EQ(c3, 3);
}

// Label 5 on the single voxel (2, 3, 4) of a 6 x 7 x 8 background.
class SingleVoxelRegion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HeapMatrix3D<unsigned char> labels = topotest::FilledVolume(6, 7, 8, 0);
        labels(2, 3, 4) = 5;
        ASSERT_TRUE(topology.CreateTopology(labels));
        // CreateTopology builds faces for label 5 and for the background around it.
        region = topology.Region(5);
    }
    OVQ_3DTopology topology;
    OVQ_Region* region = nullptr;
    // Voxel (2, 3, 4) has orientation-0 faces at depths 2 and 3, orientation-1 faces at rows 3 and
    // 4, and orientation-2 faces at columns 4 and 5.
    const std::set<FaceKey> sixFaces{FaceKey(0, 2, 3, 4), FaceKey(0, 3, 3, 4), FaceKey(1, 2, 3, 4),
                                     FaceKey(1, 2, 4, 4), FaceKey(2, 2, 3, 4), FaceKey(2, 2, 3, 5)};
};

TEST_F(SingleVoxelRegion, FullIterationMeetsEachFaceTwice)
{
    std::map<FaceKey, int> met;
    int k = 0, j = 0, i = 0;
    // Walking every axis meets each face once on each of the two axes other than its
    // orientation's, so each count is 2.
    for (int o = region->GetFirstInList(k, j, i); o >= 0; o = region->GetNextInList(k, j, i))
        ++met[FaceKey(o, k, j, i)];
    EXPECT_EQ(met.size(), 6u);
    for (const FaceKey& f : sixFaces)
        EXPECT_EQ(met[f], 2) << std::get<0>(f);
    // After the end, a further step still returns -1.
    EXPECT_EQ(region->GetNextInList(k, j, i), -1);
}

TEST_F(SingleVoxelRegion, IterationOverOneAxisVisitsSlicesAscending)
{
    std::vector<FaceKey> walked;
    int k = 0, j = 0, i = 0;
    // The axis-0 walk meets the faces in slice 2 along depth.
    for (int o = region->GetFirstInList(0, k, j, i); o >= 0; o = region->GetNextInList(0, k, j, i))
        walked.emplace_back(o, k, j, i);
    // Along the depth axis only the four side faces lie in a slice (slice 2).
    EXPECT_EQ(std::set<FaceKey>(walked.begin(), walked.end()),
              (std::set<FaceKey>{FaceKey(1, 2, 3, 4), FaceKey(1, 2, 4, 4), FaceKey(2, 2, 3, 4),
                                 FaceKey(2, 2, 3, 5)}));
    // Along the row axis the faces of orientation 0 lie in slice 3, as do those of
    // orientation 2; the upper face of orientation 1 is not in a row slice.
    walked.clear();
    for (int o = region->GetFirstInList(1, k, j, i); o >= 0;
         o = region->GetNextInList(1, k, j, i)) {
        walked.emplace_back(o, k, j, i);
        // Orientation-1 faces never appear in a row-axis list.
        EXPECT_NE(o, 1);
    }
    EXPECT_EQ(walked.size(), 4u);
}

TEST_F(SingleVoxelRegion, AllFacesOnce)
{
    std::vector<OVQ_BndFaceIndex<short>> faces;
    // Unlike the list walks, this gives each face exactly once.
    region->GetAllFaces(faces);
    std::set<FaceKey> got;
    for (const OVQ_BndFaceIndex<short>& f : faces)
        got.insert(FaceKey(f.orientation, f.c1, f.c2, f.c3));
    EXPECT_EQ(faces.size(), 6u);
    EXPECT_EQ(got, sixFaces);
    // The background region lists the same six faces (and the border faces of the volume).
    topology.Region(0)->GetAllFaces(faces);
    // Each pair of opposite border planes of a 6 x 7 x 8 volume adds twice its area: 2 * (56 + 48
    // + 42) = 292.
    const int border = 2 * (7 * 8 + 6 * 8 + 6 * 7);
    EXPECT_EQ(faces.size(), static_cast<size_t>(6 + border));
}

TEST_F(SingleVoxelRegion, BasicStatistics)
{
    ASSERT_EQ(region->MeasureBasicStatistics(), 1);
    const OVQ_RegionStat& stat = region->Statistics();
    // The box runs from the voxel's low corner to one past it, so left 4 and right 5 place the
    // centre at 4.5.
    EXPECT_EQ(stat.box.left(), 4);
    EXPECT_EQ(stat.box.top(), 3);
    EXPECT_EQ(stat.box.front(), 2);
    EXPECT_EQ(stat.box.right(), 5);
    EXPECT_EQ(stat.box.bottom(), 4);
    EXPECT_EQ(stat.box.back(), 3);
    EXPECT_FLOAT_EQ(stat.centre.x(), 4.5f);
    EXPECT_FLOAT_EQ(stat.centre.y(), 3.5f);
    EXPECT_FLOAT_EQ(stat.centre.z(), 2.5f);
    EXPECT_EQ(stat.faces, 6);
    // A single voxel has its lowest slice equal to its highest slice on every axis.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(region->LowestSlice(static_cast<char>(axis)),
                  region->HighestSlice(static_cast<char>(axis)));

    // A label without faces: 0, statistics cleared, the voxel count kept.
    OVQ_Region* absent = topology.Region(9);
    // Preset so that the check below shows that measuring keeps the voxel count.
    absent->Statistics().voxels = 12;
    EXPECT_EQ(absent->MeasureBasicStatistics(), 0);
    EXPECT_EQ(absent->Statistics().faces, 0);
    EXPECT_EQ(absent->Statistics().box.left(), 9999);
    EXPECT_EQ(absent->Statistics().box.right(), -1);
    EXPECT_EQ(absent->Statistics().voxels, 12);
}

TEST(RegionGeometry, FourVerticesPerOrientation)
{
    // A default-constructed region is enough, because the corners depend only on the arguments.
    OVQ_Region region;
    std::vector<Point3D<int>> corners;
    auto points = [&corners]() {
        std::vector<std::tuple<int, int, int>> p;
        for (const Point3D<int>& c : corners)
            p.emplace_back(c.x(), c.y(), c.z());
        return p;
    };
    typedef std::vector<std::tuple<int, int, int>> Corners;
    region.Get4VerticesOfFace(corners, 0, 1, 2, 3);
    // Corners are written as (x, y, z) = (c3, c2, c1). Orientation 0 spans x and y at z = c1,
    // orientation 1 spans x and z at y = c2, and orientation 2 spans y and z at x = c3.
    EXPECT_EQ(points(), (Corners{{3, 2, 1}, {4, 2, 1}, {4, 3, 1}, {3, 3, 1}}));
    region.Get4VerticesOfFace(corners, 1, 1, 2, 3);
    EXPECT_EQ(points(), (Corners{{3, 2, 1}, {4, 2, 1}, {4, 2, 2}, {3, 2, 2}}));
    region.Get4VerticesOfFace(corners, 2, 1, 2, 3);
    EXPECT_EQ(points(), (Corners{{3, 2, 1}, {3, 3, 1}, {3, 3, 2}, {3, 2, 2}}));
    // Orientation 5 yields the orientation-2 corners, and the vector holds four corners, not
    // eight.
    region.Get4VerticesOfFace(corners, 5, 1, 2, 3);
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_EQ(points(), (Corners{{3, 2, 1}, {3, 3, 1}, {3, 3, 2}, {3, 2, 2}}));
}

TEST(RegionGeometry, FaceCentres)
{
    // Preset so that each call is seen to write all three coordinates.
    Point3D<float> p(-7.0f, -7.0f, -7.0f);
    OVQ_3DTopology::FacePosition(p, 0, 1, 2, 3);
    // The centre of an orientation-0 face sits half a voxel into x and y, at z = c1.
    EXPECT_EQ(p, Point3D<float>(3.5f, 2.5f, 1.0f));
    OVQ_3DTopology::FacePosition(p, 1, 1, 2, 3);
    EXPECT_EQ(p, Point3D<float>(3.5f, 2.0f, 1.5f));
    OVQ_3DTopology::FacePosition(p, 2, 1, 2, 3);
    EXPECT_EQ(p, Point3D<float>(3.0f, 2.5f, 1.5f));
    // Orientation 3 leaves the point as the previous call left it.
    OVQ_3DTopology::FacePosition(p, 3, 9, 9, 9);
    EXPECT_EQ(p, Point3D<float>(3.0f, 2.5f, 1.5f));
}

}  // namespace
