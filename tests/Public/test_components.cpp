// Connected components of label volumes: forest, relabelling, background and the biggest regions.
#include <gtest/gtest.h>

#include <vector>

#include "Public/HeapMatrixComponents.h"

namespace {
// Fills z, then y, then x, with x fastest, which is the same flat order Values reads back in.
// values.at throws on too few values, and the EXPECT_EQ catches too many.
template <class T>
HeapMatrix3D<T> MakeVolume(int depth, int height, int width, const std::vector<int>& values)
{
    HeapMatrix3D<T> v;
    v.SetDimension(depth, height, width);
    size_t i = 0;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                v(z, y, x) = static_cast<T>(values.at(i++));
    EXPECT_EQ(i, values.size());
    return v;
}

template <class T>
std::vector<int> Values(HeapMatrix3D<T>& v)
{
    std::vector<int> out;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                out.push_back(static_cast<int>(v(z, y, x)));
    return out;
}

// A 1 x 1 x N volume, so the only neighbours of a voxel are the ones to its left and right.
HeapMatrix3D<short> Row(const std::vector<int>& values)
{
    return MakeVolume<short>(1, 1, static_cast<int>(values.size()), values);
}

// valueMap entries other than the listed ones are -1.
void ExpectValueMap(VectorZo<short>& map, const std::vector<std::pair<int, int>>& entries)
{
    ASSERT_EQ(map.rows(), 1);
    ASSERT_EQ(map.cols(), 2000);
    std::vector<int> expected(2000, -1);
    for (const auto& e : entries)
        expected[static_cast<size_t>(e.first)] = e.second;
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(map(i), expected[static_cast<size_t>(i)]) << "entry " << i;
}
}  // namespace

// ---- forest ----------------------------------------------------------------------------------

TEST(FindUnion, RowOfTwoValues)
{
    // FindUnion returns the largest value. parent holds the flat index of a voxel's parent, or at
    // a root a negative number (-1 for a lone voxel); size holds each component's voxel count at
    // its root and 0 elsewhere.
    HeapMatrix3D<short> v = Row({5, 5, 7});
    HeapMatrix3D<int32_t> parent, size;
    EXPECT_EQ(VolumeComponents::FindUnion(v, parent, size), 7);
    EXPECT_EQ(Values(parent), (std::vector<int>{-2, 0, -1}));
    EXPECT_EQ(Values(size), (std::vector<int>{2, 0, 1}));
}

// Plane attachment, a join where the current root has the higher rank, and equal ranks
// where the neighbour's root wins.
TEST(FindUnion, UnionRuleDecidesTheRoots)
{
    // The 9s sit at flat indices 0 and 1, the 8 at index 5, and the 3s at 2, 3, 4, 6 and 7. The 3s
    // at 3, 4, 6 and 7 all point straight at root 2, whose entry is -2 like that of the two 9s
    // even though it holds five voxels.
    HeapMatrix3D<unsigned char> v = MakeVolume<unsigned char>(2, 2, 2, {9, 9, 3, 3, 3, 8, 3, 3});
    HeapMatrix3D<int32_t> parent, size;
    EXPECT_EQ(VolumeComponents::FindUnion(v, parent, size), 9);
    EXPECT_EQ(Values(parent), (std::vector<int>{-2, 0, -2, 2, 2, -1, 2, 2}));
    EXPECT_EQ(Values(size), (std::vector<int>{2, 0, 5, 0, 0, 1, 0, 0}));

    // GetRepresentative follows parents to the root, returns the root's entry and writes its
    // coordinates. Voxel (1, 1, 1), at index 7, leads to index 2, which is (0, 1, 0); the lone 8
    // at (1, 0, 1) is its own root.
    int32_t z = -1, y = -1, x = -1;
    EXPECT_EQ(VolumeComponents::GetRepresentative(parent, 1, 1, 1, z, y, x), -2);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(VolumeComponents::GetRepresentative(parent, 1, 0, 1, z, y, x), -1);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(x, 1);
}

TEST(FindUnion, FaceContactOnlyAndEmptyVolume)
{
    // The two 1s and the two 0s meet only along a diagonal, so each voxel stays a lone root.
    HeapMatrix3D<short> diagonal = MakeVolume<short>(2, 2, 1, {1, 0, 0, 1});
    HeapMatrix3D<int32_t> parent, size;
    VolumeComponents::FindUnion(diagonal, parent, size);
    EXPECT_EQ(Values(parent), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_FALSE(VolumeComponents::AreAllConnected(diagonal));

    // An empty volume gives -1 from FindUnion and from both relabel calls, leaves parent and size
    // empty, and counts as all connected.
    HeapMatrix3D<short> empty;
    EXPECT_EQ(VolumeComponents::FindUnion(empty, parent, size), -1);
    EXPECT_EQ(parent.size(), 0);
    EXPECT_EQ(size.size(), 0);
    EXPECT_EQ(VolumeComponents::Relabel(empty, true, nullptr), -1);
    EXPECT_EQ(VolumeComponents::RelabelToBackground(empty, true, false, nullptr), -1);
    EXPECT_TRUE(VolumeComponents::AreAllConnected(empty));
}

TEST(FindUnion, FloatValuesCompareExactlyAndTruncateForTheMaximum)
{
    // 2.75 and 2.5 differ, so only the two 2.5s join, rooted at index 1. The maximum, 2.75, is
    // returned as 2.
    HeapMatrix3D<float> v = MakeVolume<float>(1, 1, 3, {0, 0, 0});
    v(0, 0, 0) = 2.75f;
    v(0, 0, 1) = 2.5f;
    v(0, 0, 2) = 2.5f;
    HeapMatrix3D<int32_t> parent, size;
    EXPECT_EQ(VolumeComponents::FindUnion(v, parent, size), 2);
    EXPECT_EQ(Values(parent), (std::vector<int>{-1, -2, 1}));
}

// ---- Relabel ---------------------------------------------------------------------------------

TEST(Relabel, SecondComponentGetsANewNumberOrMergesIntoTheKeptNeighbour)
{
    // Value 1 forms two components. Without merging, the second takes 3 (one more than the
    // maximum, 2), map(3) records its old value 1, and 3 is returned.
    VectorZo<short> map;
    HeapMatrix3D<short> v = Row({1, 1, 2, 1, 1});
    EXPECT_EQ(VolumeComponents::Relabel(v, false, &map), 3);
    EXPECT_EQ(Values(v), (std::vector<int>{1, 1, 2, 3, 3}));
    ExpectValueMap(map, {{3, 1}});

    // With merging, the second component of 1s takes the value 2 of its kept neighbour, no new
    // number is made, and the map stays all -1.
    HeapMatrix3D<short> merged = Row({1, 1, 2, 1, 1});
    EXPECT_EQ(VolumeComponents::Relabel(merged, true, &map), 2);
    EXPECT_EQ(Values(merged), (std::vector<int>{1, 1, 2, 2, 2}));
    ExpectValueMap(map, {});
}

TEST(Relabel, NumbersAreHandedOutInScanOrder)
{
    VectorZo<short> map;
    HeapMatrix3D<short> v = Row({4, 0, 4, 4, 0, 4, 0, 0});
    EXPECT_EQ(VolumeComponents::Relabel(v, false, &map), 8);
    // The largest 4 is the first pair, the largest 0 the last pair; the others take 5, 6, 7, 8
    // in the order the scan meets them.
    EXPECT_EQ(Values(v), (std::vector<int>{5, 6, 4, 4, 7, 8, 0, 0}));
    ExpectValueMap(map, {{5, 4}, {6, 0}, {7, 0}, {8, 4}});
}

// A small component whose root touches no kept component is merged through the first of its
// voxels (in scan order) that does; a lone voxel that only touches undecided ones waits for
// the next sweep.
TEST(Relabel, MergeSearchesTheWholeComponentAndWaitsForLaterSweeps)
{
    // The 8s at (0,0), (0,1) and (1,1) form the smaller 8 component beside the six 8s on the
    // right. The 0s at (0,2) and (1,0) are separate components and the 3 stands alone; the small 8
    // component ends as 0.
    HeapMatrix3D<short> v = MakeVolume<short>(1, 2, 6, {8, 8, 0, 8, 8, 8, 0, 8, 3, 8, 8, 8});
    EXPECT_EQ(VolumeComponents::Relabel(v, true, nullptr), 8);
    EXPECT_EQ(Values(v), (std::vector<int>{0, 0, 0, 8, 8, 8, 0, 0, 3, 8, 8, 8}));
}

// Each value here is already a single component, so neither function changes anything, with or
// without merging, and both return the maximum, 3.
TEST(Relabel, VolumeOfConnectedValuesIsUnchanged)
{
    const std::vector<int> values{3, 3, 1, 1, 3, 3, 1, 1, 0, 0, 0, 0};
    for (bool merge : {false, true}) {
        HeapMatrix3D<short> v = MakeVolume<short>(1, 3, 4, values);
        EXPECT_EQ(VolumeComponents::Relabel(v, merge, nullptr), 3);
        EXPECT_EQ(Values(v), values);
        EXPECT_TRUE(VolumeComponents::AreAllConnected(v));
        EXPECT_EQ(VolumeComponents::RelabelToBackground(v, true, true, nullptr), 3);
        EXPECT_EQ(Values(v), values);
    }
}

// Numbers above 255 do not fit an unsigned char volume: the run ends instead of cycling.
TEST(Relabel, UnsignedCharRunEndsWhenNumbersNoLongerFit)
{
    // 600 alternating voxels form 300 components of 0 and 300 of 1. New numbers start at 2, and
    // map(255) = 1 is recorded before 2001 comes back.
    std::vector<int> alternating;
    for (int i = 0; i < 600; ++i)
        alternating.push_back(i % 2);
    HeapMatrix3D<unsigned char> bytes = MakeVolume<unsigned char>(1, 1, 600, alternating);
    VectorZo<short> map;
    EXPECT_EQ(VolumeComponents::Relabel(bytes, false, &map), 2001);
    EXPECT_EQ(map(2), 0);
    EXPECT_EQ(map(255), 1);

    // The same volume as short ends with 600 distinct numbers, all recorded in the map.
    HeapMatrix3D<short> shorts = MakeVolume<short>(1, 1, 600, alternating);
    // Here 598 new numbers, 2 to 599, go to every component but the first 0 and the first 1, so
    // each value is now one component.
    EXPECT_EQ(VolumeComponents::Relabel(shorts, false, &map), 599);
    EXPECT_TRUE(VolumeComponents::AreAllConnected(shorts));
    EXPECT_EQ(map(599), 1);
}

TEST(Relabel, NumbersBeyondTheTablesEndTheNextSweep)
{
    std::vector<int> values{1990};
    for (int i = 0; i < 30; ++i) {
        values.push_back(0);
        values.push_back(1990);
    }
    HeapMatrix3D<short> v = Row(values);
    VectorZo<short> map;
    // The row has 61 voxels: 31 lone 1990s and 30 lone 0s. The first 1990 keeps its value.
    EXPECT_EQ(VolumeComponents::Relabel(v, false, &map), 2001);
    // 1991, 1992, ... alternate between 1990 and 0; numbers from 2000 on are not recorded.
    EXPECT_EQ(map(1998), 0);
    EXPECT_EQ(map(1999), 1990);
    EXPECT_EQ(v(0, 0, 0), 1990);
}

// ---- values outside 0..1999 ------------------------------------------------------------------

TEST(ValueTables, OutOfRangeValuesEndTheOperations)
{
    // -1 and values of 2000 or more fall outside the 2000-entry tables. Both relabel calls return
    // 2001 and leave the volume and the map's width as they were, and AreAllConnected still
    // answers true.
    for (int bad : {2000, 31000, -1}) {
        SCOPED_TRACE(bad);
        const std::vector<int> values{1, 1, bad, 0, 1};
        HeapMatrix3D<short> v = Row(values);
        VectorZo<short> map;
        EXPECT_EQ(VolumeComponents::RelabelToBackground(v, true, true, &map), 2001);
        EXPECT_EQ(Values(v), values);
        EXPECT_EQ(map.cols(), 2000);
        EXPECT_EQ(VolumeComponents::Relabel(v, true, &map), 2001);
        EXPECT_EQ(Values(v), values);
        EXPECT_TRUE(VolumeComponents::AreAllConnected(v));
    }
}

// ---- RelabelToBackground and AreAllConnected -------------------------------------------------

TEST(RelabelToBackground, KeepsTheLargestComponentOfEveryValue)
{
    struct Case
    {
        std::vector<int> in;
        bool keepTwo;
        std::vector<int> out;
        int result;
    };
    // Components not kept become 0 even where the volume had no 0, as the leading 2 of the last
    // case shows. Every case leaves the map all -1 and returns the maximum value.
    const Case cases[] = {
        {{3, 3, 0, 3, 0, 0, 0}, false, {3, 3, 0, 0, 0, 0, 0}, 3},
        {{7, 0, 7, 0, 7}, true, {7, 0, 7, 0, 0}, 7},
        {{7, 0, 7, 0, 7}, false, {7, 0, 0, 0, 0}, 7},
        // Second place goes to the later pair: the first lone 8 is only equal to it.
        {{8, 0, 8, 8, 0, 8, 0, 8, 8}, true, {0, 0, 8, 8, 0, 0, 0, 8, 8}, 8},
        {{5, 0, 5, 0, 5}, true, {5, 0, 0, 0, 0}, 5},
        {{5, 0, 5, 0, 5}, false, {5, 0, 0, 0, 0}, 5},
        {{2, 1, 2, 2, 1, 1, 1}, false, {0, 0, 2, 2, 1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        HeapMatrix3D<short> v = Row(c.in);
        VectorZo<short> map;
        EXPECT_EQ(VolumeComponents::RelabelToBackground(v, true, c.keepTwo, &map), c.result);
        EXPECT_EQ(Values(v), c.out);
        ExpectValueMap(map, {});
    }
}

TEST(AreAllConnected, FirstRootDecides)
{
    struct Case
    {
        std::vector<int> values;
        bool connected;
    };
    // A value split in two gives false before a later 2000 is met, while a leading 2000 gives
    // true. The volume is never changed.
    const Case cases[] = {
        {{1, 2, 1}, false},       {{1, 1, 2}, true},     {{2000, 1, 0, 1}, true},
        {{1, 0, 1, 2000}, false}, {{1, 0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        HeapMatrix3D<short> v = Row(c.values);
        EXPECT_EQ(VolumeComponents::AreAllConnected(v), c.connected);
        EXPECT_EQ(Values(v), c.values);
    }
}

// ---- KeepTheBiggestRegion --------------------------------------------------------------------

namespace {
// 7 voxels of 9, 5 of 2, 5 of 4 and 3 of 0.
std::vector<int> Islands()
{
    return {9, 2, 4, 9, 0, 2, 4, 9, 9, 2, 0, 4, 9, 4, 2, 9, 0, 2, 4, 9};
}

// Replaces each value by its pair's second member, and any value not listed by 0.
std::vector<int> Mapped(const std::vector<int>& in, const std::vector<std::pair<int, int>>& map)
{
    std::vector<int> out;
    for (int v : in) {
        int r = 0;
        for (const auto& m : map)
            if (m.first == v)
                r = m.second;
        out.push_back(r);
    }
    return out;
}
}  // namespace

TEST(KeepTheBiggestRegion, KeepsTheMostFrequentValuesRenumberedByFrequency)
{
    struct Case
    {
        int n;
        std::vector<std::pair<int, int>> map;
    };
    // The counts are 7 for 9 and 5 each for 2 and 4, and 2 comes ahead of 4 on the tie. The 3
    // voxels of 0 never get a number, so n = 10 keeps only three values, and n of 0 or -1 clears
    // everything.
    const Case cases[] = {
        {2, {{9, 1}, {2, 2}}}, {1, {{9, 1}}}, {0, {}}, {-1, {}}, {10, {{9, 1}, {2, 2}, {4, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        HeapMatrix3D<unsigned char> v = MakeVolume<unsigned char>(1, 4, 5, Islands());
        KeepTheBiggestRegion(v, c.n);
        EXPECT_EQ(Values(v), Mapped(Islands(), c.map));
    }
}

TEST(KeepTheBiggestRegion, LargeValuesAndEmptyVolume)
{
    // 255 appears twice and becomes 1; the 0s stay 0.
    HeapMatrix3D<unsigned char> v = MakeVolume<unsigned char>(2, 1, 3, {255, 0, 200, 255, 1, 0});
    KeepTheBiggestRegion(v, 2);
    // 200 and 1 tie; the heap pops 1 first.
    EXPECT_EQ(Values(v), (std::vector<int>{1, 0, 0, 1, 2, 0}));

    HeapMatrix3D<unsigned char> empty;
    KeepTheBiggestRegion(empty, 3);
    EXPECT_EQ(empty.size(), 0);
}
