// Binned distributions: bins and lookups, sampling tables and draws, record and text files.
#include "Public/RF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "test_random_golden.inc"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using testsupport::ScratchDir;

class RFTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetRandomGeneratorForTests(); }
    void TearDown() override { ResetRandomGeneratorForTests(); }

    // Index in the golden sequence of the next draw of the process.
    static int NextDrawIndex()
    {
        Rand probe;
        for (int i = 0; i < 64; ++i)
            if (probe.GetRand() == kGoldenUniform[i])
                return i;
        return -1;
    }
};

std::vector<double> Bins(RF& rf)
{
    std::vector<double> out;
    for (int i = 0; i < rf.GetCount(); ++i)
        out.push_back(rf.pdf(rf.GetValue(i)));
    return out;
}

RF MakeRF(std::vector<double> values, double x1 = 0.0, double delta = 1.0)
{
    RF rf;
    rf.Set(x1, x1 + delta * (values.size() - 1), delta);
    for (size_t i = 0; i < values.size(); ++i)
        rf.SetOneBin(rf.GetValue(static_cast<int>(i)), values[i]);
    return rf;
}

std::vector<unsigned char> RecordBytes(RF& rf)
{
    std::ostringstream out(std::ios::binary);
    rf >> out;
    const std::string s = out.str();
    return std::vector<unsigned char>(s.begin(), s.end());
}

TEST_F(RFTest, SetGivesTheNearestIntegerBinCount)
{
    struct Case
    {
        double x1, x2, delta;
        int count;
    };
    for (const Case& c :
         {Case{0, 10, 1, 11}, Case{0, 10, 3, 4}, Case{5, 5, 0.5, 1}, Case{0, 1, 0.4, 4}}) {
        RF rf;
        rf.Set(c.x1, c.x2, c.delta);
        EXPECT_EQ(rf.GetCount(), c.count) << c.x1 << " " << c.x2 << " " << c.delta;
        for (double v : Bins(rf))
            EXPECT_EQ(v, 0.0);
    }
    RF rf;
    rf.Set(0, 10, 1);
    EXPECT_EQ(rf.Min(), 0.0);
    EXPECT_EQ(rf.Max(), 11.0);
    EXPECT_EQ(rf.GetValue(3), 3.0);
}

TEST_F(RFTest, SetRefusesBadRanges)
{
    RF rf;
    EXPECT_DEATH(rf.Set(2, 1, 1), "x1<=x2");
    EXPECT_DEATH(rf.Set(0, 1, 0), "count>0");
    VectorZo<float> empty;
    EXPECT_DEATH(rf.Set(empty), "x1<=x2");
}

TEST_F(RFTest, GetIndexRoundsButLogPdfTruncates)
{
    RF rf = MakeRF({1, 2, 4, 8});
    EXPECT_EQ(rf.GetIndex(-1.4), 0);
    EXPECT_EQ(rf.GetIndex(-1.6), -1);
    EXPECT_EQ(rf.GetIndex(2.5), 3);
    EXPECT_EQ(rf.pdf(2.5), 8.0);
    EXPECT_DOUBLE_EQ(rf.log_pdf(2.5), std::log(4.0));
    EXPECT_DOUBLE_EQ(rf.log_pdf(-0.5), std::log(1.0));
    EXPECT_EQ(rf.log_pdf(-1.5), -1e99);
    EXPECT_EQ(rf.log_pdf(4.0), -1e99);
    EXPECT_EQ(rf.pdf(3.6), 0.0);
    EXPECT_EQ(rf.pdf(1e300), 0.0);
    EXPECT_TRUE(rf.InRange(3.4));
    EXPECT_FALSE(rf.IsValid(3.5));
    EXPECT_DOUBLE_EQ(rf.pdf_T(1.0, 2.0), std::sqrt(2.0));
    // Forward difference inside, backward difference at the last bin.
    EXPECT_DOUBLE_EQ(rf.d1_log_pdf(1.0), std::log(4.0) - std::log(2.0));
    EXPECT_DOUBLE_EQ(rf.d1_log_pdf(3.0), std::log(8.0) - std::log(4.0));
}

TEST_F(RFTest, BinUpdatesOutsideTheRangeAreIgnored)
{
    RF rf = MakeRF({1, 1, 1});
    rf.SetOneBin(-2.0, 9);
    rf.AddOneBin(2.6, 9);
    rf.AddOneBin(1.2, 0.5);
    EXPECT_EQ(Bins(rf), (std::vector<double>{1, 1.5, 1}));
    rf.InitValue(0.25);
    EXPECT_EQ(Bins(rf), (std::vector<double>{0.25, 0.25, 0.25}));
}

TEST_F(RFTest, CumulativeMeanAndEntropy)
{
    RF rf = MakeRF({0.1, 0.2, 0.3, 0.4}, 10.0, 2.0);
    EXPECT_DOUBLE_EQ(rf.cdf(11.9), 0.3);
    EXPECT_DOUBLE_EQ(rf.cdf(100), 1.0);
    EXPECT_EQ(rf.cdf(6.9), 0.0);
    EXPECT_DOUBLE_EQ(rf.GetMean(), 10 * 0.1 + 12 * 0.2 + 14 * 0.3 + 16 * 0.4);
    EXPECT_EQ(rf.cdf2(12), 1.0);  // no cumulative vector yet
    rf.SetCdf2();
    EXPECT_DOUBLE_EQ(rf.cdf2(12), 0.30000000000000004);
    EXPECT_EQ(rf.cdf2(7), 0.0);
    EXPECT_DOUBLE_EQ(rf.cdf2(99), 1.0);

    EXPECT_DOUBLE_EQ(MakeRF({0.5, 0.5}).EntropyLog2(), 1.0);
    EXPECT_EQ(MakeRF({1, 0, 0}).EntropyLog2(), 0.0);
}

TEST_F(RFTest, NormalizeAndZeroBins)
{
    RF rf = MakeRF({1, 3});
    EXPECT_TRUE(rf.normalize());
    EXPECT_EQ(Bins(rf), (std::vector<double>{0.25, 0.75}));
    RF zero = MakeRF({0, 0, 0}, 4.0);
    EXPECT_FALSE(zero.normalize());
    zero.PrepareMultiSampling(false);
    EXPECT_EQ(Bins(zero), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(zero.Sampling(), 4.0);  // a table of zeros gives x1
}

TEST_F(RFTest, SetFromVectorPreparesTableDraws)
{
    VectorZo<float> v(2);
    v(0) = 1;
    v(1) = 3;
    RF rf;  // draw 0
    rf.Set(v);
    EXPECT_EQ(Bins(rf), (std::vector<double>{0.25, 0.75}));
    // Golden draws 1..5: 0.092 -> bin 0, the others above 0.25 -> bin 1.
    EXPECT_EQ(rf.Sampling(), 0.0);
    EXPECT_EQ(rf.Sampling(), 1.0);
    EXPECT_EQ(rf.Sampling(), 1.0);
    EXPECT_EQ(rf.Sampling(), 1.0);
    EXPECT_EQ(rf.Sampling(), 1.0);
    EXPECT_EQ(NextDrawIndex(), 6);

    VectorZo<int32_t> counts(3, 2);
    rf.Set(counts);
    EXPECT_EQ(rf.GetCount(), 3);
    EXPECT_DOUBLE_EQ(rf.pdf(2), 1.0 / 3);
}

TEST_F(RFTest, SamplingTableMapsProbabilityStepsToBins)
{
    RF rf = MakeRF({0.25, 0.75});
    rf.PrepareMultiSampling(false);  // step 0.005, 201 entries
    rf.SetCdf2();
    EXPECT_DOUBLE_EQ(rf.InverseCdf(0.1), -0.1);
    EXPECT_DOUBLE_EQ(rf.InverseCdf(0.5), (0.5 - 0.25) / 0.75 - 0.5 + 1);
    EXPECT_DOUBLE_EQ(rf.InverseCdf(1.0), (1.0 - 0.25) / 0.75 - 0.5 + 1);  // filled-up last entry
    EXPECT_EQ(rf.InverseCdf(1.006), 0.0);                                 // beyond the table
    EXPECT_EQ(rf.InverseCdf(-0.01), 0.0);

    RF many;
    many.Set(0, 999, 1);
    many.InitValue(1.0);
    many.PrepareMultiSampling(false);  // 1 / 1e-5 falls just below 100000: 100000 entries
    many.SetCdf2();
    EXPECT_NEAR(many.InverseCdf(0.999995), 999.495, 1e-6);
    EXPECT_EQ(many.InverseCdf(1.000005), 0.0);

    RF precise = MakeRF({1, 1});
    precise.PrepareMultiSampling(true);  // step 0.0005
    precise.SetCdf2();
    EXPECT_NE(precise.InverseCdf(1.0), 0.0);
    EXPECT_EQ(precise.InverseCdf(1.0006), 0.0);

    precise.ClearPrepareMulti();
    EXPECT_EQ(precise.Sampling(), -1.0);
}

TEST_F(RFTest, SamplingOnceWalksTheBinsAndRedrawsOnEmptyBins)
{
    RF rf = MakeRF({1, 1, 2}, 0.0, 0.5);  // draw 0
    // draw 1 = 0.092 -> bin 0; draw 2 = 0.756 -> bin 2; draw 3 = 0.530 -> bin 2.
    EXPECT_EQ(rf.SamplingOnce(), 0.0);
    EXPECT_EQ(rf.SamplingOnce(), 1.0);
    EXPECT_EQ(rf.SamplingIntOnce(), 1);
    EXPECT_EQ(NextDrawIndex(), 4);

    ResetRandomGeneratorForTests();
    RF zero = MakeRF({0, 0, 0});          // draw 0
    EXPECT_EQ(zero.SamplingOnce(), 2.0);  // last bin, empty: drawn again
    EXPECT_EQ(NextDrawIndex(), 3);
}

TEST_F(RFTest, SmoothConvolvesAlongTheBinsAndNormalises)
{
    RF rf = MakeRF({0, 0, 1, 0, 0});
    VectorZo<double> kernel(3);
    kernel(0) = 0.25;
    kernel(1) = 0.25;
    kernel(2) = 0.5;
    rf.Smooth(kernel);  // bin q = 0.25 bin(q+1) + 0.25 bin(q) + 0.5 bin(q-1)
    EXPECT_EQ(Bins(rf), (std::vector<double>{0, 0.25, 0.25, 0.5, 0}));
}

TEST_F(RFTest, SetConservativeWidensTheRangeThroughTheVirtualSet)
{
    RF rf;
    rf.SetConservative(0, 10, 10);
    EXPECT_DOUBLE_EQ(rf.Min(), -1.0);
    EXPECT_DOUBLE_EQ(rf.Delta(), 10.0 / 12);
    EXPECT_EQ(rf.GetCount(), 15);
    rf.SetConservative(3, 3, 10);
    EXPECT_EQ(rf.GetCount(), 1);
    EXPECT_EQ(rf.Delta(), 1.0);

    RF_gaussian g;
    g.SetConservative(0, 10, 10);  // the kind's Set(mean -1, sigma 11, delta 10/12)
    EXPECT_EQ(g.GetCount(), 80);
}

TEST_F(RFTest, ConstructionCopyAndAssignmentDrawCounts)
{
    RF a;                      // 1
    RF_uniform u(0, 1, 0.25);  // 1
    RF_gaussian g(0, 1, 0.5);  // 1
    RF_possion p(100);         // 1
    RF_pose pose(0.1, 0.01);   // 1
    RF3D cube;                 // 1
    RF copy(a);                // 0
    RF3D cubeCopy(cube);       // 0
    copy = u;                  // 0
    cubeCopy = cube;           // 0
    EXPECT_EQ(NextDrawIndex(), 6);

    ResetRandomGeneratorForTests();
    RF fixed[3];                     // 3
    std::vector<RF> grown(4, RF());  // 1: one default element copied four times
    grown.resize(9, RF());           // 1
    EXPECT_EQ(NextDrawIndex(), 5);
}

TEST_F(RFTest, ByteRecordLayout)
{
    RF rf = MakeRF({0.5, 1.0, 2.0, 1.5, 0.0}, 0.0, 1.0);
    const std::vector<unsigned char> expected = {
        0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,  // rows 1, cols 5
        0,    0,    0,    0,    0,    0,    0xe0, 0x3f, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,  // 0.5, 1.0
        0,    0,    0,    0,    0,    0,    0x00, 0x40, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f,  // 2.0, 1.5
        0,    0,    0,    0,    0,    0,    0x00, 0x00,                                // 0.0
        0x05, 0x00, 0x00, 0x00,                                                        // count
        0,    0,    0,    0,    0,    0,    0x00, 0x00,                                // x1 0.0
        0,    0,    0,    0,    0,    0,    0xf0, 0x3f};                               // delta 1.0
    EXPECT_EQ(RecordBytes(rf), expected);
    EXPECT_EQ(expected.size(), 68u);

    RF never;
    const std::vector<unsigned char> empty = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f};
    EXPECT_EQ(RecordBytes(never), empty);
}

TEST_F(RFTest, ByteRecordRoundTripKeepsDerivedData)
{
    RF src = MakeRF({0.1, 0.2, 0.7}, -2.5, 0.75);
    RF dst = MakeRF({0.5, 0.5});
    dst.PrepareMultiSampling(false);
    dst.SetCdf2();
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    src >> stream;
    src >> stream;
    RF second;
    ASSERT_TRUE(static_cast<bool>(dst << stream));
    ASSERT_TRUE(static_cast<bool>(second << stream));
    for (RF* rf : {&dst, &second}) {
        EXPECT_EQ(rf->GetCount(), 3);
        EXPECT_EQ(rf->Min(), -2.5);
        EXPECT_EQ(rf->Delta(), 0.75);
        EXPECT_EQ(Bins(*rf), (std::vector<double>{0.1, 0.2, 0.7}));
    }
    // The old sampling table (2 bins, step 0.005) and cumulative vector stay.
    EXPECT_DOUBLE_EQ(dst.InverseCdf(0.75), (1 + (0.75 - 0.5) / 0.2 - 0.5) * 0.75 - 2.5);
}

TEST_F(RFTest, DamagedRecordsAreRefusedAndChangeNothing)
{
    RF src = MakeRF({1, 2, 3});
    std::vector<unsigned char> bytes = RecordBytes(src);
    RF target = MakeRF({7, 7});

    std::vector<unsigned char> truncated(bytes.begin(), bytes.end() - 1);
    std::stringstream s1(std::string(truncated.begin(), truncated.end()));
    EXPECT_FALSE(target << s1);

    std::vector<unsigned char> wrongCount = bytes;
    wrongCount[8 + 24] = 4;  // count 4 for three bins
    std::stringstream s2(std::string(wrongCount.begin(), wrongCount.end()));
    EXPECT_FALSE(target << s2);

    std::stringstream s3(std::string("\x01\x00\x00\x00\xff\xff\xff\x7f", 8));
    EXPECT_FALSE(target << s3);

    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_EQ(Bins(target), (std::vector<double>{7, 7}));
}

TEST_F(RFTest, TextFileLayoutAndRoundTrip)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    RF rf = MakeRF({1e-5, 1234567.0, 1.0 / 3}, 0.5, 0.25);
    const std::string path = dir.File("rf.txt");
    ASSERT_TRUE(rf.Save(path.c_str()));
    EXPECT_EQ(testsupport::ReadText(path), "0.5\n0.25\n3\n1e-05\n1.23457e+06\n0.333333\n");

    RF back;
    ASSERT_TRUE(back.Read(path.c_str()));
    EXPECT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.Min(), 0.5);
    EXPECT_EQ(back.Delta(), 0.25);
    EXPECT_EQ(Bins(back), (std::vector<double>{1e-5, 1234570.0, 0.333333}));

    EXPECT_FALSE(rf.Save(dir.File("missing/rf.txt").c_str()));
    EXPECT_FALSE(back.Read(dir.File("none.txt").c_str()));
}

TEST_F(RFTest, MalformedTextFilesAreRefused)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("bad.txt");
    for (const char* text :
         {"0\n1\n3\n1\n2\n", "0\n1\n-2\n", "0\n1\n99999999\n1\n", "0\nx\n1\n1\n"}) {
        testsupport::WriteBytes(path, std::vector<unsigned char>(text, text + std::strlen(text)));
        RF rf = MakeRF({4, 5});
        EXPECT_FALSE(rf.Read(path.c_str())) << text;
        EXPECT_EQ(Bins(rf), (std::vector<double>{4, 5}));
    }
}

TEST_F(RFTest, ConstrainedResamplingKeepsFixedBins)
{
    RF src = MakeRF({0.1, 0.2, 0.3, 0.4});  // draw 0
    RF out;                                 // draw 1
    out.SampleRfWithConstraints(src, {0, 1, 2, 3, 3});
    EXPECT_EQ(Bins(out), Bins(src));
    EXPECT_EQ(NextDrawIndex(), 2);  // every bin kept: no draw

    ResetRandomGeneratorForTests();
    RF src2 = MakeRF({0.1, 0.2, 0.3, 0.4, 0.0});        // draw 0
    RF out2;                                            // draw 1
    out2.SampleRfWithConstraints(src2, {0, 1, 7, -3});  // out-of-range indices are ignored
    const std::vector<double> bins = Bins(out2);
    double sum = 0;
    for (double b : bins) {
        EXPECT_GE(b, 0.0);
        sum += b;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(bins[1] / bins[0], 2.0, 1e-12);  // the kept bins keep their proportion
    // One draw for the temporary uniform distribution, then one per free bin filled.
    const int filled = (bins[2] > 0) + (bins[3] > 0) + (bins[4] > 0);
    EXPECT_GE(filled, 1);
    EXPECT_EQ(NextDrawIndex(), 2 + 1 + filled);

    RF tooMuch = MakeRF({0.9, 0.9, 0});
    RF dst;
    EXPECT_DEATH(dst.SampleRfWithConstraints(tooMuch, {0, 1}), "value >= 0.0");
}

TEST_F(RFTest, UniformKind)
{
    RF_uniform u(0, 1, 0.25);
    EXPECT_EQ(u.GetCount(), 5);
    EXPECT_EQ(Bins(u), (std::vector<double>(5, 0.2)));
    EXPECT_EQ(u.GetValue(4), 1.0);
    u.Set(0, 1, 0.3);
    EXPECT_EQ(u.GetCount(), 4);
    u.Set(0, 1, 1);
    // Golden draws 1..3 against the two-bin table: 0.092 -> 0, 0.756 -> 1, 0.530 -> 1.
    EXPECT_EQ(u.Sampling(), 0.0);
    EXPECT_EQ(u.Sampling(), 1.0);
    EXPECT_EQ(u.Sampling(), 1.0);
}

TEST_F(RFTest, GaussianKind)
{
    struct Case
    {
        double delta;
        int count;
        double first;
    };
    for (const Case& c : {Case{1, 7, -3}, Case{0.5, 13, -3}, Case{2, 4, -2}}) {
        RF_gaussian g(0, 1, c.delta);
        EXPECT_EQ(g.GetCount(), c.count);
        EXPECT_EQ(g.Min(), c.first);
        double sum = 0;
        for (double b : Bins(g))
            sum += b;
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    RF_gaussian g(0, 1, 1);
    const std::vector<double> bins = Bins(g);
    EXPECT_NEAR(bins[3] / bins[4], std::exp(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(bins[2], bins[4]);
    g.Set(5, -1, 1);  // no bins: the old ones stay, nothing is prepared
    EXPECT_EQ(g.GetCount(), -5);
    EXPECT_EQ(g.Min(), 8.0);
}

TEST_F(RFTest, PoissonAndPoseKinds)
{
    RF_possion p(100);
    EXPECT_EQ(p.GetCount(), 20);
    EXPECT_EQ(p.Min(), 0.0);
    RF_possion small(400);  // values 0..4 of a mean far above them: the mass sits at 4
    const std::vector<double> sb = Bins(small);
    ASSERT_EQ(sb.size(), 5u);
    EXPECT_NEAR(sb[4] / sb[3], 100.0, 1e-9);

    RF_pose pose(0.1, 0.01);
    EXPECT_EQ(pose.GetCount(), 628);
    const std::vector<double> b = Bins(pose);
    for (int peak : {0, 157, 314, 471}) {
        EXPECT_NEAR(b[peak], 0.997, 0.001) << peak;
        if (peak > 0) {
            EXPECT_GT(b[peak], b[peak - 1]);
        }
        EXPECT_GT(b[peak], b[peak + 1]);
    }
}

TEST_F(RFTest, ThreeDimensionalCells)
{
    RF3D cube;
    cube.Set(0, 1, 0.5, 0, 1, 0.5, 0, 0, 1);
    int i, j, k;
    cube.GetIndex(i, j, k, 0.25, 0, 0);
    EXPECT_EQ(i, 0);
    cube.GetIndex(i, j, k, 0.75, 1, 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 2);
    EXPECT_EQ(k, 0);
    RF3D unit;
    unit.Set(0, 3, 1, 0, 0, 1, 0, 0, 1);
    unit.GetIndex(i, j, k, 2.5, -2.5, 0.4);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(j, -3);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(cube.pdf(0.25, 0, 0), 0.0);
    EXPECT_EQ(cube.pdf(5, 0, 0), 0.0);
    EXPECT_FALSE(cube.normalize());
    cube.SetCdf();
    EXPECT_DEATH(cube.Set(0, 1, 0.5, 0, -1, 0.5, 0, 0, 1), "dim2>0");
}

}  // namespace
