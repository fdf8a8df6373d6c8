// Histogram region likelihoods and their ".apr" files, the histogram model of a directory, and
// the appearance forces of the boundary evolution (histogram, discriminative and edge).
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "appearance/ovqAppearanceAll.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FailedWrites.h"

namespace {

using namespace segtest;

// 3 x 4 x 5 volumes: columns 0 and 1 label 1 (intensities 100 and 110), column 2 label 2
// (intensity 3), column 3 label 3 (intensity 2), column 4 background (intensity 250).
int LabelAt(int, int, int x)
{
    return x < 2 ? 1 : (x < 4 ? x : 0);
}
int IntensityAt(int, int, int x)
{
    const int values[5] = {100, 110, 3, 2, 250};
    return values[x];
}

// The record of an RF with the given bins, start and width.
Packer RfRecord(const std::vector<double>& bins, double start, double width)
{
    Packer p;
    p.i32(1).i32(static_cast<int32_t>(bins.size()));
    for (double b : bins)
        p.f64(b);
    return p.i32(static_cast<int32_t>(bins.size())).f64(start).f64(width);
}

// The ".apr" bytes of a learned likelihood whose probability bins are `prob` (52 bins).
Packer AprRecord(const std::vector<double>& prob)
{
    std::vector<double> energy(53, 1000.0);
    for (size_t i = 0; i < prob.size(); ++i)
        if (prob[i] > 0)
            energy[i] = -std::log(prob[i]);
    return RfRecord(prob, 0, 5).append(RfRecord(energy, 0, 5));
}

class Likelihood : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        image = MakeVolume<short>(3, 4, 5, IntensityAt);
        labels = MakeVolume<short>(3, 4, 5, LabelAt);
    }
    HeapMatrix3D<short> image, labels;
};

TEST_F(Likelihood, LearnedHistogramsSmoothAndTurnIntoEnergies)
{
    OVQ_AppearanceAll set;
    ASSERT_TRUE(set.LearnAppearanceModelIid(image, labels, dir.c_str(), 2, 2, 10));
    for (int label = 0; label < 256; ++label)
        EXPECT_EQ(set.RegionValid(label), label <= 3) << label;
    // Label 2: all at intensity 3 (bin 1); the smoothing spreads a quarter to each side.
    OVQ_AprncRegionLikelihood& two = set.RegionLikelihood(2);
    EXPECT_EQ(two.Prob().GetCount(), 52);
    EXPECT_EQ(two.EnergyHistogram().GetCount(), 53);
    EXPECT_EQ(two.Energy(3), -std::log(0.5));
    EXPECT_EQ(two.Energy(2), -std::log(0.25));
    EXPECT_EQ(two.Energy(7), -std::log(0.5));
    EXPECT_EQ(two.Energy(8), -std::log(0.25));
    EXPECT_EQ(two.Energy(13), 1000.0);
    EXPECT_EQ(two.Energy(262), 1000.0);  // the extra last bin
    EXPECT_EQ(two.Energy(263), 0.0);     // outside
    EXPECT_EQ(two.Energy(-8), 0.0);
    // Label 3 at bin 0: the half bin beyond the start is lost, the rest normalised.
    EXPECT_NEAR(set.RegionLikelihood(3).Energy(0), -std::log(2.0 / 3.0), 1e-12);
    EXPECT_NEAR(set.RegionLikelihood(3).Energy(5), -std::log(1.0 / 3.0), 1e-12);
    // Only the asked-for label was saved, under offset + label.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"12.apr"});
}

TEST_F(Likelihood, AprFileHoldsTheProbabilityRecordThenTheEnergyRecord)
{
    OVQ_AppearanceAll set;
    ASSERT_TRUE(set.LearnAppearanceModelIid(image, labels, dir.c_str(), 2, 3, 0));
    std::vector<double> prob(52, 0.0);
    prob[0] = 0.25;
    prob[1] = 0.5;
    prob[2] = 0.25;
    EXPECT_EQ(pbt_test::ReadBytes(Path("2.apr")), AprRecord(prob).bytes);
    // Labels without voxels are saved too.
    ASSERT_TRUE(set.LearnAppearanceModelIid(image, labels, dir.c_str(), 5, 5, 0));
    std::vector<double> empty(52, 0.0);
    EXPECT_EQ(pbt_test::ReadBytes(Path("5.apr")), AprRecord(empty).bytes);
}

TEST_F(Likelihood, HandBuiltFileIsReadBack)
{
    std::vector<double> prob(52, 0.0);
    prob[20] = 0.75;
    prob[21] = 0.25;
    WriteBytes(Path("9.apr"), AprRecord(prob));
    OVQ_AprncRegionLikelihood likelihood;
    ASSERT_TRUE(likelihood.LoadFromFile(Path("9.apr").c_str()));
    EXPECT_EQ(likelihood.Energy(100), -std::log(0.75));
    EXPECT_EQ(likelihood.Energy(105), -std::log(0.25));
    EXPECT_EQ(likelihood.Energy(110), 1000.0);
    // Saved again, byte for byte.
    ASSERT_TRUE(likelihood.SaveToFile(Path("copy.apr").c_str()));
    EXPECT_EQ(pbt_test::ReadBytes(Path("copy.apr")), pbt_test::ReadBytes(Path("9.apr")));
}

TEST_F(Likelihood, BrokenFilesLeaveTheLikelihoodUnchanged)
{
    std::vector<double> prob(52, 0.0);
    prob[20] = 1.0;
    const Packer good = AprRecord(prob);
    OVQ_AprncRegionLikelihood likelihood;
    WriteBytes(Path("good.apr"), good);
    ASSERT_TRUE(likelihood.LoadFromFile(Path("good.apr").c_str()));
    // Cut inside the second record, inside the first, and a count that disagrees with its bins.
    Packer cutSecond = good, cutFirst = good, badCount = RfRecord({0.5, 0.5}, 0, 5);
    cutSecond.bytes.resize(good.bytes.size() - 4);
    cutFirst.bytes.resize(30);
    badCount.bytes[8 + 16] = 7;
    for (const Packer& broken : {cutSecond, cutFirst, badCount.append(RfRecord({1.0}, 0, 5))}) {
        WriteBytes(Path("broken.apr"), broken);
        EXPECT_FALSE(likelihood.LoadFromFile(Path("broken.apr").c_str()));
        EXPECT_EQ(likelihood.Energy(100), 0.0);
        EXPECT_EQ(likelihood.Energy(110), 1000.0);
        EXPECT_EQ(likelihood.Prob().GetCount(), 52);
    }
    EXPECT_FALSE(likelihood.LoadFromFile(Path("missing.apr").c_str()));
}

TEST_F(Likelihood, HistogramModelRoundTripThroughTheDirectory)
{
    OVQ_AppearanceAll learned;
    ASSERT_TRUE(learned.LearnAppearanceModelIid(image, labels, dir.c_str(), 0, -1, 0));
    const std::string model = Path("model");
    std::filesystem::create_directory(model);
    ASSERT_TRUE(learned.SaveToFile(model.c_str()));
    EXPECT_TRUE(std::filesystem::exists(model + "/appearance.mod"));
    EXPECT_EQ(std::filesystem::file_size(model + "/appearance.mod"), 0u);
    for (int label = 0; label < 6; ++label)
        EXPECT_EQ(std::filesystem::exists(model + "/" + std::to_string(label) + ".apr"), label <= 3)
            << label;

    OVQ_AppearanceAll loaded;
    ASSERT_TRUE(loaded.LoadHistogramModelFromFile(model.c_str()));
    EXPECT_EQ(loaded.ModelType(), 0);
    for (int label = 0; label < 256; ++label)
        ASSERT_EQ(loaded.RegionValid(label), label <= 3) << label;
    for (int label = 0; label <= 3; ++label)
        for (short v = -10; v < 270; ++v)
            ASSERT_EQ(loaded.RegionLikelihood(label).Energy(v),
                      learned.RegionLikelihood(label).Energy(v))
                << v;

    // The settings of a histogram model load it too.
    WriteText(model + "/setting.txt", "ModelType: 0\n");
    OVQ_AppearanceAll bySettings;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(bySettings.LoadAppearanceModels(model.c_str(), nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bySettings.RegionValid(3));
}

TEST_F(Likelihood, AFailedWriteKeepsTheEarlierModelFiles)
{
    OVQ_AppearanceAll learned;
    ASSERT_TRUE(learned.LearnAppearanceModelIid(image, labels, dir.c_str(), 0, -1, 0));
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        Path("writers"),
        {{"region likelihood",
          {"2.apr"},
          [&](const std::string& folder) {
              return learned.RegionLikelihood(2).SaveToFile((folder + "/2.apr").c_str());
          }},
         // The marker (empty) is written whole under the limit: the histograms failing after it
         // must keep it from being put in place.
         {"histogram model",
          {"appearance.mod", "0.apr", "1.apr", "2.apr", "3.apr"},
          [&](const std::string& folder) { return learned.SaveToFile(folder.c_str()); }}});
}

TEST_F(Likelihood, HistogramModelNeedsItsMarkerFile)
{
    OVQ_AppearanceAll set;
    ASSERT_TRUE(set.LearnAppearanceModelIid(image, labels, dir.c_str(), 0, 3, 0));
    // .apr files without "appearance.mod": nothing is read, nothing changes.
    OVQ_AppearanceAll other;
    EXPECT_FALSE(other.LoadHistogramModelFromFile(dir.c_str()));
    EXPECT_FALSE(other.RegionValid(1));
    // The marker alone: every label invalid, still a histogram model.
    const std::string empty = Path("empty");
    std::filesystem::create_directory(empty);
    WriteText(empty + "/appearance.mod", "");
    EXPECT_TRUE(set.LoadHistogramModelFromFile(empty.c_str()));
    EXPECT_EQ(set.ModelType(), 0);
    EXPECT_FALSE(set.RegionValid(1));
}

TEST_F(Likelihood, ImageSmallerThanTheLabelsIsRefused)
{
    OVQ_AppearanceAll set;
    const HeapMatrix3D<short> small = MakeVolume<short>(3, 4, 4, IntensityAt);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(set.LearnAppearanceModelIid(small, labels, dir.c_str(), 0, 3, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the image is smaller than the label volume\n");
}

TEST_F(Likelihood, HistogramForceComparesTheTwoSidesEnergies)
{
    OVQ_AppearanceAll set;
    ASSERT_TRUE(set.LearnAppearanceModelIid(image, labels, dir.c_str(), 0, -1, 0));
    HeapMatrix3D<unsigned char> bytes = MakeVolume<unsigned char>(3, 4, 5, IntensityAt);
    HeapMatrix3D<unsigned char> map = MakeVolume<unsigned char>(3, 4, 5, LabelAt);
    set.SetIntensity(bytes, nullptr, nullptr);
    set.SetLabelmap(map);
    auto energy = [&](int label, int intensity) {
        return static_cast<float>(set.RegionLikelihood(label).Energy(intensity));
    };
    // The face between columns 1 (label 1) and 2 (label 2), seen from either label.
    EXPECT_EQ(set.StatForce(1, 2, 1, 2, 2), energy(2, 3) - energy(1, 110));
    EXPECT_EQ(set.StatForceIid(2, 2, 1, 2, 2), energy(1, 110) - energy(2, 3));
    // -ln 0.5 on label 2's side against -ln 0.25 on label 1's.
    EXPECT_NEAR(set.StatForce(1, 2, 1, 2, 2), std::log(0.5), 1e-6);
    // A background neighbour counts three quarters.
    EXPECT_EQ(set.StatForceIid(3, 2, 0, 0, 4),
              static_cast<float>(0.75 * energy(0, 250)) - energy(3, 2));
    // Faces along z and y inside one label.
    EXPECT_EQ(set.StatForceIid(1, 0, 2, 1, 0), energy(1, 100) - energy(1, 100));
    EXPECT_EQ(set.StatForceIid(1, 1, 1, 3, 1), 0.0);
    // A pair reaching outside the label map.
    EXPECT_EQ(set.StatForceIid(1, 2, 1, 1, 0), 0.0);
    EXPECT_EQ(set.StatForceIid(1, 0, 0, 1, 0), 0.0);
    EXPECT_EQ(set.StatForceIid(1, 1, 1, 4, 0), 0.0);
}

TEST_F(Likelihood, FaceWithoutTheLabelStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OVQ_AppearanceAll set;
    HeapMatrix3D<unsigned char> map = MakeVolume<unsigned char>(3, 4, 5, LabelAt);
    HeapMatrix3D<unsigned char> bytes = MakeVolume<unsigned char>(3, 4, 5, IntensityAt);
    set.SetIntensity(bytes, nullptr, nullptr);
    set.SetLabelmap(map);
    // The threadsafe style runs the test again in the child, whose fixture makes a scratch
    // folder of its own that no TearDown removes: the child removes it before it dies.
    EXPECT_DEATH(
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            set.StatForceIid(5, 2, 0, 0, 1);
        },
        "ovqAppearnceLikelihood.*_pmx3d_label->Data\\(k2, j2, i2\\) == id_region");
}

// ---- forces of a discriminative model ----

// Box 3 x 4 x 5 at the origin, radius 0. Atlas values of plane 1, row by row; elsewhere 0.
const int kAtlasRows[4][5] = {{0, 1, 2, 0, 0}, {0, 1, 3, 3, 0}, {0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}};
int AtlasAt(int z, int y, int x)
{
    return z == 1 ? kAtlasRows[y][x] : 0;
}

class DiscriminativeForce : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        const std::string model = Path("appearance");
        std::filesystem::create_directory(model);
        WriteText(model + "/setting.txt",
                  "ModelType: 3\nNumberofClasses: 3\nRadius: 0\nSub-volume: 0 0 0 4 3 2\n");
        // Class probabilities by atlas value, and an edge wherever the atlas says 3.
        WriteBytes(model + "/clf", LookupTree(AtlasFid(), 0, 1, {0, 1, 2, 3},
                                              {{0.96f, 0.01f, 0.03f},
                                               {0.2f, 0.5f, 0.3f},
                                               {0.04f, 0.5f, 0.46f},
                                               {0.05f, 0.5f, 0.45f}}));
        WriteBytes(model + "/clf_edge",
                   LookupTree(AtlasFid(), 0, 1, {0, 0, 0, 1}, OneHotLeaves(2)));
        atlas = MakeVolume<unsigned char>(3, 4, 5, AtlasAt);
        map = MakeVolume<unsigned char>(3, 4, 5, [](int, int, int x) { return x == 1 ? 1 : 0; });
        image = TissueImage(3, 4, 5, 3);
        testing::internal::CaptureStdout();
        loaded = set.LoadAppearanceModels(model.c_str(), nullptr);
        testing::internal::GetCapturedStdout();
        set.LoadAppearanceModels(nullptr, &atlas);
        set.SetIntensity(image, nullptr, nullptr);
        set.SetLabelmap(map);
    }

    OVQ_AppearanceAll set;
    bool loaded = false;
    HeapMatrix3D<unsigned char> atlas, map, image;
};

TEST_F(DiscriminativeForce, ThresholdsAndLogRatio)
{
    ASSERT_TRUE(loaded);
    // Faces between column 1 (label 1, side A) and column 2 (label 0, side B) of plane 1.
    EXPECT_EQ(set.StatForce(1, 2, 1, 0, 2), 10.0);  // pA 0.5, pB 0.04
    EXPECT_NEAR(set.StatForce(1, 2, 1, 1, 2), 4 * (std::log(0.5) - std::log(0.05)), 1e-4);
    EXPECT_EQ(set.StatForce(1, 2, 1, 2, 2), -10.0);              // pA 0.01, pB 0.2
    EXPECT_EQ(set.StatForce(1, 2, 1, 3, 2), 0.0);                // pA 0.01, pB 0.04
    EXPECT_EQ(set.StatForceDiscriminative(1, 2, 1, 0, 0), 0.0);  // outside the map
    VectorZo<double> p;
    set.Discriminative(p, 1, 0, 1);
    ASSERT_EQ(p.size(), 3);
    EXPECT_NEAR(p(1), 0.5, 1e-6);
}

TEST_F(DiscriminativeForce, EdgeForceLooksOneVoxelBeyondEachSide)
{
    ASSERT_TRUE(loaded);
    const double lnEdge = std::log(1.0 + 1.0 / 255.0) - std::log(1.0 / 255.0);
    // A = column 1, B = column 2: the edge lies one beyond B (column 3).
    EXPECT_NEAR(set.EdgeForce(1, 2, 1, 1, 2), 4 * lnEdge, 1e-5);
    EXPECT_EQ(set.EdgeForce(1, 2, 1, 0, 2), 0.0);
    // A = column 1 (the face's second voxel), B = column 0: the edge lies two inside A.
    EXPECT_NEAR(set.EdgeForce(1, 2, 1, 1, 1), -4 * lnEdge, 1e-5);
    EXPECT_EQ(set.EdgeForce(1, 2, 1, 1, 0), 0.0);
    // The edge map of the box.
    set.ComputeEdgeMask();
    const HeapMatrix3D<unsigned char>& edges = set.DiscriminativeModel()->EdgeMap();
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(edges.Data(z, y, x), AtlasAt(z, y, x) == 3 ? 255 : 0);
}

}  // namespace
