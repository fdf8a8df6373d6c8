// MCMC_Histogram and Gibbs_B: bins, range masses, measures, record and text layouts.
#include "Public/Histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using testsupport::ScratchDir;

// Histogram over x1, x1 + d, ... holding the given bin values.
MCMC_Histogram MakeHistogram(std::vector<double> values, double x1 = 0.0, double d = 1.0)
{
    // The count is floor((x2 - x1) / d) + 1, so an upper end of x1 + d * (n - 0.5) gives exactly n
    // bins; the half step also keeps rounding from losing a bin.
    MCMC_Histogram h;
    h.Set(x1, x1 + d * (static_cast<double>(values.size()) - 0.5), d);
    for (size_t i = 0; i < values.size(); ++i)
        h.SetBin(h.GetValueIndex(static_cast<int>(i)), values[i]);
    return h;
}

std::vector<double> Bins(const MCMC_Histogram& h)
{
    std::vector<double> out;
    for (int i = 0; i < h.GetCount(); ++i)
        out.push_back(h.GetBin(i));
    return out;
}

// Opens a file of the scratch directory; closes it at the end of the scope.
class ScratchFile
{
public:
    // If fopen fails the pointer is null, and Ok reports that.
    ScratchFile(const std::string& path, const char* mode) : m_file(std::fopen(path.c_str(), mode))
    {}
    ~ScratchFile()
    {
        // The null check stops a file that was already closed with Close from being closed a
        // second time.
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // The histogram stream operators and text functions take a FILE reference, so the pointer is
    // dereferenced here.
    FILE& operator*() { return *m_file; }
    bool Ok() const { return m_file != nullptr; }
    void Close()
    {
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    FILE* m_file;
};

TEST(MCMC_Histogram, SetTakesTheFloorBinCount)
{
    struct Case
    {
        double x1, x2, d;
        int count;
    };
    for (const Case& c :
         {Case{0, 9, 1, 10}, Case{0, 9.5, 1, 10}, Case{0, 0, 1, 1}, Case{-1, 1, 0.3, 7}}) {
        MCMC_Histogram h;
        h.SetBin(5, 1);  // before Set: goes to the above mass of an empty histogram
        h.Set(c.x1, c.x2, c.d);
        EXPECT_EQ(h.GetCount(), c.count);
        // Set clears every bin and both range masses, including the above mass left by the earlier
        // SetBin.
        EXPECT_EQ(Bins(h), std::vector<double>(static_cast<size_t>(c.count), 0.0));
        EXPECT_EQ(h.Below(), 0.0);
        EXPECT_EQ(h.Above(), 0.0);
    }
    MCMC_Histogram h;
    // x1 greater than x2, or a negative step, ends the process through an assertion.
    EXPECT_DEATH(h.Set(2, 1, 1), "x1<=x2");
    EXPECT_DEATH(h.Set(0, 1, -1), "count_temp>0");
}

TEST(MCMC_Histogram, SetBinIndexesByLowerEdgeAndKeepsRangeMasses)
{
    MCMC_Histogram h;
    h.Set(0, 9, 1);
    // The bin is floor((v - x1) / d), so 3.99 lands in bin 3 and -0.01 gives index -1, which goes
    // to the below mass.
    h.SetBin(3.99, 2);
    h.SetBin(-0.01, 5);
    // 10 lies past the last lower edge, 9, so it goes to the above mass; setting that mass again
    // replaces it, which is why 1e300 leaves 1.
    h.SetBin(10, 7);
    h.SetBin(1e300, 1);  // far outside: still the above mass, no bin written
    h.SetBin(3.0, 4);    // replaces
    EXPECT_EQ(h.GetIndex(3.99), 3);
    EXPECT_EQ(h.GetIndex(-0.01), -1);
    EXPECT_EQ(h.GetBin(3), 4.0);
    EXPECT_EQ(h.Below(), 5.0);
    EXPECT_EQ(h.Above(), 1.0);
    // Normalize divides everything by 4 + 5 + 7 = 16, so bin 3 becomes 0.25.
    h.SetBin(10, 7);
    h.Normalize();  // 4 + 5 + 7
    EXPECT_EQ(h.GetBin(3), 0.25);
    EXPECT_EQ(h.Below(), 5.0 / 16);
    EXPECT_EQ(h.Above(), 7.0 / 16);
    EXPECT_EQ(h.TotalCodingBits(), 28);
    MCMC_Histogram empty;
    EXPECT_EQ(empty.TotalCodingBits(), 8);
    empty.Normalize();
    EXPECT_EQ(empty.Below(), 0.0);
    // Init sets every bin to the given value and clears the range masses.
    h.Init(0.5);
    EXPECT_EQ(Bins(h), std::vector<double>(10, 0.5));
    EXPECT_EQ(h.Below(), 0.0);
}

TEST(MCMC_Histogram, ArithmeticAndDistances)
{
    MCMC_Histogram a = MakeHistogram({0.25, 0.5, 0.25});
    MCMC_Histogram b = MakeHistogram({0.5, 0.0, 0.5});
    b.SetBin(-1, 0.5);
    a.SetBin(-1, 0.25);
    // The product adds bin products and below masses: 0.25 * 0.5 + 0 + 0.25 * 0.5 + 0.25 * 0.5.
    EXPECT_DOUBLE_EQ(a * b, 0.125 + 0.125 + 0.125);
    // TV distance is the sum of absolute bin differences, with no halving and without the range
    // masses: 0.25 + 0.5 + 0.25 = 1.
    EXPECT_DOUBLE_EQ(a.DistTV(b), 1.0);
    EXPECT_EQ(a.DistKL(a), 0.0);
    // In KL distance a zero bin of the second histogram is replaced by 1e-7, and the absolute
    // value of the sum is returned.
    const double kl =
        0.25 * std::log(0.25 / 0.5) + 0.5 * std::log(0.5 / 1e-7) + 0.25 * std::log(0.25 / 0.5);
    EXPECT_DOUBLE_EQ(a.DistKL(b), std::fabs(kl));
    // Reversed, b's zero bin becomes 1e-7 on the left of the term as well.
    EXPECT_DOUBLE_EQ(b.DistKL(a), std::fabs(0.5 * std::log(2.0) + 1e-7 * std::log(1e-7 / 0.5) +
                                            0.5 * std::log(2.0)));
    // BinDifference holds one entry per bin; at bin 1 it is 0.5 - 0 = 0.5.
    const VectorZo<double> diff = a.BinDifference(b);
    EXPECT_EQ(diff.cols(), 3);
    EXPECT_EQ(diff.Data(1), 0.5);
    // Entropy uses the natural logarithm over the bins; the mean weights the lower edges 0, 1 and
    // 2 by their bins.
    EXPECT_DOUBLE_EQ(a.Entropy(), -2 * 0.25 * std::log(0.25) - 0.5 * std::log(0.5));
    EXPECT_EQ(a.ComputeMean(), 1.0);
    EXPECT_EQ(a.GetMean(), 1.0);

    // operator+ adds b into a in place, including the below masses 0.25 + 0.5; the returned value
    // is not used.
    a + b;
    EXPECT_EQ(Bins(a), (std::vector<double>{0.75, 0.5, 0.75}));
    EXPECT_EQ(a.Below(), 0.75);

    MCMC_Histogram other = MakeHistogram({1, 1});
    // Histograms with different bin counts or steps end the process through an assertion.
    EXPECT_DEATH(a.DistTV(other), "count==a.count");
    MCMC_Histogram wide = MakeHistogram({1, 1, 1}, 0.0, 2.0);
    EXPECT_DEATH(a * wide, "d==a.d");
}

TEST(MCMC_Histogram, StatisticsOfTheBins)
{
    MCMC_Histogram h = MakeHistogram({0.25, 0.5, 0.25});
    const double e = std::exp(-1.0);
    // The reference Gaussian has h's mean 1 and variance 0.5 and is normalised over the three
    // bins, so the side bins get e^-1 / (1 + 2e^-1); the distance is the sum of absolute
    // differences.
    const double g0 = e / (1 + 2 * e), g1 = 1 / (1 + 2 * e);
    EXPECT_NEAR(h.DistToGaussian(), 2 * std::fabs(g0 - 0.25) + std::fabs(g1 - 0.5), 1e-15);
    EXPECT_EQ(h.GetMean(), 1.0);

    MCMC_Histogram two = MakeHistogram({0.5, 0.5}, 0.0, 2.0);
    EXPECT_DOUBLE_EQ(two.GetStat(1), 1.0);
    EXPECT_DOUBLE_EQ(two.GetStat(2), 1.0);
    MCMC_Histogram skew = MakeHistogram({0.75, 0.25}, 0.0, 4.0);
    // With mean 1, the third central moment is 0.75 * (-1)^3 + 0.25 * 3^3 = 6, and its signed cube
    // root is returned; the mirrored histogram gives -6.
    EXPECT_DOUBLE_EQ(skew.GetStat(3), std::cbrt(6.0));
    MCMC_Histogram left = MakeHistogram({0.25, 0.75}, 0.0, 4.0);
    EXPECT_DOUBLE_EQ(left.GetStat(3), -std::cbrt(6.0));
}

TEST(MCMC_Histogram, AssignmentAndCopies)
{
    MCMC_Histogram a = MakeHistogram({1, 2, 3}, -1.0, 0.5);
    a.SetBin(-5, 4);
    MCMC_Histogram b = MakeHistogram({9});
    // Assignment copies the bins, x1, d and the below mass; assigning b to itself keeps three
    // bins.
    b = a;
    EXPECT_EQ(Bins(b), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(b.GetValueIndex(2), 0.0);
    EXPECT_EQ(b.Below(), 4.0);
    b = b;
    EXPECT_EQ(b.GetCount(), 3);
    MCMC_Histogram none;
    b = none;  // no bins to copy: the old bins and count stay
    EXPECT_EQ(Bins(b), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(b.Below(), 0.0);
    // The copy has its own bins, so a later Init of a leaves c as it was.
    MCMC_Histogram c(a);
    a.Init(0);
    EXPECT_EQ(Bins(c), (std::vector<double>{1, 2, 3}));
}

TEST(MCMC_Histogram, ByteRecordLayoutAndRoundTrip)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    MCMC_Histogram h = MakeHistogram({0.25, 0.5, 0.25}, -1.5, 0.5);
    h.SetBin(-10, 0.25);
    h.ComputeMean();
    const std::string path = dir.File("hist.bin");
    {
        ScratchFile out(path, "wb");
        ASSERT_TRUE(out.Ok());
        // Each write appends a 68-byte record made of a 4-byte count, five doubles (40 bytes) and
        // three bin doubles (24 bytes).
        h >> *out;
        h >> *out;
    }
    const std::vector<unsigned char> one = {0x03, 0x00, 0x00, 0x00,                    // count
                                            0,    0,    0,    0,    0, 0, 0xf8, 0xbf,  // x1 -1.5
                                            0,    0,    0,    0,    0, 0, 0xe0, 0x3f,  // d 0.5
                                            0,    0,    0,    0,    0, 0, 0xf0, 0x3f,  // mean 1.0
                                            0,    0,    0,    0,    0, 0, 0xd0, 0x3f,  // below 0.25
                                            0,    0,    0,    0,    0, 0, 0x00, 0x00,  // above 0
                                            0,    0,    0,    0,    0, 0, 0xd0, 0x3f,
                                            0,    0,    0,    0,    0, 0, 0xe0, 0x3f,
                                            0,    0,    0,    0,    0, 0, 0xd0, 0x3f};  // bins
    ASSERT_EQ(one.size(), 68u);
    std::vector<unsigned char> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(testsupport::ReadBytes(path), twice);

    ScratchFile in(path, "rb");
    ASSERT_TRUE(in.Ok());
    MCMC_Histogram back = MakeHistogram({7});
    // Reading replaces back's single bin with three, and the second read takes the second record,
    // leaving the file at its end.
    back << *in;
    EXPECT_EQ(Bins(back), (std::vector<double>{0.25, 0.5, 0.25}));
    EXPECT_EQ(back.GetValueIndex(1), -1.0);
    EXPECT_EQ(back.GetMean(), 1.0);
    EXPECT_EQ(back.Below(), 0.25);
    MCMC_Histogram again;
    again << *in;
    EXPECT_EQ(again.GetCount(), 3);
    EXPECT_EQ(std::fgetc(&*in), EOF);
}

TEST(MCMC_Histogram, DamagedRecordsChangeNothing)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("bad.bin");
    // Header announcing 1000 bins, followed by one.
    std::vector<unsigned char> bytes(44 + 8, 0);
    bytes[0] = 0xe8;
    bytes[1] = 0x03;
    testsupport::WriteBytes(path, bytes);
    MCMC_Histogram h = MakeHistogram({1, 2});
    {
        ScratchFile in(path, "rb");
        h << *in;
    }
    EXPECT_EQ(Bins(h), (std::vector<double>{1, 2}));

    // A count of 0 keeps the bins but takes the other fields.
    std::vector<unsigned char> zero(44, 0);
    zero[4 + 7] = 0x40;  // x1 2.0
    testsupport::WriteBytes(path, zero);
    {
        ScratchFile in(path, "rb");
        h << *in;
    }
    EXPECT_EQ(Bins(h), (std::vector<double>{1, 2}));
    // x1 was taken from the zero-count record.
    EXPECT_EQ(h.GetValueIndex(0), 2.0);

    // A file shorter than the header leaves every field unchanged, so x1 stays 2.
    testsupport::WriteBytes(path, std::vector<unsigned char>(10, 0));
    ScratchFile in(path, "rb");
    h << *in;
    EXPECT_EQ(h.GetValueIndex(0), 2.0);
}

TEST(MCMC_Histogram, TextLayoutAndRoundTrip)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    MCMC_Histogram h = MakeHistogram({0.1, 0.2, 0.3}, -1.5, 0.5);
    h.SetBin(-2, 0.25);
    h.ComputeMean();
    const std::string path = dir.File("hist.txt");
    {
        ScratchFile out(path, "w");
        ASSERT_TRUE(out.Ok());
        // Each line holds one number with 14 decimals: the count, x1, d, below, above, then the
        // bins.
        EXPECT_TRUE(h.WriteToTxtFile(*out));
    }
    EXPECT_EQ(testsupport::ReadText(path),
              "3\n-1.50000000000000\n0.50000000000000\n0.25000000000000\n0.00000000000000\n"
              "0.10000000000000\n0.20000000000000\n0.30000000000000\n");

    ScratchFile in(path, "r");
    MCMC_Histogram back;
    ASSERT_TRUE(back.ReadFromTxtFile(*in));
    EXPECT_EQ(Bins(back), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(back.Below(), 0.25);
    EXPECT_EQ(back.GetValueIndex(2), -0.5);
    EXPECT_EQ(back.GetMean(), 0.0);  // the mean is not part of the text layout
}

TEST(MCMC_Histogram, MalformedTextIsRefused)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("bad.txt");
    // The three texts are refused: the first has two bins where it announces three, the second has
    // no number, and the third ends after the below mass; in each case h keeps its bins and x1.
    for (const std::string text : {"3\n0\n1\n0\n0\n1\n2\n", "x\n", "2\n0\n1\n0\n"}) {
        testsupport::WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
        MCMC_Histogram h = MakeHistogram({4, 5}, 1.0);
        ScratchFile in(path, "r");
        EXPECT_FALSE(h.ReadFromTxtFile(*in)) << text;
        EXPECT_EQ(Bins(h), (std::vector<double>{4, 5}));
        EXPECT_EQ(h.GetValueIndex(0), 1.0);
    }
}

TEST(Gibbs_B, ProjectionAndPartitionFunction)
{
    Gibbs_B g;
    g.Set(2.0, 2.6, 0.5);
    g.SetBin(2.0, 0.0);
    g.SetBin(2.5, 1.0);
    // Z sums exp(-value) over the bins: exp(0) + exp(-1).
    EXPECT_DOUBLE_EQ(g.ComputeZ(), 1.0 + std::exp(-1.0));
    EXPECT_EQ(g.GetMean(), 2.5);
    MCMC_Histogram h = MakeHistogram({3, 4}, 0.0, 0.5);
    // Projection sums the products of g's bins with h's bins: 0 * 3 + 1 * 4.
    EXPECT_EQ(g.Projection(h), 4.0);
    Gibbs_B copy;
    copy = g;
    EXPECT_EQ(copy.GetCount(), 2);
    MCMC_Histogram three = MakeHistogram({1, 1, 1}, 0.0, 0.5);
    // Projecting onto a histogram with a different bin count ends the process through an
    // assertion.
    EXPECT_DEATH(g.Projection(three), "count==hist.count");
}

}  // namespace
