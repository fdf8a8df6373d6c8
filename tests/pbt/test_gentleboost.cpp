// Multi-class GentleBoost and its weak learner: centred responses, softmax, training and
// records.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pbt/PbtMGentalBoost.h"
#include "pbt/PbtMGentalWeak.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// A function record: active class, class id, and a one-bin response centred on 0.
Packer FunctionRecord(int16_t active, int16_t classId, double value)
{
    return Packer().i16(active).i16(classId).i32(1).i32(1).f64(value).i32(1).f64(0.0).f64(1.0);
}

// One weak learner record: the table-feature fid, a function count, then one function per value,
// with class i active at position i.
Packer WeakRecord(const std::vector<double>& values)
{
    const int32_t zeros[6] = {};
    Packer p = FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0);
    p.i32(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        p.append(FunctionRecord(static_cast<int16_t>(i), static_cast<int16_t>(i), values[i]));
    return p;
}

// A failed read is flagged as a test failure, but the weak learner is still returned so that later
// expectations show what was read.
PbtMGentalWeak LoadWeak(const std::vector<double>& values)
{
    PbtMGentalWeak weak;
    std::istringstream in(WeakRecord(values).str());
    weak.load(in);
    EXPECT_TRUE(in);
    return weak;
}

class GentleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resets the process-wide switches before and after each test, so settings made by one
        // test do not reach the next; the log goes to a scratch file that the training test reads
        // back.
        ResetProcessStateForTests();
        params.setLogFile(log.File("logfile.txt").c_str());
    }
    void TearDown() override { ResetProcessStateForTests(); }

    // Three classes of 60 samples: class c around (2c, -2c) with noise, plus a noise feature.
    void FillClasses(double spread)
    {
        // The fixed seed 5 makes the samples, and so the training errors checked below,
        // repeatable.
        std::mt19937 engine(5);
        std::normal_distribution<double> unit(0.0, spread);
        auto rows = std::make_shared<Rows>();
        std::vector<std::vector<int>> lists(3);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 60; ++i) {
                // Rows are appended class by class, so class c owns rows 60c to 60c+59.
                lists[static_cast<size_t>(c)].push_back(static_cast<int>(rows->size()));
                rows->push_back({static_cast<float>(2 * c + unit(engine)),
                                 static_cast<float>(-2 * c + unit(engine)),
                                 static_cast<float>(unit(engine))});
            }
        set.Fill(rows, 3, lists);
        // Normalising after filling gives the weights that training starts from.
        set.normalizeWeights();
    }

    ScratchDir log;
    TableMSampleSet set;
    PbtGentalBoostParams params;
};

}  // namespace

TEST_F(GentleTest, ResponsesAreCentred)
{
    VectorZo<double> out;
    // 0.5, -0.25, -0.25 already sum to zero, so centring leaves them as they are. 1, 0, 0 has a
    // mean of 1/3, giving 2/3, -1/3, -1/3.
    PbtMGentalWeak a = LoadWeak({0.5, -0.25, -0.25});
    a.h(out, 0.f);
    EXPECT_NEAR(out(0), 0.5, 1e-12);
    EXPECT_NEAR(out(1), -0.25, 1e-12);
    PbtMGentalWeak b = LoadWeak({1, 0, 0});
    b.h(out, 0.f);
    EXPECT_NEAR(out(0), 2.0 / 3, 1e-12);
    EXPECT_NEAR(out(2), -1.0 / 3, 1e-12);
    // Outside the binned range every response is 0 before and after centring.
    b.h(out, 5.f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out(i), 0.0);
    // Classes 0 and 1 tie at the highest response, and both lookups pick class 0.
    PbtMGentalWeak tie = LoadWeak({1, 1, 0});
    EXPECT_EQ(tie.Classified(0.f), 0);
    EXPECT_EQ(tie.ClassifiedIndex(0), 0);
}

// Bin 0 differs by 0.5 and bin 1 by -0.25. The learned responses come out as 1 and -0.5, the same
// ratio scaled up, while a single difference of 4e-6 is kept as it is.
TEST_F(GentleTest, LearnNormalisesLargeDifferencesOnly)
{
    RF a, b;
    a.Set(0, 2, 1);
    b.Set(0, 2, 1);
    a.SetOneBin(0, 0.5);
    b.SetOneBin(1, 0.25);
    PbtMfFuncion f;
    f.Learn(a, b);
    EXPECT_DOUBLE_EQ(f.h(0), 1.0);
    EXPECT_DOUBLE_EQ(f.h(1), -0.5);
    RF c, d;
    c.Set(0, 2, 1);
    d.Set(0, 2, 1);
    c.SetOneBin(0, 4e-6);
    f.Learn(c, d);
    EXPECT_DOUBLE_EQ(f.h(0), 4e-6);
}

TEST_F(GentleTest, SoftmaxKeepsFarResponsesAboveZero)
{
    // A boost with one weak learner whose responses differ by 300.
    Packer record;
    // The layout is a float, the weak learner count, the weak learners, then the active-class and
    // class counts, the same pair the tree tests' bare records end with.
    record.f32(0.f).i32(1).append(WeakRecord({150, -150, 0})).i32(3).i32(4);
    PbtMGentalBoost boost;
    std::istringstream in(record.str());
    boost.load(in);
    ASSERT_TRUE(in);
    std::ostringstream out;
    boost.save(out);
    // Saving must reproduce the loaded bytes exactly.
    EXPECT_EQ(out.str(), record.str());
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    VectorZo<double> p;
    boost.classify(sample, p);
    ASSERT_EQ(p.size(), 3);
    // The responses 150, -150, 0 differ by up to 300, yet class 1 keeps a positive probability.
    // The test expects both ratios to class 0 to be exp(-100).
    EXPECT_GT(p(1), 0.0);
    EXPECT_NEAR(p(1) / p(0), std::exp(-100.0), 1e-50);
    EXPECT_NEAR(p(2) / p(0), std::exp(-100.0), 1e-50);

    PbtMGentalBoost equal;
    Packer flat;
    flat.f32(0.f).i32(1).append(WeakRecord({0, 0, 0})).i32(3).i32(3);
    std::istringstream inFlat(flat.str());
    equal.load(inFlat);
    equal.classify(sample, p);
    // All-zero responses give each of the three classes 1/3.
    EXPECT_NEAR(p(1), 1.0 / 3, 1e-12);
}

TEST_F(GentleTest, RecordsWhoseResponsesDisagreeWithTheClassesAreRefused)
{
    struct Case
    {
        const char* what;
        Packer bytes;
    };
    // Two functions for three classes; active class 4 where one class is declared; a record ending
    // before its second count; and 99999 weak learners with no bytes after them.
    const Case cases[] = {
        {"two responses for three classes",
         Packer().f32(0).i32(1).append(WeakRecord({1, 0})).i32(3).i32(3)},
        {"active class outside", Packer()
                                     .f32(0)
                                     .i32(1)
                                     .append([] {
                                         const int32_t zeros[6] = {};
                                         return FidRecord('T', "t", zeros, 0, 0, 0, 0, 0, 0)
                                             .i32(1)
                                             .append(FunctionRecord(4, 0, 1.0));
                                     }())
                                     .i32(1)
                                     .i32(1)},
        {"truncated", Packer().f32(0).i32(1).append(WeakRecord({1, 0})).i32(2)},
        {"count beyond the file", Packer().f32(0).i32(99999)},
    };
    for (const Case& k : cases) {
        PbtMGentalBoost boost;
        std::istringstream in(k.bytes.str());
        ::testing::internal::CaptureStderr();
        // stderr is captured so that the refusal messages stay out of the test output.
        boost.load(in);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(in) << k.what;
        // A refused record leaves no weak learners behind.
        EXPECT_EQ(boost.numWeak(), 0) << k.what;
    }
}

TEST_F(GentleTest, TrainingSeparatesThreeClassesBetterWithMoreRounds)
{
    FillClasses(1.2);
    TableSample probe(std::make_shared<const Rows>(Rows{{0.f, 0.f, 0.f}}), 3);
    PbtMGentalBoost none;
    // With no rounds the boost answers 1/3 for each class.
    params.numWeak = 0;
    none.train(set, params);
    VectorZo<double> p;
    none.classify(probe, p);
    ASSERT_EQ(p.size(), 3);
    EXPECT_NEAR(p(2), 1.0 / 3, 1e-12);

    std::vector<double> errors;
    // Class 1's weights are copied before training, so the end of the test can check that training
    // left the set's weights as they were.
    const VectorZo<double> before = set.getWeights(1);
    for (int rounds : {1, 8}) {
        params.numWeak = rounds;
        PbtMGentalBoost boost;
        errors.push_back(boost.train(set, params));
        EXPECT_EQ(boost.NumActiveClass(), 3);
        // Each trained boost is saved and reloaded, and the copy must pick the same top class for
        // every training sample.
        std::ostringstream out;
        boost.save(out);
        std::istringstream in(out.str());
        PbtMGentalBoost loaded;
        loaded.load(in);
        ASSERT_TRUE(in);
        VectorZo<double> a, b;
        set.resetSampleIterator();
        int classId, index;
        while (set.nextSample(classId, index)) {
            boost.classify(*set.getSample(), a);
            loaded.classify(*set.getSample(), b);
            EXPECT_EQ(a.GetIndex4Max(), b.GetIndex4Max());
        }
    }
    // Neighbouring classes overlap: about 0.16 of the weight is past the optimal boundaries.
    EXPECT_LT(errors[1], errors[0]);
    // Eight rounds must beat one round and stay under 0.2.
    EXPECT_LT(errors[1], 0.2);
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(set.getWeights(1)(i), before.Data(i));
    // The log file set in SetUp must hold the preparation line, the class counts of 60 each and a
    // per-class error line.
    const std::string text = ReadText(log.File("logfile.txt"));
    EXPECT_NE(text.find("  Training (prep time="), std::string::npos);
    EXPECT_NE(text.find("s) MGentalBoost with class counts:0--60 1--60 2--60 \n"),
              std::string::npos);
    EXPECT_NE(text.find("class=2, training error="), std::string::npos);
}

TEST_F(GentleTest, SeparableClassesStopAfterOneRound)
{
    // A spread of 0.1 against class centres 2 apart leaves the classes separable. Training error
    // is exactly 0, and training stops after one weak learner although five were allowed.
    FillClasses(0.1);
    params.numWeak = 5;
    PbtMGentalBoost boost;
    EXPECT_EQ(boost.train(set, params), 0.0);
    EXPECT_EQ(boost.numWeak(), 1);
}

TEST(PbtMGentalDeathTest, NoTwoClassProbability)
{
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    PbtMGentalBoost boost;
    PbtMGentalWeak weak;
    // Both the boost and its weak learner assert when called without a probability vector.
    EXPECT_DEATH(boost.classify(sample), "false");
    EXPECT_DEATH(weak.classify(sample), "false");
}
