// The classifier framework: default operations, the two evaluations, the training log, the
// model-file container and the process-wide switches.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "pbt/PbtClassifier.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"
#include "tests/support/FailedWrites.h"

using namespace pbt_test;

namespace {

// Answers feature 0 of the sample as its probability; its record is one float and one
// int32 count of trailing floats.
class ScoreClassifier : public PbtClassifier
{
public:
    // Each override below handles a record of one float `bias`, one int32 count and that many
    // trailing floats; `save` and `load` must keep this same layout.
    PbtClassifier* create() const override { return new ScoreClassifier(); }
    void save(std::ostream& out) override
    {
        PbtRecordWriter w(out);
        w.Float(bias);
        // The count goes before the values so that `load` knows how many floats follow; the test
        // at 204 checks these exact bytes.
        w.Int32(static_cast<int32_t>(extra.size()));
        for (float v : extra)
            w.Float(v);
    }
    void load(std::istream& in) override
    {
        PbtRecordReader r(in, "ScoreClassifier");
        float b;
        int32_t n;
        // A refused field returns at once and changes nothing. The bad-file cases show that a
        // count of -1, or a count of 900 with no bytes after it, is refused here.
        if (!r.Float(b, "bias") || !r.Int32(n) || !r.Count(n, 4, 1000, "count"))
            return;
        // The values are read into locals and copied into `bias` and `extra` only once every read
        // has succeeded. A failed load therefore leaves the earlier values in place, as the tests
        // at 213, 234 and 267 expect.
        std::vector<float> values(static_cast<size_t>(n));
        for (float& v : values)
            if (!r.Float(v, "extra value"))
                return;
        bias = b;
        extra = values;
    }
    float classify(PbtSample& sample) override
    {
        std::vector<PbtFid> fids;
        sample.getAllFeatureIds(fids);
        // The sample must have at least one feature, since `fids[0]` is read unchecked. With
        // `bias` 0 the probability is just the first feature, so row 0.9 answers 0.9.
        return sample.getFeature(fids[0]) + bias;
    }
    using PbtClassifier::classify;
    void getAllLearnedFids(std::vector<PbtFid>&) override {}

    float bias = 0;
    std::vector<float> extra;
};

// Scores of 3 positives (one at 0.4) and 5 negatives (two at exactly 0.5).
std::shared_ptr<const Rows> ScoreRows()
{
    // Rows 0–2 are the positives (0.9, 0.4, 0.7) and rows 3–7 the negatives (0.5, 0.1, 0.5, 0.2,
    // 0.3).
    return std::make_shared<const Rows>(
        Rows{{0.9f}, {0.4f}, {0.7f}, {0.5f}, {0.1f}, {0.5f}, {0.2f}, {0.3f}});
}

}  // namespace

TEST(PbtClassifier, TwoClassTestCountsAHalfAsPositive)
{
    TableSampleSet set;
    // Score 0.5 counts as positive here. Positive 0.4 is the single false negative (1/3), the two
    // negatives at 0.5 are false positives (2/5), and 3 of 8 samples are wrong.
    set.Fill(ScoreRows(), 1, {0, 1, 2}, {3, 4, 5, 6, 7}, 0.5f);
    ScoreClassifier c;
    float fp, fn, err;
    c.test(set, fp, fn, err, false);
    EXPECT_FLOAT_EQ(fn, 1.f / 3);
    EXPECT_FLOAT_EQ(fp, 2.f / 5);
    EXPECT_FLOAT_EQ(err, 3.f / 8);

    // Weighted: positives weigh 1/6 each, negatives 1/10 each.
    c.test(set, fp, fn, err, true);
    // Each side weighs 1/2 in total, so the weighted error is 1/6 + 2·1/10 ≈ 0.3667. Weights are
    // equal within a side, so the per-side rates stay 1/3 and 2/5.
    EXPECT_NEAR(err, 1.0 / 6 + 2.0 / 10, 1e-6);
    EXPECT_NEAR(fn, 1.0 / 3, 1e-6);
    EXPECT_NEAR(fp, 2.0 / 5, 1e-6);
}

TEST(PbtClassifier, MultiClassTestReportsTheCountAsError)
{
    // Lowered so that classes of two or three samples are active; the reset at the end restores
    // 50, the value the switch test expects.
    gb_num_minsamples_tobeactive = 1;
    TableMSampleSet set;
    set.Fill(ScoreRows(), 1, {{0, 1, 2}, {3, 4}, {5, 6, 7}});
    ScoreClassifier c;
    VectorZo<bool> mask(3, false);
    mask(0) = true;
    float fp, fn, err;
    // Only class 0 is masked positive, so classes 1 and 2 (rows 3–7) are the negatives. `err`
    // comes back as the count 3, not as a rate.
    c.test(set, mask, fp, fn, err, false);
    EXPECT_FLOAT_EQ(fn, 1.f / 3);
    EXPECT_FLOAT_EQ(fp, 2.f / 5);
    EXPECT_FLOAT_EQ(err, 3.f);
    ResetProcessStateForTests();
}

TEST(PbtClassifier, EmptySideGivesRateZero)
{
    TableSampleSet set;
    // With no negatives the false-positive rate is 0 rather than a division by zero. Both
    // positives (0.9, 0.7) are above 0.5, so the false-negative rate and the error are 0 too.
    set.Fill(ScoreRows(), 1, {0, 2}, {}, 1.0f);
    ScoreClassifier c;
    float fp = -1, fn = -1, err = -1;
    c.test(set, fp, fn, err, false);
    EXPECT_EQ(fp, 0.f);
    EXPECT_EQ(fn, 0.f);
    EXPECT_EQ(err, 0.f);
}

TEST(PbtClassifier, DefaultProbabilityVectorAndResponse)
{
    TableSample sample(std::make_shared<const Rows>(Rows{{0.8f}}), 1);
    ScoreClassifier c;
    VectorZo<double> out;
    // The default vector is [1 − p, p], here [0.2, 0.8] for p = 0.8. The response `h` of 0.6
    // equals 2·0.8 − 1.
    c.classify(sample, out);
    ASSERT_EQ(out.size(), 2);
    EXPECT_NEAR(out(0), 0.2, 1e-7);
    EXPECT_NEAR(out(1), 0.8, 1e-7);
    EXPECT_NEAR(c.h(sample), 0.6f, 1e-6);
    EXPECT_EQ(c.ClassifierType(), 0);
    EXPECT_STREQ(c.getDescription(), "Classifier");
    EXPECT_EQ(c.copyOne(), nullptr);
}

TEST(PbtClassifierDeathTest, UnofferedOperations)
{
    ScoreClassifier c;
    TableSampleSet set;
    // `classify(float)` fails an assertion. Both enforce operations exit with code 1 and print the
    // same "changeToHaveFalseNeg" text.
    EXPECT_DEATH(c.classify(0.5f), "false");
    EXPECT_EXIT(c.enforceMaxFalsePos(set, 0.1f), ::testing::ExitedWithCode(1),
                "changeToHaveFalseNeg: Not implemented!");
    EXPECT_EXIT(c.enforceMaxFalseNeg(set, 0.1f), ::testing::ExitedWithCode(1),
                "changeToHaveFalseNeg: Not implemented!");
}

TEST(PbtClassifier, LogAppendsAndReportsAnUnopenableFile)
{
    ScratchDir dir;
    const std::string log = dir.File("logfile.txt");
    // The `%` in the text is written literally, and a second call appends to the file instead of
    // replacing it.
    PbtClassifier::appendToLog(log.c_str(), "first 100%\n");
    PbtClassifier::appendToLog(log.c_str(), "second\n");
    EXPECT_EQ(ReadText(log), "first 100%\nsecond\n");

    ::testing::internal::CaptureStdout();
    // A null path sends the text to stdout verbatim, `%d` included. An empty path prints "Unable
    // to open logfile: " with no name, and a path in a missing directory prints the path and the
    // system error.
    PbtClassifier::appendToLog(nullptr, "to stdout 5%d\n");
    PbtClassifier::appendToLog("", "dropped");
    PbtClassifier::appendToLog(dir.File("missing/log.txt").c_str(), "dropped");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("to stdout 5%d\nUnable to open logfile: \n", 0), 0u) << printed;
    EXPECT_NE(printed.find(dir.File("missing/log.txt")), std::string::npos) << printed;
    EXPECT_NE(printed.find("No such file or directory"), std::string::npos) << printed;
}

TEST(PbtClassifier, AFailedModelOrLogWriteKeepsTheEarlierFile)
{
    ScratchDir dir;
    // Each lambda reports whether its write succeeded with the expected content. The log check
    // assumes the helper seeded the file with "earlier logfile.txt".
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        dir.Path(), {{"model",
                      {"clf"},
                      [](const std::string& folder) {
                          ScoreClassifier c;
                          c.extra = {1.0f, 2.0f};
                          return c.saveToFile((folder + "/clf").c_str()) == 1;
                      }},
                     {"log", {"logfile.txt"}, [](const std::string& folder) {
                          const std::string log = folder + "/logfile.txt";
                          PbtClassifier::appendToLog(log.c_str(), "next line\n");
                          return ReadText(log) == "earlier logfile.txtnext line\n";
                      }}});
}

TEST(PbtClassifier, ParamsCopyAllThreeFields)
{
    PbtClassifierParams a;
    // The defaults are verbose output and an empty log path.
    EXPECT_TRUE(a.verbose);
    EXPECT_STREQ(a.logFile, "");
    EXPECT_STREQ(a.getDescription(), "Parameters");
    a.setLogFile("/tmp/x/logfile.txt");
    a.verbose = false;
    PbtClassifierParams b(a);
    EXPECT_STREQ(b.logFile, "/tmp/x/logfile.txt");
    EXPECT_FALSE(b.verbose);
    // Self-assignment must keep the copied log path intact.
    b = b;
    EXPECT_STREQ(b.logFile, "/tmp/x/logfile.txt");
}

TEST(PbtClassifier, ModelFileStatus)
{
    ScratchDir dir;
    ScoreClassifier c;
    c.bias = 0.25f;
    c.extra = {1.f, 2.f};
    // Saving into a missing directory returns 0 and creates no directory.
    EXPECT_EQ(c.saveToFile(dir.File("nodir/clf").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nodir")));

    const std::string path = dir.File("clf");
    ASSERT_EQ(c.saveToFile(path.c_str()), 1);
    // The layout is f32 bias, i32 count, then the values, 16 bytes in all.
    EXPECT_EQ(ReadBytes(path), Packer().f32(0.25f).i32(2).f32(1.f).f32(2.f).bytes);

    ScoreClassifier good;
    EXPECT_EQ(good.loadFromFile(path.c_str()), 1);
    EXPECT_EQ(good.bias, 0.25f);
    EXPECT_EQ(good.extra.size(), 2u);

    ScoreClassifier untouched;
    untouched.bias = 7;
    EXPECT_EQ(untouched.loadFromFile(dir.File("missing").c_str()), 0);
    EXPECT_EQ(untouched.bias, 7);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case bad[] = {
        {"empty", {}},
        {"truncated", Packer().f32(0.25f).i32(2).f32(1.f).bytes},
        {"count beyond the file", Packer().f32(0.25f).i32(900).bytes},
        {"negative count", Packer().f32(0.25f).i32(-1).bytes},
        {"trailing bytes", Packer().f32(0.25f).i32(0).u8(0).bytes},
    };
    // In the "trailing bytes" case the record itself reads fully, so `bias` may already hold 0.25
    // although the file is refused; that is why the bias check is skipped for it.
    for (const Case& k : bad) {
        ASSERT_TRUE(WriteBytes(path, k.bytes));
        ScoreClassifier d;
        d.bias = 7;
        EXPECT_EQ(d.loadFromFile(path.c_str()), 0) << k.what;
        if (std::string(k.what) != "trailing bytes") {
            EXPECT_EQ(d.bias, 7) << k.what;
        }
    }
}

// A float a classifier decides by must be finite: the record names the field and the value,
// the load fails and the classifier keeps what it held.
TEST(PbtClassifier, FloatsThatAreNotFiniteAreRefusedNamingTheField)
{
    ScratchDir dir;
    const std::string path = dir.File("clf");
    // The expected messages show that the reader names the field and prints the value as nan, inf
    // or -inf.
    const float nan = std::nanf("");
    const struct
    {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {Packer().f32(nan).i32(0).bytes,
         "ScoreClassifier record: bias nan is not a finite number\n"},
        {Packer().f32(HUGE_VALF).i32(0).bytes,
         "ScoreClassifier record: bias inf is not a finite number\n"},
        {Packer().f32(0.5f).i32(2).f32(1.f).f32(-HUGE_VALF).bytes,
         "ScoreClassifier record: extra value -inf is not a finite number\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        ScoreClassifier d;
        d.bias = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(d.loadFromFile(path.c_str()), 0);
        // One line: the file, and the reason the record gave.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "loadFromFile: " + path + ": not a readable model file: " + c.message);
        EXPECT_EQ(d.bias, 7);
        EXPECT_TRUE(d.extra.empty());
    }
    // The largest finite float is a number like any other.
    ASSERT_TRUE(WriteBytes(path, Packer().f32(3.4e38f).i32(0).bytes));
    ScoreClassifier huge;
    EXPECT_EQ(huge.loadFromFile(path.c_str()), 1);
    EXPECT_EQ(huge.bias, 3.4e38f);
}

TEST(PbtSwitches, InitialValuesAndReset)
{
    // Reset first, because other tests in the process change these globals.
    ResetProcessStateForTests();
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_classifier_version, 0);
    EXPECT_EQ(gb_num_minsamples_tobeactive, 50);
    EXPECT_EQ(gb_use_context_features, 1);
    EXPECT_EQ(gb_context_sulci, 0);
    EXPECT_EQ(gb_vesk_features, 0);
    EXPECT_STREQ(gb_str_name_atlas, "");
    // `gb_str_name_atlas` is a fixed 500-byte array, not a pointer.
    EXPECT_EQ(sizeof gb_str_name_atlas, 500u);

    gb_adaboost_version = 0;
    gb_mtree_flag = 0;
    gb_num_minsamples_tobeactive = 3;
    std::strcpy(gb_str_name_atlas, "atlas.3dm");
    ResetProcessStateForTests();
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_num_minsamples_tobeactive, 50);
    EXPECT_STREQ(gb_str_name_atlas, "");

    // The generator starts over: the same draws after every reset.
    const double first = Rand().GetRand();
    Rand().NewRand();
    ResetProcessStateForTests();
    EXPECT_EQ(Rand().GetRand(), first);
}
