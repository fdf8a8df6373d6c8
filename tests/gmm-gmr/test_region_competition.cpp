// Region competition: a shifted structure pulled onto its true boundary, the written results,
// the refused inputs, and the pieces of the energy.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <string>

#include "GmmTestSupport.h"
#include "RegionCompetitionTestSupport.h"
#include "gmm-gmr/RegionCompetition.h"
#include "img/ImgIO.h"

using gmmtest::MakeVolume;
using gmmtest::Normal;

namespace {

const int kSize = 36;
const double kCentre = 17.5;
const double kRadius = 9.0;        // the structure
// kSize is even and kCentre lies halfway between voxels 17 and 18, so the shapes are symmetric
// about the grid.
const double kOuterRadius = 15.0;  // the tissue around it

double DistanceToCentre(double z, double y, double x)
{
    return std::sqrt((z - kCentre) * (z - kCentre) + (y - kCentre) * (y - kCentre) +
                     (x - kCentre) * (x - kCentre));
}

bool InBall(int z, int y, int x, double shiftX)
{
    // A positive shiftX moves the ball's centre that far toward +x.
    return DistanceToCentre(z, y, x - shiftX) <= kRadius;
}

// An MR-like head: a bright structure (120) inside darker tissue (60) on a background of 30,
// with soft edges, noise and a gentle intensity bias across the volume.
HeapMatrix3D<short> BallImage(uint32_t seed)
{
    Normal noise(seed);
    return MakeVolume<short>(kSize, kSize, kSize, [&](int z, int y, int x) {
        const double d = DistanceToCentre(z, y, x);
        // Two soft steps: about 30 + 30 + 60 = 120 near the centre, about 60 between the radii,
        // and about 30 outside.
        const double tissue = 30 + 30 / (1 + std::exp((d - kOuterRadius) * 3)) +
                              60 / (1 + std::exp((d - kRadius) * 3));
        // A factor of about 0.95 at z = 0 rising to about 1.05 at the far end.
        const double bias = 1 + 0.1 * (z - kCentre) / kSize;
        // Never below 1, so no voxel has zero intensity.
        return std::max(1.0, std::round(tissue * bias + noise.Next(0, 5)));
    });
}

// The structure (label 1) shifted along x inside its surrounding tissue (label 8, so that the
// size term weighs as it does in a labelling of 8 structures), background 0.
HeapMatrix3D<short> BallLabels(double shiftX)
{
    return MakeVolume<short>(kSize, kSize, kSize, [=](int z, int y, int x) {
        if (InBall(z, y, x, shiftX))
            return 1;
        return DistanceToCentre(z, y, x) <= kOuterRadius ? 8 : 0;
    });
}

double Dice(HeapMatrix3D<unsigned char>& labels)
{
    // Dice score of label 1 against the unshifted ball: 2 × overlap / (truth size + label size),
    // which is 1 for a perfect match.
    int both = 0, a = 0, b = 0;
    for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool truth = InBall(z, y, x, 0);
                const bool got = labels(z, y, x) == 1;
                both += truth && got;
                a += truth;
                b += got;
            }
    return 2.0 * both / (a + b);
}

class RegionCompetition : public gmmtest::CompetitionTest<CRegionCompetition>
{
protected:
    void SetUp() override
    {
        CompetitionTest::SetUp();
        // Seed 3 makes the noisy image the same in every run; the base class supplies the image
        // path it is saved to.
        HeapMatrix3D<short> ball = BallImage(3);
        ASSERT_TRUE(Save3dDataFile(image.c_str(), ball));
    }

    std::string SaveLabels(const std::string& name, HeapMatrix3D<short> labels)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(Save3dDataFile(path.c_str(), labels));
        return path;
    }
    std::string SaveByteLabels(const std::string& name, HeapMatrix3D<short> labels)
    {
        // Labels are converted to bytes before saving, so they must lie in 0 .. 255.
        HeapMatrix3D<unsigned char> bytes;
        Copy3DMatrix(bytes, labels);
        const std::string path = dir.File(name);
        EXPECT_TRUE(bytes.SaveToFile(path.c_str()));
        return path;
    }
};

}  // namespace

TEST(RegionCompetitionStep, MixtureSamplingStepFollowsTheLabelCount)
{
    const int cases[][2] = {{0, 1},  {1, 2},  {4, 4},   {8, 5},  {15, 6},
                            {32, 7}, {33, 8}, {100, 8}, {255, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(region_competition::MixtureSamplingStep(c[0]), c[1]) << c[0];
}

TEST_F(RegionCompetition, PullsAShiftedStructureOntoItsBoundary)
{
    // The ball's label is shifted 2 voxels along x from where the image's structure lies.
    const std::string labels = SaveByteLabels("labels.3dm", BallLabels(2.0));
    // Edge, intensity and size weights, as the printed settings line below echoes them.
    CRegionCompetition rc(4.0, 0.3, 1.4);
    ASSERT_EQ(Run(rc, labels, 15), 0);
    HeapMatrix3D<unsigned char> before;
    before.LoadFromFile(labels.c_str());
    const double start = Dice(before);
    const double end = Dice(rc._labels);
    // The shifted labels must start well short of the true ball and end close to it.
    EXPECT_LT(start, 0.85);
    EXPECT_GT(end, 0.95) << printed;
    EXPECT_NE(printed.find("Initializing Region Competition...\n"), std::string::npos);
    EXPECT_NE(printed.find("#ite = 15,  edge = 4.00, intensity = 0.30, size = 1.40\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Region Competition Complete!\n"), std::string::npos);
}

TEST_F(RegionCompetition, WritesTheResultByExtension)
{
    const std::string labels = SaveByteLabels("labels.3dm", BallLabels(1.0));
    CRegionCompetition a(4.0, 0.3, 1.4);
    ASSERT_EQ(Run(a, labels, 2, dir.File("out.3dm").c_str()), 0);
    const std::vector<unsigned char> bytes = gmmtest::ReadBytes(dir.File("out.3dm"));
    // The .3dm layout: a 6-byte header with three 16-bit dimensions, then one byte per voxel at
    // offset 6 + (z × kSize + y) × kSize + x.
    ASSERT_EQ(bytes.size(), 6u + kSize * kSize * kSize);
    EXPECT_EQ(gmmtest::Int16At(bytes, 0), kSize);
    EXPECT_EQ(gmmtest::Int16At(bytes, 2), kSize);
    EXPECT_EQ(gmmtest::Int16At(bytes, 4), kSize);
    size_t mismatches = 0;
    for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                mismatches += bytes[6 + (z * kSize + y) * kSize + x] != a._labels(z, y, x);
    EXPECT_EQ(mismatches, 0u);

    CRegionCompetition b(4.0, 0.3, 1.4);
    ASSERT_EQ(Run(b, labels, 2, dir.File("out.img").c_str()), 0);
    const std::vector<unsigned char> img = gmmtest::ReadBytes(dir.File("out.img"));
    // The Analyze output uses two bytes per voxel in the same z, y, x order, with a 348-byte
    // header file beside it.
    ASSERT_EQ(img.size(), 2u * kSize * kSize * kSize);
    EXPECT_EQ(gmmtest::ReadBytes(dir.File("out.hdr")).size(), 348u);
    EXPECT_EQ(gmmtest::Int16At(img, 2 * ((9 * kSize + 17) * kSize + 17)), b._labels(9, 17, 17));
    // The ball's centre voxel must still be label 1.
    EXPECT_EQ(gmmtest::Int16At(img, 2 * ((17 * kSize + 17) * kSize + 17)), 1);

    // Letter case never matters: out.IMG is an Analyze image, written with its header out.HDR.
    CRegionCompetition c(4.0, 0.3, 1.4);
    EXPECT_EQ(Run(c, labels, 2, dir.File("out.IMG").c_str()), 0);
    EXPECT_EQ(gmmtest::ReadBytes(dir.File("out.IMG")), img);
    EXPECT_EQ(gmmtest::ReadBytes(dir.File("out.HDR")).size(), 348u);

    CRegionCompetition d(4.0, 0.3, 1.4);
    // The folder does not exist, so writing fails with −1 and a message.
    EXPECT_EQ(Run(d, labels, 2, dir.File("no/such/folder/out.3dm").c_str()), -1);
    EXPECT_NE(printed.find("Cannot write"), std::string::npos);
}

TEST_F(RegionCompetition, RefusesInputsItCannotUse)
{
    const std::string labels = SaveByteLabels("labels.3dm", BallLabels(0));
    const std::string small = SaveByteLabels(
        "small.3dm", MakeVolume<short>(kSize, kSize, kSize - 1, [](int, int, int) { return 1; }));
    HeapMatrix3D<short> flat =
        MakeVolume<short>(kSize, kSize, kSize, [](int, int, int) { return 50; });
    ASSERT_TRUE(Save3dDataFile(dir.File("flat.3dm").c_str(), flat));
    // An atlas that exists but whose dimensions are 0: six zero bytes.
    const std::string empty = dir.File("empty.3dm");
    // Six zero bytes: a header with three dimensions of 0 and no voxels.
    std::ofstream(empty, std::ios::binary).write("\0\0\0\0\0\0", 6);

    struct Case
    {
        const char* name;
        std::string image, labels;
        std::string message;
    };
    const Case cases[] = {
        {"missing image", dir.File("none.3dm"), labels, "Cannot read the image"},
        {"missing labels", image, dir.File("none.3dm"), "does not exist!"},
        {"labels of dimensions 0", image, empty,
         "The label volume " + empty + " holds no voxels: its dimensions"},
        {"labels of another size", image, small, "does not have the image's dimensions"},
        {"no intensity range", dir.File("flat.3dm"), labels, "no intensity range"},
    };
    for (const Case& c : cases) {
        CRegionCompetition rc(4.0, 0.3, 1.4);
        testing::internal::CaptureStdout();
        // Calculate is called directly, with 1 iteration and no output path or box; every case
        // must fail with −1 and print its message.
        EXPECT_EQ(rc.Calculate(c.image.c_str(), c.labels.c_str(), 1, nullptr, nullptr), -1)
            << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }

    Rect3D<int> outside;
    // A right edge of kSize lies one past the last voxel index.
    outside.Set(0, 0, 0, kSize, 5, 5);
    CRegionCompetition rc(4.0, 0.3, 1.4);
    EXPECT_EQ(Run(rc, labels, 1, nullptr, &outside), -1);
    EXPECT_NE(printed.find("The box does not lie inside the image"), std::string::npos);
}

TEST_F(RegionCompetition, AnalyzeLabelsAreCroppedToTheBoxOrTakenAsTheyStand)
{
    Rect3D<int> box;
    box.Set(3, 4, 5, 30, 29, 28);  // left, top, front, right, bottom, back
    HeapMatrix3D<short> full = MakeVolume<short>(
        kSize, kSize, kSize, [](int z, int y, int x) { return (z + 2 * y + 3 * x) % 200; });
    const std::string fullPath = SaveLabels("full.img", full);
    CRegionCompetition cropped;
    testing::internal::CaptureStdout();
    ASSERT_EQ(cropped.LoadInputFiles(image.c_str(), fullPath.c_str(), &box), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(cropped._labels.Depth(), 24);
    ASSERT_EQ(cropped._labels.Width(), 28);
    // The box's inclusive corners give 28 × 26 × 24; cropped (0, 0, 0) reads full(front, top,
    // left).
    EXPECT_EQ(cropped._labels(0, 0, 0), full(5, 4, 3));
    EXPECT_EQ(cropped._labels(23, 25, 27), full(28, 29, 30));
    EXPECT_EQ(cropped._image.Depth(), 24);

    HeapMatrix3D<short> boxSized =
        MakeVolume<short>(24, 26, 28, [](int z, int y, int x) { return (z + y + x) % 7 + 256; });
    const std::string boxPath = SaveLabels("box.img", boxSized);
    CRegionCompetition unshifted;
    ASSERT_EQ(unshifted.LoadInputFiles(image.c_str(), boxPath.c_str(), &box), 0);
    EXPECT_EQ(unshifted._labels(1, 2, 3), (1 + 2 + 3) % 7) << "low byte, no shift";
}

TEST_F(RegionCompetition, HistogramsFollowTheImageRange)
{
    struct Case
    {
        int range;
        int bins;
    };
    for (const Case c : {Case{20, 32}, Case{1000, 33}}) {
        HeapMatrix3D<short> img = MakeVolume<short>(
            8, 8, 8, [&](int z, int, int x) { return 5 + (x == 0 && z == 0 ? c.range : x % 3); });
        ASSERT_TRUE(Save3dDataFile(dir.File("r.3dm").c_str(), img));
        const std::string labels = SaveByteLabels(
            "r_labels.3dm", MakeVolume<short>(8, 8, 8, [](int, int, int x) { return x > 3; }));
        CRegionCompetition rc;
        ASSERT_EQ(rc.LoadInputFiles(dir.File("r.3dm").c_str(), labels.c_str(), nullptr), 0);
        ASSERT_EQ(rc.InitializeHist(), 0);
        EXPECT_EQ(rc._initialHist[1].GetCount(), c.bins) << "range " << c.range;
        EXPECT_EQ(rc._numLabels, 1);
    }
}

TEST_F(RegionCompetition, ZeroIntensityVoxelsLeaveTheirStructures)
{
    HeapMatrix3D<short> img =
        MakeVolume<short>(8, 8, 8, [](int, int, int x) { return x == 7 ? 0 : 10 + 10 * x; });
    ASSERT_TRUE(Save3dDataFile(dir.File("z.3dm").c_str(), img));
    const std::string labels = SaveByteLabels(
        "z_labels.3dm", MakeVolume<short>(8, 8, 8, [](int, int, int x) { return x > 3 ? 2 : 1; }));
    CRegionCompetition rc;
    ASSERT_EQ(rc.LoadInputFiles(dir.File("z.3dm").c_str(), labels.c_str(), nullptr), 0);
    ASSERT_EQ(rc.InitializeHist(), 0);
    // The zero-intensity voxel loses its label 2 and becomes background, while its neighbour at x
    // = 6 keeps it.
    EXPECT_EQ(rc._labels(3, 3, 7), 0);
    EXPECT_EQ(rc._labels(3, 3, 6), 2);
    // Label 2 holds x = 4, 5, 6 (x = 7 left it): 3 x 64 voxels over the 33 starting ones.
    double sum = 0;
    for (int i = 0; i < rc._initialHist[2].GetCount(); ++i)
        sum += rc._initialHist[2].pdf(rc._initialHist[2].GetValue(i));
    EXPECT_EQ(sum, rc._initialHist[2].GetCount() + 3 * 64);
    EXPECT_EQ(rc._numPresentLabels, 1)
        << "label 0 holds no voxel of non-zero intensity; label 2, the largest, is not examined";
    EXPECT_EQ(rc._sizeFactors(0), -0.1 * std::exp(0.1));
    EXPECT_EQ(rc._sizeFactors(2), -0.3 * std::exp(-0.3));
}

TEST_F(RegionCompetition, WithoutStructuresNothingMovesAndOneIterationEnds)
{
    const std::string labels = SaveByteLabels(
        "empty.3dm", MakeVolume<short>(kSize, kSize, kSize, [](int, int, int) { return 0; }));
    CRegionCompetition rc(4.0, 0.3, 1.4);
    // An iteration limit of 0 falls back to 15, as the printed settings show.
    ASSERT_EQ(Run(rc, labels, 0), 0);
    EXPECT_NE(printed.find("#ite = 15,"), std::string::npos) << "0 keeps the limit of 15";
    // With only background nothing can move, so the first iteration changes 0 voxels and the run
    // ends there.
    EXPECT_NE(printed.find("Complete iteration 1\nChange 0 voxels\nRegion Competition Complete!\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Complete iteration 2"), std::string::npos);
}

TEST_F(RegionCompetition, IterationLimitStopsTheCompetition)
{
    const std::string labels = SaveByteLabels("labels.3dm", BallLabels(3.0));
    CRegionCompetition rc(4.0, 0.3, 1.4);
    // Two iterations are allowed, so the run stops after the second one while the shifted ball is
    // still moving.
    ASSERT_EQ(Run(rc, labels, 2), 0);
    EXPECT_NE(printed.find("#ite = 2,"), std::string::npos);
    EXPECT_NE(printed.find("Complete iteration 2\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Complete iteration 3"), std::string::npos);
}

TEST(RegionCompetitionParts, NeighbourTestsClampAtTheBorder)
{
    CRegionCompetition rc;
    HeapMatrix3D<unsigned char> labels =
        MakeVolume<unsigned char>(3, 3, 3, [](int, int, int) { return 1; });
    // At the corner, neighbours outside the volume clamp back inside, so uniform labels give no
    // difference even over 26 neighbours.
    EXPECT_FALSE(rc.Different_Neighbor(labels, 0, 0, 0, CRegionCompetition::NEIGHBOR_26));
    // (1, 1, 0) differs from (0, 0, 0) in both z and y, so it is among the 18 neighbours but not
    // among the 6.
    labels(1, 1, 0) = 2;  // an edge neighbour of (0, 0, 0)
    EXPECT_FALSE(rc.Different_Neighbor(labels, 0, 0, 0, CRegionCompetition::NEIGHBOR_6));
    EXPECT_TRUE(rc.Different_Neighbor(labels, 0, 0, 0, CRegionCompetition::NEIGHBOR_18));
    labels(1, 1, 0) = 1;
    labels(1, 1, 1) = 2;  // a corner neighbour of (0, 0, 0)
    EXPECT_FALSE(rc.Different_Neighbor(labels, 0, 0, 0, CRegionCompetition::NEIGHBOR_18));
    EXPECT_TRUE(rc.Different_Neighbor(labels, 0, 0, 0, CRegionCompetition::NEIGHBOR_26));
    // (1, 1, 1) sits directly below (2, 1, 1) in z, which makes it one of the 6 face neighbours.
    EXPECT_TRUE(rc.Different_Neighbor(labels, 2, 1, 1, CRegionCompetition::NEIGHBOR_6)) << "z - 1";
}

TEST(RegionCompetitionParts, CubeStatisticsCountTheWholeCubeOrOneLabel)
{
    CRegionCompetition rc;
    HeapMatrix3D<short> image = MakeVolume<short>(5, 5, 5, [](int, int, int x) { return 10 * x; });
    HeapMatrix3D<unsigned char> labels =
        MakeVolume<unsigned char>(5, 5, 5, [](int, int, int x) { return x < 2 ? 1 : 2; });
    RF h;
    h.Set(0, 40, 10);
    ASSERT_EQ(rc.NBox_Statistics(image, 2, 2, 0, 3, 1, &h, -1, nullptr), 0);
    // Clamped x: -1 -> 0, so value 0 counts 18 times and value 10 nine times.
    EXPECT_EQ(h.pdf(0), 18);
    EXPECT_EQ(h.pdf(10), 9);
    EXPECT_EQ(h.pdf(20), 0);
    // The cube centred at x = 2 covers x = 1 .. 3, but only label 2 counts. x = 2 and x = 3 each
    // give 9 voxels plus the starting 1, so those bins reach 10.
    ASSERT_EQ(rc.NBox_Statistics(image, 2, 2, 2, 3, 1, &h, 2, &labels), 0);
    EXPECT_EQ(h.pdf(10), 1) << "label 1 voxels do not count; every bin starts at 1";
    EXPECT_EQ(h.pdf(20), 10);
    EXPECT_EQ(h.pdf(30), 10);
    // A null histogram is refused with −1.
    EXPECT_EQ(rc.NBox_Statistics(image, 2, 2, 2, 3, 1, nullptr, -1, nullptr), -1);
    // A label is asked for but no label volume is given, so the call is refused with −1.
    EXPECT_EQ(rc.NBox_Statistics(image, 2, 2, 2, 3, 1, &h, 1, nullptr), -1);
}

TEST(RegionCompetitionParts, MovingEnergyWeighsItsTerms)
{
    CRegionCompetition rc(4.0, 0.3, 1.4);
    rc._numLabels = 15;
    rc._sizeFactors.SetRowVector(16);
    // Every structure gets a size factor of 0.5; the vector holds 16 entries, for labels 0 .. 15.
    rc._sizeFactors.InitValue(0.5);
    Point3D<float> normal;
    // First iteration: intensity weight 15 x 0.002 + 0.2 = 0.23; size multiplier |15 - 8| + 1 = 8.
    EXPECT_DOUBLE_EQ(rc.GetMovingEnergy(normal, -0.25, -2.0, 1.5, 3, 0),
                     1.5 * 4.0 + (15 * 0.002 + 0.2) * -2.0 - 0.25 - 8 * 0.5 * 0.5 * 1.4);
    // Any later iteration uses the constructor's intensity weight of 0.3, and the edge term is 0.
    EXPECT_DOUBLE_EQ(rc.GetMovingEnergy(normal, 0.0, -2.0, 0.0, 3, 1),
                     0.3 * -2.0 - 8 * 0.5 * 0.5 * 1.4);
    rc._numLabels = 30;  // multiplier capped at 12
    rc._sizeFactors.SetRowVector(31);
    rc._sizeFactors.InitValue(1.0);
    // 30 labels give |30 − 8| + 1 = 23, capped at 12: −12 × 0.5 × 1.0 × 1.4 = −8.4.
    EXPECT_DOUBLE_EQ(rc.GetMovingEnergy(normal, 0.0, 0.0, 0.0, 30, 1), -12 * 0.5 * 1.4);
    rc._numLabels = 8;
    // With 8 labels the multiplier is |8 − 8| + 1 = 1, giving −0.7.
    EXPECT_DOUBLE_EQ(rc.GetMovingEnergy(normal, 0.0, 0.0, 0.0, 5, 1), -1 * 0.5 * 1.4);
}

TEST_F(RegionCompetition, ImpossibleCubeGoesToTheBackgroundAndTiesGoToTheFirstNeighbour)
{
    // No mixtures are fitted here, so every structure's likelihood is 0. Labels 1 and 2 are the
    // ball's halves.
    HeapMatrix3D<short> halves = BallLabels(0);
    for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
            for (int x = 18; x < kSize; ++x)
                halves(z, y, x) *= 2;
    const std::string labels = SaveByteLabels("labels.3dm", halves);
    CRegionCompetition rc(4.0, 0.3, 1.4);
    ASSERT_EQ(rc.LoadInputFiles(image.c_str(), labels.c_str(), nullptr), 0);
    ASSERT_EQ(rc.InitializeHist(), 0);
    rc._edgeMap.SetDimension(kSize, kSize, kSize);
    rc._edgeMap.InitValue(0);
    RF cube;
    // 32 bins spanning the image's intensity range.
    cube.Set(rc._minIntensity, rc._maxIntensity, (rc._maxIntensity - rc._minIntensity + 0.5) / 32);
    ASSERT_EQ(rc.NBox_Statistics(rc._image, 17, 17, 17, 3, 1, &cube, -1, nullptr), 0);
    short chosen = 0;
    double edge = -1;
    // The centre voxel is label 1 and no structure can take it, so the result is −DBL_MAX and the
    // chosen label is 0.
    EXPECT_EQ(rc.GetMaxlogPDiff(&cube, 17, 17, 17, 1, CRegionCompetition::NEIGHBOR_6, chosen, edge),
              -DBL_MAX);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(edge, -1) << "the edge strength is not set";

    // A background voxel between two structures that score alike (both impossible): the +x
    // neighbour wins, and the edge is read where it lies.
    rc._labels(5, 5, 5) = 0;
    rc._labels(5, 5, 6) = 2;
    rc._labels(5, 5, 4) = 1;
    rc._edgeMap(5, 5, 6) = 7;
    rc._edgeMap(5, 5, 4) = 9;
    ASSERT_EQ(rc.NBox_Statistics(rc._image, 5, 5, 5, 3, 1, &cube, -1, nullptr), 0);
    EXPECT_EQ(rc.GetMaxlogPDiff(&cube, 5, 5, 5, 0, CRegionCompetition::NEIGHBOR_6, chosen, edge),
              DBL_MAX);
    // Both neighbours score alike; label 2 at +x is chosen and its edge strength 7 is returned,
    // not the 9 at −x.
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(edge, 7);
}
