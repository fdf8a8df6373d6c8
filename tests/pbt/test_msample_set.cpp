// The weighted multi-class sample set: weights, active classes, tables, subsets and draws.
#include <gtest/gtest.h>

#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Feature 0 of row r is r, feature 1 is -r.
std::shared_ptr<const Rows> CountingRows(int n)
{
    // Row r holds {r, -r}, so any feature value read back names the row it came from; tests below
    // use this to check which rows a class or subset holds.
    auto rows = std::make_shared<Rows>();
    for (int r = 0; r < n; ++r)
        rows->push_back({static_cast<float>(r), -static_cast<float>(r)});
    return rows;
}

// Both hooks reset process state, so switches such as gb_num_minsamples_tobeactive set in one test
// do not carry into the next.
class PbtMSampleSetTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

}  // namespace

TEST_F(PbtMSampleSetTest, InitialWeightsAndNormalisation)
{
    // With a threshold of 1, every class with at least one sample counts as active.
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(6), 2, {Range(0, 4), Range(4, 6)});
    // Each class starts with weight 1/count per sample: class 0 has 4 rows (0.25) and class 1 has
    // 2 rows (0.5).
    EXPECT_NEAR(set.getWeights(0)(3), 0.25, 1e-9);
    EXPECT_NEAR(set.getWeights(1)(0), 0.5, 1e-9);
    EXPECT_EQ(set.getFracWeight(0), 1.0);
    EXPECT_EQ(set.getFracWeight(1), 1.0);
    set.normalizeWeights();
    // Normalising halves both weights (0.25 to 0.125, 0.5 to 0.25), so each class sums to 0.5 and
    // the whole set sums to 1.
    EXPECT_NEAR(set.getWeights(0)(0), 0.125, 1e-9);
    EXPECT_NEAR(set.getWeights(1)(1), 0.25, 1e-9);
    VectorZo<double> prior;
    set.getPrior(prior);
    EXPECT_NEAR(prior(0), 0.5, 1e-9);
}

TEST_F(PbtMSampleSetTest, ActiveClassesNeedTheThresholdCount)
{
    TableMSampleSet set;
    // The threshold is left at its reset value; here 49 samples fall short and 50 suffice, so only
    // classes 2 and 3 are active.
    set.Fill(CountingRows(150), 2, {Range(0, 49), Range(49, 50), Range(50, 100), Range(100, 150)});
    EXPECT_FALSE(set.IsActiveClass(0));
    EXPECT_TRUE(set.IsActiveClass(2));
    EXPECT_EQ(set.NumActiveClass(), 2);
    // Active classes are numbered in class order: class 2 is active index 0 and class 3 is active
    // index 1.
    EXPECT_EQ(set.IdActiveClass(3), 1);
    EXPECT_EQ(set.IdClass(0), 2);
    EXPECT_EQ(set.NumTotalSamples(), 150);
    // Only the 50 rows of class 2 and the 50 of class 3 are counted, giving 100 of the 150 rows.
    EXPECT_EQ(set.NumTotalActiveSamples(), 100);

    set.calculateAllFeatures();
    EXPECT_EQ(set.GetMinFeature(0), 50.0);  // inactive classes are skipped
    EXPECT_EQ(set.GetMaxFeature(0), 149.0);
    // The first argument is an active-class index, so 1 means class 3; its sample 7 is row 107,
    // and feature 1 of that row is -107.
    EXPECT_FLOAT_EQ(set.GetFeature(1, 1, 7), -107.f);
    EXPECT_EQ(set.getWeights(0).size(), 49);  // an inactive class keeps its samples
}

TEST_F(PbtMSampleSetTest, TablesAreFilledByIndexWhateverTheOrder)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(7), 2, {Range(0, 3), Range(3, 7)});
    // After the reversal, the tables must still be read by the sample's index in the class rather
    // than by its position in the iteration.
    set.ReverseOrder();
    set.calculateAllFeatures();
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(set.GetFeature(1, 0, k), 3.f + k);
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    const int computed = set.sample()->computed;
    int classId, index;
    set.resetSampleIterator();
    while (set.nextSample(classId, index))
        EXPECT_FLOAT_EQ(set.getSample()->getFeature(fids[0]),
                        static_cast<float>(
                            set.lists[static_cast<size_t>(classId)][static_cast<size_t>(index)]));
    // The counter does not move, so every value above came from the tables and none was computed
    // again.
    EXPECT_EQ(set.sample()->computed, computed);
}

TEST_F(PbtMSampleSetTest, SubsetWithoutSamplesOfAClassMakesItInactive)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(6), 2, {Range(0, 2), Range(2, 6)});
    std::vector<VectorZo<double>> keep = {VectorZo<double>(2, 0.0), VectorZo<double>(4, 1.0)};
    // This drops the third sample of class 1, which is row 4.
    keep[1](2) = 0.0;
    set.getSubset(keep);
    EXPECT_EQ(set.getNum(0), 0);
    EXPECT_EQ(set.getFracWeight(0), 0.0);
    EXPECT_FALSE(set.IsActiveClass(0));
    // Three of class 1's four equal weights remain (3/4), and the rest are renormalised to 1/3
    // each.
    EXPECT_NEAR(set.getFracWeight(1), 0.75, 1e-12);
    EXPECT_EQ(set.lists[1], (std::vector<int>{2, 3, 5}));
    EXPECT_NEAR(set.getWeights(1)(0), 1.0 / 3, 1e-9);
}

TEST_F(PbtMSampleSetTest, SubsetOfAReorderedSetKeepsEachWeightWithItsSample)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(4), 2, {Range(0, 4)});
    for (int i = 0; i < 4; ++i)
        set.getWeights(0)(i) = i + 1;
    set.ReverseOrder();
    std::vector<VectorZo<double>> keep = {VectorZo<double>(4, 1.0)};
    // Although the set is reversed, keep index 1 removes row 1, and the list comes back in row
    // order.
    keep[0](1) = 0.0;
    set.getSubset(keep);
    ASSERT_EQ(set.lists[0], (std::vector<int>{0, 2, 3}));
    // Positions 2 and 0 now hold rows 3 and 0, whose weights are 4 and 1.
    EXPECT_NEAR(set.getWeights(0)(2) / set.getWeights(0)(0), 4.0, 1e-9);
}

TEST_F(PbtMSampleSetTest, SplitIntoSubsetsByAssignment)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(6), 2, {Range(0, 3), Range(3, 6)});
    std::vector<PbtMSampleSet*> subsets = {set.copyOne()};  // deleted by getSubset
    // The assignments follow the rows in order. Class 0 rows 0,1,2 go to subsets 0,1,0 and class 1
    // rows 3,4,5 go to 1,1,0.
    set.getSubset(subsets, {0, 1, 0, 1, 1, 0}, 2);
    ASSERT_EQ(subsets.size(), 2u);
    auto* s0 = static_cast<TableMSampleSet*>(subsets[0]);
    auto* s1 = static_cast<TableMSampleSet*>(subsets[1]);
    EXPECT_EQ(s0->lists[0], (std::vector<int>{0, 2}));
    EXPECT_EQ(s0->lists[1], (std::vector<int>{5}));
    EXPECT_EQ(s1->lists[0], (std::vector<int>{1}));
    EXPECT_EQ(s1->lists[1], (std::vector<int>{3, 4}));
    // The caller owns the subsets that getSubset returns.
    for (PbtMSampleSet* s : subsets)
        delete s;
}

TEST_F(PbtMSampleSetTest, RandomSubsetKeepsSmallClassesWholeAndDrawsDistinctSamples)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(30), 2, {Range(0, 5), Range(5, 30)});
    set.getWeights(0)(0) = 3.0;
    VectorZo<int> want(2, 0);
    want(0) = 5;
    want(1) = 7;
    // Class 0 has exactly the 5 samples asked for and is kept whole. Class 1 has 25 samples and
    // gives a draw of 7.
    set.getRandomSubset(want);
    EXPECT_EQ(set.getNum(0), 5);
    EXPECT_EQ(set.getNum(1), 7);
    std::vector<int> drawn = set.lists[1];
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(std::unique(drawn.begin(), drawn.end()), drawn.end());
    // Whole class keeps its relative weights; drawn samples end up equal.
    EXPECT_NEAR(set.getWeights(0)(0) / set.getWeights(0)(1), 3.0 / 0.2, 1e-5);
    EXPECT_NEAR(set.getWeights(1)(0), set.getWeights(1)(6), 1e-12);
}

TEST_F(PbtMSampleSetTest, IterationStopsAtTheLastSample)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(3), 2, {Range(0, 1), Range(1, 3)});
    int classId = -1, index = -1;
    int n = 0;
    set.resetSampleIterator();
    while (set.nextSample(classId, index))
        ++n;
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(set.nextSample(classId, index));
    // After the end, the cursor stays on the last sample, which is index 1 of class 1 (rows 1 and
    // 2).
    EXPECT_EQ(set.GetCurrentClassId(), 1);
    EXPECT_EQ(set.GetCurrentIndexInClass(), 1);
}

TEST_F(PbtMSampleSetTest, AssignedCopyHasNoTablesAndComputesThroughItsSample)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(4), 2, {Range(0, 2), Range(2, 4)});
    set.calculateAllFeatures();
    int classId, index;
    set.resetSampleIterator();
    // Two steps reach the second sample, row 1.
    set.nextSample(classId, index);
    set.nextSample(classId, index);
    set.getSample();  // attaches the original's table to the shared sample
    TableMSampleSet copy;
    copy = set;
    // Assignment does not carry the feature tables over.
    EXPECT_FALSE(copy.isFeatureCalculated());
    const int computed = set.sample()->computed;
    copy.resetSampleIterator();
    copy.nextSample(classId, index);
    std::vector<PbtFid> fids;
    copy.getAllFeatureIds(fids);
    // The copy has no table of its own: the shared sample is detached and computes.
    EXPECT_FLOAT_EQ(copy.getSample()->getFeature(fids[0]), 0.f);
    // The copy's read moves the original's counter, so both sets use one sample object; row 0
    // feature 0 gives 0.
    EXPECT_EQ(set.sample()->computed, computed + 1);
}

TEST_F(PbtMSampleSetTest, ZeroWeightsStayZeroAndGlobalPriorSkipsThem)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    // Class 0 is filled with weight 0; class 1 is then zeroed as well before normalising.
    set.Fill(CountingRows(4), 2, {Range(0, 2), Range(2, 4)}, {0.f, 2.f});
    set.getWeights(1).InitValue(0.0);
    set.normalizeWeights();
    EXPECT_EQ(set.getWeights(0)(0), 0.0);
    set.getWeights(1).InitValue(1.0);
    VectorZo<double> prior(2, 0.5);
    set.setGlobalPrior(prior);
    EXPECT_EQ(set.getWeights(0)(1), 0.0);
    // Each class gets its prior share, 0.5, spread over its positive weights: two samples give
    // 0.25 each, and class 0 stays at 0.
    EXPECT_NEAR(set.getWeights(1)(1), 0.25, 1e-7);
}

TEST_F(PbtMSampleSetTest, BootstrapFlagsAndWeightBackup)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(5), 2, {Range(0, 2), Range(2, 5)});
    // Classes with fewer than 3 samples need bootstrap: class 0 has 2 and class 1 has 3.
    set.DetermineBootstrapClass(3);
    EXPECT_TRUE(set.ClassNeedsBootstrap(0));
    EXPECT_FALSE(set.ClassNeedsBootstrap(1));
    set.BackupAllTheWeights();
    set.getWeights(1)(0) = 9;
    set.RestoreAllTheWeights();
    // Restoring brings back the initial 1/3 of a three-sample class.
    EXPECT_NEAR(set.getWeights(1)(0), 1.0 / 3, 1e-7);
}

TEST_F(PbtMSampleSetTest, DrawingWithoutReplacementTakesDistinctPositiveWeights)
{
    VectorZo<double> weights(6, 1.0);
    weights(2) = 0.0;
    std::vector<int> drawn;
    // Index 2 has zero weight and is never drawn, so five draws take all the other indices.
    PbtMSampleSet::sampleWithoutReplace(drawn, {0, 1, 2, 3, 4, 5}, weights, 5);
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<int>{0, 1, 3, 4, 5}));
    // More draws than positive weights: each positive one once.
    PbtMSampleSet::sampleWithoutReplace(drawn, {0, 1, 2, 3, 4, 5}, weights, 6);
    EXPECT_EQ(drawn.size(), 5u);
}

TEST_F(PbtMSampleSetTest, AssertionsNameTheCondition)
{
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(CountingRows(4), 2, {Range(0, 2), Range(2, 4)});
    // getSample before any nextSample fails the index check.
    EXPECT_DEATH(set.getSample(),
                 "_currentIndex>=0 && _currentIndex<_vc_sample_id_ofclass.size\\(\\)");
    // Features cannot be read before calculateAllFeatures.
    EXPECT_DEATH(set.getFeatures(0), "_isFeatureCalculated");
    std::vector<VectorZo<double>> wrong = {VectorZo<double>(2, 1.0)};
    // One keep vector for a two-class set fails the size check.
    EXPECT_DEATH(set.getSubset(wrong), "v_keep_class.size\\(\\)");
}
