// Label-volume topology: building it, moving faces, and keeping faces and lists consistent.
#include <gtest/gtest.h>

#include <vector>

#include "Public/mcRandom.h"
#include "shape/ovqShape3DRepresentation.h"
#include "TopologyTestSupport.h"

namespace {

using topotest::ExpectMatchesLabels;
using topotest::ExpectSameTopology;
using topotest::FilledVolume;

// A topology that was never built must answer every query with zero, empty or null instead of
// touching unallocated stores, and region 3 can already be asked for its slices, so regions exist
// from construction on; building from an empty label volume is accepted and leaves nothing for the
// consistency check to count.
TEST(Topology, EmptyUntilBuilt)
{
    OVQ_3DTopology t;
    EXPECT_EQ(t.Depth(), 0);
    EXPECT_EQ(t.Width(), 0);
    EXPECT_TRUE(t.ActiveRegions().empty());
    EXPECT_EQ(t.Region(3)->NumSlices(0), 0);
    EXPECT_EQ(t.Get2DBndFace(0, 0, 0, 0), nullptr);
    EXPECT_EQ(t.MoveFace(0, 0, 0, 0, 1), 0);
    HeapMatrix3D<unsigned char> none;
    EXPECT_TRUE(t.CreateTopology(none));
    EXPECT_EQ(t.CheckStructureConsistency(), 0);
}

TEST(Topology, OneLabelEverywhereHasOnlyBorderFaces)
{
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(FilledVolume(3, 4, 5, 9)));
    // With one label everywhere only border faces exist, two planes per axis: orientation 0 has 2
    // planes of 4 x 5 = 40 faces, orientation 1 has 2 x 3 x 5 = 30, orientation 2 has 2 x 3 x 4 =
    // 24.
    EXPECT_EQ(t.FaceStore(0)->NumElements(), 2 * 4 * 5);
    EXPECT_EQ(t.FaceStore(1)->NumElements(), 2 * 3 * 5);
    EXPECT_EQ(t.FaceStore(2)->NumElements(), 2 * 3 * 4);
    // Each border face lies in two lists of label 9.
    EXPECT_EQ(t.CheckStructureConsistency(), 2 * (40 + 30 + 24));
    EXPECT_EQ(t.ActiveRegions(), (std::vector<unsigned char>{9}));
    ExpectMatchesLabels(t);
}

TEST(Topology, UpperBorderFaceHasNoLeftRegion)
{
    OVQ_3DTopology t;
    HeapMatrix3D<unsigned char> labels = FilledVolume(3, 4, 5, 2);
    // Label 6 sits in the top plane of a depth-3 volume, so its upper face (0, 3, 1, 1) lies on
    // the border.
    labels(2, 1, 1) = 6;
    ASSERT_TRUE(t.CreateTopology(labels));
    short right = 0, left = 0;
    // The right side is the voxel below the face and the left side the voxel at the face's own
    // coordinate: (0, 2, 1, 1) has voxel (1, 1, 1) of label 2 on the right and (2, 1, 1) of label
    // 6 on the left, and outside voxels read as -1, so face depth 4, beyond the extent, has -1 on
    // both sides.
    t.GetRightLeftRegionIds(right, left, 0, 3, 1, 1);
    EXPECT_EQ(right, 6);
    EXPECT_EQ(left, -1);
    t.GetRightLeftRegionIds(right, left, 2, 2, 1, 1);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(left, 6);
    t.GetRightLeftRegionIds(right, left, 4, 2, 1, 1);
    EXPECT_EQ(right, -1);
    EXPECT_EQ(left, -1);

    int k1 = 0, j1 = 0, i1 = 0, k2 = 0, j2 = 0, i2 = 0;
    // The two voxel coordinates along the face's axis come back lower first; the call returns 0
    // for the two border faces here and 1 for the interior face (1, 2, 1, 1), whose voxels (2, 0,
    // 1) and (2, 1, 1) both lie inside.
    EXPECT_EQ(t.NeighnoringRegions(k1, j1, i1, k2, j2, i2, 0, 3, 1, 1), 0);
    EXPECT_EQ(k1, 2);
    EXPECT_EQ(k2, 3);
    EXPECT_EQ(t.NeighnoringRegions(k1, j1, i1, k2, j2, i2, 1, 2, 1, 1), 1);
    EXPECT_EQ(j1, 0);
    EXPECT_EQ(j2, 1);
    EXPECT_EQ(t.NeighnoringRegions(k1, j1, i1, k2, j2, i2, 2, 2, 1, 0), 0);

    // A face belongs to a label when that label is on one side and something else, another label
    // or the outside, is on the other; a face with the same label on both sides belongs to no
    // list.
    OVQ_BndFaceIndex<short> border;
    border.Set(0, 3, 1, 1);
    EXPECT_TRUE(t.IsRegionFace(6, border));
    EXPECT_FALSE(t.IsRegionFace(2, border));
    border.Set(0, 3, 2, 2);  // label 2 against the outside
    EXPECT_TRUE(t.IsRegionFace(2, border));
    border.Set(0, 1, 2, 2);  // inside label 2
    EXPECT_FALSE(t.IsRegionFace(2, border));
    ExpectMatchesLabels(t);
}

// side[0] holds the upper voxel (1, 0, 0) of label 8 and side[1] the lower voxel of label 3.
TEST(Topology, FacesBuiltUpperVoxelFirst)
{
    OVQ_3DTopology t;
    HeapMatrix3D<unsigned char> labels = FilledVolume(2, 1, 1, 3);
    labels(1, 0, 0) = 8;
    ASSERT_TRUE(t.CreateTopology(labels));
    OVQ_BndFace* between = t.Get2DBndFace(0, 1, 0, 0);
    ASSERT_NE(between, nullptr);
    EXPECT_EQ(between->side[0].region_id, 8);
    EXPECT_EQ(between->side[1].region_id, 3);
    // List order is the building order: orientation 0 by depth, then row, then column;
    // orientation 2 by column, then depth, then row.
    HeapMatrix3D<unsigned char> block = FilledVolume(3, 3, 3, 0);
    block(1, 1, 1) = block(1, 1, 2) = block(2, 1, 1) = 4;
    ASSERT_TRUE(t.CreateTopology(block));
    // Row 1 holds the eight faces of label 4's three voxels in orientations 0 and 2; (0, 2, 1, 1)
    // is absent because voxels (1, 1, 1) and (2, 1, 1) are both label 4, and orientation 2 runs
    // column 1 (depths 1, 2), column 2 (depth 2), column 3 (depth 1).
    EXPECT_EQ(topotest::ListOf(*t.Region(4), 1, 1), (std::vector<topotest::FaceKey>{{0, 1, 1, 1},
                                                                                    {0, 1, 1, 2},
                                                                                    {0, 2, 1, 2},
                                                                                    {0, 3, 1, 1},
                                                                                    {2, 1, 1, 1},
                                                                                    {2, 2, 1, 1},
                                                                                    {2, 2, 1, 2},
                                                                                    {2, 1, 1, 3}}));
}

// An invalid index gives -1 and leaves the outputs untouched; a valid one returns its orientation
// and copies its three coordinates.
TEST(Topology, PositionFromIndex)
{
    OVQ_3DTopology t;
    int c1 = 7, c2 = 8, c3 = 9;
    EXPECT_EQ(t.GetPosFromPointer(c1, c2, c3, OVQ_BndFaceIndex<short>()), -1);
    EXPECT_EQ(c1, 7);
    EXPECT_EQ(c2, 8);
    EXPECT_EQ(c3, 9);
    OVQ_BndFaceIndex<short> index;
    index.Set(2, 4, 5, 6);
    EXPECT_EQ(t.GetPosFromPointer(c1, c2, c3, index), 2);
    EXPECT_EQ(c1, 4);
    EXPECT_EQ(c2, 5);
    EXPECT_EQ(c3, 6);
}

// Face coordinates are short, so a height of 32768 is out of range; a refused SetDimension still
// drops the previous topology, leaving zero extents and empty stores, and a later build works
// normally.
TEST(Topology, ExtentsBeyondShortFaceCoordinatesAreRefused)
{
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(FilledVolume(2, 2, 2, 1)));
    EXPECT_FALSE(t.SetDimension(2, 32768, 1));
    EXPECT_FALSE(t.SetDimension(-1, 2, 2));
    EXPECT_EQ(t.Depth(), 0);
    EXPECT_EQ(t.Height(), 0);
    EXPECT_EQ(t.FaceStore(0)->NumElements(), 0);
    EXPECT_EQ(t.Region(1)->NumSlices(0), 0);
    ASSERT_TRUE(t.CreateTopology(FilledVolume(2, 3, 4, 1)));
    EXPECT_EQ(t.Width(), 4);
    ExpectMatchesLabels(t);
}

TEST(Topology, FaceIndicesAreCheckedAgainstTheVolume)
{
    OVQ_3DTopology t;
    HeapMatrix3D<unsigned char> labels = topotest::PhantomLabels(6, 7, 8, 3);
    ASSERT_TRUE(t.CreateTopology(labels));
    struct Index
    {
        int o, c1, c2, c3;
    };
    // Along its own axis a face may reach the extent; along the others extent - 1.
    EXPECT_TRUE(t.IsFaceInVolume(0, 6, 6, 7));
    EXPECT_TRUE(t.IsFaceInVolume(1, 5, 7, 7));
    EXPECT_TRUE(t.IsFaceInVolume(2, 5, 6, 8));
    for (const Index& bad :
         {Index{0, 7, 0, 0}, Index{0, 0, 7, 0}, Index{0, 0, 0, 8}, Index{1, 6, 0, 0},
          Index{1, 0, 8, 0}, Index{2, 0, 0, 9}, Index{2, -1, 0, 0}, Index{0, 0, -1, 0},
          Index{3, 0, 0, 0}, Index{-1, 0, 0, 0}, Index{0, 100000, 0, 0}}) {
        // The topology methods take the orientation as a char.
        const char o = static_cast<char>(bad.o);
        SCOPED_TRACE(::testing::Message()
                     << bad.o << " " << bad.c1 << " " << bad.c2 << " " << bad.c3);
        EXPECT_FALSE(t.IsFaceInVolume(o, bad.c1, bad.c2, bad.c3));
        EXPECT_EQ(t.Get2DBndFace(o, bad.c1, bad.c2, bad.c3), nullptr);
        EXPECT_EQ(t.Create2DBndFace(o, bad.c1, bad.c2, bad.c3), nullptr);
        for (char dir : {char(1), char(-1)}) {
            EXPECT_FALSE(t.IsMoveAllowed4Face(o, bad.c1, bad.c2, bad.c3, dir));
            EXPECT_EQ(t.MoveFace(o, bad.c1, bad.c2, bad.c3, dir), 0);
        }
        // The mutating calls must ignore an out-of-volume face; the label check at the end
        // confirms nothing changed.
        t.RemoveFaceFromList(o, bad.c1, bad.c2, bad.c3);
        t.UpdateFaceTopologyAddNew(o, bad.c1, bad.c2, bad.c3);
        t.UpdateFaceTopologyRemoveOld(o, bad.c1, bad.c2, bad.c3, 1);
        EXPECT_EQ(t.Region(1)->EvolveOneStep(o, bad.c1, bad.c2, bad.c3), 0);
    }
    OVQ_BndFaceIndex<short> invalid;
    EXPECT_EQ(t.Get2DBndFace(invalid), nullptr);
    EXPECT_EQ(t.FaceStore(3), nullptr);
    ExpectMatchesLabels(t);
}

TEST(Topology, RegionSizesFollowMoves)
{
    OVQ_3DTopology t;
    HeapMatrix3D<unsigned char> labels = FilledVolume(5, 5, 5, 0);
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i)
                labels(k, j, i) = 1;
    ASSERT_TRUE(t.CreateTopology(labels));
    // Counts are taken once here and then kept up to date by each move: the 3 x 3 x 3 block gives
    // 27 voxels of label 1 and 125 - 27 = 98 of label 0.
    t.MeasureRegionSize();
    EXPECT_EQ(t.Region(1)->Statistics().voxels, 27);
    EXPECT_EQ(t.Region(0)->Statistics().voxels, 125 - 27);
    EXPECT_EQ(t.Region(2)->Statistics().voxels, 0);

    // Label 1 grows onto (4, 2, 2): the face between it and (3, 2, 2) leaves the store, the
    // new voxel's other five faces become faces of label 1.
    ASSERT_NE(t.Get2DBndFace(0, 4, 2, 2), nullptr);
    // Direction +1 copies the lower voxel's label into the upper one, so (4, 2, 2) takes label 1
    // from (3, 2, 2) and the call returns 1 for one move made.
    ASSERT_EQ(t.MoveFace(0, 4, 2, 2, 1), 1);
    EXPECT_EQ(t.Labels().Data(4, 2, 2), 1);
    EXPECT_EQ(t.Region(1)->Statistics().voxels, 28);
    EXPECT_EQ(t.Region(0)->Statistics().voxels, 125 - 28);
    EXPECT_EQ(t.Get2DBndFace(0, 4, 2, 2), nullptr);
    for (const auto& f :
         {topotest::FaceKey{0, 5, 2, 2}, {1, 4, 2, 2}, {1, 4, 3, 2}, {2, 4, 2, 2}, {2, 4, 2, 3}}) {
        OVQ_BndFace* face = t.Get2DBndFace(static_cast<char>(std::get<0>(f)), std::get<1>(f),
                                           std::get<2>(f), std::get<3>(f));
        ASSERT_NE(face, nullptr);
        EXPECT_NE(face->FindFor(1), nullptr);
    }
    ExpectMatchesLabels(t);
    // Label 0 takes the corner voxel (3, 1, 1) of the block from above.
    ASSERT_EQ(t.MoveFace(0, 4, 1, 1, -1), 1);
    EXPECT_EQ(t.Labels().Data(3, 1, 1), 0);
    EXPECT_EQ(t.Region(1)->Statistics().voxels, 27);
    EXPECT_EQ(t.Region(0)->Statistics().voxels, 125 - 27);
    // A source outside the volume: nothing moves.
    EXPECT_EQ(t.MoveFace(0, 5, 2, 2, -1), 0);
    EXPECT_EQ(t.Labels().Data(4, 2, 2), 1);
    ExpectMatchesLabels(t);
}

TEST(Topology, ClearEmptiesFacesButKeepsLabels)
{
    OVQ_3DTopology t;
    HeapMatrix3D<unsigned char> labels = topotest::PhantomLabels(8, 8, 8, 5);
    ASSERT_TRUE(t.CreateTopology(labels));
    // Clear empties the face stores but keeps the labels and extents, so the topology can be
    // rebuilt from its own labels.
    t.Clear();
    for (char o = 0; o < 3; ++o)
        EXPECT_EQ(t.FaceStore(o)->NumElements(), 0);
    EXPECT_EQ(t.CheckStructureConsistency(), 0);
    EXPECT_EQ(t.Labels().Data(4, 4, 4), labels.Data(4, 4, 4));
    EXPECT_EQ(t.Depth(), 8);
    // Building again from the topology's own labels restores it.
    HeapMatrix3D<unsigned char> own = t.Labels();
    ASSERT_TRUE(t.CreateTopology(own));
    ExpectMatchesLabels(t);
}

// The key property: after any sequence of permitted moves, the faces and lists are those of a
// topology built afresh from the resulting labels, and voxel counts and active labels agree.
void ExpectMovesKeepTopology(const HeapMatrix3D<unsigned char>& labels, int rounds,
                             int attemptsPerRound, uint32_t seed)
{
    OVQ_3DTopology moved;
    ASSERT_TRUE(moved.CreateTopology(labels));
    // Voxel counts must be measured before the moves, since the moves only update them.
    moved.MeasureRegionSize();
    topotest::Lcg random(seed);
    int made = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        made += topotest::RandomMoves(moved, attemptsPerRound, random);
        OVQ_3DTopology fresh;
        HeapMatrix3D<unsigned char> now = moved.Labels();
        ASSERT_TRUE(fresh.CreateTopology(now));
        // Here the lists are compared with the flag false, while the bucket-count test, which also
        // requires the same order, passes true.
        ExpectSameTopology(moved, fresh, false);
        ExpectMatchesLabels(moved);
        fresh.MeasureRegionSize();
        for (short id = 0; id < OVQ_3DTopology::kNumRegions; ++id)
            ASSERT_EQ(moved.Region(id)->Statistics().voxels, fresh.Region(id)->Statistics().voxels)
                << id;
        // The active labels are collected afresh, since the moves can make a label appear or
        // vanish.
        moved.GetAllActiveRegions();
        EXPECT_EQ(moved.ActiveRegions(), fresh.ActiveRegions());
        // Stop at the first failing round, since later rounds would only repeat its failures.
        if (::testing::Test::HasFailure())
            return;
    }
    // The sequence must really have changed the labelling a good deal.
    EXPECT_GT(made, rounds * attemptsPerRound / 10);
}

TEST(TopologyMoves, RandomMovesOnPhantomMatchFreshTopology)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectMovesKeepTopology(topotest::PhantomLabels(14, 16, 18, seed), 4, 600, seed);
    }
}

TEST(TopologyMoves, RandomMovesOnAtlasBlockMatchFreshTopology)
{
    HeapMatrix3D<unsigned char> block;
    // The atlas file is optional; without it the test is skipped instead of failing.
    if (!topotest::AtlasBlock(20, block))
        GTEST_SKIP() << "the anatomical atlas " << topotest::AtlasPath() << " is not installed";
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(block));
    ASSERT_GE(t.ActiveRegions().size(), 6u) << "the block should show several structures";
    ExpectMatchesLabels(t);
    ExpectMovesKeepTopology(block, 3, 800, 11);
}

// How the face stores spread faces over buckets changes nothing: the same moves give the same
// lists, in the same order, whatever the bucket count.
TEST(TopologyMoves, BucketCountDoesNotChangeResults)
{
    const HeapMatrix3D<unsigned char> labels = topotest::PhantomLabels(10, 11, 12, 4);
    // sized keeps the default bucket count; the others set theirs before building.
    OVQ_3DTopology sized, standard, few, one;
    standard.SetFaceStoreBuckets(5000);
    few.SetFaceStoreBuckets(7);
    one.SetFaceStoreBuckets(1);
    OVQ_3DTopology* all[4] = {&sized, &standard, &few, &one};
    for (OVQ_3DTopology* t : all)
        ASSERT_TRUE(t->CreateTopology(labels));
    EXPECT_EQ(standard.FaceStore(0)->NumBuckets(), 5000);
    EXPECT_EQ(one.FaceStore(2)->NumBuckets(), 1);
    for (int round = 0; round < 3; ++round) {
        int made[4];
        for (int n = 0; n < 4; ++n) {
            // Each topology gets its own generator with the same seed, so all four see the same
            // draws and, if results do not depend on buckets, make the same moves.
            topotest::Lcg random(100 + round);
            made[n] = topotest::RandomMoves(*all[n], 300, random);
        }
        for (int n = 1; n < 4; ++n) {
            EXPECT_EQ(made[n], made[0]);
            ExpectSameTopology(*all[0], *all[n], true);
        }
        if (HasFailure())
            return;
    }
    ExpectMatchesLabels(one);
}

TEST(TopologyMoves, EvolveOneStepDrawsItsDirection)
{
    const HeapMatrix3D<unsigned char> labels = topotest::PhantomLabels(10, 10, 10, 8);
    std::vector<HeapMatrix3D<unsigned char>> results;
    for (int run = 0; run < 2; ++run) {
        // EvolveOneStep draws its direction from the shared generator, so it is reset before each
        // run for both runs to draw alike.
        ResetRandomGeneratorForTests();
        OVQ_3DTopology t;
        ASSERT_TRUE(t.CreateTopology(labels));
        t.MeasureRegionSize();
        topotest::Lcg random(5);
        int grown = 0, shrunk = 0;
        OVQ_Region& region = *t.Region(1);
        std::vector<OVQ_BndFaceIndex<short>> faces;
        for (int n = 0; n < 400; ++n) {
            // The face list is fetched again every step, since each accepted step changes the
            // region's faces.
            region.GetAllFaces(faces);
            const OVQ_BndFaceIndex<short> f =
                faces[static_cast<size_t>(random.Below(static_cast<int>(faces.size())))];
            const int before = region.Statistics().voxels;
            // Growth or shrinkage is read from the change in the region's voxel count.
            if (region.EvolveOneStep(f.orientation, f.c1, f.c2, f.c3) == 1)
                (region.Statistics().voxels > before ? grown : shrunk) += 1;
        }
        EXPECT_GT(grown, 0);
        EXPECT_GT(shrunk, 0);
        ExpectMatchesLabels(t);
        results.push_back(t.Labels());
    }
    // The same draws give the same labelling.
    for (int k = 0; k < 10; ++k)
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(results[0].Data(k, j, i), results[1].Data(k, j, i));
}

}  // namespace
