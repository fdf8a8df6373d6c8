// The real-valued weak learner and RealBoost: responses, degenerate features, records,
// training on two clouds and threshold moves.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pbt/PbtRealBoost.h"
#include "pbt/PbtRealWeak.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Fixture for tests that train on a fresh TableSampleSet, either a real-valued weak learner
// (through TrainOn) or a whole RealBoost; log is a scratch folder that receives the log files.
class RealBoostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        log.Ok();
    }
    // Builds a one-feature set whose rows hold the positive values followed by the negative ones,
    // with prior 0.5. It computes the feature table, then trains on its only feature with 30 bins
    // and keeps the returned training error in error.
    void TrainOn(std::vector<float> posValues, std::vector<float> negValues, PbtRealWeak& weak)
    {
        std::vector<int> pos, neg;
        set.Fill(OneFeatureRows(posValues, negValues, pos, neg), 1, pos, neg, 0.5f);
        // The table has to exist before train runs; getFeatures asserts that it was calculated.
        set.calculateAllFeatures();
        std::vector<PbtFid> fids;
        set.getAllFeatureIds(fids);
        weakParams.fid = fids[0];
        weakParams.numBins = 30;
        weakParams.featureIndex = 0;
        error = weak.train(set, weakParams);
    }

    ScratchDir log;
    TableSampleSet set;
    PbtRealWeakParams weakParams;
    // Stays at -1 until TrainOn runs, so an error check of 0.5 or 0.05 cannot pass by accident.
    float error = -1;
};

}  // namespace

// With every value equal there is no spread to bin. The learner reports error 0.5, is degenerate
// and answers 0, and all three hold again after a save and load.
TEST_F(RealBoostTest, ConstantFeatureIsDegenerateAndAnswersZeroAfterReload)
{
    PbtRealWeak weak;
    TrainOn({3.f, 3.f}, {3.f, 3.f}, weak);
    EXPECT_EQ(error, 0.5f);
    EXPECT_TRUE(weak.degenerate());
    EXPECT_EQ(weak.h(3.f), 0.f);
    std::istringstream in(SavedBytes(weak));
    PbtRealWeak loaded;
    loaded.load(in);
    // The stream is still good only if load found a complete record.
    ASSERT_TRUE(in);
    EXPECT_TRUE(loaded.degenerate());
    EXPECT_EQ(loaded.h(-100.f), 0.f);
}

TEST_F(RealBoostTest, ResponsesOfSeparatedClassesAreClampedLogOdds)
{
    PbtRealWeak weak;
    TrainOn({0.f, 0.1f, 0.2f}, {9.8f, 9.9f, 10.f}, weak);
    EXPECT_FALSE(weak.degenerate());
    // A 30-bin training leaves 36 entries in the response.
    EXPECT_EQ(weak.response().GetCount(), 36);
    // The clamped posterior gives 0.5 * ln(0.95 / 0.05) = 0.5 * ln 19, about 1.4722, on the
    // positive side and its negative on the other.
    const double top = 0.5 * std::log(0.95 / 0.05);
    EXPECT_NEAR(weak.h(0.1f), top, 1e-6);
    EXPECT_NEAR(weak.h(9.9f), -top, 1e-6);
    // Values far outside the binned range answer 0, as a degenerate learner would.
    EXPECT_EQ(weak.h(1000.f), 0.f);
    EXPECT_EQ(weak.h(-1000.f), 0.f);
    // Between the classes no smoothed mass arrives: 0.6 near the positive mean, 0.4 near the
    // negative one.
    EXPECT_NEAR(weak.h(3.f), 0.5 * std::log(0.6 / 0.4), 1e-6);
    // This is 0.5 * ln(0.4 / 0.6), about -0.2027: the mirror of the value at 3.
    EXPECT_NEAR(weak.h(7.f), 0.5 * std::log(0.4 / 0.6), 1e-6);
    // Every bin's posterior is clamped at 0.95: 5 % of each side counts as error.
    EXPECT_NEAR(error, 0.05f, 1e-6);
}

// A copy starts unprepared yet answers like the original at every quarter step from -1 to 9. The
// saved record has a fixed size and reloads to the same bytes.
TEST_F(RealBoostTest, CopyAnswersAlikeAndRecordRoundTrips)
{
    PbtRealWeak weak;
    TrainOn({0.f, 1.f, 2.f, 5.f}, {4.f, 6.f, 7.f, 3.f}, weak);
    std::unique_ptr<PbtClassifier> copy(weak.copyOne());
    auto* c = static_cast<PbtRealWeak*>(copy.get());
    EXPECT_FALSE(c->prepared());
    for (float v = -1.f; v < 9.f; v += 0.25f)
        EXPECT_EQ(c->h(v), weak.h(v));

    const std::string bytes = SavedBytes(weak);
    // 143 bytes of feature id, 1 flag byte, an 8-byte header, 36 doubles (288 bytes) and 20 more
    // bytes: 460 in total.
    EXPECT_EQ(bytes.size(), 143u + 1 + 8 + 36 * 8 + 20);
    // Layout: fid, flag, then the response's record.
    EXPECT_EQ(static_cast<uint8_t>(bytes[143]), 0);
    // The header is the 32-bit integers 1 and 36, the second being the response count.
    EXPECT_EQ(bytes.substr(144, 8), Packer().i32(1).i32(36).str());
    std::istringstream in(bytes);
    PbtRealWeak loaded;
    loaded.load(in);
    ASSERT_TRUE(in);
    EXPECT_EQ(SavedBytes(loaded), bytes);

    // Dropping the last 3 bytes makes load fail the stream and leave the response empty. Stderr is
    // captured only to keep the run quiet.
    std::istringstream shortIn(bytes.substr(0, bytes.size() - 3));
    PbtRealWeak untouched;
    ::testing::internal::CaptureStderr();
    untouched.load(shortIn);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(shortIn);
    EXPECT_EQ(untouched.response().GetCount(), 0);
}

// An untrained RealBoost answers 0.5 for any sample.
TEST_F(RealBoostTest, ProbabilityOfTheResponse)
{
    PbtRealBoost boost;
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    EXPECT_EQ(boost.classify(sample), 0.5f);
    EXPECT_STREQ(boost.getDescription(), "RealBoost");
    EXPECT_EQ(boost.ClassifierType(), 0);

    // A hand-built record with one learner answering 1 everywhere in [0, 2].
    const int32_t zeros[6] = {};
    Packer record;
    // Threshold 0, one learner, its feature id with zero types, then the flag byte 0.
    record.f32(0.f).i32(1).append(FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0)).u8(0);
    // The learner's response record follows the same layout as the 36-entry header, here with 3
    // entries.
    record.i32(1).i32(3).f64(1.0).f64(1.0).f64(1.0).i32(3).f64(0.0).f64(1.0);
    std::istringstream in(record.str());
    boost.load(in);
    ASSERT_TRUE(in);
    // A summed response of 1 gives the logistic of 2, that is 1 / (1 + e^-2), about 0.8808.
    EXPECT_FLOAT_EQ(boost.classify(sample), static_cast<float>(1 / (1 + std::exp(-2.0))));
    // Saving the loaded model gives back exactly the hand-built bytes.
    EXPECT_EQ(SavedBytes(boost), record.str());
}

TEST_F(RealBoostTest, SeparatesTwoCloudsBetterWithMoreRounds)
{
    Clouds c = GaussianClouds(120, 120, 5, 2, 1.5, 11);
    set.Fill(c.rows, 5, c.pos, c.neg, 0.5f);
    PbtRealBoostParams params;
    params.setLogFile(log.File("logfile.txt").c_str());
    // Snapshot of the positive weights. Neither training run may leave them changed, which is
    // checked after both runs.
    const VectorZo<double> before = set.getWeights(true);
    std::vector<float> errors;
    // Each round count gets a new RealBoost on the same set, so the two training errors can be
    // compared.
    for (int rounds : {1, 10}) {
        params.numWeak = rounds;
        PbtRealBoost boost;
        boost.train(set, params);
        EXPECT_EQ(boost.numWeak(), rounds);
        float fp, fn, err;
        boost.test(set, fp, fn, err, false);
        errors.push_back(err);
    }
    EXPECT_LT(errors[1], errors[0]);
    EXPECT_LT(errors[1], 0.2f);
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(set.getWeights(true)(i), before.Data(i));
    // No feature table is left behind once training ends.
    EXPECT_FALSE(set.isFeatureCalculated());
    const std::string text = ReadText(log.File("logfile.txt"));
    EXPECT_NE(text.find("  Training RealBoost with count:  pos=120  neg=120"), std::string::npos);
    EXPECT_NE(text.find("  RealBoost training error="), std::string::npos);
}

TEST_F(RealBoostTest, DefaultRoundsTrainNothingAndReloadKeepsProbabilities)
{
    Clouds c = GaussianClouds(50, 50, 3, 1, 2.0, 5);
    set.Fill(c.rows, 3, c.pos, c.neg, 0.5f);
    PbtRealBoostParams params;
    params.setLogFile(log.File("logfile.txt").c_str());
    PbtRealBoost none;
    // With the default parameters the number of rounds is 0, so no learner is added.
    none.train(set, params);
    EXPECT_EQ(none.numWeak(), 0);

    params.numWeak = 4;
    PbtRealBoost boost;
    boost.train(set, params);
    // Moves the threshold so that at most 5 % of the positives are rejected; the check against fn
    // at the end relies on this.
    boost.enforceMaxFalseNeg(set, 0.05f);
    const std::string path = log.File("clf");
    // saveToFile and loadFromFile return 1 on success.
    ASSERT_EQ(boost.saveToFile(path.c_str()), 1);
    PbtRealBoost loaded;
    ASSERT_EQ(loaded.loadFromFile(path.c_str()), 1);
    EXPECT_EQ(loaded.threshold(), boost.threshold());
    set.resetSampleIterator();
    while (set.hasNextSample()) {
        set.nextSample();
        PbtSample* s = set.getSample();
        // The reloaded model gives identical probabilities, not just close ones, for every sample.
        EXPECT_EQ(loaded.classify(*s), boost.classify(*s));
    }
    float fp, fn, err;
    boost.test(set, fp, fn, err, true);
    EXPECT_LT(fn, 0.05f);
}

TEST(PbtRealWeakDeathTest, GivesNoProbability)
{
    PbtRealWeak weak;
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    // A weak learner gives no probability; both overloads of classify stop on an assertion whose
    // text contains "false".
    EXPECT_DEATH(weak.classify(sample), "false");
    EXPECT_DEATH(weak.classify(0.5f), "false");
}
