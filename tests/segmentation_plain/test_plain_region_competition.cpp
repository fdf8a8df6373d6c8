// Region competition of the plain build: the histogram likelihood of a box with its fixed
// priors, the energy of a move, the log ratio's limits, the one forward sweep per iteration
// with its stop threshold, the untouched margin, and a displaced labelling pulled back onto a
// head-like phantom.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/plain/ovqPlainRegionCompetition.h"
#include "tests/gmm-gmr/GmmTestSupport.h"
#include "tests/gmm-gmr/RegionCompetitionTestSupport.h"

using gmmtest::MakeVolume;
using Competition = plain_build::CRegionCompetition;

namespace {

const double kSqrtTwoPi = 2.5066282746310002;
const double kLevels[6] = {0, 60, 95, 130, 165, 200};

// Histogram over 0 .. 90 in bins of 10, every bin `start`, with the given bins set.
RF Histogram(double start, const std::vector<std::pair<int, double>>& bins)
{
    RF h;
    h.Set(0, 90, 10);
    h.InitValue(start);
    for (const auto& [i, v] : bins)
        h.SetOneBin(h.GetValue(i), v);
    return h;
}

// A competition whose histograms and intensity statistics are set by hand: labels 0 .. 3.
void HandSetUp(Competition& rc, double mean, double unit)
{
    rc._numLabels = 3;
    rc._currentHist.reset(new RF[4]);
    for (int l = 0; l < 4; ++l)
        rc._currentHist[l] = Histogram(1.0, {});
    rc._labelledMean = mean;
    rc._intensityUnit = unit;
}

// The phantom's labels moved `shift` voxels along x (background where they come from outside).
HeapMatrix3D<unsigned char> ShiftedLabels(const gmmtest::Phantom& p, int shift)
{
    HeapMatrix3D<short>& labels = const_cast<HeapMatrix3D<short>&>(p.labels);
    return MakeVolume<unsigned char>(
        labels.Depth(), labels.Height(), labels.Width(), [&](int z, int y, int x) {
            const int from = x - shift;
            return from >= 0 && from < labels.Width() ? labels(z, y, from) : 0;
        });
}

// Mean Dice over labels 1 .. 5 against the phantom's truth.
double MeanDice(const gmmtest::Phantom& p, HeapMatrix3D<unsigned char>& labels)
{
    HeapMatrix3D<short>& truth = const_cast<HeapMatrix3D<short>&>(p.labels);
    double sum = 0;
    for (int l = 1; l <= 5; ++l) {
        int both = 0, a = 0, b = 0;
        for (int z = 0; z < truth.Depth(); ++z)
            for (int y = 0; y < truth.Height(); ++y)
                for (int x = 0; x < truth.Width(); ++x) {
                    const bool t = truth(z, y, x) == l, g = labels(z, y, x) == l;
                    both += t && g;
                    a += t;
                    b += g;
                }
        sum += a + b > 0 ? 2.0 * both / (a + b) : 1.0;
    }
    return sum / 5;
}

template <class A, class B>
bool SameVoxels(const HeapMatrix3D<A>& a, const HeapMatrix3D<B>& b)
{
    if (a.Depth() != b.Depth() || a.Height() != b.Height() || a.Width() != b.Width())
        return false;
    for (int z = 0; z < a.Depth(); ++z)
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Data(z, y, x) != b.Data(z, y, x))
                    return false;
    return true;
}

// The counts of the "Change %d voxels" lines, in order.
std::vector<int> ChangesPrinted(const std::string& out)
{
    std::vector<int> changes;
    const std::regex line("Change (-?[0-9]+) voxels\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        changes.push_back(std::stoi((*it)[1]));
    return changes;
}

class PlainCompetition : public gmmtest::CompetitionTest<Competition>
{
protected:
    void SetUp() override
    {
        CompetitionTest::SetUp();
        phantom = gmmtest::MakePhantom(kLevels);
        ASSERT_TRUE(phantom.image.SaveToFile(image.c_str()));
    }

    std::string SaveLabels(const std::string& name, HeapMatrix3D<unsigned char>& labels)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(labels.SaveToFile(path.c_str()));
        return path;
    }

    gmmtest::Phantom phantom;
};

}  // namespace

TEST(PlainCompetitionParts, BoxLikelihoodIsTheGeometricMeanOfHistogramAndFixedPrior)
{
    Competition rc(2.0, 0.9, 1.4);
    HandSetUp(rc, 50, 10);
    // 18 voxels at 20 and 9 at 50; the model's bins hold 5 and 3 there, 1 elsewhere (sum 16).
    RF box = Histogram(0.0, {{2, 18}, {5, 9}});
    RF model = Histogram(1.0, {{2, 5}, {5, 3}});

    // Background: every voxel also weighs 0.88 / sqrt(2 pi).
    const double background =
        std::pow(5.0 / 16, 18.0 / 27) * std::pow(3.0 / 16, 9.0 / 27) * 0.88 / kSqrtTwoPi;
    EXPECT_NEAR(rc.BoxLikelihood(&box, 0, &model), background, 1e-15);

    // A structure: 50 is the labelled mean (no penalty); 20 lies 3 units below it, past the
    // -1.6 allowance: penalty (3 - 1.6)^2 / 1.6 + 1 = 2.225 for each of its 18 voxels.
    const double structure = std::pow(5.0 / 16, 18.0 / 27) * std::pow(3.0 / 16, 9.0 / 27) *
                             std::exp(-2.225 * 18 / 27) / kSqrtTwoPi;
    EXPECT_NEAR(rc.BoxLikelihood(&box, 2, &model), structure, 1e-15);

    // Without a model the label's current histogram is used: all bins 1 of 10.
    EXPECT_NEAR(rc.BoxLikelihood(&box, 0, nullptr), 0.1 * 0.88 / kSqrtTwoPi, 1e-15);
    // Labels beyond the histograms have no likelihood.
    EXPECT_EQ(rc.BoxLikelihood(&box, 4, nullptr), 0.0);
    EXPECT_EQ(rc.BoxLikelihood(&box, -1, nullptr), 0.0);
}

TEST(PlainCompetitionParts, MovingEnergyWeighsTheFirstIterationFixedAndTheSizeUnscaled)
{
    Competition rc(2.0, 0.9, 1.4);
    Point3D<float> normal;
    for (int labels : {3, 15, 30}) {
        SCOPED_TRACE(labels);
        // The number of labels changes nothing.
        rc._numLabels = labels;
        rc._sizeFactors.SetRowVector(labels + 1);
        rc._sizeFactors.InitValue(0.5);
        EXPECT_DOUBLE_EQ(rc.GetMovingEnergy(normal, -0.25, -2.0, 1.5, 3, 0),
                         1.5 * 2.0 + (0.35 * -2.0 - 0.25 - 0.5 * 1.4));
        EXPECT_DOUBLE_EQ(rc.GetMovingEnergy(normal, 0.25, -2.0, 1.5, 3, 1),
                         1.5 * 2.0 + (0.9 * -2.0 - 0.25 - 0.5 * 1.4));
    }
    // The first iteration's weight is 0.35 whatever the constructor received.
    Competition other(1.0, 5.0, 0.0);
    other._sizeFactors.SetRowVector(1);
    other._sizeFactors.InitValue(0.0);
    EXPECT_DOUBLE_EQ(other.GetMovingEnergy(normal, 0.0, 1.0, 0.0, 0, 0), 0.35);
    EXPECT_DOUBLE_EQ(other.GetMovingEnergy(normal, 0.0, 1.0, 0.0, 0, 2), 5.0);
}

TEST_F(PlainCompetition, LogRatioLimitsAndTheFirstOfEqualNeighbours)
{
    HeapMatrix3D<unsigned char> labels = ShiftedLabels(phantom, 0);
    Competition rc(2.0, 0.9, 1.4);
    ASSERT_EQ(rc.LoadInputFiles(image.c_str(), SaveLabels("labels.3dm", labels).c_str(), nullptr),
              0);
    ASSERT_EQ(rc.InitializeHist(), 0);
    rc._edgeMap.SetDimension(24, 32, 32);
    rc._edgeMap.InitValue(0);
    RF box;
    box.Set(rc._minIntensity, rc._maxIntensity, (rc._maxIntensity - rc._minIntensity + 0.5) / 32);
    // A boundary voxel of the core (3) against the middle shell (2).
    int z = 11, y = 15, x = 0;
    while (rc._labels(z, y, x) != 3)
        ++x;
    ASSERT_EQ(rc._labels(z, y, x - 1), 2);
    ASSERT_EQ(rc.NBox_Statistics(rc._image, z, y, x, 3, 1, &box, -1, nullptr), 0);

    // A box whose intensities lie far below the labelled mean is impossible for a structure:
    // the voxel goes to the background, and neither the label nor the edge is set.
    const double mean = rc._labelledMean;
    rc._labelledMean = 1e6;
    short chosen = 0;
    double edge = -1;
    EXPECT_EQ(rc.GetMaxlogPDiff(&box, z, y, x, 3, Competition::NEIGHBOR_6, chosen, edge), -DBL_MAX);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(edge, -1);
    Point3D<float> normal;
    EXPECT_LT(rc.GetMovingEnergy(normal, 0.0, -DBL_MAX, 0.0, 3, 1), 0);
    rc._labelledMean = mean;

    // The only foreign neighbours (+x and -x) carry a label without any voxel: the ratio is 5
    // for both, so DBL_MAX and the voxel keeps its label; the first face neighbour (+x) of two
    // equal ones is chosen, with the edge strength where it lies.
    const int otherFaces[4][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& o : otherFaces)
        rc._labels(z + o[2], y + o[1], x + o[0]) = 3;
    rc._labels(z, y, x + 1) = 4;
    rc._labels(z, y, x - 1) = 4;
    rc._edgeMap(z, y, x + 1) = 7;
    rc._edgeMap(z, y, x - 1) = 9;
    rc._currentHist[4].InitValue(0.0);
    EXPECT_EQ(rc.GetMaxlogPDiff(&box, z, y, x, 3, Competition::NEIGHBOR_6, chosen, edge), DBL_MAX);
    EXPECT_EQ(chosen, 4);
    EXPECT_EQ(edge, 7);
    EXPECT_GT(rc.GetMovingEnergy(normal, 0.0, DBL_MAX, 0.0, 3, 1), 0);
}

TEST_F(PlainCompetition, DisplacedLabelsArePulledBackOntoThePhantom)
{
    HeapMatrix3D<unsigned char> shifted = ShiftedLabels(phantom, 2);
    const double before = MeanDice(phantom, shifted);
    Competition rc(2.0, 0.9, 1.4);
    ASSERT_EQ(Run(rc, SaveLabels("shifted.3dm", shifted), 15), 0);
    const double after = MeanDice(phantom, rc._labels);
    // Measured: 0.571 before, 0.637 after (the mixture build's competition: 0.518).
    EXPECT_GT(after, before + 0.04) << before << " -> " << after;
    EXPECT_NE(
        printed.find(
            "Initializing Region Competition...\nCalculating Canny Edge...\n"
            "#ite = 15,  edge = 2.00, intensity = 0.90, size = 1.40\nRegion Competition...\n"),
        std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Region Competition Complete!\n"), std::string::npos);
}

TEST_F(PlainCompetition, TheStopThresholdIsATenthOfTheFirstIterationsChanges)
{
    HeapMatrix3D<unsigned char> shifted = ShiftedLabels(phantom, 3);
    for (int limit : {15, 2}) {
        SCOPED_TRACE(limit);
        Competition rc(2.0, 0.9, 1.4);
        ASSERT_EQ(Run(rc, SaveLabels("shifted.3dm", shifted), limit), 0);
        const std::vector<int> changes = ChangesPrinted(printed);
        ASSERT_FALSE(changes.empty());
        ASSERT_LE(static_cast<int>(changes.size()), limit);
        const int threshold = static_cast<int>(changes[0] * 0.1);
        EXPECT_EQ(rc._stopThreshold, threshold);
        // Every iteration but the last changed more than the threshold; the last stopped on it
        // or on the limit.
        for (size_t k = 0; k + 1 < changes.size(); ++k)
            EXPECT_GT(changes[k], threshold) << "iteration " << k + 1;
        EXPECT_TRUE(changes.back() <= threshold || static_cast<int>(changes.size()) == limit);
        for (size_t k = 1; k <= changes.size(); ++k)
            EXPECT_NE(printed.find("Complete iteration " + std::to_string(k) + "\n"),
                      std::string::npos);
    }
}

TEST_F(PlainCompetition, TheMarginStaysAndZeroIntensityLeavesEveryStructure)
{
    // Tissue everywhere (no zero background) and a labelling in stripes, so that boundaries
    // run through the margin too; one labelled voxel inside and one in the margin have
    // intensity 0.
    HeapMatrix3D<short> tissue = MakeVolume<short>(16, 18, 20, [](int z, int y, int x) {
        return (x < 10 ? 80 : 140) + gmmtest::PhantomTexture(z, y, x);
    });
    tissue(8, 9, 9) = 0;
    tissue(1, 9, 9) = 0;
    ASSERT_TRUE(tissue.SaveToFile(image.c_str()));
    HeapMatrix3D<unsigned char> stripes = MakeVolume<unsigned char>(
        16, 18, 20, [](int, int y, int x) { return x < 7 ? 1 : (y % 6 < 3 ? 2 : 3); });
    Competition rc(2.0, 0.9, 1.4);
    ASSERT_EQ(Run(rc, SaveLabels("stripes.3dm", stripes), 3), 0);
    EXPECT_EQ(rc._labels(8, 9, 9), 0);
    EXPECT_EQ(rc._labels(1, 9, 9), 0);
    int moved = 0;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool margin = z < 4 || y < 4 || x < 4 || z >= 12 || y >= 14 || x >= 16;
                if (tissue(z, y, x) == 0)
                    continue;
                if (margin)
                    ASSERT_EQ(rc._labels(z, y, x), stripes(z, y, x)) << z << " " << y << " " << x;
                else
                    moved += rc._labels(z, y, x) != stripes(z, y, x);
            }
    EXPECT_GT(moved, 0) << "the inside competes";
}

TEST_F(PlainCompetition, TheResultIsWrittenByItsEndingAndBadInputsFail)
{
    HeapMatrix3D<unsigned char> shifted = ShiftedLabels(phantom, 1);
    const std::string labels = SaveLabels("shifted.3dm", shifted);
    {
        Competition rc(2.0, 0.9, 1.4);
        ASSERT_EQ(Run(rc, labels, 1, dir.File("out.3dm").c_str()), 0);
        HeapMatrix3D<unsigned char> written;
        ASSERT_TRUE(written.LoadFromFile(dir.File("out.3dm").c_str()));
        EXPECT_TRUE(SameVoxels(written, rc._labels));
    }
    {
        Competition rc(2.0, 0.9, 1.4);
        ASSERT_EQ(Run(rc, labels, 1, dir.File("out.img").c_str()), 0);
        HeapMatrix3D<short> written;
        ASSERT_TRUE(Load3dDataFile(dir.File("out.img").c_str(), written));
        EXPECT_TRUE(SameVoxels(written, rc._labels));
    }
    {
        Competition rc(2.0, 0.9, 1.4);
        EXPECT_EQ(Run(rc, labels, 1, dir.File("out.nii").c_str()), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.nii")));
    }
    {
        Competition rc(2.0, 0.9, 1.4);
        EXPECT_EQ(Run(rc, labels, 1, dir.File("missing/out.3dm").c_str()), -1)
            << "a failed write is a failure";
    }
    for (const std::string& missing : {std::string("labels"), std::string("image")}) {
        SCOPED_TRACE(missing);
        Competition rc(2.0, 0.9, 1.4);
        testing::internal::CaptureStdout();
        const int result =
            missing == "labels"
                ? rc.Calculate(image.c_str(), dir.File("none.3dm").c_str(), 1, nullptr, nullptr)
                : rc.Calculate(dir.File("none.3dm").c_str(), labels.c_str(), 1, nullptr, nullptr);
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(printed.find("Calculating Canny Edge..."), std::string::npos)
            << "nothing competes";
    }
    // An image without intensities above its minimum gives no intensity scale to score with.
    MakeVolume<short>(24, 32, 32, [](int, int, int) { return 0; }).SaveToFile(image.c_str());
    Competition rc(2.0, 0.9, 1.4);
    EXPECT_EQ(Run(rc, labels, 1), -1);
    EXPECT_NE(printed.find("The image has no intensity range above its minimum"), std::string::npos)
        << printed;
}
