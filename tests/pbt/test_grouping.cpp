// Class grouping and split search of the multi-class set, and its two-class view.
#include <gtest/gtest.h>

#include <cmath>

#include "pbt/PbtClassHistogram.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

class GroupingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        // Set to 1 for every test in this fixture; the reset in TearDown puts it back.
        gb_num_minsamples_tobeactive = 1;
    }
    void TearDown() override { ResetProcessStateForTests(); }

    // Classes whose feature 0 values are the given lists; feature 1 is constant.
    void Fill(const std::vector<std::vector<float>>& classValues)
    {
        // Each row holds the class value as feature 0 and 5 as feature 1. Rows are appended class
        // by class, so the first class owns the lowest rows.
        auto rows = std::make_shared<Rows>();
        std::vector<std::vector<int>> lists;
        for (const std::vector<float>& values : classValues) {
            lists.emplace_back();
            for (float v : values) {
                lists.back().push_back(static_cast<int>(rows->size()));
                rows->push_back({v, 5.f});
            }
        }
        set.Fill(rows, 2, lists);
    }
    // Returns the set's class prior, as GeneratePseudoPositiveNegative takes it.
    VectorZo<double> Prior()
    {
        VectorZo<double> prior;
        set.getPrior(prior);
        return prior;
    }

    TableMSampleSet set;
};

}  // namespace

// With two classes, class 0 goes negative and class 1 positive. With three classes and the flag
// true, class 0 goes negative and the rest positive. In both cases no feature is computed.
TEST_F(GroupingTest, TwoClassesOrSimpleGroupingComputeNothing)
{
    Fill({{0, 1}, {5, 6}});
    set.GeneratePseudoPositiveNegative(Prior(), false);
    EXPECT_FALSE(set.IsClassPseudoPositive(0));
    EXPECT_TRUE(set.IsClassPseudoPositive(1));
    EXPECT_EQ(set.sample()->computed, 0);

    Fill({{0, 1}, {5, 6}, {9, 9}});
    set.GeneratePseudoPositiveNegative(Prior(), true);
    EXPECT_FALSE(set.IsClassPseudoPositive(0));
    EXPECT_TRUE(set.IsClassPseudoPositive(1));
    EXPECT_TRUE(set.IsClassPseudoPositive(2));
    EXPECT_EQ(set.sample()->computed, 0);
}

TEST_F(GroupingTest, SeparatedClassesAreGroupedByTheBestThreshold)
{
    // Classes 0 and 1 lie within 0..2.5, and classes 2 and 3 within 10..12.5. The split on feature
    // 0 therefore puts the lower pair negative and the upper pair positive, and the computed
    // features are released afterwards.
    Fill({{0, 0.5f, 1}, {1.5f, 2, 2.5f}, {10, 10.5f, 11}, {11.5f, 12, 12.5f}});
    set.GeneratePseudoPositiveNegative(Prior(), false);
    EXPECT_FALSE(set.IsClassPseudoPositive(0));
    EXPECT_FALSE(set.IsClassPseudoPositive(1));
    EXPECT_TRUE(set.IsClassPseudoPositive(2));
    EXPECT_TRUE(set.IsClassPseudoPositive(3));
    EXPECT_FALSE(set.isFeatureCalculated());
}

TEST_F(GroupingTest, BestPartitionThresholdIsABinCentrePlusAWidthOver2Point1)
{
    Fill({{0, 1, 2}, {18, 19, 20}});
    set.calculateAllFeatures();
    VectorZo<double> weights(2, 1.0);
    set.PrepareClassFeatureHistogram(weights);
    double criterion, below, above;
    VectorZo<unsigned char> coding;
    // The returned threshold is about 3.476: bin 3's centre plus the bin width 1 divided by 2.1.
    const double t = set.BestPartitionOnFeature(0, criterion, below, above, nullptr, &coding);
    // Bins of width 1 centred on 0 .. 20. Every candidate between the classes separates them;
    // the density term prefers an empty bin, and of the equal scores the lowest (bin 3) wins.
    EXPECT_DOUBLE_EQ(t, 3 + 1 / 2.1);
    EXPECT_EQ(coding(0), 0);
    EXPECT_EQ(coding(1), 1);
    // With class weights of 1 each, all of class 0 lies below and all of class 1 above.
    EXPECT_DOUBLE_EQ(below, 1.0);
    EXPECT_DOUBLE_EQ(above, 1.0);
    EXPECT_LT(criterion, 1.0);
    set.ClearHistograms();
}

TEST_F(GroupingTest, ConstantFeatureHasOneBinAndPutsEveryClassAbove)
{
    Fill({{0, 1}, {5, 6}, {8, 9}});
    set.calculateAllFeatures();
    set.PrepareClassFeatureHistogram(VectorZo<double>(3, 1.0));
    double criterion, below, above;
    VectorZo<unsigned char> coding;
    const double t = set.BestPartitionOnFeature(1, criterion, below, above, nullptr, &coding);
    // Feature 1 is 5 for every row, so it has a single bin. The threshold is that value, every
    // class is coded 1, and no weight lies below.
    EXPECT_DOUBLE_EQ(t, 5.0);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(coding(a), 1);
    EXPECT_DOUBLE_EQ(below, 0.0);
}

TEST_F(GroupingTest, ZeroClassWeightsStillGiveADefinedThreshold)
{
    Fill({{0, 1, 2}, {18, 19, 20}});
    set.calculateAllFeatures();
    set.PrepareClassFeatureHistogram(VectorZo<double>(2, 0.0));
    double criterion = 0, below = -1, above = -1;
    const double t = set.BestPartitionOnFeature(0, criterion, below, above, nullptr, nullptr);
    // With zero class weights the threshold falls to the first bin, centre 0 plus 1/2.1, and both
    // side weights come out 0.
    EXPECT_DOUBLE_EQ(t, 0 + 1 / 2.1);
    EXPECT_EQ(below, 0.0);
    EXPECT_EQ(above, 0.0);
}

TEST_F(GroupingTest, ClassWithEqualSidesDrawsItsGroupAndOneGroupIsNeverEmpty)
{
    // Class 2 straddles every useful threshold evenly; all end up grouped by the draw rules.
    Fill({{0, 0, 0}, {0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}});
    // Each class holds three equal values. Five runs repeat the grouping to check that none of
    // them puts all classes on one side.
    for (int run = 0; run < 5; ++run) {
        set.GeneratePseudoPositiveNegative(Prior(), false);
        int positives = 0;
        for (int c = 0; c < 3; ++c)
            positives += set.IsClassPseudoPositive(c) ? 1 : 0;
        EXPECT_GT(positives, 0);
        EXPECT_LT(positives, 3);
    }
}

TEST_F(GroupingTest, CodingBitSetsTheGroups)
{
    Fill({{0}, {1}, {2}});
    VectorZo<unsigned char> code(3, 0);
    // Any non-zero code, here 7, marks the class positive.
    code(1) = 7;
    set.SetPseudoPosNegAccordingCodingBit(code);
    EXPECT_FALSE(set.IsClassPseudoPositive(0));
    EXPECT_TRUE(set.IsClassPseudoPositive(1));
    EXPECT_FALSE(set.IsClassPseudoPositive(2));
}

TEST_F(GroupingTest, TwoClassViewTakesEveryoneWithinTheLimits)
{
    // The classes hold 3, 2 and 4 samples (rows 0-2, 3-4 and 5-8), and class 2 alone is coded
    // positive.
    Fill({{0, 1, 2}, {3, 4}, {5, 6, 7, 8}});
    set.normalizeWeights();
    VectorZo<unsigned char> code(3, 0);
    code(2) = 1;
    set.SetPseudoPosNegAccordingCodingBit(code);
    set.setFracWeight(0, 0.5);
    TableSampleSet two;
    // Limits of 100 exceed both group sizes, so all 4 positives and all 5 negatives are taken in
    // row order. The negative fraction weight of 1.5 is class 0's 0.5 plus class 1's 1.0.
    set.FromMClassTo2Class(two, 100, 100);
    EXPECT_EQ(two.getNum(true), 4);
    EXPECT_EQ(two.getNum(false), 5);
    EXPECT_EQ(two.pos, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(two.neg, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NEAR(two.getWeights(true).Sum() + two.getWeights(false).Sum(), 1.0, 1e-12);
    EXPECT_NEAR(two.getFracWeight(true), 1.0, 1e-12);
    EXPECT_NEAR(two.getFracWeight(false), 1.5, 1e-12);
    // The view shares the sample; its table lookups follow each sample's own row.
    two.calculateAllFeatures();
    // Negative sample 3 is row 3, whose feature 0 is 3.
    EXPECT_FLOAT_EQ(two.getFeatures(false)[0][3], 3.f);

    // A limit of exactly the group's size draws them all.
    set.FromMClassTo2Class(two, 4, 5);
    EXPECT_EQ(two.getNum(true), 4);
    EXPECT_EQ(two.getNum(false), 5);
}

TEST_F(GroupingTest, TwoClassViewDrawsDistinctSamplesUpToTheLimit)
{
    // 300 negatives sit in rows 0..299, and two positives hold the values 1000 and 1001.
    std::vector<float> many(300);
    for (int i = 0; i < 300; ++i)
        many[static_cast<size_t>(i)] = static_cast<float>(i);
    Fill({many, {1000, 1001}});
    set.getWeights(0)(7) = 0.0;  // a sample without weight may still be drawn
    VectorZo<unsigned char> code(2, 0);
    code(1) = 1;
    set.SetPseudoPosNegAccordingCodingBit(code);
    TableSampleSet two;
    // Only 2 positives exist, so both are taken under the limit of 10. 120 of the 300 negatives
    // are drawn, none of them twice.
    set.FromMClassTo2Class(two, 10, 120);
    EXPECT_EQ(two.getNum(true), 2);
    EXPECT_EQ(two.getNum(false), 120);
    std::vector<int> negatives = two.neg;
    std::sort(negatives.begin(), negatives.end());
    EXPECT_EQ(std::unique(negatives.begin(), negatives.end()), negatives.end());
    EXPECT_NEAR(two.getWeights(true).Sum() + two.getWeights(false).Sum(), 1.0, 1e-12);
}

TEST_F(GroupingTest, ClassDistributions)
{
    // The classes hold 3, 1 and 4 samples. After normalising, class 0's share is 1/3, and the
    // entropy of three equal shares is log2(3).
    Fill({{0, 1, 2}, {3}, {4, 5, 6, 7}});
    set.normalizeWeights();
    RF distribution;
    set.getClassDistributions(distribution);
    EXPECT_NEAR(distribution.pdf(0), 1.0 / 3, 1e-7);
    EXPECT_NEAR(set.Entropy(), std::log2(3.0), 1e-6);

    std::vector<RF> rfs;
    // The codes send rows 0, 1, 4, 5 to branch 0, rows 2, 3, 6, 7 to branch 1 and none to branch
    // 2. The counts are 4, 4, 0, with one distribution per branch.
    VectorZo<int> counts = set.getSplitClassDistributions(rfs, {0, 0, 1, 1, 0, 0, 1, 1});
    ASSERT_EQ(rfs.size(), 3u);
    EXPECT_EQ(counts(0), 4);
    EXPECT_EQ(counts(1), 4);
    EXPECT_EQ(counts(2), 0);
    // Branch 0 holds two of class 0's three samples (2/9 with equal class shares of 1/3) and two
    // of class 2's four (1/6). Class 0 therefore gets 2/9 over 7/18, which is 4/7, the value the
    // expression gives.
    EXPECT_NEAR(rfs[0].pdf(0), (2.0 / 3) / (2.0 / 3 + 1.0 / 3 + 1.0 / 6), 1e-7);

    set.setFracWeight(0, 0.2);
    set.setFracWeight(1, 0.9);
    set.setFracWeight(2, 0.5);
    bool flag = true;
    // Of the fractions 0.2, 0.9 and 0.5, the second largest is 0.5.
    EXPECT_DOUBLE_EQ(set.get2ndBiggestFracWeight(flag), 0.5);
    EXPECT_TRUE(flag);  // class 1, the largest fraction weight, has fewer than 3500 samples
}

TEST_F(GroupingTest, HistogramsAreOneDistributionPerFeature)
{
    PbtClassHistogram h;
    h.SetNumFeatures(3);
    EXPECT_EQ(h.NumFeatures(), 3);
    // A range of 0..1 with width 1 gives two bins, and GetCount still reports them after
    // SetNumFeatures is called with the same count.
    h.FeatureHistogram(2).Set(0, 1, 1);
    h.WeightSamples() = 2.5;
    h.SetNumFeatures(3);  // unchanged count keeps everything
    EXPECT_EQ(h.FeatureHistogram(2).GetCount(), 2);
    // Free drops the feature distributions and zeroes the sample weight.
    h.Free();
    EXPECT_EQ(h.NumFeatures(), 0);
    EXPECT_EQ(h.WeightSamples(), 0.0);
}
