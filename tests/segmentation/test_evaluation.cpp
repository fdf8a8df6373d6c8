// Overlap and surface-distance measures of label volumes, their averages and their tables.
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FailedWrites.h"

namespace {

using namespace segtest;

using Bytes = HeapMatrix3D<unsigned char>;
using gmmtest::ReadText;

Bytes Zeros(int d, int h, int w)
{
    // A volume of the given depth, height and width with every voxel 0.
    return MakeVolume<unsigned char>(d, h, w, [](int, int, int) { return 0; });
}

class Evaluation : public SegTest
{
protected:
    OVQ_SegEvaluation evaluation;
};

TEST_F(Evaluation, OverlapRatiosOfOneLabel)
{
    // Result 80 voxels, reference 100, 60 in common.
    Bytes result = Zeros(1, 10, 20), reference = Zeros(1, 10, 20);
    // Index i maps to row i / 20 and column i % 20. The reference fills rows 0 to 4, the result
    // indices 40 to 119. They share indices 40 to 99, which is 60 voxels.
    for (int i = 0; i < 100; ++i)
        reference(0, i / 20, i % 20) = 3;
    for (int i = 40; i < 120; ++i)
        result(0, i / 20, i % 20) = 3;
    // A label only in the reference: 5 voxels.
    for (int i = 150; i < 155; ++i)
        reference(0, i / 20, i % 20) = 5;
    // The list is indexed by label, 0 to 5 here, so label 3 is entry 3.
    std::vector<OVQ_SegError> list = OVQ_SegEvaluation::Evaluate1(result, reference);
    ASSERT_EQ(list.size(), 6u);
    const OVQ_SegError& e = list[3];
    EXPECT_EQ(e.numReference, 100);
    EXPECT_EQ(e.numResult, 80);
    EXPECT_EQ(e.numOverlap, 60);
    // Precision is 60 / 80 = 0.75 and recall is 60 / 100 = 0.6. Dice is 2 * 60 / (80 + 100) =
    // 0.6667, and the F value matches it.
    EXPECT_DOUBLE_EQ(e.precision, 0.75);
    EXPECT_DOUBLE_EQ(e.recall, 0.6);
    EXPECT_NEAR(e.dice, 0.6667, 1e-4);
    EXPECT_NEAR(list[3].ComputeFvalue(), 0.6667, 1e-4);
    // Label 5 has no result voxels. Its precision, recall and F value come out as 0 rather than a
    // division by zero.
    EXPECT_EQ(list[5].precision, 0.0);
    EXPECT_EQ(list[5].recall, 0.0);
    EXPECT_EQ(list[5].ComputeFvalue(), 0.0);
    // Labels up to 5 in one volume and 7 in the other: 8 records.
    reference(0, 9, 19) = 7;
    // The list length is the largest label in either volume plus one: 7 + 1 = 8.
    EXPECT_EQ(OVQ_SegEvaluation::Evaluate1(result, reference).size(), 8u);
}

TEST_F(Evaluation, ExtraVentriclesAreRemovedOnlyInTheBackLowerPart)
{
    Bytes labels = MakeVolume<unsigned char>(
        60, 70, 2, [](int z, int, int x) { return x == 0 ? 7 : (z % 2 ? 8 : 6); });
    OVQ_SegEvaluation::RemoveExtraVentricles(labels);
    for (int z = 0; z < 60; ++z)
        for (int y = 0; y < 70; ++y) {
            // Only planes 53 and up with rows 66 and up are cleared, and only labels 7 and 8
            // there. Label 6 is kept even inside that block.
            const bool cleared = z >= 53 && y >= 66;
            ASSERT_EQ(labels(z, y, 0), cleared ? 0 : 7) << z << " " << y;
            ASSERT_EQ(labels(z, y, 1), z % 2 ? (cleared ? 0 : 8) : 6);
        }
}

TEST_F(Evaluation, SurfaceVoxelsAreLabelledVoxelsBesideAnotherLabel)
{
    Bytes labels = Zeros(8, 8, 8);
    labels(4, 4, 4) = 2;  // alone, inside
    labels(1, 4, 4) = 3;  // in the second layer
    for (int x = 2; x <= 5; ++x)
        labels(3, 3, x) = 1;
    labels(5, 5, 5) = 1;
    labels(6, 5, 5) = 1;  // in the second layer from the far side
    HeapMatrix3D<short> surface;
    OVQ_SegEvaluation::MarkSurfaceNodes(surface, labels);
    EXPECT_EQ(surface(4, 4, 4), 2);
    // The voxel in plane 1, like the one in plane 6 of the 8 planes, lies within two layers of the
    // border and is marked -1. So is the background at (0, 0, 0).
    EXPECT_EQ(surface(1, 4, 4), -1);
    EXPECT_EQ(surface(3, 3, 3), 1);
    EXPECT_EQ(surface(0, 0, 0), -1);
    OVQ_SurfaceVoxels voxels;
    voxels.ExtractSurfaceVoxels(surface);
    ASSERT_EQ(voxels.NumRegions(), 3);
    // Label 1, planes, rows and columns ascending, as (x, y, z).
    const std::vector<Point3D<short>>& ones = voxels.GetRegionVoxels(1);
    // Label 1 has five surface voxels: four along row 3 of plane 3, plus (5, 5, 5). The voxel at
    // plane 6 is left out.
    ASSERT_EQ(ones.size(), 5u);
    EXPECT_EQ(surface(6, 5, 5), -1);
    EXPECT_EQ(ones[0].x(), 2);
    EXPECT_EQ(ones[0].z(), 3);
    EXPECT_EQ(ones[4].x(), 5);
    EXPECT_EQ(ones[4].y(), 5);
    EXPECT_EQ(ones[4].z(), 5);
}

// A cube of label 1 of side n at (2, 2, 2) in a volume of side n + 4.
Bytes Cube(int n, int shiftX = 0)
{
    // The width is n + 12 rather than n + 4, leaving room for the cube to be shifted along x.
    return MakeVolume<unsigned char>(n + 4, n + 4, n + 12, [=](int z, int y, int x) {
        const int u = x - shiftX;
        return z >= 2 && z < n + 2 && y >= 2 && y < n + 2 && u >= 2 && u < n + 2 ? 1 : 0;
    });
}

TEST_F(Evaluation, SurfaceSamplesAreAtMostAThousandDistinctPoints)
{
    // A cube of side 30 has more than 5000 surface voxels; one of side 8 has fewer than 400.
    for (int side : {30, 8}) {
        HeapMatrix3D<short> surface;
        OVQ_SegEvaluation::MarkSurfaceNodes(surface, Cube(side));
        OVQ_SurfaceVoxels voxels;
        voxels.ExtractSurfaceVoxels(surface);
        const size_t all = voxels.GetRegionVoxels(1).size();
        // Draws at most 1000 samples from label 1's surface voxels.
        voxels.SamplePoints4Region(1, 1000);
        const std::vector<Point3D<short>>& samples = voxels.Samples();
        // The side-30 cube goes through the sampled branch. The side-8 cube keeps all its surface
        // voxels.
        if (all > 1000) {
            ASSERT_EQ(samples.size(), 1000u);
            std::set<std::tuple<int, int, int>> distinct;
            for (const Point3D<short>& p : samples)
                distinct.insert({p.x(), p.y(), p.z()});
            // The set removes repeats, so 1000 entries means no point was drawn twice.
            EXPECT_EQ(distinct.size(), 1000u);
        } else {
            EXPECT_EQ(samples.size(), all);
        }
    }
}

TEST_F(Evaluation, SurfaceDistancesByWindowAndByListScan)
{
    struct Case
    {
        int shift;
        double largest;
        double mean;
    };
    // Shifted along x: the moved faces are `shift` away, every other surface point on the
    // surface or 1 voxel away (the side faces' points near the moved faces).
    for (const Case& c : std::vector<Case>{{0, 0.0, 0.0}, {2, 2.0, -1}, {5, 5.0, -1}}) {
        SCOPED_TRACE(c.shift);
        const Bytes reference = Cube(6), result = Cube(6, c.shift);
        std::vector<OVQ_SegError> means;
        const std::vector<OVQ_SegError> list =
            evaluation.Evaluate(OVQ_SegEvaluation::kSurfaceDistance, result, reference, &means);
        // Labels 0 and 1, so two records in each list.
        ASSERT_EQ(list.size(), 2u);
        ASSERT_EQ(means.size(), 2u);
        // For the surface measure, the largest distance is stored in both precision and recall.
        EXPECT_DOUBLE_EQ(list[1].precision, c.largest);
        EXPECT_DOUBLE_EQ(list[1].recall, c.largest);
        if (c.mean >= 0) {
            EXPECT_DOUBLE_EQ(means[1].precision, c.mean);
        } else {
            // Some surface points are 0 or 1 voxel away, so the mean falls strictly between 0 and
            // the largest distance.
            EXPECT_GT(means[1].precision, 0.0);
            EXPECT_LT(means[1].precision, c.largest);
        }
    }
}

TEST_F(Evaluation, MeansOverVolumesToleratesListsOfDifferentLengths)
{
    std::vector<OVQ_SegError> lists[2];
    lists[0].resize(3);
    lists[1].resize(2);
    lists[0][1].precision = 0.8, lists[0][1].recall = 0.6, lists[0][1].dice = 0.7;
    lists[1][1].precision = 0.4, lists[1][1].recall = 0.2, lists[1][1].dice = 0.3;
    lists[0][2].precision = 1.0, lists[0][2].recall = 1.0, lists[0][2].dice = 1.0;
    OVQ_SegError overall;
    const std::vector<OVQ_SegError> mean = OVQ_SegEvaluation::ComputeMeanError(lists, 2, &overall);
    ASSERT_EQ(mean.size(), 3u);
    // Each label is averaged over the volumes. For label 1: precision (0.8 + 0.4) / 2 = 0.6,
    // recall (0.6 + 0.2) / 2 = 0.4, dice 0.5.
    EXPECT_DOUBLE_EQ(mean[1].precision, 0.6);
    EXPECT_DOUBLE_EQ(mean[1].recall, 0.4);
    EXPECT_DOUBLE_EQ(mean[1].dice, 0.5);
    // The F value comes from the averaged precision and recall: 2 * 0.6 * 0.4 / (0.6 + 0.4).
    EXPECT_DOUBLE_EQ(mean[1].fvalue, 2 * 0.6 * 0.4 / 1.0);
    // The label missing from the second list counts 0 there.
    EXPECT_DOUBLE_EQ(mean[2].dice, 0.5);
    // Label 0 has F value 0 and stays out of the overall means.
    EXPECT_DOUBLE_EQ(overall.dice, 0.5);
    // The overall precision averages labels 1 and 2: 0.6 and (1.0 + 0) / 2 = 0.5.
    EXPECT_DOUBLE_EQ(overall.precision, (0.6 + 0.5) / 2);
    // Zero volumes give an empty result, and the overall record is not needed.
    EXPECT_TRUE(OVQ_SegEvaluation::ComputeMeanError(lists, 0, nullptr).empty());
}

TEST_F(Evaluation, AFailedTableWriteKeepsTheEarlierFile)
{
    std::vector<OVQ_SegError> list(3);
    list[1].dice = 0.5;
    // The shared helper checks that a failed write of e_s1.txt leaves the earlier file in place.
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        Path("writers"), {{"table", {"e_s1.txt"}, [&](const std::string& folder) {
                               return OVQ_SegEvaluation::SaveToFile((folder + "/e_s1.txt").c_str(),
                                                                    list);
                           }}});
}

TEST_F(Evaluation, DiceTablesOfADirectory)
{
    std::filesystem::create_directories(Path("results"));
    std::filesystem::create_directories(Path("truth"));
    // Truth has label 1 in columns 0 to 4. The result has label 1 only in columns 0 to 3. Label 2
    // fills the rest of each.
    const HeapMatrix3D<short> truth =
        MakeVolume<short>(4, 5, 10, [](int, int, int x) { return x < 5 ? 1 : 2; });
    const HeapMatrix3D<short> result =
        MakeVolume<short>(4, 5, 10, [](int, int, int x) { return x < 4 ? 1 : 2; });
    ASSERT_EQ(SaveMatrix3DToImg(Path("results/s1.seg.img").c_str(), result), 1);
    ASSERT_EQ(SaveMatrix3DToImg(Path("truth/s1.label.img").c_str(), truth), 1);
    // Stdout is captured so the tool's messages can be shown if it fails.
    testing::internal::CaptureStdout();
    const bool done =
        OVQ_SegEvaluation::EvaluateImgDice(Path("results").c_str(), Path("truth").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << out;
    // Label 1: 80 result voxels, 100 reference, 80 common; label 2: 120, 100, 100.
    EXPECT_EQ(ReadText(Path("results/s1.seg_dice.txt")),
              "id  precision  recall DICE\n1   1.000   0.800 0.889\n2   0.833   1.000 0.909\n");
    // The averages are over labels 1 and 2: precision (1 + 0.833) / 2 = 0.917, recall 0.9, dice
    // (0.889 + 0.909) / 2 = 0.899. The F value is also 0.899, since each label's F equals its
    // dice.
    EXPECT_EQ(ReadText(Path("results/error_ave.txt")),
              "id  precision  recall DICE\n1   1.000   0.800 0.889\n2   0.833   1.000 0.909\n"
              "--average of all the structures--\nprecision: 0.917\nrecall: 0.900\nFValue: "
              "0.899\nDICE: 0.899\n");

    // The three tables per volume and their averages.
    ASSERT_TRUE(
        evaluation.EvaluateDirectlyOnMatries(Path("results").c_str(), Path("truth").c_str()));
    // Each per-volume table is named after the result file without ".img", with prefixes e_, h_
    // and dorv_. Each measure also gets an average file.
    for (const char* name : {"e_s1.seg.txt", "h_s1.seg.txt", "dorv_s1.seg.txt", "error_ave.txt",
                             "hausdorff_ave.txt", "dorv_ave.txt"})
        EXPECT_TRUE(std::filesystem::exists(Path(std::string("results/") + name))) << name;
    // The overlap table matches the dice table above, row for row.
    EXPECT_EQ(ReadText(Path("results/e_s1.seg.txt")),
              "id  precision  recall DICE\n1   1.000   0.800 0.889\n"
              "2   0.833   1.000 0.909\n");

    // A missing reference is reported.
    std::filesystem::remove(Path("truth/s1.label.img"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        OVQ_SegEvaluation::EvaluateImgDice(Path("results").c_str(), Path("truth").c_str()));
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("Unable to read " + Path("truth/s1.label.img")),
        std::string::npos);
}

}  // namespace
