// The decision stump: threshold scan, degenerate features, decisions and its 153-byte record.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pbt/PbtAdaWeak.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// A two-class set over one-feature rows, with its feature table computed.
struct OneFeatureSet
{
    // Same layout as the RealBoost fixture: positives first, prior 0.5, one feature with 30 bins,
    // and the table computed because train reads it.
    OneFeatureSet(std::vector<float> posValues, std::vector<float> negValues)
    {
        std::vector<int> pos, neg;
        set.Fill(OneFeatureRows(posValues, negValues, pos, neg), 1, pos, neg, 0.5f);
        set.calculateAllFeatures();
        std::vector<PbtFid> fids;
        set.getAllFeatureIds(fids);
        params.fid = fids[0];
        params.numBins = 30;
        params.featureIndex = 0;
    }
    TableSampleSet set;
    PbtAdaWeakParams params;
};

}  // namespace

TEST(PbtAdaWeak, SeparatesTheWorkedExample)
{
    ResetProcessStateForTests();
    OneFeatureSet data({1.f, 3.f}, {5.f, 7.f});
    PbtAdaWeak stump;
    // Positives at 1 and 3 and negatives at 5 and 7 split perfectly, so the error is 0. Polarity
    // false puts the positives below the threshold.
    const float e = stump.train(data.set, data.params);
    EXPECT_EQ(e, 0.0f);
    EXPECT_FALSE(stump.polarity());
    EXPECT_GT(stump.threshold(), 3.f);
    EXPECT_LT(stump.threshold(), 5.f);
    // At zero error alpha comes out as ln 10, about 2.3026.
    EXPECT_FLOAT_EQ(stump.alpha(), static_cast<float>(std::log(10.0)));
    EXPECT_EQ(stump.h(2.f), 1.f);
    EXPECT_EQ(stump.h(6.f), -1.f);
    // h_intraining reads the feature table of the set rather than a raw value.
    EXPECT_EQ(stump.h_intraining(data.set, 1, 1), 1.f);
    EXPECT_EQ(stump.h_intraining(data.set, 0, 0), -1.f);
    EXPECT_TRUE(stump.prepared());
    EXPECT_STREQ(stump.getDescription(), "table feature 0");
    EXPECT_EQ(stump.ClassifierType(), 1);

    // The reverse arrangement picks polarity 1 with the threshold just below the midpoint of
    // two bin centres.
    OneFeatureSet reverse({5.f, 7.f}, {1.f, 3.f});
    PbtAdaWeak other;
    EXPECT_EQ(other.train(reverse.set, reverse.params), 0.0f);
    EXPECT_TRUE(other.polarity());
    EXPECT_EQ(other.h(6.f), 1.f);
}

TEST(PbtAdaWeak, ThresholdLiesAWidthOver2Point1AboveABinCentre)
{
    OneFeatureSet data({1.f, 3.f}, {5.f, 7.f});
    PbtAdaWeak stump;
    stump.train(data.set, data.params);
    // Bins: start 1 - 6/30, width 6/32; the threshold is a centre plus width/2.1.
    const double width = 6.0 / 32;
    const double start = 1.0 - 6.0 / 30;
    const double k = (stump.threshold() - start - width / 2.1) / width;
    EXPECT_NEAR(k, std::round(k), 1e-4);
}

TEST(PbtAdaWeak, ConstantFeatureMakesItDegenerateForGood)
{
    OneFeatureSet data({2.f, 2.f}, {2.f, 2.f});
    PbtAdaWeak stump;
    EXPECT_EQ(stump.train(data.set, data.params), 0.5f);
    EXPECT_TRUE(stump.degenerate());
    // Once degenerate, a second train again returns 0.5 and the threshold keeps its untrained
    // value of -1.
    EXPECT_EQ(stump.train(data.set, data.params), 0.5f);
    EXPECT_EQ(stump.threshold(), -1.0f);
}

TEST(PbtAdaWeak, HugeValuesMakeItDegenerate)
{
    OneFeatureSet data({1.f, 3.f}, {5.f, 3e38f});
    // Writing into the computed table is what train reads, so the infinity reaches the bin scan.
    data.set.getFeatures(false)[0][1] = INFINITY;
    PbtAdaWeak stump;
    EXPECT_EQ(stump.train(data.set, data.params), 0.5f);
    EXPECT_TRUE(stump.degenerate());
}

TEST(PbtAdaWeak, RefusesSidesWithoutSamplesAndBinsBeyondByteIndices)
{
    OneFeatureSet onlyPositive({1.f, 3.f}, {});
    PbtAdaWeak stump;
    ::testing::internal::CaptureStderr();
    // With no negatives train returns 0.5 and writes a message, but the stump is not marked
    // degenerate.
    EXPECT_EQ(stump.train(onlyPositive.set, onlyPositive.params), 0.5f);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("positive and negative"),
              std::string::npos);
    EXPECT_FALSE(stump.degenerate());

    OneFeatureSet data({1.f, 3.f}, {5.f, 7.f});
    // 200 bins are refused with a message about byte indices.
    data.params.numBins = 200;
    PbtAdaWeak wide;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(wide.train(data.set, data.params), 0.5f);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("byte indices"), std::string::npos);
}

TEST(PbtAdaWeak, DecisionAtTheThresholdIsPositiveUnderEitherPolarity)
{
    OneFeatureSet data({1.f, 3.f}, {5.f, 7.f});
    PbtAdaWeak stump;
    stump.train(data.set, data.params);
    // A value equal to the threshold counts as positive whatever the polarity.
    EXPECT_EQ(stump.h(stump.threshold()), 1.f);
    OneFeatureSet reverse({5.f, 7.f}, {1.f, 3.f});
    PbtAdaWeak other;
    other.train(reverse.set, reverse.params);
    EXPECT_EQ(other.h(other.threshold()), 1.f);
    // NaN fails the comparison with the threshold, giving -1 under polarity 1 and 1 under polarity
    // 0.
    EXPECT_EQ(other.h(NAN), -1.f);
    EXPECT_EQ(stump.h(NAN), 1.f);
}

TEST(PbtAdaWeak, CopyClassifiesAlikeButIsUnprepared)
{
    // Overlapping classes, so the copy is compared on a stump that makes errors.
    OneFeatureSet data({1.f, 3.f, 4.f}, {5.f, 7.f, 2.f});
    PbtAdaWeak stump;
    stump.train(data.set, data.params);
    std::unique_ptr<PbtClassifier> copy(stump.copyOne());
    auto* c = static_cast<PbtAdaWeak*>(copy.get());
    EXPECT_FALSE(c->prepared());
    for (float v : {0.f, 2.5f, 4.5f, 6.f, 9.f})
        EXPECT_EQ(c->h(v), stump.h(v));
    // Retraining a copy prepares it afresh.
    EXPECT_EQ(c->train(data.set, data.params), stump.train(data.set, data.params));
}

TEST(PbtAdaWeak, RecordIs153HandBuiltBytesAndRoundTrips)
{
    OneFeatureSet data({1.f, 3.f}, {5.f, 7.f});
    PbtAdaWeak stump;
    stump.train(data.set, data.params);
    std::ostringstream out;
    stump.save(out);
    const PbtFid& f = stump.fid();
    // The feature id record is 143 bytes; two zero bytes, the threshold and alpha bring it to 153.
    Packer expected = FidRecord('T', "table feature 0", f._types, 0, 0, 0, 0, 0, 0);
    expected.u8(0).u8(0).f32(stump.threshold()).f32(stump.alpha());
    EXPECT_EQ(out.str(), expected.str());
    EXPECT_EQ(out.str().size(), 153u);

    std::istringstream in(out.str());
    PbtAdaWeak loaded;
    loaded.load(in);
    ASSERT_TRUE(in);
    // A loaded stump matches the saved one but is not prepared.
    EXPECT_FALSE(loaded.prepared());
    EXPECT_TRUE(loaded.fid() == f);
    EXPECT_EQ(loaded.threshold(), stump.threshold());
    EXPECT_EQ(loaded.alpha(), stump.alpha());
    EXPECT_EQ(loaded.polarity(), stump.polarity());

    // A record cut to 150 bytes fails the stream and leaves the threshold at -1.
    std::istringstream shortIn(out.str().substr(0, 150));
    PbtAdaWeak untouched;
    untouched.load(shortIn);
    EXPECT_FALSE(shortIn);
    EXPECT_EQ(untouched.threshold(), -1.f);
}

TEST(PbtAdaWeakDeathTest, HasNoProbability)
{
    PbtAdaWeak stump;
    TableSample sample(std::make_shared<const Rows>(Rows{{1.f}}), 1);
    // A stump gives no probability; classify stops on an assertion whose text contains "false".
    EXPECT_DEATH(stump.classify(sample), "false");
}
