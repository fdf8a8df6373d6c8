// The weighted two-class sample set: weights, priors, order, feature table, subsets, draws.
#include <gtest/gtest.h>

#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Feature 0 of row r is r, feature 1 is 100 + r.
std::shared_ptr<const Rows> CountingRows(int n)
{
    // Each row has two features, so the column index selects the feature and the row index the
    // sample.
    auto rows = std::make_shared<Rows>();
    for (int r = 0; r < n; ++r)
        rows->push_back({static_cast<float>(r), 100.f + r});
    return rows;
}

}  // namespace

TEST(PbtSampleSet, InitialWeightsAndPrior)
{
    TableSampleSet set;
    // Three positives and one negative with prior 0.25. The positive side carries 0.25 in total,
    // 1/12 each, and the negative carries 0.75. Fraction weights start at 1.
    set.Fill(CountingRows(4), 2, {0, 1, 2}, {3}, 0.25f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(set.getWeights(true)(i), 1.0 / 12, 1e-8);
    EXPECT_NEAR(set.getWeights(false)(0), 0.75, 1e-8);
    EXPECT_EQ(set.getFracWeight(true), 1.0);
    EXPECT_EQ(set.getFracWeight(false), 1.0);
    EXPECT_NEAR(set.getPrior(), 0.25f, 1e-6);
    EXPECT_STREQ(set.getDescription(), "SampleSet Parameters\n numFeatures=2\n");

    // setPrior rescales each side to its new total: the positives become 0.5 / 3 = 1/6 each and
    // the negative becomes 0.5.
    set.setPrior(0.5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(set.getWeights(true)(i), 1.0 / 6, 1e-7);
    EXPECT_NEAR(set.getWeights(false)(0), 0.5, 1e-7);
}

TEST(PbtSampleSet, SetPriorOnASideWithoutWeightOnlyNormalises)
{
    TableSampleSet set;
    set.Fill(CountingRows(4), 2, {0, 1}, {2, 3}, 0.5f);
    // Once the positive side has no weight it cannot be scaled up to 0.3, so setPrior only
    // normalises. The negatives already sum to 1 and keep 0.25 and 0.75.
    set.getWeights(true).InitValue(0.0);
    set.getWeights(false)(0) = 0.25;
    set.getWeights(false)(1) = 0.75;
    set.setPrior(0.3f);
    EXPECT_EQ(set.getWeights(true)(0), 0.0);
    EXPECT_NEAR(set.getWeights(false)(0), 0.25, 1e-7);
    EXPECT_NEAR(set.getWeights(false)(1), 0.75, 1e-7);
}

TEST(PbtSampleSet, OrderListsPositivesFirst)
{
    TableSampleSet set;
    // nextSample returns the side of the sample it moves to, and every positive comes before any
    // negative.
    set.Fill(CountingRows(5), 2, {0, 1, 2}, {3, 4});
    std::vector<bool> sides;
    set.resetSampleIterator();
    while (set.hasNextSample())
        sides.push_back(set.nextSample());
    EXPECT_EQ(sides, (std::vector<bool>{true, true, true, false, false}));
}

TEST(PbtSampleSet, FeatureTableColumnsBelongToTheSampleIndexWhateverTheOrder)
{
    TableSampleSet set;
    set.Fill(CountingRows(6), 2, {0, 1, 2}, {3, 4, 5});
    // Reversing the order must not move table columns: column j belongs to sample index j on its
    // side.
    set.ReverseOrder();
    set.calculateAllFeatures();
    ASSERT_TRUE(set.isFeatureCalculated());
    float** pos = set.getFeatures(true);
    float** neg = set.getFeatures(false);
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(pos[0][j], static_cast<float>(j));
        // Negative index j is row 3 + j, so feature 1 there is 100 + 3 + j.
        EXPECT_FLOAT_EQ(neg[1][j], 103.f + j);
    }
    // A table lookup through getSample gives what the sample itself computes.
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    ASSERT_EQ(fids[1]._linearIndex, 1);
    // The count of computed features must not change across the loop, so getFeature has to read
    // the table rather than recompute.
    const int before = set.sample()->computed;
    set.resetSampleIterator();
    while (set.hasNextSample()) {
        const bool positive = set.nextSample();
        int index;
        short side;
        set.GetCurrent(index, side);
        // The index from GetCurrent points into the side's list of rows, not into the rows
        // themselves.
        const int row = (positive ? set.pos : set.neg)[static_cast<size_t>(index)];
        EXPECT_FLOAT_EQ(set.getSample()->getFeature(fids[1]), 100.f + row);
    }
    EXPECT_EQ(set.sample()->computed, before);
    set.freeAllFeatures();
    // freeAllFeatures also drops the table held by the shared sample.
    EXPECT_FALSE(set.sample()->hasFeatureTable());
}

TEST(PbtSampleSet, SubsetKeepingEverythingOnlyNormalises)
{
    TableSampleSet set;
    set.Fill(CountingRows(5), 2, {0, 1, 2}, {3, 4}, 0.4f);
    set.getWeights(true)(1) = 0.3;  // weights no longer sum to 1
    // A factor of 1 keeps every sample. Both sides are normalised together: the total is 2 * 0.4 /
    // 3 + 0.3 + 0.6, about 1.1667, so weight 1 becomes about 0.257, and the fraction weight stays
    // 1.
    set.getSubset(VectorZo<double>(3, 1.0), VectorZo<double>(2, 1.0));
    EXPECT_EQ(set.getNum(true), 3);
    EXPECT_EQ(set.getNum(false), 2);
    const double total = 0.4 / 3 * 2 + 0.3 + 0.6;
    EXPECT_NEAR(set.getWeights(true)(1), 0.3 / total, 1e-6);
    EXPECT_NEAR(set.getFracWeight(true), 1.0, 1e-12);
    EXPECT_EQ(set.pos, (std::vector<int>{0, 1, 2}));
}

TEST(PbtSampleSet, SubsetScalesWeightsAndFractionWeights)
{
    TableSampleSet set;
    set.Fill(CountingRows(6), 2, {0, 1, 2, 3}, {4, 5}, 0.5f);
    VectorZo<double> keepPos(4, 0.0), keepNeg(2, 1.0);
    // Each factor multiplies a sample's weight, and 0 drops the sample. Here rows 1 and 3 stay,
    // row 1 with double weight.
    keepPos(1) = 2.0;
    keepPos(3) = 1.0;
    set.getSubset(keepPos, keepNeg);
    EXPECT_EQ(set.getNum(true), 2);
    EXPECT_EQ(set.pos, (std::vector<int>{1, 3}));
    // Kept positive weight 3/8 of the old 1/2: fraction weight 0.75.
    EXPECT_NEAR(set.getFracWeight(true), 0.75, 1e-9);
    // The factor 2 against 1 shows up as a 2 : 1 ratio after normalisation.
    EXPECT_NEAR(set.getWeights(true)(0) / set.getWeights(true)(1), 2.0, 1e-9);
}

TEST(PbtSampleSet, SubsetOfAReorderedSetKeepsEachWeightWithItsSample)
{
    TableSampleSet set;
    set.Fill(CountingRows(6), 2, {0, 1, 2, 3}, {4, 5}, 0.5f);
    // Weights 0.1 to 0.4 are given by sample index before the order is reversed.
    for (int i = 0; i < 4; ++i)
        set.getWeights(true)(i) = 0.1 * (i + 1);
    set.ReverseOrder();
    VectorZo<double> keepPos(4, 1.0), keepNeg(2, 1.0);
    // Factors go by sample index, not by position in the order, so index 0 (row 0) is the one
    // dropped.
    keepPos(0) = 0.0;
    set.getSubset(keepPos, keepNeg);
    ASSERT_EQ(set.pos, (std::vector<int>{1, 2, 3}));
    // Rows 1, 2, 3 had weights 0.2, 0.3, 0.4 before normalisation.
    EXPECT_NEAR(set.getWeights(true)(2) / set.getWeights(true)(0), 2.0, 1e-9);
    set.calculateAllFeatures();
    // The table built after the subset starts at row 1 and ends at row 3.
    EXPECT_FLOAT_EQ(set.getFeatures(true)[0][0], 1.f);
    EXPECT_FLOAT_EQ(set.getFeatures(true)[0][2], 3.f);
}

TEST(PbtSampleSet, RandomSubsetDrawsPositivesAndKeepsSmallSides)
{
    ResetProcessStateForTests();
    TableSampleSet set;
    // Ten positives with equal weights and four negatives, which is fewer than the five asked for.
    set.Fill(CountingRows(14), 2, Range(0, 10), Range(10, 14), 0.5f);
    set.getWeights(false)(0) = 0.2;  // unequal negative weights stay unequal
    // Draws 2 of the 10 positives without replacement. The negative side is smaller than 5, so it
    // is kept whole.
    set.getRandomSubset(2, 5);
    EXPECT_EQ(set.getNum(true), 2);
    EXPECT_EQ(set.getNum(false), 4);
    EXPECT_NEAR(set.getWeights(true)(0), set.getWeights(true)(1), 1e-12);
    EXPECT_NE(set.pos[0], set.pos[1]);
    // Every negative started at 0.5 / 4 = 0.125, and the one set to 0.2 keeps its ratio after
    // renormalising.
    EXPECT_NEAR(set.getWeights(false)(0) / set.getWeights(false)(1), 0.2 / 0.125, 1e-9);
    // Two of ten equal positive weights were kept, so the positive fraction weight is 2/10.
    EXPECT_NEAR(set.getFracWeight(true), 0.2, 1e-7);
    EXPECT_NEAR(set.getFracWeight(false), 1.0, 1e-12);
}

TEST(PbtSampleSet, ReservoirWithRoomForAllReturnsThePositiveIdsInOrder)
{
    ResetProcessStateForTests();
    VectorZo<double> weights(5, 1.0);
    weights(2) = 0.0;
    std::vector<int> drawn;
    // A zero-weight id is never drawn. With room for every other id, the result is those ids in
    // their given order.
    PbtSampleSet::sampleWithoutReplace(drawn, {10, 11, 12, 13, 14}, weights, 4);
    EXPECT_EQ(drawn, (std::vector<int>{10, 11, 13, 14}));

    drawn.clear();
    PbtSampleSet::sampleWithoutReplace(drawn, {10, 11, 12, 13, 14}, VectorZo<double>(5, 1.0), 2);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[0], drawn[1]);
}

TEST(PbtSampleSet, DistinctIdsAreDistinctAndBounded)
{
    ResetProcessStateForTests();
    std::vector<int> ids;
    // Asking for all 10 of 10 ids gives a permutation of 0 to 9.
    PbtSampleSet::sampleIDs(10, 10, ids);
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, Range(0, 10));
    PbtSampleSet::sampleIDs(3, 7, ids);  // more than there are: all of them
    EXPECT_EQ(ids.size(), 3u);
}

TEST(PbtSampleSet, AssignmentSharesTheSampleAndCopiesNoTable)
{
    TableSampleSet set;
    set.Fill(CountingRows(4), 2, {0, 1}, {2, 3});
    set.calculateAllFeatures();
    // A copy points at the same sample object but starts with no feature table.
    TableSampleSet copy(set);
    EXPECT_FALSE(copy.isFeatureCalculated());
    EXPECT_EQ(copy.sample(), set.sample());
    EXPECT_EQ(copy.getNum(true), 2);
    copy.resetSampleIterator();
    copy.nextSample();
    // The first positive carries 0.25, half the total weight split over two positives.
    EXPECT_NEAR(copy.getWeight(), 0.25, 1e-7);
}

TEST(PbtSampleSet, ClearedSetKeepsItsCounts)
{
    TableSampleSet set;
    set.Fill(CountingRows(4), 2, {0, 1}, {2, 3});
    // Clear empties the weight vectors but keeps the sample counts.
    set.Clear();
    EXPECT_EQ(set.getNum(true), 2);
    EXPECT_EQ(set.getWeights(true).size(), 0);
}

TEST(PbtSampleSetDeathTest, PreconditionsAreAssertions)
{
    TableSampleSet set;
    set.Fill(CountingRows(4), 2, {0, 1}, {2, 3});
    // Fill has already set up the order, so a second initializeOrder trips its assertion.
    EXPECT_DEATH(set.initializeOrder(), "_orderIndexes==0 && _orderIsPos==0");
    EXPECT_DEATH(set.setPrior(1.5f), "prior>=0.0f && prior<=1.0f");
    EXPECT_DEATH(set.getWeight(), "_currentIndex>=0");
    EXPECT_DEATH(set.getFeatures(true), "_isFeatureCalculated");
    // A weight of 5 breaks the rule that both sides sum to 1 within 0.001, and getPrior asserts
    // that rule.
    set.getWeights(true)(0) = 5;
    EXPECT_DEATH(set.getPrior(), "fabs\\(sumPos\\+sumNeg-1\\)<.001");
}
