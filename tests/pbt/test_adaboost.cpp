// AdaBoost with stump, OR/AND and tree weak learners: training, probabilities, the record
// versions, threshold moves, and the records of the tree weak learner and the combinations.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtAdaWeak.h"
#include "pbt/PbtOrAndBoost.h"
#include "pbt/PbtStumpBank.h"
#include "pbt/PbtSwitches.h"
#include "pbt/PbtTreeWeak.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Each test gets a scratch folder for the log, one two-class set, and AdaBoost parameters whose
// log file points into that folder.
class AdaBoostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        // Log lines from every training in a test go to this one file, which the tests then
        // search.
        params.setLogFile(log.File("logfile.txt").c_str());
    }
    void TearDown() override { ResetProcessStateForTests(); }

    void FillClouds(int numPos, int numNeg, int numFeatures, int informative, double separation,
                    unsigned seed = 7)
    {
        // Seed 7 unless given and prior 0.5; rows 0 .. numPos − 1 are the positives.
        Clouds c = GaussianClouds(numPos, numNeg, numFeatures, informative, separation, seed);
        set.Fill(c.rows, numFeatures, c.pos, c.neg, 0.5f);
    }
    // Unweighted error of a classifier on the set.
    float Error(PbtClassifier& c)
    {
        float fp, fn, err;
        c.test(set, fp, fn, err, false);
        return err;
    }

    ScratchDir log;
    TableSampleSet set;
    PbtAdaBoostParams params;
};

}  // namespace

TEST_F(AdaBoostTest, TreeWeakLearnersSeparateTwoCloudsBetterWithMoreRounds)
{
    // 150 samples per class, six features of which two are informative, separation 1.6, with
    // depth-2 tree weak learners.
    FillClouds(150, 150, 6, 2, 1.6);
    params.treeWeakDepth = 2;
    std::vector<float> errors;
    for (int rounds : {1, 5, 25}) {
        params.numWeak = rounds;
        PbtAdaBoost boost;
        boost.train(set, params);
        // numWeak may stay below the requested rounds, because training can stop early, as
        // PerfectStumpStopsWithWeightLn100 shows.
        EXPECT_LE(boost.numWeak(), rounds);
        errors.push_back(Error(boost));
    }
    // The error must not rise from 1 to 5 rounds, and by 25 rounds it must fall below both the
    // first error and 0.2.
    EXPECT_LE(errors[1], errors[0]);
    EXPECT_LT(errors[2], errors[0]);
    EXPECT_LT(errors[2], 0.2f);
    // The one log file holds all three trainings, so each line is searched anywhere in it.
    const std::string text = ReadText(log.File("logfile.txt"));
    EXPECT_NE(text.find("  Training AdaBoost with count:  pos=150  neg=150  (prep time="),
              std::string::npos);
    EXPECT_NE(text.find("  i= 0  best=    0 e="), std::string::npos);
    EXPECT_NE(text.find(" WeakTree (time="), std::string::npos);
    EXPECT_NE(text.find("  AdaBoost training error="), std::string::npos);
}

TEST_F(AdaBoostTest, TrainingLeavesTheWeightsAndFreesTheTable)
{
    FillClouds(40, 60, 3, 1, 2.0);
    // Raising positive 3's weight and renormalising makes the weights uneven, so the check below
    // would catch training that resets them.
    set.getWeights(true)(3) = 0.05;
    set.normalizeWeights();
    const VectorZo<double> before = set.getWeights(true);
    params.numWeak = 4;
    PbtAdaBoost boost;
    boost.train(set, params);
    // Equality is exact: training must leave every weight exactly as it was.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(set.getWeights(true)(i), before.Data(i));
    // The feature table computed for training is released when training ends.
    EXPECT_FALSE(set.isFeatureCalculated());
    // The threshold equals half the sum of the weak learners' weights.
    EXPECT_FLOAT_EQ(boost.threshold(), [&] {
        float sum = 0;
        for (float w : boost.weights())
            sum += w;
        return sum / 2;
    }());
}

TEST_F(AdaBoostTest, NoRoundsGiveOneHalf)
{
    FillClouds(10, 10, 2, 1, 2.0);
    // Zero rounds learn nothing, and classify then returns exactly 0.5.
    params.numWeak = 0;
    PbtAdaBoost boost;
    boost.train(set, params);
    EXPECT_EQ(boost.numWeak(), 0);
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f, 0.f}}), 2);
    EXPECT_EQ(boost.classify(sample), 0.5f);
}

TEST_F(AdaBoostTest, PerfectStumpStopsWithWeightLn100)
{
    // One stump separates positives 1, 2, 3 from negatives 7, 8, 9 with no error.
    auto rows = std::make_shared<Rows>(Rows{{1.f}, {2.f}, {3.f}, {7.f}, {8.f}, {9.f}});
    set.Fill(rows, 1, {0, 1, 2}, {3, 4, 5}, 0.5f);
    params.numWeak = 10;
    PbtAdaBoost boost;
    const float err = boost.train(set, params);
    // A perfect round ends training after one weak learner, although ten were allowed. Its weight
    // is ln 100 ≈ 4.605.
    ASSERT_EQ(boost.numWeak(), 1);
    EXPECT_FLOAT_EQ(boost.weights()[0], static_cast<float>(std::log(100.0)));
    EXPECT_EQ(err, 0.f);
    TableSample sample(rows, 1);
    sample.setRow(0);
    // The expected value is 1/(1 + 100^−2) = 10000/10001 ≈ 0.9999.
    EXPECT_FLOAT_EQ(boost.classify(sample),
                    static_cast<float>(1 / (1 + std::exp(-2 * std::log(100.0)))));
    sample.setRow(5);
    EXPECT_LT(boost.classify(sample), 0.5f);
}

TEST_F(AdaBoostTest, DegenerateFeaturesStopTrainingInsteadOfFailing)
{
    // Every row is the same, so no threshold separates anything. Training returns 0.5 with no weak
    // learner instead of failing.
    auto rows = std::make_shared<Rows>(Rows{{1.f, 4.f}, {1.f, 4.f}, {1.f, 4.f}, {1.f, 4.f}});
    set.Fill(rows, 2, {0, 1}, {2, 3}, 0.5f);
    params.numWeak = 5;
    PbtAdaBoost boost;
    EXPECT_EQ(boost.train(set, params), 0.5f);  // nothing classifies the positives
    EXPECT_EQ(boost.numWeak(), 0);
}

TEST_F(AdaBoostTest, SetWithoutNegativesIsRefused)
{
    auto rows = std::make_shared<Rows>(Rows{{1.f}, {2.f}});
    // Two positives, no negatives, prior 1.
    set.Fill(rows, 1, {0, 1}, {}, 1.0f);
    params.numWeak = 3;
    PbtAdaBoost boost;
    ::testing::internal::CaptureStderr();
    // The refusal returns 0.5, names the missing class on stderr and adds no weak learner.
    EXPECT_EQ(boost.train(set, params), 0.5f);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("positive and negative"),
              std::string::npos);
    EXPECT_EQ(boost.numWeak(), 0);
}

TEST_F(AdaBoostTest, TiesGoToTheFirstCandidate)
{
    // Features 0 and 1 are identical: the first wins every round.
    auto rows = std::make_shared<Rows>();
    std::vector<int> pos, neg;
    for (int r = 0; r < 20; ++r) {
        // Positives take the values 0 .. 9 and negatives 3 .. 12, so the classes overlap on 3 ..
        // 9.
        const float v = static_cast<float>(r % 10) + (r < 10 ? 0.f : 3.f);
        rows->push_back({v, v});
        (r < 10 ? pos : neg).push_back(r);
    }
    set.Fill(rows, 2, pos, neg, 0.5f);
    params.numWeak = 3;
    PbtAdaBoost boost;
    boost.train(set, params);
    std::vector<PbtFid> fids;
    boost.getAllLearnedFids(fids);
    for (const PbtFid& f : fids)
        EXPECT_EQ(f._index, 0);
}

TEST_F(AdaBoostTest, RecordVersionsRoundTripWithIdenticalProbabilities)
{
    FillClouds(60, 60, 4, 2, 1.5);
    // Depth 0 gives stump weak learners and depth 2 gives tree weak learners. Version 0 is tried
    // only with stumps, since VersionZeroCannotCarryTreeWeakLearners shows it cannot hold trees.
    for (int depth : {0, 2}) {
        params.treeWeakDepth = depth;
        params.numWeak = 6;
        PbtAdaBoost boost;
        boost.train(set, params);
        ASSERT_GT(boost.numWeak(), 0);
        for (int version : {1, 0}) {
            if (version == 0 && depth != 0)
                continue;
            // gb_adaboost_version is process-wide and chooses the record version that save writes;
            // it is set back to 1 after each depth.
            gb_adaboost_version = version;
            const std::string bytes = SavedBytes(boost);
            std::istringstream in(bytes);
            PbtAdaBoost loaded;
            loaded.load(in);
            ASSERT_TRUE(in) << "depth " << depth << " version " << version;
            // Loading and saving again must give the same bytes, and every sample must get exactly
            // the same probability.
            EXPECT_EQ(SavedBytes(loaded), bytes);
            set.resetSampleIterator();
            while (set.hasNextSample()) {
                set.nextSample();
                PbtSample* s = set.getSample();
                EXPECT_EQ(loaded.classify(*s), boost.classify(*s));
            }
        }
        gb_adaboost_version = 1;
    }
}

TEST_F(AdaBoostTest, VersionOneRecordOfHandBuiltBytes)
{
    const int32_t zeros[6] = {};
    Packer stump = FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0);
    // After the fid record come the stump's degenerate flag 0, polarity 1, threshold 2.5 and alpha
    // 1.0, in the order stumpBytes writes them below.
    stump.u8(0).u8(1).f32(2.5f).f32(1.0f);  // polarity 1: >= 2.5 is positive
    Packer record;
    // The record is threshold 0.75, one weak learner, type byte 1 for a stump, the stump itself,
    // then its weight 1.5.
    record.f32(0.75f).i32(1).u8(1).append(stump).f32(1.5f);
    std::istringstream in(record.str());
    PbtAdaBoost boost;
    boost.load(in);
    ASSERT_TRUE(in);
    ASSERT_EQ(boost.numWeak(), 1);
    EXPECT_EQ(boost.threshold(), 0.75f);
    auto rows = std::make_shared<const Rows>(Rows{{3.f}, {1.f}});
    TableSample sample(rows, 1);
    // Row {3} lies at or above 2.5 and row {1} below it. The expected values are 1/(1 + e^−3) ≈
    // 0.953 and 1/(1 + e^3) ≈ 0.047.
    EXPECT_FLOAT_EQ(boost.classify(sample), static_cast<float>(1 / (1 + std::exp(-4 * 0.75))));
    sample.setRow(1);
    EXPECT_FLOAT_EQ(boost.classify(sample), static_cast<float>(1 / (1 + std::exp(4 * 0.75))));
    EXPECT_EQ(SavedBytes(boost), record.str());

    // Version 0: the same without the type byte.
    gb_adaboost_version = 0;
    Packer v0;
    // Version 0 writes no type byte between the count and the stump.
    v0.f32(0.75f).i32(1).append(stump).f32(1.5f);
    EXPECT_EQ(SavedBytes(boost), v0.str());
}

TEST_F(AdaBoostTest, BrokenRecordsFailTheLoad)
{
    const int32_t zeros[6] = {};
    Packer stump = FidRecord('T', "t", zeros, 0, 0, 0, 0, 0, 0);
    stump.u8(0).u8(1).f32(2.5f).f32(1.0f);
    struct Case
    {
        const char* what;
        Packer bytes;
    };
    // Each case breaks one part: an unknown type byte, type 0, the trailing weight cut off, a
    // count of a million with nothing after it, and a negative count.
    const Case cases[] = {
        {"unknown type 6", Packer().f32(0).i32(1).u8(6).append(stump).f32(1)},
        {"type 0", Packer().f32(0).i32(1).u8(0).append(stump).f32(1)},
        {"missing weight", Packer().f32(0).i32(1).u8(1).append(stump)},
        {"count beyond the file", Packer().f32(0).i32(1000000)},
        {"negative count", Packer().f32(0).i32(-2)},
    };
    for (const Case& k : cases) {
        std::istringstream in(k.bytes.str());
        PbtAdaBoost boost;
        ::testing::internal::CaptureStderr();
        boost.load(in);
        const std::string message = ::testing::internal::GetCapturedStderr();
        // Every broken record must fail the stream, write a message and leave the ensemble empty.
        EXPECT_FALSE(in) << k.what;
        EXPECT_FALSE(message.empty()) << k.what;
        EXPECT_EQ(boost.numWeak(), 0) << k.what;
    }
}

TEST_F(AdaBoostTest, VersionZeroCannotCarryTreeWeakLearners)
{
    FillClouds(30, 30, 2, 1, 2.0);
    params.treeWeakDepth = 2;
    params.numWeak = 2;
    PbtAdaBoost boost;
    boost.train(set, params);
    gb_adaboost_version = 0;
    ::testing::internal::CaptureStderr();
    // Saving with version 0 fails, returns 0 and leaves no file behind.
    EXPECT_EQ(boost.saveToFile(log.File("clf").c_str()), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(log.File("clf")));
}

TEST_F(AdaBoostTest, NestedAdaBoostChildIsRead)
{
    PbtAdaBoost inner;
    Packer innerRecord;
    // The inner record is threshold 0 with no weak learners.
    innerRecord.f32(0.f).i32(0);
    Packer record;
    // Type byte 4 makes the weak learner an AdaBoost record; its weight 0.5 follows it.
    record.f32(0.25f).i32(1).u8(4).append(innerRecord).f32(0.5f);
    std::istringstream in(record.str());
    PbtAdaBoost outer;
    outer.load(in);
    ASSERT_TRUE(in);
    EXPECT_EQ(outer.numWeak(), 1);
    EXPECT_EQ(outer.weakClassifiers()[0]->ClassifierType(), 0);
    // Written back, an AdaBoost child reports kind 0, which no reader accepts: the ensemble
    // is nested only by hand-made files.
}

TEST_F(AdaBoostTest, DeeplyNestedRecordsAreRefused)
{
    Packer record;
    // There are 300 headers, each announcing one weak learner of type 4, then an empty innermost
    // ensemble and 300 closing weights. The reader refuses this depth with a message and fails the
    // stream.
    for (int i = 0; i < 300; ++i)
        record.f32(0.f).i32(1).u8(4);
    record.f32(0.f).i32(0);
    for (int i = 0; i < 300; ++i)
        record.f32(1.f);
    std::istringstream in(record.str());
    PbtAdaBoost boost;
    ::testing::internal::CaptureStderr();
    boost.load(in);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("nested too deeply"),
              std::string::npos);
    EXPECT_FALSE(in);
}

TEST_F(AdaBoostTest, EnforcedThresholdsBoundTheFalseRates)
{
    FillClouds(100, 100, 3, 1, 1.0);
    params.numWeak = 8;
    PbtAdaBoost boost;
    boost.train(set, params);
    // The positives scoring below the moved threshold carry less than the fraction.
    float fp, fn, err;
    // After the threshold moves, the weighted test (last argument true) must report a
    // false-negative rate under 0.027.
    boost.enforceMaxFalseNeg(set, 0.027f);
    boost.test(set, fp, fn, err, true);
    EXPECT_LT(fn, 0.027f);
    // The negatives scoring in a grid bin above the moved threshold carry less than the
    // fraction, and one step lower they would not.
    boost.enforceMaxFalsePos(set, 0.033f);
    auto negativeShareAbove = [&](float t) {
        double above = 0, total = 0;
        set.resetSampleIterator();
        while (set.hasNextSample()) {
            // Samples for which nextSample returns true are skipped, so only the negatives'
            // weights are summed.
            if (set.nextSample())
                continue;
            const float h = boost.H(*set.getSample());
            total += set.getWeight();
            // A score counts as above t only when it exceeds t + 0.005, half a step of the 0.01
            // grid the threshold moves on.
            if (h > t + 0.005f)
                above += set.getWeight();
        }
        return above / total;
    };
    EXPECT_LT(negativeShareAbove(boost.threshold()), 0.033);
    // The threshold is thus the lowest grid point that keeps the share under 0.033. One step
    // lower, 0.01 down, the share reaches or passes it.
    EXPECT_GE(negativeShareAbove(boost.threshold() - 0.01f), 0.033);
}

TEST_F(AdaBoostTest, OrAndCandidatesJoinTheRounds)
{
    FillClouds(60, 60, 3, 2, 1.5);
    params.numWeak = 3;
    // Three OR and three AND candidates join the stump candidates in each round.
    params.numOrWeak = 3;
    params.numAndWeak = 3;
    PbtAdaBoost boost;
    boost.train(set, params);
    EXPECT_GT(boost.numWeak(), 0);
    for (PbtClassifier* weak : boost.weakClassifiers()) {
        const int type = weak->ClassifierType();
        // Types 1, 2 and 3 are the stump, OrBoost and AndBoost, matching the type byte 1 of the
        // hand-built stump record and the types checked in
        // EmptyCombinationsAnswerTheirNeutralSide.
        EXPECT_TRUE(type == 1 || type == 2 || type == 3);
    }
    const std::string bytes = SavedBytes(boost);
    std::istringstream in(bytes);
    PbtAdaBoost loaded;
    loaded.load(in);
    ASSERT_TRUE(in);
    EXPECT_EQ(SavedBytes(loaded), bytes);
}

// ---- OR and AND boosting ----

TEST_F(AdaBoostTest, EmptyCombinationsAnswerTheirNeutralSide)
{
    PbtOrBoost orBoost;
    PbtAndBoost andBoost;
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    // An empty OR answers negative, with classify 0 and H −1; an empty AND answers positive, with
    // classify 1 and H 1.
    EXPECT_EQ(orBoost.classify(sample), 0.f);
    EXPECT_EQ(andBoost.classify(sample), 1.f);
    EXPECT_EQ(orBoost.H(sample), -1.f);
    EXPECT_EQ(andBoost.H(sample), 1.f);
    EXPECT_EQ(orBoost.ClassifierType(), 2);
    EXPECT_EQ(andBoost.ClassifierType(), 3);
    EXPECT_STREQ(orBoost.getDescription(), "OrBoost");
    EXPECT_STREQ(andBoost.getDescription(), "AndBoost");
}

TEST_F(AdaBoostTest, OrCoversTwoPositiveClustersThatNoSingleStumpCovers)
{
    // Positives: 30 with a high x and 10 with a high y, the other feature in the range of the
    // negatives, which lie near the origin.
    auto rows = std::make_shared<Rows>();
    std::vector<int> pos, neg;
    // This cluster runs x 4 .. 4.87 and y −0.5 .. 0.37, while the negatives run x −0.5 .. 0.45 and
    // y 0.45 .. −0.5. Only x separates this cluster.
    for (int i = 0; i < 30; ++i) {
        rows->push_back({4.f + 0.03f * i, -0.5f + 0.03f * i});
        pos.push_back(static_cast<int>(rows->size()) - 1);
    }
    // This cluster has x −0.5 .. 0.31 and y 4 .. 4.81, so only y separates it.
    for (int i = 0; i < 10; ++i) {
        rows->push_back({-0.5f + 0.09f * i, 4.f + 0.09f * i});
        pos.push_back(static_cast<int>(rows->size()) - 1);
    }
    for (int i = 0; i < 20; ++i) {
        rows->push_back({0.05f * i - 0.5f, 0.45f - 0.05f * i});
        neg.push_back(static_cast<int>(rows->size()) - 1);
    }
    set.Fill(rows, 2, pos, neg, 0.5f);
    // OR and AND learners train on precomputed features, so the table is filled first.
    set.calculateAllFeatures();
    PbtAdaWeakParams p;
    p.maxCombined = 3;
    p.verbose = true;
    p.setLogFile(log.File("logfile.txt").c_str());
    PbtOrBoost orBoost;
    // High x or high y covers all 40 positives and no negative, so OR reaches error 0 with two
    // stumps, within the limit of three.
    EXPECT_EQ(orBoost.train(set, p), 0.f);
    EXPECT_EQ(orBoost.numWeak(), 2);
    EXPECT_NE(ReadText(log.File("logfile.txt")).find("    or: i= 0  best="), std::string::npos);

    PbtAndBoost andBoost;
    andBoost.train(set, p);
    EXPECT_GE(andBoost.numWeak(), 1);

    // With maxCombined 0 no stump may be combined, so nothing is learned.
    p.maxCombined = 0;
    PbtOrBoost none;
    none.train(set, p);
    EXPECT_EQ(none.numWeak(), 0);
}

TEST_F(AdaBoostTest, ThreeStumpOrRecordIs467BytesAndRoundTrips)
{
    Packer record;
    // An OR or AND record is a float and a count, followed by bare stump records with no type
    // bytes between them.
    record.f32(0.f).i32(3);
    for (int i = 0; i < 3; ++i) {
        int32_t types[6] = {i, 0, 0, 0, 0, 0};
        record.append(FidRecord('H', "haar", types, i, 0, 1, 2, 3, i))
            .u8(0)
            .u8(i % 2)
            .f32(0.5f * i)
            .f32(1.f);
    }
    // Each fid record is 1 + 100 + 6×4 + 4 + 4 + 3×2 + 4 = 143 bytes, and each stump adds 1 + 1 +
    // 4 + 4 = 10. That gives 8 + 3 × 153 = 467.
    ASSERT_EQ(record.bytes.size(), 467u);
    for (bool isAnd : {false, true}) {
        std::unique_ptr<PbtClassifier> c(isAnd ? static_cast<PbtClassifier*>(new PbtAndBoost())
                                               : new PbtOrBoost());
        std::istringstream in(record.str());
        c->load(in);
        ASSERT_TRUE(in);
        // Both combinations read and write the same layout, so the same bytes round-trip through
        // each.
        EXPECT_EQ(SavedBytes(*c), record.str());
        std::vector<PbtFid> fids;
        c->getAllLearnedFids(fids);
        EXPECT_EQ(fids.size(), 3u);
    }
}

// ---- tree weak learner ----

TEST_F(AdaBoostTest, TreeWeakRecordsHaveTheWrittenLayout)
{
    FillClouds(80, 80, 3, 2, 1.2);
    // The tree weak learner trains on the precomputed table, so the table is filled first.
    set.calculateAllFeatures();
    PbtAdaWeakParams p;
    p.treeDepth = 2;
    p.setLogFile(log.File("logfile.txt").c_str());
    const VectorZo<double> before = set.getWeights(false);
    PbtTreeWeak tree;
    tree.train(set, p);
    // Training must leave the negatives' weights exactly as they were.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(set.getWeights(false)(i), before.Data(i));
    ASSERT_NE(tree.stump(), nullptr);
    // Depth 2 gives the root stump two children, each with its own stump.
    ASSERT_EQ(tree.children().size(), 2u);
    ASSERT_NE(tree.children()[0]->stump(), nullptr);
    ASSERT_NE(tree.children()[1]->stump(), nullptr);

    auto stumpBytes = [](const PbtAdaWeak& s) {
        const PbtFid& f = s.fid();
        Packer record = FidRecord(f._kind, f._name, f._types, f._index, f._subtype, f._depth,
                                  f._height, f._width, f._linearIndex);
        return record.u8(s.degenerate()).u8(s.polarity()).f32(s.threshold()).f32(s.alpha());
    };
    Packer expected;
    // A node is written as an int (0 at the root and 1 in each child here), a byte 1 when a stump
    // follows, the stump, and the child count. Its children follow in order.
    expected.i32(0).u8(1).append(stumpBytes(*tree.stump())).i32(2);
    for (int side = 0; side < 2; ++side)
        expected.i32(1)
            .u8(1)
            .append(stumpBytes(*tree.children()[static_cast<size_t>(side)]->stump()))
            .i32(0);
    EXPECT_EQ(SavedBytes(tree), expected.str());
    // Three stumps of 153 bytes plus a 9-byte header at each of the three nodes: 459 + 27 = 486.
    EXPECT_EQ(SavedBytes(tree).size(), 486u);

    std::istringstream in(SavedBytes(tree));
    PbtTreeWeak loaded;
    loaded.load(in);
    ASSERT_TRUE(in);
    set.resetSampleIterator();
    while (set.hasNextSample()) {
        set.nextSample();
        PbtSample* s = set.getSample();
        EXPECT_EQ(loaded.classify(*s), tree.classify(*s));
    }
    PbtTreeWeak untrained;
    // An untrained tree writes only its 9-byte header: int 0, no stump, no children.
    EXPECT_EQ(SavedBytes(untrained), Packer().i32(0).u8(0).i32(0).str());
}

TEST_F(AdaBoostTest, TreeWeakEdgeCases)
{
    PbtTreeWeak empty;
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    // With no stump the tree answers 0; its type is 5.
    EXPECT_EQ(empty.classify(sample), 0.f);
    EXPECT_EQ(empty.ClassifierType(), 5);
    EXPECT_STREQ(empty.getDescription(), "WeakTree");

    // Depth limit 1: a single stump whose error is the result.
    FillClouds(40, 40, 2, 1, 2.0);
    set.calculateAllFeatures();
    PbtAdaWeakParams p;
    p.treeDepth = 1;
    PbtTreeWeak single;
    // Depth limit 1 trains only the root stump, so the stump's error is the tree's error.
    const float e = single.train(set, p);
    EXPECT_TRUE(single.children().empty());
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    PbtAdaWeakParams sp;
    // A lone stump given 30 bins and the root stump's feature must reach the same error as the
    // tree.
    sp.numBins = 30;
    sp.featureIndex = single.stump()->fid()._index;
    sp.fid = fids[static_cast<size_t>(sp.featureIndex)];
    PbtAdaWeak alone;
    EXPECT_EQ(alone.train(set, sp), e);

    // Separable data: error 0 at the root, so no split.
    auto rows = std::make_shared<Rows>(Rows{{1.f}, {2.f}, {8.f}, {9.f}});
    set.Fill(rows, 1, {0, 1}, {2, 3}, 0.5f);
    set.calculateAllFeatures();
    p.treeDepth = 2;
    PbtTreeWeak perfect;
    // Rows 1 and 2 against 8 and 9 are separable, so the root's error is 0 and depth 2 adds no
    // children.
    EXPECT_EQ(perfect.train(set, p), 0.f);
    EXPECT_TRUE(perfect.children().empty());
}

TEST_F(AdaBoostTest, TreeWeakLoadRefusesMoreThanTwoChildren)
{
    Packer record;
    // A root that announces three children, each an empty node, is refused and the stream fails.
    record.i32(0).u8(0).i32(3);
    for (int i = 0; i < 3; ++i)
        record.i32(0).u8(0).i32(0);
    std::istringstream in(record.str());
    PbtTreeWeak tree;
    ::testing::internal::CaptureStderr();
    tree.load(in);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(in);
}

TEST_F(AdaBoostTest, SharedStumpCandidatesGiveTheSameTreesAndDraws)
{
    // Three trainings of a tree weak learner under changing weights, once with new candidates
    // at every node and once with a bank shared by the nodes.
    auto run = [&](bool shared) {
        // Each run resets process state and refills the same seed-3 clouds, so both runs start
        // identical.
        ResetProcessStateForTests();
        FillClouds(50, 70, 4, 2, 1.0, 3);
        set.calculateAllFeatures();
        PbtStumpBank bank;
        PbtAdaWeakParams p;
        p.treeDepth = 2;
        p.stumpBank = shared ? &bank : nullptr;
        std::vector<std::string> records;
        for (int round = 0; round < 3; ++round) {
            // Every (round + 2)-th positive's weight grows by 1.5 before renormalising, so each
            // round trains under new weights; round 0 touches positives 0, 2, 4, and so on.
            for (int i = 0; i < set.getWeights(true).size(); i += round + 2)
                set.getWeights(true)(i) *= 1.5;
            set.normalizeWeights();
            PbtTreeWeak tree;
            tree.train(set, p);
            records.push_back(SavedBytes(tree));
        }
        // The next random draw is appended, so the runs must also leave the random generator at
        // the same point.
        records.push_back(std::to_string(Rand().GetRand()));
        return records;
    };
    // With and without a shared bank, the three tree records and the final draw must match
    // exactly.
    EXPECT_EQ(run(true), run(false));
}
