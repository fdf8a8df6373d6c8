// The segmentation road of the plain build: the atlas is fitted by the plain region competition
// with its own weights (edge 2.0, intensity 0.9, size 1.4) on the full road (15 iterations in
// the models' box) and with "-a" (2 iterations, whole volume); "-g" writes nothing. The toy
// model's cascade is a lookup tree over the atlas feature, so the written labels show the
// fitted atlas the road handed to the cascade.
#include <filesystem>
#include <string>

#include "img/ImgIO.h"
#include "segmentation/ovqExecute.h"
#include "segmentation/plain/ovqPlainRegionCompetition.h"
#include "tests/segmentation/MemoryGoneRuns.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/UnsearchableModelFolders.h"

namespace {

using namespace segtest;

// Input 18 x 20 x 22 (depth, height, width); the models' box is columns 2..19, rows 3..16,
// planes 1..14; the cascade answers inside it less its sample radius of 2.
constexpr int kDepth = 18, kHeight = 20, kWidth = 22;
constexpr int kLeft = 2, kTop = 3, kFront = 1, kRight = 19, kBottom = 16, kBack = 14;
constexpr int kRadius = 2;
const int kOriginal[3] = {0, 17, 53};

// Two ellipsoids of the subject, and the atlas's idea of them (one voxel off along x).
int Structure(int z, int y, int x, double shift)
{
    const double a = (z - 8.0) / 5, b = (y - 9.5) / 5;
    const double left = (x - 7.0 - shift) / 3.5, right = (x - 14.0 - shift) / 3.5;
    return a * a + b * b + left * left <= 1 ? 1 : (a * a + b * b + right * right <= 1 ? 2 : 0);
}

bool InInnerBox(int z, int y, int x)
{
    return z >= kFront + kRadius && z <= kBack - kRadius && y >= kTop + kRadius &&
           y <= kBottom - kRadius && x >= kLeft + kRadius && x <= kRight - kRadius;
}

class PlainWholeVolume : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        const std::string appearance = Path("models/appearance");
        std::filesystem::create_directories(appearance);
        WriteText(appearance + "/setting.txt",
                  "ModelType: 3\nNumberofClasses: 3\nRadius: 2\nSub-volume: 2 3 1 19 16 14\n"
                  "IntensityRange:40 200\nIntensityType: 4\nClassifierVersion: 0\n");
        atlasPath = appearance + "/atlas.3dm";
        MakeVolume<unsigned char>(
            kBack - kFront + 1, kBottom - kTop + 1, kRight - kLeft + 1,
            [](int z, int y, int x) { return Structure(z + kFront, y + kTop, x + kLeft, 1.0); })
            .SaveToFile(atlasPath.c_str());
        MakeVolume<unsigned char>(kBack - kFront + 1, kBottom - kTop + 1, kRight - kLeft + 1,
                                  [](int, int, int) { return 5; })
            .SaveToFile((appearance + "/known.3dm").c_str());
        WriteBytes(appearance + "/clf", LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(3)));
        WriteText(appearance + "/label_mapping.txt", "0  0\n17  1\n53  2\n");
        // Below 256, so that the low byte the cascade sees is the intensity itself.
        const HeapMatrix3D<short> input =
            MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int y, int x) {
                static const int level[3] = {70, 130, 180};
                return level[Structure(z, y, x, 0.0)] + ((z * 7 + y * 3 + x * 5) % 11) * 2;
            });
        ASSERT_EQ(SaveMatrix3DToImg(Path("subject.img").c_str(), input), 1);
        ASSERT_TRUE(input.SaveToFile((appearance + "/mri_intensity_template.3dm").c_str()));
    }

    // The plain competition run on its own, as the road should run it.
    HeapMatrix3D<unsigned char> Competition(const std::string& atlas, int iterations,
                                            Rect3D<int>* box)
    {
        plain_build::CRegionCompetition rc(2.0, 0.9, 1.4);
        testing::internal::CaptureStdout();
        EXPECT_EQ(
            rc.Calculate(Path("subject.img").c_str(), atlas.c_str(), iterations, nullptr, box), 0);
        testing::internal::GetCapturedStdout();
        return rc._labels;
    }

    int Run(std::initializer_list<std::string> args, std::string& out)
    {
        Args argv(args);
        return ExecuteCaptured(argv, out);
    }

    std::string atlasPath;
};

TEST_F(PlainWholeVolume, TheCascadeGetsTheAtlasFittedByThePlainCompetition)
{
    std::string out;
    ASSERT_EQ(Run({"segmira", Path("subject.img"), Path("labels.img"), "-m", Path("models"), "-s",
                   "0", "-g", Path("extra.img")},
                  out),
              kExecuteDone)
        << out;
    EXPECT_NE(out.find("#ite = 15,  edge = 2.00, intensity = 0.90, size = 1.40\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(Path("extra.img"))) << "-g is no option of segmira";
    EXPECT_NE(out.find("Intensity Normalization Complete!\n"), std::string::npos) << out;

    Rect3D<int> box;
    box.Set(kLeft, kTop, kFront, kRight, kBottom, kBack);
    HeapMatrix3D<unsigned char> fitted = Competition(atlasPath, 15, &box);
    HeapMatrix3D<short> labels;
    ASSERT_TRUE(Load3dDataFile(Path("labels.img").c_str(), labels));
    ASSERT_EQ(labels.Depth(), kDepth);
    ASSERT_EQ(labels.Height(), kHeight);
    ASSERT_EQ(labels.Width(), kWidth);
    int moved = 0;
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int internal =
                    InInnerBox(z, y, x) ? fitted(z - kFront, y - kTop, x - kLeft) : 0;
                ASSERT_EQ(labels(z, y, x), kOriginal[internal]) << z << " " << y << " " << x;
                moved += InInnerBox(z, y, x) && internal != Structure(z, y, x, 1.0);
            }
    EXPECT_GT(moved, 0) << "the competition moved the atlas";
}

TEST_F(PlainWholeVolume, WithAnAtlasOnlyThePlainCompetitionRunsOnTheWholeVolume)
{
    const std::string wholeAtlas = Path("whole_atlas.3dm");
    MakeVolume<unsigned char>(kDepth, kHeight, kWidth, [](int z, int y, int x) {
        return Structure(z, y, x, 1.0);
    }).SaveToFile(wholeAtlas.c_str());
    std::string out;
    ASSERT_EQ(Run({"segmira", Path("subject.img"), Path("rc.3dm"), "-a", wholeAtlas, "-m",
                   Path("models")},
                  out),
              kExecuteDone)
        << out;
    EXPECT_EQ(out.find("appearance models ok."), std::string::npos);
    EXPECT_NE(out.find("#ite = 2,  edge = 2.00, intensity = 0.90, size = 1.40\n"),
              std::string::npos)
        << out;
    HeapMatrix3D<unsigned char> written;
    ASSERT_TRUE(written.LoadFromFile(Path("rc.3dm").c_str()));
    // The atlas's own label numbers, not mapped back.
    const HeapMatrix3D<unsigned char> fitted = Competition(wholeAtlas, 2, nullptr);
    ASSERT_EQ(written.Depth(), kDepth);
    ASSERT_EQ(written.Height(), kHeight);
    ASSERT_EQ(written.Width(), kWidth);
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(written(z, y, x), fitted.Data(z, y, x)) << z << " " << y << " " << x;
}

TEST_F(PlainWholeVolume, ARoadThatCannotGiveAResultFails)
{
    std::string out;
    // An atlas that does not cover the models' box, and an input that is not there.
    MakeVolume<unsigned char>(4, 4, 4, [](int, int, int) {
        return 1;
    }).SaveToFile(atlasPath.c_str());
    EXPECT_EQ(Run({"segmira", Path("subject.img"), Path("labels.img"), "-m", Path("models")}, out),
              kExecuteFailed);
    // Refused before the competition: the model's own volumes disagree with its box.
    EXPECT_NE(out.find("The model volume " + atlasPath + " is 4 x 4 x 4 voxels"), std::string::npos)
        << out;
    EXPECT_EQ(Run({"segmira", Path("none.img"), Path("labels.img"), "-m", Path("models")}, out),
              kExecuteFailed);
    EXPECT_NE(out.find(Path("none.img") + " has no header " + Path("none.hdr")), std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(Path("labels.img")));
}

// A model directory, or its appearance folder, that this process may not search is named as
// such, never called missing (the check the two builds share).
TEST_F(PlainWholeVolume, AModelFolderThatCannotBeSearchedIsNamedNotCalledMissing)
{
    ExpectUnsearchableModelFoldersNamed("segmira", dir);
}

// Memory gone for good from the removal of the placing mark on (the output's commit point): the
// run ends with the new output in place and says so, "out of memory; the new outputs are in
// place" at status 1, or succeeds; neither the earlier pair nor a hidden file stays.
TEST_F(PlainWholeVolume, MemoryGoneOnceTheOutputIsPlacedSaysItIsInPlace)
{
    WriteText(Path("labels.img"), "earlier image");
    WriteText(Path("labels.hdr"), "earlier header");
    const testsupport::ChildEnd end = RunWithMemoryGone(
        {"segmira", Path("subject.img"), Path("labels.img"), "-m", Path("models")},
        {MemoryGoneFrom::kPlacingMarkRemoved, 0});
    EXPECT_EQ(end.signal, 0);
    if (end.status != 0)
        EXPECT_EQ(end.output, "segmira: out of memory; the new outputs are in place\n");
    EXPECT_TRUE(end.status == 0 || end.status == 1) << end.status;
    EXPECT_EQ(std::filesystem::file_size(Path("labels.img")), 2u * kDepth * kHeight * kWidth);
    EXPECT_EQ(std::filesystem::file_size(Path("labels.hdr")), 348u);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

}  // namespace
