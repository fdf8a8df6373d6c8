// The structure sample's pool: the order of its sections under each switch value, the two
// Haar banks (sizes, order, modes, numbering) and rebuilding.
#include "features/Object3DSample.h"

#include "tests/features/FeaturesTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture for the pool checks. Its helpers only read the pool built by
// featuretest::StructureSample; they never change it.
class StructureSample : public featuretest::SwitchesTest
{
protected:
    // Kind letters of the pool, run-length encoded ("t1 I2 L10 D486 H38").
    static std::string Sections(const std::vector<PbtFid>& pool)
    {
        // Runs are formed from consecutive entries of the same _kind, so a kind that comes back
        // after another kind starts a new run. The string therefore shows order as well as counts,
        // and an empty pool gives an empty string.
        std::string out;
        size_t i = 0;
        while (i < pool.size()) {
            size_t j = i;
            while (j < pool.size() && pool[j]._kind == pool[i]._kind)
                ++j;
            out += (out.empty() ? "" : " ") + std::string(1, pool[i]._kind) + std::to_string(j - i);
            i = j;
        }
        return out;
    }

    // Checks four things about pool entry poolIndex: it is a Haar entry, its mode is in _types[0]
    // and _types[1] is 0, its _index points at a bank filter with the given type, corner and
    // extents, and its name spells out those same seven values.
    static void ExpectHaar(const Object3DSample& s, size_t poolIndex, int type, int mode, int front,
                           int top, int left, int d, int h, int w)
    {
        const PbtFid& fid = s.FeaturePool()[poolIndex];
        // ASSERT rather than EXPECT, so a non-Haar entry stops the check before its _index is used
        // to read the bank.
        ASSERT_EQ(fid._kind, 'H') << poolIndex;
        EXPECT_EQ(fid._types[0], mode) << poolIndex;
        EXPECT_EQ(fid._types[1], 0) << poolIndex;
        // _index is a position in HaarFilters, not in the pool.
        const HaarFilter3D& f = *s.HaarFilters()[size_t(fid._index)];
        EXPECT_EQ(f.type, type) << poolIndex;
        EXPECT_EQ(f.front, front) << poolIndex;
        EXPECT_EQ(f.top, top) << poolIndex;
        EXPECT_EQ(f.left, left) << poolIndex;
        EXPECT_EQ(f.depth, d) << poolIndex;
        EXPECT_EQ(f.height, h) << poolIndex;
        EXPECT_EQ(f.width, w) << poolIndex;
        char name[100];
        std::snprintf(name, sizeof name,
                      "type: %i, front: %i, top: %i, left: %i, depth: %i, height: %i, width: %i",
                      type, front, top, left, d, h, w);
        EXPECT_STREQ(fid._name, name);
    }
};

TEST_F(StructureSample, PoolSectionsPerSwitch)
{
    // Switch value 1 adds the atlas entry 't' at the front and three more Haar entries than value
    // 0 (38 against 35).
    EXPECT_EQ(Sections(featuretest::StructureSample(1, false, 4, 2)->FeaturePool()),
              "t1 I2 L10 D486 H38");
    EXPECT_EQ(Sections(featuretest::StructureSample(0, false, 4, 2)->FeaturePool()),
              "I2 L10 D486 H35");
    EXPECT_EQ(Sections(featuretest::StructureSample(1, true, 4, 2)->FeaturePool()),
              "t1 I2 L10 D486 H38 O5000");
    // With the first argument 2 only the context section remains, and without context features the
    // pool is empty.
    EXPECT_EQ(Sections(featuretest::StructureSample(2, true, 10, 2)->FeaturePool()), "O860");
    EXPECT_EQ(Sections(featuretest::StructureSample(2, false, 10, 2)->FeaturePool()), "");
    // The radius the training preparation records (5): the banks of the stored models.
    EXPECT_EQ(Sections(featuretest::StructureSample(1, false, 4, 5)->FeaturePool()),
              "t1 I2 L10 D486 H5387");
    // The atlas bank's surplus over the plain bank grows with the radius: 3 entries at radius 2,
    // 33 at radius 3 (223 - 190) and 1272 at radius 5 (5387 - 4115).
    EXPECT_EQ(Sections(featuretest::StructureSample(0, false, 4, 5)->FeaturePool()),
              "I2 L10 D486 H4115");
    EXPECT_EQ(Sections(featuretest::StructureSample(1, false, 4, 3)->FeaturePool()),
              "t1 I2 L10 D486 H223");
    EXPECT_EQ(Sections(featuretest::StructureSample(0, false, 4, 3)->FeaturePool()),
              "I2 L10 D486 H190");

    // Fixed positions with the atlas: 0 atlas, 1 and 2 intensity and gradient, 3 to 12 the ten
    // location formulas, 13 to 498 the differences, and 499 onward the Haar bank.
    const auto s = featuretest::StructureSample(1, false, 4, 2);
    const std::vector<PbtFid>& pool = s->FeaturePool();
    EXPECT_STREQ(pool[0]._name, "atlas");
    EXPECT_EQ(pool[0]._types[0], 0);
    EXPECT_STREQ(pool[1]._name, "intensity feature");
    EXPECT_EQ(pool[1]._types[0], 0);
    EXPECT_STREQ(pool[2]._name, "gradient feature");
    EXPECT_EQ(pool[2]._types[0], 1);
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(pool[size_t(3 + f)]._types[0], f);
    EXPECT_STREQ(pool[3]._name, "location feature: x location");
    // Entries 13 and 498 are the first and last of the 486 differences.
    EXPECT_EQ(pool[13]._subtype, 0);
    EXPECT_EQ(pool[13]._depth, -2);
    EXPECT_EQ(pool[498]._subtype, 2);
    EXPECT_EQ(pool[498]._index, 5);
    EXPECT_EQ(pool[498]._width, 2);
    // Without the atlas every section moves up by one, so entry 0 is the intensity feature.
    EXPECT_STREQ(featuretest::StructureSample(0, false, 4, 2)->FeaturePool()[0]._name,
                 "intensity feature");
}

TEST_F(StructureSample, BoxFiltersComeFourTimesInTheAtlasBank)
{
    const auto s = featuretest::StructureSample(1, false, 4, 2);
    // 499 is the first Haar entry. Radius 2 gives the 5 x 5 x 5 window, filled by corner (0, 0,
    // 0).
    const size_t h = 499;
    for (int type = 0; type <= 9; ++type)
        ExpectHaar(*s, h + size_t(type), type, 1, 0, 0, 0, 5, 5, 5);
    // Type 9, the whole-window box, appears again with modes 4, 5 and 6. With mode 1 that makes
    // the four copies named in the test.
    ExpectHaar(*s, h + 10, 9, 4, 0, 0, 0, 5, 5, 5);
    ExpectHaar(*s, h + 11, 9, 5, 0, 0, 0, 5, 5, 5);
    ExpectHaar(*s, h + 12, 9, 6, 0, 0, 0, 5, 5, 5);
    // Width 3 next: type 3 would be one voxel thick and ends that size.
    ExpectHaar(*s, h + 13, 0, 1, 0, 0, 1, 5, 5, 3);
    ExpectHaar(*s, h + 14, 1, 1, 0, 0, 1, 5, 5, 3);
    ExpectHaar(*s, h + 15, 2, 1, 0, 0, 1, 5, 5, 3);
    // After the width-3 filters, entry 16 shrinks the height instead: height 3 at top 1.
    ExpectHaar(*s, h + 16, 0, 1, 0, 1, 0, 5, 3, 5);
    // The bank's own filters are distinct objects, one per mode.
    EXPECT_NE(s->HaarFilters()[9], s->HaarFilters()[10]);

    // The plain bank starts at 498 and has no mode 4 to 6 copies of the box, so the width-3 filter
    // follows type 9 directly at 508.
    const auto plain = featuretest::StructureSample(0, false, 4, 2);
    for (int type = 0; type <= 9; ++type)
        ExpectHaar(*plain, 498 + size_t(type), type, 1, 0, 0, 0, 5, 5, 5);
    ExpectHaar(*plain, 508, 0, 1, 0, 0, 1, 5, 5, 3);
}

TEST_F(StructureSample, ShiftedCandidatesFollowTheirCentredFilter)
{
    // Radius 3 (window 7): extents 5 x 5 x 5 hold shifted copies of type 3 at front 0 and 2
    // (the front bound includes its end) but only at top 0 and left 0 (those bounds exclude
    // theirs); extents 5 x 5 x 7 leave no left position and so no shifted copy.
    const auto s = featuretest::StructureSample(0, false, 4, 3);
    const std::vector<PbtFid>& pool = s->FeaturePool();
    // Returns the pool index of the first Haar entry whose filter has the given type and extents,
    // or 0 when there is none. Index 0 is never a Haar entry because both pools open with another
    // kind.
    auto firstOf = [&](int type, int d, int h, int w) {
        for (size_t i = 0; i < pool.size(); ++i) {
            if (pool[i]._kind != 'H')
                continue;
            const HaarFilter3D& f = *s->HaarFilters()[size_t(pool[i]._index)];
            if (f.type == type && f.depth == d && f.height == h && f.width == w)
                return i;
        }
        return size_t(0);
    };
    const size_t cube = firstOf(3, 5, 5, 5);
    ASSERT_NE(cube, 0u);
    // The centred copy (corner 1, 1, 1) comes first, then the shifted copies in front order, and
    // then the next type.
    ExpectHaar(*s, cube, 3, 1, 1, 1, 1, 5, 5, 5);
    ExpectHaar(*s, cube + 1, 3, 1, 0, 0, 0, 5, 5, 5);
    ExpectHaar(*s, cube + 2, 3, 1, 2, 0, 0, 5, 5, 5);
    ExpectHaar(*s, cube + 3, 4, 1, 1, 1, 1, 5, 5, 5);
    const size_t wide = firstOf(3, 5, 5, 7);
    ASSERT_NE(wide, 0u);
    ExpectHaar(*s, wide, 3, 1, 1, 1, 0, 5, 5, 7);
    ExpectHaar(*s, wide + 1, 4, 1, 1, 1, 0, 5, 5, 7);
}

TEST_F(StructureSample, NumberingAndRebuild)
{
    const auto s = featuretest::StructureSample(1, true, 4, 3);
    // Haar entries in pool order must carry _index 0, 1, 2 and so on. Their count must equal the
    // bank size, and each filter's id must equal its bank position.
    auto check = [&s] {
        const std::vector<HaarFilter3D*>& bank = s->HaarFilters();
        size_t haar = 0;
        for (const PbtFid& fid : s->FeaturePool()) {
            if (fid._kind != 'H')
                continue;
            ASSERT_EQ(fid._index, int(haar));
            ++haar;
        }
        ASSERT_EQ(haar, bank.size());
        for (size_t i = 0; i < bank.size(); ++i)
            ASSERT_EQ(bank[i]->id, int(i));
    };
    check();
    // Copies are taken before CreateFeatures so the rebuilt pool can be compared entry by entry.
    // The rebuild must reproduce it exactly and keep the same number of context offsets.
    const std::vector<PbtFid> before = s->FeaturePool();
    const std::vector<Point3D<int>> offsets = s->ContextOffsets();
    s->CreateFeatures();
    check();
    ASSERT_EQ(s->FeaturePool().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(s->FeaturePool()[i], before[i]) << i;
    EXPECT_EQ(s->ContextOffsets().size(), offsets.size());
}

TEST_F(StructureSample, SwitchesAreReadAtConstruction)
{
    const auto s = featuretest::StructureSample(1, true, 4, 2);
    // The switches are cleared after construction, yet the pool keeps the sections chosen when it
    // was built.
    gb_vesk_features = 0;
    gb_use_context_features = 0;
    EXPECT_EQ(Sections(s->FeaturePool()), "t1 I2 L10 D486 H38 O5000");
}

}  // namespace
