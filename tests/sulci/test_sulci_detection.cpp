// The sulcus detector on a synthetic model directory: a one-stage model whose tree gives the
// class of the model atlas at every voxel, with two tube-shaped sulci in the atlas, their end
// boxes, and an input volume. Detection, its refusals, and one training step of the tracer
// weights over the eleven training cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "pbt/PbtSwitches.h"
#include "sulci/SulcusLineObject.h"
#include "sulci/ovqSulciDetection.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using sulcustest::Captured;
using sulcustest::P;
using sulcustest::Points;
using sulcustest::Tube;

// Input 22 x 36 x 42 (depth, height, width); the model's box is columns 4..39, rows 3..33,
// planes 2..19.
constexpr int kDepth = 22, kHeight = 36, kWidth = 42;
// This is the box's corner in the input as (column, row, plane), the first three numbers of the
// Sub-volume setting.
constexpr int kLeft = 4, kTop = 3, kFront = 2;
constexpr int kBoxDepth = 18, kBoxHeight = 31, kBoxWidth = 36;

// Axis points are (plane, row, column) in the input; sulcus 1 lies at plane 8, row 10 over columns
// 8..34, and sulcus 2 at plane 14, column 20 over rows 6..30.
Tube SulcusTube(int s)
{
    Tube t;
    if (s == 1)
        t.axis = {P(8, 10, 8), P(8, 10, 34)};  // along the columns
    else
        t.axis = {P(14, 6, 20), P(14, 30, 20)};  // along the rows
    return t;
}

class SulciDetection : public segtest::SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        gb_context_sulci = 1;
        appearance = Path("model/appearance");
        std::filesystem::create_directories(appearance);
        // The three classes are background and the two sulci; the Sub-volume numbers are the box
        // bounds given by kLeft..kBoxWidth.
        segtest::WriteText(
            appearance + "/setting.txt",
            "ModelType: 3\nNumberofClasses: 3\nRadius: 2\nSub-volume: 4 3 2 39 33 19\n"
            "IntensityRange:1 255\nIntensityType: 4\nClassifierVersion: 0\n");
        // With one-hot leaves each voxel gets its atlas class with full probability, which the
        // probability test reads back as 255.
        WriteTree(segtest::OneHotLeaves(3));
        // The atlas covers only the box: its voxel (z, y, x) is input voxel (z + 2, y + 3, x + 4),
        // labelled with the first tube that contains it, else 0.
        segtest::MakeVolume<unsigned char>(
            kBoxDepth, kBoxHeight, kBoxWidth,
            [](int z, int y, int x) {
                for (int s = 1; s <= 2; ++s)
                    if (SulcusTube(s).Contains(z + kFront, y + kTop, x + kLeft))
                        return s;
                return 0;
            })
            .SaveToFile((appearance + "/atlas.3dm").c_str());
        WriteEndings(2);
        // The same volume is saved as the model's template and as the input subject, so the two
        // agree voxel for voxel.
        HeapMatrix3D<short> head = segtest::MakeVolume<short>(
            kDepth, kHeight, kWidth,
            [](int z, int y, int x) { return 300 + 8 * z + 3 * y + (x * 7 + y * 3) % 23; });
        ASSERT_TRUE(head.SaveToFile((appearance + "/mri_intensity_template.3dm").c_str()));
        std::filesystem::create_directories(Path("data"));
        input = Path("data/subj01.img");
        ASSERT_EQ(SaveMatrix3DToImg(input.c_str(), head), 1);
        std::filesystem::create_directories(Path("out"));
    }

    // The stage-0 tree: the atlas label picks the leaf of that index.
    void WriteTree(const std::vector<segtest::Dist>& leaves)
    {
        segtest::WriteBytes(appearance + "/clf",
                            segtest::LookupTree(segtest::AtlasFid(), 0, 1, {0, 1, 2}, leaves));
    }

    // The boxes of the first `count` sulci: each end of the tube's axis, half-size 1.
    void WriteEndings(int count)
    {
        // The text gives the count, then for each sulcus its number and one line per axis end: the
        // point, a colon and the half-sizes, for example 8 10 8 : 1 1 1 and 8 10 34 : 1 1 1 for
        // sulcus 1.
        std::ostringstream text;
        text << count << "\n";
        for (int s = 1; s <= count; ++s) {
            const Points& axis = SulcusTube(s).axis;
            text << s << "\n";
            for (const Point3D<double>& p : {axis.front(), axis.back()})
                text << p.x() << " " << p.y() << " " << p.z() << " : 1 1 1\n";
        }
        segtest::WriteText(appearance + "/sulci_endings.txt", text.str());
    }

    bool Detect(std::string& out)
    {
        // A fresh detector is made for each call, so nothing loaded by an earlier run carries
        // over; the printed output comes back through out.
        OVQ_SulciDetection detector;
        bool detected = false;
        out = Captured([&] {
            detected =
                detector.DetectAllSulci(Path("model").c_str(), input.c_str(), Path("out").c_str());
        });
        return detected;
    }

    Points LineObject(const std::string& path)
    {
        Points points;
        // A file that does not read fails the current test without stopping it.
        EXPECT_TRUE(ReadLineObject(path.c_str(), points)) << path;
        return points;
    }

    std::string appearance, input;
};

TEST_F(SulciDetection, EverySulcusIsTracedWrittenAndDrawn)
{
    std::string out;
    ASSERT_TRUE(Detect(out)) << out;
    EXPECT_NE(out.find("Sulci models are ok.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("size: depth=22, height=36, width=42\n"), std::string::npos) << out;

    for (int s = 1; s <= 2; ++s) {
        const Tube tube = SulcusTube(s);
        const Points traced = LineObject(Path("out/subj01_" + std::to_string(s) + ".obj"));
        // The axes are 26 and 24 voxels long, so a full trace has at least 20 points, each within
        // 1.5 of the axis.
        ASSERT_GE(traced.size(), 20u) << s;
        EXPECT_LE(sulcustest::FarthestFromAxis(tube, traced), 1.5) << s;
        // From one end of the tube to the other, in the input's coordinates.
        EXPECT_LE(std::fmin(traced.front().Distance(tube.axis.front()),
                            traced.front().Distance(tube.axis.back())),
                  1.5);
        EXPECT_LE(std::fmin(traced.back().Distance(tube.axis.front()),
                            traced.back().Distance(tube.axis.back())),
                  1.5);
    }

    // The drawn label volume has the input's size, not the box's.
    HeapMatrix3D<short> labels;
    ASSERT_TRUE(ReadImgToMatrix3D(Path("out/subj01_sulci.img").c_str(), labels));
    ASSERT_EQ(labels.Depth(), kDepth);
    ASSERT_EQ(labels.Height(), kHeight);
    ASSERT_EQ(labels.Width(), kWidth);
    int counts[3] = {0, 0, 0};
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = labels(z, y, x);
                ASSERT_TRUE(v >= 0 && v <= 2) << v;
                ++counts[v];
                if (v > 0) {
                    // A voxel labelled v must lie within 2.5 of tube v's axis in input
                    // coordinates.
                    EXPECT_LE(SulcusTube(v).DistanceTo(P(z, y, x)), 2.5)
                        << v << " at " << z << " " << y << " " << x;
                }
            }
    // Each sulcus must get more than 80 voxels, over four per point of a 20-point trace.
    EXPECT_GT(counts[1], 4 * 20);
    EXPECT_GT(counts[2], 4 * 20);
}

TEST_F(SulciDetection, ProbabilitiesAreTheBoxsClassesWithBackgroundEmptied)
{
    OVQ_SulciDetection detector;
    Captured([&] {
        ASSERT_TRUE(detector.LoadModelsAndData(Path("model").c_str(), input.c_str()));
        ASSERT_TRUE(detector.ComputeDiscriminativeProbs("name"));
    });
    // One start box is made per sulcus listed in sulci_endings.txt.
    EXPECT_EQ(detector.StartBoxes().size(), 2u);
    const Rect3D<int>& box = detector.SubVolumeBox();
    EXPECT_EQ(box.left(), kLeft);
    EXPECT_EQ(box.back(), 19);
    EXPECT_EQ(detector.IntensitySubVolume().Width(), kBoxWidth);
    // The appearance model keeps its box in the box's own frame, so it starts at 0.
    EXPECT_EQ(detector.Appearance().GetRectSub().left(), 0);
    ASSERT_NE(detector.ProbabilityVolume(2), nullptr);
    // The background's volume is left empty, and no volume exists past the last class.
    EXPECT_EQ(detector.ProbabilityVolume(0)->size(), 0);
    const HeapMatrix3D<unsigned char>& tube1 = *detector.ProbabilityVolume(1);
    ASSERT_EQ(tube1.Depth(), kBoxDepth);
    // Input voxel (8, 10, 20) lies on sulcus 1's axis and (14, 20, 20) on sulcus 2's; subtracting
    // (2, 3, 4) gives the box voxel, where the one-hot leaves give 255 for its own class and 0 for
    // the other.
    EXPECT_EQ(tube1.Data(8 - kFront, 10 - kTop, 20 - kLeft), 255);
    EXPECT_EQ(tube1.Data(14 - kFront, 20 - kTop, 20 - kLeft), 0);
    EXPECT_EQ(detector.ProbabilityVolume(2)->Data(14 - kFront, 20 - kTop, 20 - kLeft), 255);
    EXPECT_EQ(detector.ProbabilityVolume(3), nullptr);
}

TEST_F(SulciDetection, ClassProbabilityBelowFiftyIsNotTraced)
{
    // Sulcus 2's voxels get class-2 probability 49.5 / 255 (stored 49) or 50.5 / 255 (50).
    for (double byte : {49.5, 50.5}) {
        std::vector<segtest::Dist> leaves = segtest::OneHotLeaves(3);
        // The leaf for class 2 gives the remainder to background, so the byte stored for class 2
        // is 49 or 50, one on each side of the tracing threshold.
        const float q = static_cast<float>(byte / 255.0);
        leaves[2] = {1.0f - q, 0.0f, q};
        WriteTree(leaves);
        std::string out;
        ASSERT_TRUE(Detect(out)) << out;
        const Points traced = LineObject(Path("out/subj01_2.obj"));
        // At 49 the sulcus is not traced, but its file is still written as an empty line object.
        if (byte < 50) {
            EXPECT_TRUE(traced.empty());
            EXPECT_NE(out.find("sulcus 2: no probable voxels between its end boxes"),
                      std::string::npos)
                << out;
            EXPECT_EQ(sulcustest::ReadText(Path("out/subj01_2.obj")),
                      "L 3 0\n1 \n  0 1 0 1 1 \n0\n");
        } else {
            EXPECT_GE(traced.size(), 20u);
            EXPECT_LE(sulcustest::FarthestFromAxis(SulcusTube(2), traced), 1.5);
        }
    }
}

TEST_F(SulciDetection, FewerEndBoxesThanSulcusClassesIsRefused)
{
    // Only sulcus 1's box is listed against two sulcus classes; the check comes before any output
    // file is written.
    WriteEndings(1);
    std::string out;
    EXPECT_FALSE(Detect(out));
    EXPECT_NE(out.find("sulci_endings.txt lists 1 sulci, the model has 2 sulcus classes"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(Path("out/subj01_1.obj")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/subj01_sulci.img")));
}

TEST_F(SulciDetection, MissingInputsAreRefused)
{
    std::string out;
    // The refusals run in order: a missing input, then a missing template, then a missing setting;
    // the output directory stays empty through all three.
    input = Path("data/none.img");
    EXPECT_FALSE(Detect(out));
    EXPECT_NE(out.find("needs the input volume"), std::string::npos) << out;

    input = Path("data/subj01.img");
    std::filesystem::remove(appearance + "/mri_intensity_template.3dm");
    EXPECT_FALSE(Detect(out));
    EXPECT_NE(out.find("File " + appearance + "/mri_intensity_template.3dm does not exit!!!"),
              std::string::npos)
        << out;

    // The template is still missing here too, but the reported cause is the missing model.
    std::filesystem::remove(appearance + "/setting.txt");
    EXPECT_FALSE(Detect(out));
    EXPECT_NE(out.find("no discriminative sulcus model"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
}

TEST_F(SulciDetection, ABoxOutsideTheInputIsRefused)
{
    // A 10 x 10 x 10 input cannot hold a box that reaches column 39, row 33 and plane 19.
    HeapMatrix3D<short> small =
        segtest::MakeVolume<short>(10, 10, 10, [](int z, int y, int x) { return 100 + z + y + x; });
    input = Path("data/small.img");
    ASSERT_EQ(SaveMatrix3DToImg(input.c_str(), small), 1);
    std::string out;
    EXPECT_FALSE(Detect(out));
    EXPECT_NE(out.find("does not lie inside the input volume"), std::string::npos) << out;
}

TEST_F(SulciDetection, EndPointModelsGiveTheirBoxOnly)
{
    std::filesystem::create_directories(appearance + "/end");
    // The end-point model has its own setting in the end subdirectory, with no template or tree
    // beside it.
    segtest::WriteText(appearance + "/end/setting.txt",
                       "ModelType: 3\nNumberofClasses: 2\nRadius: 1\n"
                       "Sub-volume: 10 20 30 100 120 140\n");
    OVQ_SulciDetection detector;
    bool loaded = false;
    // Without an input volume only the models load; the missing template is reported but does not
    // make loading fail.
    const std::string out = Captured(
        [&] { loaded = detector.LoadModelsAndDataForEnd(Path("model").c_str(), nullptr); });
    EXPECT_TRUE(loaded);
    EXPECT_NE(out.find("Models for end points OK!!!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("File " + appearance + "/end/mri_intensity_template.3dm does not exit!!!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(detector.SubVolumeBox().right(), 100);
    EXPECT_EQ(detector.SubVolumeBox().back(), 140);
    // The appearance box is relative to the sub-volume's corner: right 100 - 10 = 90 and back 140
    // - 30 = 110.
    EXPECT_EQ(detector.Appearance().GetRectSub().right(), 90);
    EXPECT_EQ(detector.Appearance().GetRectSub().back(), 110);
    // No discriminative model is loaded for the end points.
    EXPECT_EQ(detector.Appearance().DiscriminativeModel(), nullptr);
}

// One descent step over the eleven training cases (all copies of the input here), with the
// reference sulci along the tubes' axes in the input's coordinates.
TEST_F(SulciDetection, TrainingStepsTheWeightsOfEverySulcusClass)
{
    const std::string data = Path("data"), refs = Path("refs"), work = Path("work");
    std::filesystem::create_directories(refs);
    std::filesystem::create_directories(work);
    HeapMatrix3D<short> head;
    ASSERT_TRUE(ReadImgToMatrix3D(input.c_str(), head));
    const std::vector<const char*>& cases = OVQ_SulciDetection::TrainingCases();
    // There are eleven case ids; the first is saved as id.brain.img and the rest as
    // id_reg.brain.img, all with the input's intensities.
    ASSERT_EQ(cases.size(), 11u);
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::string id = cases[c];
        ASSERT_EQ(SaveMatrix3DToImg(
                      (data + "/" + id + (c == 0 ? ".brain.img" : "_reg.brain.img")).c_str(), head),
                  1);
        for (int s = 1; s <= 2; ++s) {
            const Points& axis = SulcusTube(s).axis;
            std::ostringstream text;
            // The reference sulci hold only the header and the two axis ends, in input
            // coordinates.
            text << "L 3 2\n";
            for (const Point3D<double>& p : axis)
                text << p.x() << " " << p.y() << " " << p.z() << "\n";
            segtest::WriteText(refs + "/" + id + "_" + std::to_string(s) + ".obj", text.str());
        }
    }
    OVQ_SulciDetection detector;
    bool trained = false;
    const std::string out = Captured([&] {
        trained =
            detector.TrainAllSulci(Path("model").c_str(), data.c_str(), refs.c_str(), work.c_str());
    });
    ASSERT_TRUE(trained) << out;

    // Cached volumes per case, and each case's last trace in the box's frame along its tube.
    for (const char* id : cases) {
        // Each case must leave three cached volumes in the work directory.
        EXPECT_TRUE(std::filesystem::exists(work + "/" + id + "_1.3dm"));
        EXPECT_TRUE(std::filesystem::exists(work + "/" + id + "_end.3dm"));
        EXPECT_TRUE(std::filesystem::exists(work + "/" + id + ".3dm"));
        for (int s = 1; s <= 2; ++s) {
            Tube inBox = SulcusTube(s);
            for (Point3D<double>& p : inBox.axis)
                p -= P(kFront, kTop, kLeft);
            const Points traced = LineObject(work + "/" + id + "_" + std::to_string(s) + ".obj");
            ASSERT_GE(traced.size(), 20u) << id << " " << s;
            EXPECT_LE(sulcustest::FarthestFromAxis(inBox, traced), 1.5) << id << " " << s;
        }
    }

    // Entries 0 and 1 trained (weight 0 and the unused 4 and 5 unchanged), the rest default.
    std::istringstream params(sulcustest::ReadText(appearance + "/sulci_params.txt"));
    std::string line;
    std::getline(params, line);
    // The weight file opens with a v line and then the entry count 50.
    EXPECT_EQ(line, "v 0.5");
    std::getline(params, line);
    EXPECT_EQ(line, "50");
    for (int entry = 0; entry < 50; ++entry) {
        ASSERT_TRUE(std::getline(params, line)) << entry;
        float w[6];
        // Each entry must read as exactly six numbers.
        ASSERT_EQ(std::sscanf(line.c_str(), "%f %f %f %f %f %f", &w[0], &w[1], &w[2], &w[3], &w[4],
                              &w[5]),
                  6);
        // The first weight and the last pair must match on every entry, so entries 0 and 1 may
        // differ only in the middle three.
        EXPECT_EQ(line.substr(0, 9), "0.050000 ") << entry;
        EXPECT_NE(line.find(" -2.000000 1.500000"), std::string::npos) << entry;
        if (entry >= 2) {
            EXPECT_EQ(line, "0.050000 0.200000 0.300000 -5.000000 -2.000000 1.500000") << entry;
        }
    }
    // Nothing may follow the 50 entries.
    EXPECT_FALSE(std::getline(params, line));
}

}  // namespace
