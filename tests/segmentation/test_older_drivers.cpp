// The older boundary-evolution drivers on a toy model directory (a lookup tree over the atlas
// feature, so the classification seeds are the atlas structures), the region-competition test,
// the concentrated initialisation on analytic label volumes, and the developer entry function
// RegionCompetitionTest with its usage text and results.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/ovqExecute.h"
#include "segmentation/ovqRegionCompetitionTest.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using namespace segtest;
using namespace segtest::toy;

// Structures 0, 1 and 2 get levels 60, 140 and 220. The term (7z + 3y + 5x) % 11 adds 0..10, so
// the three intensity bands, 60..70, 140..150 and 220..230, never overlap. They also lie inside
// IntensityRange 60 230.
HeapMatrix3D<short> Subject()
{
    return MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int y, int x) {
        static const int level[3] = {60, 140, 220};
        return level[StructureAt(z, y, x)] + (z * 7 + y * 3 + x * 5) % 11;
    });
}

class OlderDrivers : public SegTest
{
protected:
    // Every test starts from a rebased model directory with method 4 and the subject saved as
    // subject.3dm.
    void SetUp() override
    {
        SegTest::SetUp();
        models = Path("models");
        MakeModels(models + "/appearance", "IntensityType: 4\n", true);
        input = Subject();
        ASSERT_TRUE(input.SaveToFile(Path("subject.3dm").c_str()));
    }

    // A model directory's appearance models: the lookup tree over the atlas, the atlas itself,
    // the label mapping and both intensity templates. With rebased the box is the model box
    // and the atlas box-sized; otherwise the box is the whole input.
    void MakeModels(const std::string& appearance, const std::string& intensityLine, bool rebased)
    {
        std::filesystem::create_directories(appearance);
        // The rebased box runs from 3 4 2 to 18 17 15. The other box spans the whole 24 x 22 x 20
        // input, from 0 0 0 to 23 21 19.
        const std::string box = rebased ? "3 4 2 18 17 15" : "0 0 0 23 21 19";
        WriteText(appearance + "/setting.txt",
                  "ModelType: 3\nNumberofClasses: 3\nRadius: 2\nSub-volume: " + box +
                      "\nIntensityRange:60 230\n" + intensityLine + "ClassifierVersion: 0\n");
        // The rebased atlas is cut from the full labelling: box voxel (z, y, x) reads the
        // structure at the box's corner plus (z, y, x).
        const HeapMatrix3D<unsigned char> atlas =
            rebased
                ? MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth,
                                            [](int z, int y, int x) {
                                                return StructureAt(z + kFront, y + kTop, x + kLeft);
                                            })
                : MakeVolume<unsigned char>(kDepth, kHeight, kWidth, StructureAt);
        atlas.SaveToFile((appearance + "/atlas.3dm").c_str());
        // No voxel known: every one is classified.
        MakeVolume<unsigned char>(atlas.Depth(), atlas.Height(), atlas.Width(), [](int, int, int) {
            return kClasses + 2;
        }).SaveToFile((appearance + "/known.3dm").c_str());
        // The tree looks up the atlas feature and gives each structure a one-hot leaf, so the
        // classification repeats the atlas.
        WriteBytes(appearance + "/clf",
                   LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses)));
        // The mapping pairs the original label values 4101 and 300 with classes 1 and 2. The tests
        // below look for those values in the written labels.
        WriteText(appearance + "/label_mapping.txt", "0  0\n4101  1\n300  2\n");
        const HeapMatrix3D<short> subject = Subject();
        subject.SaveToFile((appearance + "/mri_intensity_template.3dm").c_str());
        subject.SaveToFile((appearance + "/mri_intensity_common.3dm").c_str());
        // The global atlas name points at this directory's atlas. It is overwritten each time
        // MakeModels runs.
        std::strcpy(gb_str_name_atlas, (appearance + "/atlas.3dm").c_str());
    }

    // Sets the fields of the driver's setting that every test needs. Each test sets any other
    // field, such as masks, single or s, itself.
    void Fill(OVQ_BrainSetting& setting, const std::string& source, const std::string& target,
              int t)
    {
        setting.source = source.c_str();
        setting.target = target.c_str();
        setting.models = models.c_str();
        setting.t = t;
    }

    // Runs the driver with stdout captured, so each test can search the printed progress and
    // messages.
    bool RunOVQ40(OVQ_BrainSetting& setting, std::string& out)
    {
        OVQ_SegEvaluation evaluation;
        testing::internal::CaptureStdout();
        const bool done = evaluation.SegmentWholeVolumesOVQ40(setting);
        out = testing::internal::GetCapturedStdout();
        return done;
    }

    // The seed labelling the classification gives for the input, placed at the box and
    // mapped to the original values.
    HeapMatrix3D<short> ExpectedSeedLabels()
    {
        OVQ_AppearanceAll set;
        std::string printed;
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, input);
        EXPECT_TRUE(PrepareRoad(set, models + "/appearance", bytes, nullptr, printed)) << printed;
        HeapMatrix3D<unsigned char> seeds;
        set.GetSeedRegionsBasedOnClassification(seeds);
        seeds.RelabelToBackground(false, false, nullptr);
        HeapMatrix3D<unsigned char> full =
            MakeVolume<unsigned char>(kDepth, kHeight, kWidth, [](int, int, int) { return 0; });
        CopySubMatrix3D(full, Point3D<int>(kLeft, kTop, kFront), seeds);
        HeapMatrix3D<short> original;
        EXPECT_TRUE(OVQ_SegEvaluation::LabelBackToOriginal(models.c_str(), full, original));
        return original;
    }

    std::string models;
    HeapMatrix3D<short> input;
};

// Reads a label volume. A failed read is recorded as a test failure that names the path.
HeapMatrix3D<short> ReadLabels(const std::string& path)
{
    HeapMatrix3D<short> v;
    EXPECT_TRUE(Load3dDataFile(path.c_str(), v)) << path;
    return v;
}

int CountValue(const HeapMatrix3D<short>& v, int value)
{
    int n = 0;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                n += v.Data(z, y, x) == value;
    return n;
}

TEST_F(OlderDrivers, WithoutSweepsTheResultIsTheSeedLabelling)
{
    OVQ_BrainSetting setting;
    Fill(setting, Path("subject.3dm"), Path("labels.3dm"), 0);
    std::string out;
    // With t = 0 the driver runs no iterations, so the written labels must equal the seed
    // labelling voxel for voxel.
    ASSERT_TRUE(RunOVQ40(setting, out)) << out;
    EXPECT_NE(out.find("appearance models ok.\nprocessing volume: " + Path("subject.3dm") +
                       "\nsize: depth=20, height=22, width=24\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "computing discriminative models\nstart boundary evolution\nnumber of iterations=0\n"),
        std::string::npos)
        << out;
    const HeapMatrix3D<short> labels = ReadLabels(Path("labels.3dm"));
    const HeapMatrix3D<short> expected = ExpectedSeedLabels();
    ASSERT_EQ(labels.Depth(), kDepth);
    ASSERT_EQ(labels.Height(), kHeight);
    ASSERT_EQ(labels.Width(), kWidth);
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(labels.Data(z, y, x), expected.Data(z, y, x))
                    << z << " " << y << " " << x;
                // Voxels outside the model box are never classified, so they stay 0.
                if (!InBox(z, y, x)) {
                    ASSERT_EQ(labels.Data(z, y, x), 0);
                }
            }
    // More than 100 voxels of each value show that both structures were found, not just
    // background.
    EXPECT_GT(CountValue(labels, 4101), 100);
    EXPECT_GT(CountValue(labels, 300), 100);
}

TEST_F(OlderDrivers, ANegativeSweepCountRunsFourSweepsAndKeepsTheStructures)
{
    OVQ_BrainSetting setting;
    // A negative t is given here, yet the driver prints four iterations.
    Fill(setting, Path("subject.3dm"), Path("labels.img"), -1);
    setting.s = 0.3f;
    std::string out;
    ASSERT_TRUE(RunOVQ40(setting, out)) << out;
    EXPECT_NE(out.find("number of iterations=4\n0..\n1..\n2..\n3..\n"), std::string::npos) << out;
    const HeapMatrix3D<short> labels = ReadLabels(Path("labels.img"));
    ASSERT_EQ(labels.size(), kDepth * kHeight * kWidth);
    // Each structure found where it is (Dice against the slabs; measured 0.994 and 0.996).
    for (int value : {4101, 300}) {
        const int structure = value == 4101 ? 1 : 2;
        int both = 0, result = 0, truth = 0;
        for (int z = 0; z < kDepth; ++z)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const int v = labels.Data(z, y, x);
                    // Only the mapped values and 0 may appear; no raw class number may show up in
                    // the output.
                    ASSERT_TRUE(v == 0 || v == 300 || v == 4101) << v;
                    result += v == value;
                    truth += StructureAt(z, y, x) == structure;
                    both += v == value && StructureAt(z, y, x) == structure;
                }
        EXPECT_GT(2.0 * both / (result + truth), 0.95) << value;
    }
}

TEST_F(OlderDrivers, ProbabilityMasksOnePerClassAtTheBox)
{
    OVQ_BrainSetting setting;
    Fill(setting, Path("subject.3dm"), Path("mask"), 3);
    // With masks set, the driver writes one probability mask per class and skips the boundary
    // evolution.
    setting.masks = 1;
    std::string out;
    ASSERT_TRUE(RunOVQ40(setting, out)) << out;
    EXPECT_NE(out.find("computing probability masks..."), std::string::npos);
    EXPECT_EQ(out.find("start boundary evolution"), std::string::npos);
    std::vector<HeapMatrix3D<unsigned char>> masks(kClasses);
    for (int j = 0; j < kClasses; ++j)
        ASSERT_TRUE(masks[j].LoadFromFile(Path("mask_0" + std::to_string(j) + ".3dm").c_str()))
            << j;
    // There are three classes, so mask_00 to mask_02 exist and no mask_03 is written.
    EXPECT_FALSE(std::filesystem::exists(Path("mask_03.3dm")));
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Outside the box, background holds the full 255 and every other class holds 0.
                if (!InBox(z, y, x)) {
                    ASSERT_EQ(masks[0](z, y, x), 255);
                    ASSERT_EQ(masks[1](z, y, x), 0);
                    ASSERT_EQ(masks[2](z, y, x), 0);
                    continue;
                }
                // Inside the box the three bytes sum to between 252 and 255, so rounding may lose
                // at most 3.
                const int sum = masks[0](z, y, x) + masks[1](z, y, x) + masks[2](z, y, x);
                ASSERT_GE(sum, 252) << z << " " << y << " " << x;
                ASSERT_LE(sum, 255);
            }
    // Deep inside a slab its class is certain.
    EXPECT_GE(masks[1](9, 11, kLeft + 5), 254);
}

TEST_F(OlderDrivers, EveryVolumeOfADirectoryGetsItsLabels)
{
    std::filesystem::create_directories(Path("in"));
    std::filesystem::create_directories(Path("out"));
    ASSERT_TRUE(input.SaveToFile(Path("in/a.3dm").c_str()));
    ASSERT_TRUE(input.SaveToFile(Path("in/b.3dm").c_str()));
    OVQ_BrainSetting setting;
    Fill(setting, Path("in"), Path("out"), 1);
    // With single = 0, source and target are taken as directories. Each input name gets "_label"
    // before its extension in the output directory.
    setting.single = 0;
    std::string out;
    ASSERT_TRUE(RunOVQ40(setting, out)) << out;
    for (const char* name : {"out/a_label.3dm", "out/b_label.3dm"})
        EXPECT_EQ(ReadLabels(Path(name)).size(), kDepth * kHeight * kWidth) << name;
}

TEST_F(OlderDrivers, InputsThatCannotGiveAResultAreRefused)
{
    struct Case
    {
        std::string what;
        std::function<void()> change;
        std::string message;  // "$D" stands for the test directory
    };
    // Each case breaks one input and expects the message naming it. No case may leave labels.3dm
    // behind.
    const std::vector<Case> cases = {
        {"no model directory", [this] { std::filesystem::remove_all(models); },
         "Unable to load the appearance models of $D/models/appearance"},
        {"an unreadable volume", [this] { std::filesystem::remove(Path("subject.3dm")); },
         "Unable to read the input volume $D/subject.3dm"},
        {"a template of another size for method 1",
         [this] {
             // Method 1 reads the common template, and a 2 x 2 x 2 template cannot match the 20 x
             // 22 x 24 volume.
             MakeModels(models + "/appearance", "IntensityType: 1\n", true);
             MakeVolume<short>(2, 2, 2, [](int, int, int) {
                 return 1;
             }).SaveToFile((models + "/appearance/mri_intensity_common.3dm").c_str());
         },
         "The intensity templates of $D/models/appearance do not match the volume (20 x 22 x 24)"},
        {"no template for method 0",
         [this] {
             MakeModels(models + "/appearance", "IntensityType: 0\n", true);
             std::filesystem::remove(models + "/appearance/mri_intensity_template.3dm");
         },
         "File $D/models/appearance/mri_intensity_template.3dm does not exist"},
        {"a box outside the volume",
         [this] {
             // A 10-voxel cube cannot hold the box 3 4 2 18 17 15.
             MakeVolume<short>(10, 10, 10, [](int, int, int) {
                 return 1;
             }).SaveToFile(Path("subject.3dm").c_str());
         },
         "The sub-volume 3 4 2 18 17 15 of the models does not lie inside $D/subject.3dm"},
        {"a label volume of another format", [] {},
         "Cannot write $D/labels.nii: a label volume is written as .3dm, .img or .hdr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is torn down and set up again for each case, so one case's damage does not
        // carry into the next.
        TearDown();
        SetUp();
        c.change();
        // Only the format case writes to labels.nii; every other case targets labels.3dm.
        const bool otherFormat = c.what.find("format") != std::string::npos;
        OVQ_BrainSetting setting;
        Fill(setting, Path("subject.3dm"), Path(otherFormat ? "labels.nii" : "labels.3dm"), 0);
        std::string out;
        EXPECT_FALSE(RunOVQ40(setting, out));
        std::string message = c.message;
        // Every "$D" becomes the test directory, so the expected text matches the full paths the
        // driver prints.
        for (size_t at; (at = message.find("$D")) != std::string::npos;)
            message.replace(at, 2, dir);
        EXPECT_NE(out.find(message), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(Path("labels.3dm")));
    }
    // A directory without volumes.
    std::filesystem::create_directories(Path("none"));
    OVQ_BrainSetting setting;
    Fill(setting, Path("none"), Path("out"), 0);
    // An empty directory is refused with a message naming it.
    setting.single = 0;
    std::string out;
    EXPECT_FALSE(RunOVQ40(setting, out));
    EXPECT_NE(out.find("No volumes (.3dm) in " + Path("none")), std::string::npos) << out;
}

TEST_F(OlderDrivers, TheFixedBoxMustLieInsideTheVolume)
{
    // The models go into the m9 subdirectory with the rebased box of 3 4 2 18 17 15.
    MakeModels(models + "/appearance/m9", "IntensityType: 4\n", true);
    HeapMatrix3D<unsigned char> bytes;
    CopyMatrix3D(bytes, input);
    ASSERT_TRUE(bytes.SaveToFile(Path("small.3dm").c_str()));
    OVQ_SegEvaluation evaluation;
    testing::internal::CaptureStdout();
    const bool done = evaluation.SegmentWholeVolumes(models.c_str(), Path("small.3dm").c_str(),
                                                     Path("out.3dm").c_str(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(done);
    EXPECT_NE(out.find("appearance models ok.\nprocessing volume: " + Path("small.3dm") +
                       "\nsize: depth=20, height=22, width=24\n"),
              std::string::npos)
        << out;
    // The refused box is not the one written into m9's settings. Nothing is written, and the
    // driver still prints the volume's size before refusing.
    EXPECT_NE(out.find("The sub-volume 104 92 112 282 212 290 of the models does not lie inside " +
                       Path("small.3dm")),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(Path("out.3dm")));
}

TEST_F(OlderDrivers, SegmentAllVolumesEvaluatesEveryVolumeAgainstItsReference)
{
    const std::string appearance = Path("whole/appearance");
    // The models are not rebased here, so the box and the atlas both cover the whole volume.
    MakeModels(appearance, "IntensityType: 4\n", false);
    for (const char* d : {"volumes", "reference", "results"})
        std::filesystem::create_directories(Path(d));
    // Each volume's reference is the exact atlas labelling, saved as <name>_label.3dm.
    HeapMatrix3D<unsigned char> bytes,
        reference = MakeVolume<unsigned char>(kDepth, kHeight, kWidth, StructureAt);
    CopyMatrix3D(bytes, input);
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(bytes.SaveToFile(Path(std::string("volumes/") + name + ".3dm").c_str()));
        ASSERT_TRUE(
            reference.SaveToFile(Path(std::string("reference/") + name + "_label.3dm").c_str()));
    }
    OVQ_SegEvaluation evaluation;
    testing::internal::CaptureStdout();
    const bool done = evaluation.SegmentAllVolumes(
        appearance.c_str(), Path("whole/shape").c_str(), Path("edges").c_str(),
        Path("volumes").c_str(), Path("reference").c_str(), Path("results").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << out;
    for (const char* name :
         {"seed.3dm", "a_result.3dm", "b_result.3dm", "e_a.txt", "h_a.txt", "dorv_a.txt", "e_b.txt",
          "error_ave.txt", "hausdorff_ave.txt", "dorv_ave.txt"})
        EXPECT_TRUE(std::filesystem::exists(Path(std::string("results/") + name))) << name;
    HeapMatrix3D<unsigned char> result;
    ASSERT_TRUE(result.LoadFromFile(Path("results/a_result.3dm").c_str()));
    ASSERT_EQ(result.Width(), kWidth);
    // The overlap table's line of label 1 (id precision recall DICE): a close match (measured
    // 0.982).
    const std::string table = gmmtest::ReadText(Path("results/e_a.txt"));
    // The line for label 1 starts after a newline with "1 ". The three numbers after it are read
    // as precision, recall and Dice.
    const size_t at = table.find("\n1 ");
    ASSERT_NE(at, std::string::npos) << table;
    double precision = 0, recall = 0, dice = 0;
    ASSERT_EQ(std::sscanf(table.c_str() + at + 3, "%lf %lf %lf", &precision, &recall, &dice), 3)
        << table;
    EXPECT_GT(dice, 0.95) << table;

    // A missing reference stops the run.
    std::filesystem::remove(Path("reference/b_label.3dm"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(evaluation.SegmentAllVolumes(appearance.c_str(), Path("whole/shape").c_str(),
                                              Path("edges").c_str(), Path("volumes").c_str(),
                                              Path("reference").c_str(), Path("results").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to read the volume " +
                                                          Path("reference/b_label.3dm")),
              std::string::npos);
}

TEST_F(OlderDrivers, TestRegionCompetitionWritesTheRefinedAtlas)
{
    // The whole-volume atlas is the one the competition reads.
    MakeModels(models + "/appearance", "IntensityType: 4\n", false);
    OVQ_BrainSetting setting;
    Fill(setting, Path("subject.3dm"), Path("rc.3dm"), 3);
    OVQ_SegEvaluation evaluation;
    testing::internal::CaptureStdout();
    // The three numeric arguments are passed unchanged on both refused calls below, so only the
    // target and the atlas differ between calls.
    const bool done = evaluation.TestRegionCompetition(setting, 4.0, 0.3, 1.4);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << out;
    EXPECT_NE(out.find("Initializing Region Competition...\n"), std::string::npos);
    HeapMatrix3D<unsigned char> rc;
    ASSERT_TRUE(rc.LoadFromFile(Path("rc.3dm").c_str()));
    EXPECT_EQ(rc.Depth(), kDepth);
    // The refined atlas holds classes 0..2, and its maximum of 2 shows both structures survive.
    EXPECT_EQ(rc.GetMax(), 2);

    // Refused: a target the competition does not write, and a missing atlas.
    setting.target = Path("rc.nii").c_str();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(evaluation.TestRegionCompetition(setting, 4.0, 0.3, 1.4));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot write " + Path("rc.nii")), std::string::npos) << out;
    // The atlas is removed after the format check. The next refusal must therefore come from the
    // atlas, since the .3dm target itself is accepted.
    std::filesystem::remove(models + "/appearance/atlas.3dm");
    setting.target = Path("rc2.3dm").c_str();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(evaluation.TestRegionCompetition(setting, 4.0, 0.3, 1.4));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Region competition of the atlas " + models + "/appearance/atlas.3dm"),
              std::string::npos)
        << out;
}

// ---- MakeConcentratedInit ----

// A 5 x 5 x 40 volume whose row (2, 2) holds label(x) (the rest 0).
HeapMatrix3D<unsigned char> Bar(const std::function<int(int)>& label)
{
    // Only row (z 2, y 2) is labelled, so growth can only run along x and the traces in the cases
    // are one-dimensional.
    return MakeVolume<unsigned char>(
        5, 5, 40, [&](int z, int y, int x) { return z == 2 && y == 2 ? label(x) : 0; });
}

TEST(MakeConcentratedInit, SeedsGrowTwelveStepsInsideTheLabelledVoxels)
{
    struct Case
    {
        const char* what;
        std::function<int(int)> labels;
        std::function<int(int)> expected;
    };
    const std::vector<Case> cases = {
        // Centroid 19.5: columns 19 and 20 tie, the first scanned wins; 12 steps either way.
        {"one structure of label 4", [](int) { return 4; },
         [](int x) { return x >= 7 && x <= 31 ? 4 : 0; }},
        // Seeds 4 and 18 (centroids 4.5 and 18); in round 7 both reach column 11 and the voxel
        // scanned first (column 10, label 1) claims it; growth goes on into voxels of the other
        // label and stops where nothing is labelled.
        {"two structures meeting", [](int x) { return x < 10 ? 1 : (x <= 26 ? 2 : 0); },
         [](int x) { return x <= 11 ? 1 : (x <= 26 ? 2 : 0); }},
        {"nothing labelled", [](int) { return 0; }, [](int) { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeapMatrix3D<unsigned char> labels = Bar(c.labels);
        HeapMatrix3D<unsigned char> init =
            MakeVolume<unsigned char>(1, 1, 1, [](int, int, int) { return 9; });
        OVQ_SegEvaluation::MakeConcentratedInit(init, labels);
        ASSERT_EQ(init.Depth(), 5);
        ASSERT_EQ(init.Height(), 5);
        ASSERT_EQ(init.Width(), 40);
        const HeapMatrix3D<unsigned char> expected = Bar(c.expected);
        for (int z = 0; z < 5; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(init(z, y, x), expected.Data(z, y, x)) << z << " " << y << " " << x;
    }
}

TEST(MakeConcentratedInit, ABallFillsFromItsCentreAndNothingGrowsOutOfTheOuterLayer)
{
    // A ball of radius 4 about (6, 6, 6) is reached everywhere within 12 steps.
    const HeapMatrix3D<unsigned char> ball =
        MakeVolume<unsigned char>(13, 13, 13, [](int z, int y, int x) {
            return (z - 6) * (z - 6) + (y - 6) * (y - 6) + (x - 6) * (x - 6) <= 16 ? 7 : 0;
        });
    HeapMatrix3D<unsigned char> init;
    OVQ_SegEvaluation::MakeConcentratedInit(init, ball);
    for (int z = 0; z < 13; ++z)
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(init(z, y, x), ball.Data(z, y, x)) << z << " " << y << " " << x;

    // A column (planes 1..4, column 3) with three voxels of the outer plane 0 beside its end:
    // the seed (1, 1, 3) reaches (0, 1, 3), which lies on the outer layer and spreads no further.
    const HeapMatrix3D<unsigned char> column =
        MakeVolume<unsigned char>(6, 3, 8, [](int z, int y, int x) {
            if (y != 1)
                return 0;
            return (z == 0 && x >= 2 && x <= 4) || (x == 3 && z >= 1 && z <= 4) ? 3 : 0;
        });
    OVQ_SegEvaluation::MakeConcentratedInit(init, column);
    // Only (0, 1, 3) of the outer plane is reached; the labelled voxels at x = 2 and x = 4 stay 0.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(init(0, 1, x), x == 3 ? 3 : 0) << x;
    for (int z = 1; z <= 4; ++z)
        EXPECT_EQ(init(z, 1, 3), 3) << z;
}

// ---- RegionCompetitionTest ----

TEST_F(OlderDrivers, RegionCompetitionTestPrintsItsUsageForTooFewArguments)
{
    // One argument after the program name is too few, so the call returns kExecuteUsage after
    // printing the usage text.
    Args args({"program", "volume.3dm"});
    testing::internal::CaptureStdout();
    const int result = RegionCompetitionTest(args.argc(), args.argv());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kExecuteUsage);
    testing::internal::CaptureStdout();
    PrintUsage(stdout);
    const std::string usage = testing::internal::GetCapturedStdout();
    // The first lines are compared word for word. The rest is taken from PrintUsage itself,
    // starting at the -r line, so both printers must agree.
    const std::string expected =
        "Usage: [-p structure] [-r testing] [source file] [target file] [-m path to the models] "
        "[-n number of "
        "structures]\n"
        "       [-t number of iterations] [-s smoothness][-e edge weight][-z size weight][-p prob "
        "weight]\n\n"
        "-p  0: segmenting sub-cortical structures\n"
        "\t1: sulci detection\n"
        "\t2: segmenting structures using a contextual model\n" +
        usage.substr(usage.find("-r  0: perform segmentation/detection\n"));
    EXPECT_EQ(out, expected);
    // The usage has 16 lines and ends with the smoothness option, whose line is the last 56
    // characters.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
    EXPECT_EQ(out.substr(out.size() - 56),
              "-s  : smoothness factor (defalut=0.5, typical 0.0~2.0) \n");
}

TEST_F(OlderDrivers, RegionCompetitionTestIsTheSegmentationRoadWithItsWeightsIgnored)
{
    ASSERT_EQ(SaveMatrix3DToImg(Path("subject.img").c_str(), input), 1);
    std::string out;
    // The plain run through the program's main entry is the reference for the weighted run below.
    Args plain({"segmira-gmm", Path("subject.img"), Path("plain.img"), "-m", models});
    ASSERT_EQ(ExecuteCaptured(plain, out), kExecuteDone) << out;

    // Both globals are reset first, so the checks below show that RegionCompetitionTest sets them
    // again.
    gb_adaboost_version = 0;
    gb_str_name_atlas[0] = '\0';
    // The options -e, -i and -z are spread among the positional arguments. The result must still
    // equal the plain run voxel for voxel.
    Args weighted({"program", "-e", "7.5", Path("subject.img"), "-i", "0.1", Path("weighted.img"),
                   "-m", models, "-z", "3"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(RegionCompetitionTest(weighted.argc(), weighted.argv()), kExecuteDone);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Intensity Normalization Complete!\n"), std::string::npos) << out;
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_STREQ(gb_str_name_atlas, (models + "/appearance/atlas.3dm").c_str());
    HeapMatrix3D<short> a, b;
    ASSERT_TRUE(ReadImgToMatrix3D(Path("plain.img").c_str(), a));
    ASSERT_TRUE(ReadImgToMatrix3D(Path("weighted.img").c_str(), b));
    ASSERT_EQ(a.size(), b.size());
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(a(z, y, x), b(z, y, x)) << z << " " << y << " " << x;

    // A failed run is not reported as done.
    std::filesystem::remove_all(models);
    // The models directory has been removed, so this run must fail.
    Args failing({"program", Path("subject.img"), Path("failed.img"), "-m", models});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegionCompetitionTest(failing.argc(), failing.argv()), kExecuteFailed);
    out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The error text must start with the missing setting file and be a single line.
    EXPECT_EQ(
        err.rfind("The model directory file " + models + "/appearance/setting.txt is missing", 0),
        0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("failed.img")));
    // A trailing weight option has no value to take: refused like any option of the program.
    Args trailing({"program", Path("subject.img"), Path("failed.img"), "-m", models, "-e"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(RegionCompetitionTest(trailing.argc(), trailing.argv()), kExecuteFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-e has no value: it is the last word of the command line; give the option with its "
              "value\n");
    EXPECT_FALSE(std::filesystem::exists(Path("failed.img")));
}

}  // namespace
