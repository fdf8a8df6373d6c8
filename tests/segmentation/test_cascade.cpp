// A toy model directory run through the appearance-model set on the segmentation road: load,
// rebase the box, hand over the subject's atlas, give the cropped image, classify. The trees
// are hand-packed lookup trees over the atlas feature (stage 0) and over the previous stage's
// probability at the voxel itself (later stages), so every expected label follows from the
// atlas, the known map and the box.
#include <cmath>
#include <string>
#include <vector>

#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearanceAll.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using namespace segtest;

constexpr int kClasses = 3;
constexpr int kRadius = 2;
constexpr int kUnknown = kClasses + 1;
// Input 20 x 22 x 24 (depth, height, width); the box is columns 3..18, rows 4..17, planes 2..15.
constexpr int kDepth = 20, kHeight = 22, kWidth = 24;
const char* const kBoxLine = "Sub-volume: 3 4 2 18 17 15\n";
constexpr int kBoxDepth = 14, kBoxHeight = 14, kBoxWidth = 16;

// The subject's refined atlas in box coordinates: three slabs along x with a bump along z.
int AtlasLabel(int z, int, int x)
{
    return x < 5 ? 0 : (x < 10 + z % 3 ? 1 : 2);
}

// Known voxels (box coordinates): label 2 inside an atlas-1 slab, label 0 inside another, and
// one at the border, where the border rule wins.
int KnownLabel(int z, int y, int x)
{
    if (z == 6 && y == 6 && x == 7)
        return 2;
    if (z == 7 && y == 8 && x == 12)
        return 0;
    if (z == 1 && y == 6 && x == 7)
        return 1;
    return kUnknown;
}

bool InBorder(int z, int y, int x)
{
    return z < kRadius || y < kRadius || x < kRadius || z >= kBoxDepth - kRadius ||
           y >= kBoxHeight - kRadius || x >= kBoxWidth - kRadius;
}

class Cascade : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        gb_vesk_features = 1;
        centre = CentreOffsetIndex(kClasses, kRadius);
        ASSERT_GE(centre, 0);
        gb_vesk_features = 0;
        model = Path("appearance");
        std::filesystem::create_directory(model);
        WriteText(model + "/setting.txt",
                  std::string("ModelType: 3\nNumberofClasses: 3\nRadius: 2\n") + kBoxLine +
                      "IntensityRange:80 200\nIntensityType: 4\n");
        // The directory's own atlas differs from the subject's, so the tests see which is read.
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, [](int, int, int) {
            return 2;
        }).SaveToFile((model + "/atlas.3dm").c_str());
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, KnownLabel)
            .SaveToFile((model + "/known.3dm").c_str());
        subjectAtlas = MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, AtlasLabel);
        input = TissueImage(kDepth, kHeight, kWidth, 7);
    }

    void WriteTree(const std::string& name, const Packer& tree)
    {
        WriteBytes(model + "/" + name, tree);
    }

    // Stage 0 gives the atlas label.
    void WriteAtlasStage()
    {
        WriteTree("clf", LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses)));
    }

    bool Prepare(OVQ_AppearanceAll& set, bool handOverAtlas)
    {
        return PrepareRoad(set, model, input, handOverAtlas ? &subjectAtlas : nullptr, loadOutput);
    }

    std::string model;
    int centre = -1;
    HeapMatrix3D<unsigned char> subjectAtlas, input;
    std::string loadOutput;
};

TEST_F(Cascade, StagesPassTheirProbabilitiesOnAsContext)
{
    WriteAtlasStage();
    // Stage files 1 and 2: the first maps "class 1 at the voxel" to class 2, the second
    // "class 2 at the voxel" to class 1. Run in order, atlas 1 ends as class 1.
    WriteTree("clf1", LookupTree(ContextFid(centre, 1), -1, 255, {0, 2}, OneHotLeaves(kClasses)));
    WriteTree("clf2", LookupTree(ContextFid(centre, 2), -1, 255, {0, 1}, OneHotLeaves(kClasses)));

    OVQ_AppearanceAll set;
    ASSERT_TRUE(Prepare(set, true)) << loadOutput;
    EXPECT_EQ(loadOutput, "setting file: " + model + "/setting.txt\n");
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_vesk_features, 1);
    EXPECT_EQ(gb_classifier_version, 0);
    EXPECT_EQ(std::string(gb_str_name_atlas), model + "/atlas.3dm");
    ASSERT_NE(set.DiscriminativeModel(), nullptr);
    EXPECT_EQ(set.DiscriminativeModel()->NumStages(), 3);
    EXPECT_EQ(set.GetNumClasses(), kClasses);

    HeapMatrix3D<unsigned char> labels;
    std::vector<HeapMatrix3D<unsigned char>> probs(kClasses);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set.ClassifyVolume(nullptr, labels, 0.0f, probs.data()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "context iteration 1\ncontext iteration 2\ncontext iteration 3\n");

    ASSERT_EQ(labels.Depth(), kBoxDepth);
    ASSERT_EQ(labels.Height(), kBoxHeight);
    ASSERT_EQ(labels.Width(), kBoxWidth);
    int ones = 0;
    for (int z = 0; z < kBoxDepth; ++z)
        for (int y = 0; y < kBoxHeight; ++y)
            for (int x = 0; x < kBoxWidth; ++x) {
                int expected = AtlasLabel(z, y, x) == 1 ? 1 : 0;
                if (InBorder(z, y, x))
                    expected = 0;
                else if (KnownLabel(z, y, x) < kClasses)
                    expected = KnownLabel(z, y, x);
                ASSERT_EQ(labels(z, y, x), expected) << z << " " << y << " " << x;
                ones += expected == 1;
                for (int c = 0; c < kClasses; ++c)
                    ASSERT_EQ(probs[static_cast<size_t>(c)](z, y, x), c == expected ? 255 : 0)
                        << c << " at " << z << " " << y << " " << x;
            }
    EXPECT_GT(ones, 100);
}

TEST_F(Cascade, WithoutTheSubjectsAtlasTheDirectoryAtlasIsRead)
{
    WriteAtlasStage();
    WriteTree("clf1", LookupTree(ContextFid(centre, 1), -1, 255, {0, 2}, OneHotLeaves(kClasses)));
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Prepare(set, false)) << loadOutput;
    HeapMatrix3D<unsigned char> labels;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set.ClassifyVolume(nullptr, labels, 0.5f, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "context iteration 1\ncontext iteration 2\n");
    // The directory's atlas is 2 everywhere: stage 0 says 2, stage 1 (no class 1) says 0.
    for (int z = 0; z < kBoxDepth; ++z)
        for (int y = 0; y < kBoxHeight; ++y)
            for (int x = 0; x < kBoxWidth; ++x) {
                const int known = KnownLabel(z, y, x);
                const int expected = !InBorder(z, y, x) && known < kClasses ? known : 0;
                ASSERT_EQ(labels(z, y, x), expected) << z << " " << y << " " << x;
            }
}

TEST_F(Cascade, ProbabilitiesAreStoredAsTruncatedBytesAfterTheFactors)
{
    struct Case
    {
        Dist leaf;
        std::string lift;  // empty: no "prob_lift.txt"
        std::vector<int> bytes, knownBytes;
    };
    const std::vector<Case> cases = {
        {{0.25f, 0.5f, 0.25f}, "", {63, 127, 63}, {0, 0, 255}},
        {{0.999f, 0.001f, 0.0f}, "", {254, 0, 0}, {0, 0, 255}},
        // A record spread over two lines reads as on one ("%d %f").
        {{0.25f, 0.5f, 0.25f}, "1\n3.0\n", {31, 191, 31}, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lift);
        WriteTree("clf", LeafTree(c.leaf));
        std::filesystem::remove(model + "/prob_lift.txt");
        if (!c.lift.empty())
            WriteText(model + "/prob_lift.txt", c.lift);
        OVQ_AppearanceAll set;
        ASSERT_TRUE(Prepare(set, true)) << loadOutput;
        HeapMatrix3D<unsigned char> labels;
        std::vector<HeapMatrix3D<unsigned char>> probs(kClasses);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(set.ClassifyVolume(nullptr, labels, 0.0f, probs.data()));
        testing::internal::GetCapturedStdout();
        for (int k = 0; k < kClasses; ++k) {
            const HeapMatrix3D<unsigned char>& p = probs[static_cast<size_t>(k)];
            EXPECT_EQ(p.Data(5, 5, 5), c.bytes[static_cast<size_t>(k)]) << k;
            EXPECT_EQ(p.Data(6, 6, 7), c.knownBytes[static_cast<size_t>(k)]) << k;
            EXPECT_EQ(p.Data(0, 5, 5), k == 0 ? 255 : 0) << k;
            EXPECT_EQ(p.Data(5, 5, kBoxWidth - 2), k == 0 ? 255 : 0) << k;
        }
    }
}

TEST_F(Cascade, ClassifierFilesThatDoNotFitAreRefused)
{
    struct Case
    {
        std::string name;
        std::vector<uint8_t> bytes;  // empty: the file is removed
        std::string message;
    };
    const Packer good = LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses));
    Packer truncated = good;
    truncated.bytes.resize(truncated.bytes.size() - 3);
    Packer trailing = good;
    trailing.bytes.push_back(0);
    const std::vector<Case> cases = {
        {"clf", {}, "classifier file " + model + "/clf is missing"},
        // The stage trees answer exactly the classes of the settings: with fewer a class is
        // never labelled, with more one is never scored.
        {"clf", LeafTree({0.5f, 0.5f}).bytes,
         "classifier file " + model + "/clf gives 2 classes, setting.txt NumberofClasses gives 3"},
        {"clf1", LeafTree({0.25f, 0.25f, 0.25f, 0.25f}).bytes,
         "classifier file " + model + "/clf1 gives 4 classes, setting.txt NumberofClasses gives 3"},
        // A stage file must hold one whole tree record and nothing after it.
        {"clf1", truncated.bytes,
         "loadFromFile: " + model +
             "/clf1: not a readable model file: PbtMClassTree record: "
             "truncated\n"},
        {"clf1", trailing.bytes,
         "loadFromFile: " + model + "/clf1: bytes after the model record\n"},
        // Stages are numbered from 1 without a gap.
        {"clf3", good.bytes,
         "stage file " + model + "/clf3 follows the missing stage file " + model + "/clf1"},
        {"clf_edge", LeafTree({1.0f}).bytes,
         "classifier file " + model + "/clf_edge gives 1 classes, the model reads 2"},
        {"known.3dm", {1, 0, 1, 0}, "known-label volume " + model + "/known.3dm does not load"},
        // Every number a classifier decides by is finite: priors, bin edges and widths.
        {"clf1", LeafTree({std::nanf(""), 0.5f, 0.5f}).bytes,
         "loadFromFile: " + model + "/clf1: not a readable model file: "},
        {"clf1", LeafTree({0.5f, HUGE_VALF, 0.5f}).bytes,
         "loadFromFile: " + model + "/clf1: not a readable model file: "},
        {"clf1", LookupTree(AtlasFid(), std::nan(""), 1, {0, 1, 2}, OneHotLeaves(kClasses)).bytes,
         "loadFromFile: " + model + "/clf1: not a readable model file: "},
        {"clf1", LookupTree(AtlasFid(), 0, HUGE_VAL, {0, 1, 2}, OneHotLeaves(kClasses)).bytes,
         "loadFromFile: " + model + "/clf1: not a readable model file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAtlasStage();
        for (const char* name : {"clf1", "clf3", "clf_edge"})
            std::filesystem::remove(model + "/" + name);
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, KnownLabel)
            .SaveToFile((model + "/known.3dm").c_str());
        if (c.bytes.empty())
            std::filesystem::remove(model + "/" + c.name);
        else
            pbt_test::WriteBytes(model + "/" + c.name, c.bytes);
        OVQ_AppearanceAll set;
        EXPECT_FALSE(Prepare(set, true));
        EXPECT_NE(loadOutput.find(c.message), std::string::npos) << loadOutput;
        EXPECT_EQ(set.DiscriminativeModel(), nullptr);
    }
}

TEST_F(Cascade, BoxOutsideTheImageIsRefused)
{
    WriteAtlasStage();
    OVQ_AppearanceAll set;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set.LoadAppearanceModels(model.c_str(), nullptr));
    // The box not rebased: the cropped image no longer holds it.
    HeapMatrix3D<unsigned char> cut;
    CopySubMatrix3D(cut, input, set.GetRectSub());
    EXPECT_FALSE(set.SetIntensity(cut, nullptr, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("box 3 4 2 18 17 15 does not lie inside the image of 14 x 14 x 16 voxels"),
              std::string::npos);
    // The whole input holds it.
    EXPECT_TRUE(set.SetIntensity(input, nullptr, nullptr));
}

TEST_F(Cascade, EdgeMapIsReadByTheImageName)
{
    WriteAtlasStage();
    const HeapMatrix3D<unsigned char> edges =
        MakeVolume<unsigned char>(2, 3, 4, [](int z, int y, int x) { return z + y + x; });
    edges.SaveToFile((model + "/subject_edge.3dm").c_str());
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Prepare(set, true));
    HeapMatrix3D<unsigned char> cut;
    Rect3D<int> box;
    box.Set(3, 4, 2, 18, 17, 15);
    CopySubMatrix3D(cut, input, box);
    ASSERT_TRUE(set.SetIntensity(cut, model.c_str(), "/data/subject.img"));
    const HeapMatrix3D<unsigned char>& read = set.DiscriminativeModel()->EdgeMap();
    ASSERT_EQ(read.size(), 24);
    EXPECT_EQ(read.Data(1, 2, 3), 6);
}

}  // namespace
