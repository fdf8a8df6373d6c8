// Intensity normalisation against a template: every method recovers a known intensity change
// on a synthetic head, the typical-value searches, the fallbacks, the guards and the settings
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "GmmTestSupport.h"
#include "Public/RF.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"
#include "gmm-gmr/intensity/Sulci_InputPreparation.h"
#include "pbt/PbtSwitches.h"

using gmmtest::Acquire;
using gmmtest::MakePhantom;
using gmmtest::MakeVolume;
using gmmtest::Phantom;

namespace {

// Intensity level per label handed to MakePhantom, label 0 first; the background level of 0 keeps
// it out of the positive range that SetUp measures.
const double kLevels[6] = {0, 60, 100, 150, 125, 230};

// Absolute voxel differences summarised over the labelled voxels: max is the largest one, mean is
// their sum divided by their count in Compare.
struct Errors
{
    double max = 0;
    double mean = 0;
};

// Differences between out and expected(z, y, x) over the voxels of a structure (label > 0).
Errors Compare(HeapMatrix3D<short>& out, HeapMatrix3D<short>& labels,
               const std::function<double(int, int, int)>& expected)
{
    // labels is read at out's coordinates, so it must be at least as large as out in every
    // dimension.
    Errors e;
    int n = 0;
    for (int z = 0; z < out.Depth(); ++z)
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) {
                if (labels(z, y, x) <= 0)
                    continue;
                const double d = std::fabs(out(z, y, x) - expected(z, y, x));
                e.max = std::max(e.max, d);
                e.mean += d;
                ++n;
            }
    e.mean /= n;
    return e;
}

// Set takes left, top, front, right, bottom, back as inclusive corners, so a 32 × 32 × 24 volume
// gives (0, 0, 0) to (31, 31, 23).
Rect3D<int> WholeBox(const HeapMatrix3D<short>& v)
{
    Rect3D<int> box;
    box.Set(0, 0, 0, v.Width() - 1, v.Height() - 1, v.Depth() - 1);
    return box;
}

// Copies the voxels inside box into a new volume of the box's size: output (0, 0, 0) reads
// v(front, top, left). Converting to T lets the same labels fill a short label volume and an
// unsigned char atlas.
template <class T>
HeapMatrix3D<T> Crop(HeapMatrix3D<short>& v, const Rect3D<int>& box)
{
    return MakeVolume<T>(box.depth(), box.height(), box.width(), [&](int z, int y, int x) {
        return v(z + box.front(), y + box.top(), x + box.left());
    });
}

// Dimensions are compared first, then voxels in z, y, x order; the first difference ends the scan.
bool Equal(HeapMatrix3D<short>& a, HeapMatrix3D<short>& b)
{
    if (a.Depth() != b.Depth() || a.Height() != b.Height() || a.Width() != b.Width())
        return false;
    for (int z = 0; z < a.Depth(); ++z)
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a(z, y, x) != b(z, y, x))
                    return false;
    return true;
}

// Runs f with standard output captured and returns the output.
template <class F>
std::string Quietly(F f)
{
    // The fitting routines print progress, so capturing keeps the test log quiet and lets tests
    // search what was printed.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// The range runs from start to start + width × (n − 1), one bin per entry: five entries from 20 in
// steps of 2 end at 28. Each entry is stored at the value rf reports for its index.
RF Histogram(const std::vector<double>& bins, double start = 0, double width = 1)
{
    RF rf;
    rf.Set(start, start + width * (bins.size() - 1), width);
    for (size_t i = 0; i < bins.size(); ++i)
        rf.SetOneBin(rf.GetValue(static_cast<int>(i)), bins[i]);
    return rf;
}

// SetUp and TearDown both call ResetProcessStateForTests, so each test starts and ends from the
// same process state. p is built before SetUp runs, which then reads it.
class Normalisation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        // Starting at the largest short and at 0 lets the first positive voxel set both bounds;
        // voxels of 0 or below never count, so the background stays out of the range.
        minT = 32767;
        maxT = 0;
        for (int z = 0; z < p.image.Depth(); ++z)
            for (int y = 0; y < p.image.Height(); ++y)
                for (int x = 0; x < p.image.Width(); ++x)
                    if (p.image(z, y, x) > 0) {
                        minT = std::min<int>(minT, p.image(z, y, x));
                        maxT = std::max<int>(maxT, p.image(z, y, x));
                    }
    }
    void TearDown() override { ResetProcessStateForTests(); }
    Phantom p = MakePhantom(kLevels);
    int minT = 0;  // the phantom's positive intensity range
    int maxT = 0;
};

}  // namespace

TEST(TypicalBin, PeakWalkClimbsNearbyHigherPeaksOnly)
{
    struct Case
    {
        const char* name;
        std::vector<double> bins;
        int expectedBin;
    };
    // In low every bin is 0.005 and its highest is 0.009, so no bin reaches 0.01 and the search
    // settles on bin 0.
    std::vector<double> far(20, 0.0), near(20, 0.0), top(10, 0.0), low(10, 0.005);
    far[15] = 0.3;  // the walk meets it first
    far[7] = 0.5;   // 8 bins below: too far
    near[15] = 0.3;
    near[8] = 0.5;  // 7 bins below: taken
    top[9] = 1.0;   // the top bin compares with itself
    low[5] = 0.009;
    const Case cases[] = {
        {"8 bins apart", far, 15},
        {"7 bins apart", near, 8},
        {"only the top bin", top, 0},
        {"nothing above 0.01", low, 0},
    };
    for (const Case& c : cases) {
        const RF rf = Histogram(c.bins, 100, 2);
        // The expected value is start + width × bin + 1: with start 100 and width 2, bin 8 gives
        // 117 and bin 15 gives 131.
        EXPECT_DOUBLE_EQ(Sulci_InputPreparation::Search4TypicalBin(rf), 100 + 2 * c.expectedBin + 1)
            << c.name;
    }
}

TEST(TypicalBin, HighestBinTakesTheLowestOnTies)
{
    // Bins 1 and 3 both hold the highest share, 0.3; the lower index wins, giving 20 + 2 × 1 + 1 =
    // 23.
    const RF rf = Histogram({0.1, 0.3, 0.2, 0.3, 0.1}, 20, 2);
    EXPECT_DOUBLE_EQ(OVQ_InputPreparation::Search4TypicalBin(rf), 20 + 2 + 1);
}

TEST_F(Normalisation, HistogramMethodRecoversAGain)
{
    // The peak walk only sees bins above 0.01, and the bins are one intensity unit wide: a gain
    // above 1 spreads the input's peaks below that, so the input here is the darker scan.
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 0.8 * t; });
    Quietly([&] {
        // A null folder means no settings file is written; the box covers the whole volume.
        Sulci_InputPreparation::FitIntensityFunction(p.image, input, WholeBox(p.image), nullptr);
    });
    // The template's positive range onto 0 .. 255.
    const Errors e = Compare(input, p.labels, [&](int z, int y, int x) {
        return (p.image(z, y, x) - minT) * 255.0 / (maxT - minT);
    });
    // The bounds leave room for the rounding the 0.8 gain introduces.
    EXPECT_LT(e.max, 3.0);
    EXPECT_LT(e.mean, 1.0);
    EXPECT_EQ(input(0, 0, 0), 0) << "background below the minimum clamps to 0";
}

TEST_F(Normalisation, HistogramMethodAppendsTheSettingsLines)
{
    gmmtest::ScratchDir dir;
    gmmtest::WriteText(dir.File("setting.txt"), "Existing: 1\n");
    // Set so that the ClassifierVersion line of the settings text can be checked against a known
    // value.
    gb_classifier_version = 3;
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 2 * t; });
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunction(p.image, input, WholeBox(p.image),
                                                     dir.Path().c_str());
    });
    // The existing line is kept and three lines are added. IntensityRange holds the template's
    // positive range minT and maxT, not the range of the doubled input.
    EXPECT_EQ(gmmtest::ReadText(dir.File("setting.txt")),
              "Existing: 1\nIntensityRange:" + std::to_string(minT) + " " + std::to_string(maxT) +
                  "\nIntensityType: 4\nClassifierVersion: 3\n");
}

TEST(SettingFile, OverwriteReplacesAndAMissingFolderIsSkipped)
{
    gmmtest::ScratchDir dir;
    // The false flag appends, so the second call adds to the file the first one created.
    Sulci_InputPreparation::AppendSettingFile(dir.Path().c_str(), "a\n", false);
    Sulci_InputPreparation::AppendSettingFile(dir.Path().c_str(), "b\n", false);
    EXPECT_EQ(gmmtest::ReadText(dir.File("setting.txt")), "a\nb\n");
    // The true flag overwrites, so only the last text remains.
    Sulci_InputPreparation::AppendSettingFile(dir.Path().c_str(), "c\n", true);
    EXPECT_EQ(gmmtest::ReadText(dir.File("setting.txt")), "c\n");
    // The folder does not exist: the call must return without creating the file.
    Sulci_InputPreparation::AppendSettingFile((dir.Path() + "/missing").c_str(), "d\n", false);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing/setting.txt")));
}

TEST_F(Normalisation, LineWithInterceptRecoversGainAndOffset)
{
    // Template on the raw scale that (v - 520) / 5.5 maps back to the phantom's levels; the
    // background belongs to no structure.
    HeapMatrix3D<short> templ = Acquire(p, [](double t) { return 520 + 5.5 * t; });
    // Background voxels are set to −1 here, so the fit only uses the phantom's structures.
    HeapMatrix3D<short> labels = MakeVolume<short>(24, 32, 32, [&](int z, int y, int x) {
        return p.labels(z, y, x) == 0 ? -1 : p.labels(z, y, x);
    });
    // The input is the template scaled by 0.6 and shifted by 90, so the fit has to recover both a
    // gain and an offset.
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 0.6 * (520 + 5.5 * t) + 90; });
    OVQ_InputPreparation::FitIntensityFunctionOVQ40(templ, input, labels, true);
    // Two truncations toward zero: at most one level off, mostly downward.
    const Errors e =
        Compare(input, p.labels, [&](int z, int y, int x) { return p.image(z, y, x); });
    EXPECT_LE(e.max, 1.0);
    EXPECT_LT(e.mean, 0.8);
}

TEST(OVQ40, BackgroundIsPinnedToTheOriginAtHalfWeight)
{
    // Label 0: 4 voxels; labels 1 and 2: 2 voxels each. Rows (x = mean input, y = mean template,
    // weight): (0, 0, 0.02), (300, 100, 0.02), (500, 200, 0.02).
    HeapMatrix3D<short> labels = MakeVolume<short>(1, 1, 8, [](int, int, int x) {
        return x < 4 ? 0 : x < 6 ? 1 : 2;
    });
    HeapMatrix3D<short> templ = MakeVolume<short>(1, 1, 8, [](int, int, int x) {
        return x < 4 ? 50 : x < 6 ? 100 : 200;
    });
    HeapMatrix3D<short> input = MakeVolume<short>(1, 1, 8, [](int, int, int x) {
        return x < 4 ? 77 : x < 6 ? 300 : 500;
    });
    input(0, 0, 0) = 3000;  // not a structure mean any more: label 0's mean is pinned anyway
    // Least squares through (0, 0), (300, 100), (500, 200) with equal weights.
    const double mx = 800.0 / 3, my = 100.0;
    const double sxy = (0 - mx) * (0 - my) + (300 - mx) * (100 - my) + (500 - mx) * (200 - my);
    const double sxx = (0 - mx) * (0 - mx) + (300 - mx) * (300 - mx) + (500 - mx) * (500 - mx);
    // sxy = 50000 and sxx = 1140000 / 9, so w1 = 15 / 38 ≈ 0.3947 and w0 = 100 − 4000 / 38 ≈
    // −5.263.
    const double w1 = sxy / sxx, w0 = my - w1 * mx;
    OVQ_InputPreparation::FitIntensityFunctionOVQ40(templ, input, labels, false);
    // 3000 × 0.3947 − 5.263 ≈ 1178.9, truncated to 1178; (1178 − 400) / 5 gives 155 by integer
    // division, already inside 0 .. 255.
    const int raw = static_cast<int>(3000 * w1 + w0);
    EXPECT_EQ(input(0, 0, 0), std::clamp((raw - 400) / 5, 0, 255));
    // 500 × 0.3947 − 5.263 ≈ 192.1, so raw is 192 and (192 − 400) / 5 is −41, which clamps to 0.
    EXPECT_EQ(input(0, 0, 7), 0) << "(500 w1 + w0 - 400) / 5 is negative";
}

TEST(OVQ40, SixteenBitOverflowSaturates)
{
    // Structures with input = template / 10 give a slope of 10; an unlabelled voxel of 5000
    // becomes 50000, above the 16-bit range: it saturates to the top, not round to negative.
    HeapMatrix3D<short> labels = MakeVolume<short>(1, 1, 5, [](int, int, int x) {
        // x = 0, 1 are label 1, x = 2, 3 are label 2, and x = 4 is unlabelled: only the first four
        // voxels drive the fit, yet the mapping still reaches x = 4.
        return x < 2 ? 1 : x < 4 ? 2 : -1;
    });
    HeapMatrix3D<short> templ =
        MakeVolume<short>(1, 1, 5, [](int, int, int x) { return x < 2 ? 1000 : 3000; });
    HeapMatrix3D<short> input = MakeVolume<short>(1, 1, 5, [](int, int, int x) {
        return x < 2 ? 100 : x < 4 ? 300 : 5000;
    });
    OVQ_InputPreparation::FitIntensityFunctionOVQ40(templ, input, labels, true);
    // The saturated value lands at the top of the 0 .. 255 output range.
    EXPECT_EQ(input(0, 0, 4), 255);
}

TEST_F(Normalisation, FixedRangeHistogramsRecoverAGain)
{
    // The ratio comes from the highest bins (2 units wide): the largest structure is made the
    // brightest, as white matter is in T1 images, so a bin is a small share of its value.
    const double levels[6] = {0, 200, 120, 80, 100, 60};
    Phantom bright = MakePhantom(levels);
    HeapMatrix3D<short> input = Acquire(bright, [](double t) { return 1.6 * t; });
    // An empty label volume: the test expects the fixed-range method to recover the gain without
    // labels.
    HeapMatrix3D<short> unused;
    OVQ_InputPreparation::FitIntensityFunctionBWH(bright.image, input, unused,
                                                  WholeBox(bright.image));
    const Errors e =
        Compare(input, bright.labels, [&](int z, int y, int x) { return bright.image(z, y, x); });
    EXPECT_LT(e.max, 3.0);
    EXPECT_LT(e.mean, 1.0);
}

TEST_F(Normalisation, FixedRangeClipsTheHistogramNotTheMapping)
{
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 1.6 * t; });
    input(11, 15, 15) = 2000;  // beyond the histogram's 450
    HeapMatrix3D<short> unused;
    OVQ_InputPreparation::FitIntensityFunctionBWH(p.image, input, unused, WholeBox(p.image));
    // The histogram ignores the voxel, but the mapping is still applied to it, and the result
    // clamps at 255.
    EXPECT_EQ(input(11, 15, 15), 255);
}

TEST_F(Normalisation, GainThroughTheOriginRecoversAGainAndIgnoresLabelZero)
{
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 2.3 * t; });
    // Label 0 over a bright region would drag any fit that used it.
    HeapMatrix3D<short> labels = p.labels;
    HeapMatrix3D<short> templ = p.image;
    // Row (0, 0, x) lies in the background, label 0; set to 4000, it would pull any fit that
    // counted it far off the 2.3 gain.
    for (int x = 0; x < 32; ++x)
        input(0, 0, x) = 4000;
    OVQ_InputPreparation::FitIntensityFunctionIBSR(templ, input, labels);
    const Errors e =
        Compare(input, p.labels, [&](int z, int y, int x) { return p.image(z, y, x); });
    EXPECT_LE(e.max, 1.0);
    EXPECT_LT(e.mean, 0.8);
}

TEST_F(Normalisation, StructureMethodRecoversAGainInsideAnOffsetBox)
{
    Rect3D<int> box;
    // Left 2, top 1, front 1, right 29, bottom 30, back 22: the box is 28 wide, 30 high and 22
    // deep. Labels and atlas are cropped to it, while the template and input stay whole.
    box.Set(2, 1, 1, 29, 30, 22);
    HeapMatrix3D<short> templ = Acquire(p, [](double t) { return 3 * t; });
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 1.4 * 3 * t; });
    HeapMatrix3D<short> labels = Crop<short>(p.labels, box);
    HeapMatrix3D<unsigned char> atlas = Crop<unsigned char>(p.labels, box);
    double spread = 0;
    const std::string out = Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures3(
            templ, input, box, labels, atlas, nullptr, &spread, true, nullptr);
    });
    // Six structures means that labels 0 through 5 of the phantom all lie inside the box.
    EXPECT_NE(out.find("num_structure_use_tonormalize = 6\n"), std::string::npos) << out;
    // Template range in the box, background included: 0 .. 3 x maxT.
    const Errors e = Compare(
        input, p.labels, [&](int z, int y, int x) { return templ(z, y, x) * 255.0 / (3 * maxT); });
    EXPECT_LT(e.max, 2.5);
    EXPECT_LT(e.mean, 1.0);
    EXPECT_GT(spread, 0);
}

TEST_F(Normalisation, StructureMethodContrastFitUndoesAContrastChange)
{
    // The input's structures spread 1.3 times as far about the labelled mean as the
    // template's: the contrast fit pulls them back, skipping it leaves them spread.
    Rect3D<int> box = WholeBox(p.image);
    HeapMatrix3D<unsigned char> atlas = Crop<unsigned char>(p.labels, box);
    // Contrast 1.3 about 120, then gain 1.4: level 230 becomes 1.4 × (120 + 143) = 368.2, and
    // level 60 becomes 1.4 × (120 − 78) = 58.8.
    auto changed = [](double t) { return 1.4 * (120 + 1.3 * (t - 120)); };
    auto run = [&](bool contrast) {
        HeapMatrix3D<short> input = Acquire(p, changed);
        Quietly([&] {
            Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures3(
                p.image, input, box, p.labels, atlas, nullptr, nullptr, contrast, nullptr);
        });
        return Compare(input, p.labels,
                       [&](int z, int y, int x) { return p.image(z, y, x) * 255.0 / maxT; });
    };
    const Errors corrected = run(true);
    const Errors uncorrected = run(false);
    // With the contrast fit the mean error must be less than half of what it is without it.
    EXPECT_LT(corrected.mean, 0.5 * uncorrected.mean);
}

TEST_F(Normalisation, StructureMethodFallsBackToTheHistogramMethod)
{
    Rect3D<int> box = WholeBox(p.image);
    HeapMatrix3D<short> base = Acquire(p, [](double t) { return 1.7 * t; });
    // Each fallback case must leave the input exactly as the histogram method leaves the same
    // scan.
    HeapMatrix3D<short> expected = base;
    Quietly([&] { Sulci_InputPreparation::FitIntensityFunction(p.image, expected, box, nullptr); });

    struct Case
    {
        const char* name;
        std::function<void(HeapMatrix3D<short>&, HeapMatrix3D<unsigned char>&,
                           HeapMatrix3D<short>&)>
            prepare;
        const char* message;
    };
    const Case cases[] = {
        {"a template label above every input label",
         [](HeapMatrix3D<short>&, HeapMatrix3D<unsigned char>& atlas, HeapMatrix3D<short>&) {
             // Label 9 occurs nowhere in the input's labels, which triggers the invalid-label
             // message.
             atlas(0, 0, 0) = 9;
         },
         "Invalid label found! Please check the label image.\n"},
        {"one structure",
         [](HeapMatrix3D<short>& labels, HeapMatrix3D<unsigned char>& atlas, HeapMatrix3D<short>&) {
             labels = MakeVolume<short>(24, 32, 32, [](int, int, int) { return 3; });
             atlas = MakeVolume<unsigned char>(24, 32, 32, [](int, int, int) { return 3; });
         },
         "num_structure_use_tonormalize = 1\n"},
        {"a singular gain",
         [](HeapMatrix3D<short>& labels, HeapMatrix3D<unsigned char>& atlas, HeapMatrix3D<short>&) {
             // Two structures drawn where the input is 0.
             labels =
                 MakeVolume<short>(24, 32, 32, [](int, int, int x) { return x < 2 ? 1 + x : -1; });
             atlas = MakeVolume<unsigned char>(24, 32, 32,
                                               [](int, int, int x) { return x < 2 ? 1 + x : 0; });
         },
         "the gain fit is singular"},
    };
    // Fresh copies for each case, since prepare and the fit both overwrite them.
    for (const Case& c : cases) {
        HeapMatrix3D<short> input = base;
        HeapMatrix3D<short> labels = p.labels;
        HeapMatrix3D<unsigned char> atlas = Crop<unsigned char>(p.labels, box);
        c.prepare(labels, atlas, input);
        const std::string out = Quietly([&] {
            Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures3(
                p.image, input, box, labels, atlas, nullptr, nullptr, true, nullptr);
        });
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_TRUE(Equal(input, expected)) << c.name;
    }
}

TEST_F(Normalisation, StructureMethodHalvesUnsignedDataFirst)
{
    // Data stored as unsigned 16 bits and read as signed: one negative voxel makes every voxel
    // its unsigned value halved before anything else (here followed by the fallback).
    Rect3D<int> box = WholeBox(p.image);
    // Unsigned values up to 47600 stored in signed 16 bits: the upper ones read as negative.
    HeapMatrix3D<short> input = Acquire(p, [](double t) {
        // Values above 32767 are wrapped by subtracting 65536, keeping the unsigned bit pattern:
        // 200 × 230 = 46000 is stored as −19536.
        const double v = std::round(200 * t);
        return v > 32767 ? v - 65536 : v;
    });
    HeapMatrix3D<short> halved = input;
    for (int z = 0; z < 24; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                halved(z, y, x) =
                    static_cast<short>(static_cast<unsigned short>(halved(z, y, x)) >> 1);
    Quietly([&] { Sulci_InputPreparation::FitIntensityFunction(p.image, halved, box, nullptr); });
    // A single structure forces the fallback, so after halving the result must match the histogram
    // method on the halved data.
    HeapMatrix3D<short> oneStructure =
        MakeVolume<short>(24, 32, 32, [](int, int, int) { return 3; });
    HeapMatrix3D<unsigned char> atlas =
        MakeVolume<unsigned char>(24, 32, 32, [](int, int, int) { return 3; });
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures3(
            p.image, input, box, oneStructure, atlas, nullptr, nullptr, true, nullptr);
    });
    EXPECT_TRUE(Equal(input, halved));
}

TEST_F(Normalisation, RangeMappingStretchesTheInputsBoxRange)
{
    Rect3D<int> box = WholeBox(p.image);
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 3 * t + 40; });
    const HeapMatrix3D<short> before = input;
    short low = 0, top = 0;
    input.GetMinMax(low, top);
    // The mapping starts from the input's own minimum, so the test requires that minimum to be 0.
    ASSERT_EQ(low, 0);
    HeapMatrix3D<short> other =
        MakeVolume<short>(24, 32, 32, [](int, int, int x) { return 7 * x; });
    double inverse = -1;
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunction2(other, input, box, &inverse, false, nullptr);
    });
    // The input's box range 0 .. top onto 0 .. 255, whatever the template.
    const Errors e = Compare(input, p.labels, [&](int z, int y, int x) {
        // before is const, so the cast only serves to call the non-const voxel accessor; the
        // expected value is floor(v × 255 / top).
        return std::floor(const_cast<HeapMatrix3D<short>&>(before)(z, y, x) * 255.0 / top);
    });
    EXPECT_EQ(e.max, 0.0);
    EXPECT_DOUBLE_EQ(inverse, top / 217.0);

    // Every voxel is 5, so the range is empty: the printed ratio is 0, voxels become 0, and
    // inverse is set to 0.
    HeapMatrix3D<short> flat = MakeVolume<short>(2, 2, 2, [](int, int, int) { return 5; });
    HeapMatrix3D<short> flatInput = flat;
    Rect3D<int> small = WholeBox(flat);
    const std::string out = Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunction2(flat, flatInput, small, &inverse, true,
                                                      nullptr);
    });
    EXPECT_NE(out.find("ratio = 0.000000"), std::string::npos) << out;
    EXPECT_EQ(flatInput(1, 1, 1), 0);
    EXPECT_EQ(inverse, 0);
}

TEST_F(Normalisation, StructureVariantsRecoverAGainOrFallBack)
{
    Rect3D<int> box = WholeBox(p.image);
    HeapMatrix3D<unsigned char> atlas = Crop<unsigned char>(p.labels, box);
    // The variants' template range counts the zero background: 0 .. maxT.
    auto expected = [&](int z, int y, int x) { return p.image(z, y, x) * 255.0 / maxT; };

    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 1.5 * t; });
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures(p.image, input, box, p.labels,
                                                                      nullptr);
    });
    // The first variant measures the spreads on the gain-scaled, truncated input: its contrast
    // factor is a little less exact.
    Errors e = Compare(input, p.labels, expected);
    EXPECT_LT(e.max, 4.0);
    EXPECT_LT(e.mean, 1.2);

    input = Acquire(p, [](double t) { return 1.5 * t; });
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures2(p.image, input, box,
                                                                       p.labels, atlas, nullptr);
    });
    e = Compare(input, p.labels, expected);
    EXPECT_LT(e.max, 3.0);
    EXPECT_LT(e.mean, 1.0);

    // Three structures are too few for the second variant, one for the first.
    HeapMatrix3D<short> fallback = Acquire(p, [](double t) { return 1.5 * t; });
    Quietly([&] { Sulci_InputPreparation::FitIntensityFunction(p.image, fallback, box, nullptr); });
    // Labels above 2 are merged into 2, leaving labels 0, 1 and 2.
    HeapMatrix3D<short> three = MakeVolume<short>(24, 32, 32, [&](int z, int y, int x) {
        const int l = p.labels(z, y, x);
        return l > 2 ? 2 : l;
    });
    input = Acquire(p, [](double t) { return 1.5 * t; });
    HeapMatrix3D<unsigned char> atlas3 = Crop<unsigned char>(three, box);
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures2(p.image, input, box, three,
                                                                       atlas3, nullptr);
    });
    EXPECT_TRUE(Equal(input, fallback)) << "three structures: labels 0, 1 and 2";
    // Every voxel is label 3, a single structure, which is below what the first variant needs.
    HeapMatrix3D<short> one = MakeVolume<short>(24, 32, 32, [](int, int, int) { return 3; });
    input = Acquire(p, [](double t) { return 1.5 * t; });
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures(p.image, input, box, one,
                                                                      nullptr);
    });
    EXPECT_TRUE(Equal(input, fallback));
}

TEST_F(Normalisation, ABoxOutsideTheVolumesChangesNothing)
{
    Rect3D<int> box;
    // The right edge is 40 while the volume is only 32 wide, so the box does not fit.
    box.Set(0, 0, 0, 40, 10, 10);
    HeapMatrix3D<short> input = Acquire(p, [](double t) { return 2 * t; });
    HeapMatrix3D<short> before = input;
    HeapMatrix3D<short> labels = Crop<short>(p.labels, WholeBox(p.image));
    HeapMatrix3D<unsigned char> atlas = Crop<unsigned char>(p.labels, WholeBox(p.image));
    Quietly([&] {
        Sulci_InputPreparation::FitIntensityFunction(p.image, input, box, nullptr);
        OVQ_InputPreparation::FitIntensityFunctionBWH(p.image, input, labels, box);
        Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures3(
            p.image, input, box, labels, atlas, nullptr, nullptr, true, nullptr);
    });
    // All three methods must return without touching the input.
    EXPECT_TRUE(Equal(input, before));
}
