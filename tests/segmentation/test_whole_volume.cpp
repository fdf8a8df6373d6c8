// The segmentation road from the command line: a toy model directory (a lookup tree over the
// atlas feature, so the cascade returns the subject's refined atlas inside the box's inner part),
// region competition, the normalisation of the settings, the output placed at the box in a
// volume of the input's size with the original label values, the "-g" and "-a" outputs, and
// the refusals of inputs that cannot give a result.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/ovqExecute.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/UnsearchableModelFolders.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"

namespace {

using namespace segtest;
using namespace segtest::toy;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// Each test runs against a toy model directory and a 20 x 22 x 24 subject that the WholeVolume
// fixture rebuilds from scratch, mostly through the command-line entry via ExecuteCaptured. The
// table-driven tests reset the fixture before every case by calling TearDown and SetUp, so each
// file change starts from the good model. Output checks compare voxels against the region
// competition's "-g" volume, against sizes on disk, or against the exact line on standard error.
// kRadius matches the "Radius: 2" that WriteSettings puts in setting.txt.
constexpr int kRadius = 2;

// Fixture owning the model folder paths and the input volume; every test relies on SetUp having
// written all six appearance files and subject.img/.hdr.
class WholeVolume : public SegTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first, since Path and dir come from it and the files below are
        // written under it.
        SegTest::SetUp();
        models = Path("models");
        appearance = models + "/appearance";
        std::filesystem::create_directories(appearance);
        // IntensityType 4 and the box "3 4 2 18 17 15" are the defaults that the refusal cases
        // later override through WriteSettings.
        WriteSettings("IntensityType: 4\n", "3 4 2 18 17 15");
        // The model's atlas is the structures themselves; no voxel is known.
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, [](int z, int y, int x) {
            // Shifting by kFront, kTop and kLeft copies the subject's structure map over just the
            // box, so atlas voxel (0,0,0) is subject voxel (kFront,kTop,kLeft).
            return StructureAt(z + kFront, y + kTop, x + kLeft);
        }).SaveToFile((appearance + "/atlas.3dm").c_str());
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, [](int, int, int) {
            // The same value at every voxel, so the file has the box's size but marks no voxel.
            return kClasses + 2;
        }).SaveToFile((appearance + "/known.3dm").c_str());
        // Lookup tree on the atlas feature with one-hot leaves over classes 0..2, which makes the
        // cascade hand back the atlas label it reads.
        WriteBytes(appearance + "/clf",
                   LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses)));
        // Internal labels 1 and 2 map back to 4101 and 300, so the output needs more than a byte
        // per voxel.
        WriteText(appearance + "/label_mapping.txt", "0  0\n4101  1\n300  2\n");
        input = MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int y, int x) {
            static const int level[3] = {300, 700, 1100};
            // The ramp ((z*7 + y*3 + x*5) % 11) * 4 stays within 0..40, so values span 300..1140,
            // the IntensityRange in setting.txt; for example, at z=1, y=2, x=3 it gives 28 % 11 =
            // 6, 6*4 = 24, so 324 inside structure 0.
            return level[StructureAt(z, y, x)] + ((z * 7 + y * 3 + x * 5) % 11) * 4;
        });
        // The subject itself serves as the intensity template.
        input.SaveToFile((appearance + "/mri_intensity_template.3dm").c_str());
        ASSERT_EQ(SaveMatrix3DToImg(Path("subject.img").c_str(), input), 1);
    }

    // Rewrites setting.txt with the fixed ModelType, classes and radius, so a case can swap just
    // the IntensityType line (it must end in a newline) or the Sub-volume numbers.
    void WriteSettings(const std::string& intensityLine, const std::string& box)
    {
        WriteText(appearance + "/setting.txt",
                  "ModelType: 3\nNumberofClasses: 3\nRadius: 2\nSub-volume: " + box +
                      "\nIntensityRange:300 1140\n" + intensityLine + "ClassifierVersion: 0\n");
    }

    int Run(std::initializer_list<std::string> args, std::string& out)
    {
        Args argv(args);
        return ExecuteCaptured(argv, out);
    }

    // Overwrites bytes of a file from `at` on.
    static void ChangeBytes(const std::string& path, size_t at,
                            const std::vector<unsigned char>& bytes)
    {
        std::vector<unsigned char> file = testsupport::ReadBytes(path);
        // A fatal assertion here leaves only this helper, so the calling test goes on with the
        // file unchanged.
        ASSERT_GE(file.size(), at + bytes.size()) << path;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
        ASSERT_TRUE(testsupport::WriteBytes(path, file)) << path;
    }

    HeapMatrix3D<short> Read(const std::string& path)
    {
        HeapMatrix3D<short> v;
        // The failure is non-fatal, so on a read error the caller gets whatever v held and the
        // size checks that follow report it.
        EXPECT_TRUE(Load3dDataFile(path.c_str(), v)) << path;
        return v;
    }

    std::string models, appearance;
    HeapMatrix3D<short> input;
};

// True for voxels at least kRadius from every face of the box, the only ones where the cascade's
// answer is expected to match the competition.
bool InInnerBox(int z, int y, int x)
{
    return z >= kFront + kRadius && z < kFront + kBoxDepth - kRadius && y >= kTop + kRadius &&
           y < kTop + kBoxHeight - kRadius && x >= kLeft + kRadius &&
           x < kLeft + kBoxWidth - kRadius;
}

TEST_F(WholeVolume, LabelsLandAtTheBoxWithTheirOriginalValues)
{
    std::string out;
    // "-g" asks for the region competition's labels as an extra volume beside the main output.
    ASSERT_EQ(Run({"segmira-gmm", Path("subject.img"), Path("labels.img"), "-m", models, "-s", "0",
                   "-g", Path("competition.img")},
                  out),
              kExecuteDone)
        << out;
    EXPECT_NE(out.find("appearance models ok.\n"), std::string::npos);
    EXPECT_NE(out.find("processing volume: " + Path("subject.img") +
                       "\nsize: depth=20, height=22, width=24\n"),
              std::string::npos);
    EXPECT_NE(out.find("Intensity Normalization Complete!\n"), std::string::npos);
    EXPECT_NE(out.find("computing probability masks..."), std::string::npos);
    // The extra output comes before the labels.
    const size_t extraAt = out.find(Path("competition.img") + "\n"),
                 labelsAt = out.find(Path("labels.img") + "\n");
    ASSERT_NE(extraAt, std::string::npos);
    ASSERT_NE(labelsAt, std::string::npos);
    EXPECT_LT(extraAt, labelsAt);

    // The region competition's labels, mapped back; the cascade's answer is that labelling
    // inside the box less the sample radius, and background elsewhere.
    const HeapMatrix3D<short> competition = Read(Path("competition.img"));
    const HeapMatrix3D<short> labels = Read(Path("labels.img"));
    ASSERT_EQ(labels.Depth(), kDepth);
    ASSERT_EQ(labels.Height(), kHeight);
    ASSERT_EQ(labels.Width(), kWidth);
    ASSERT_EQ(competition.size(), labels.size());
    int counts[3] = {0, 0, 0};
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = labels.Data(z, y, x);
                if (!InBox(z, y, x)) {
                    // Outside the box even the competition must give background.
                    ASSERT_EQ(competition.Data(z, y, x), 0);
                }
                // Inside the inner box the output equals the competition; in the rim within
                // kRadius of the box faces, and outside the box, it must be 0.
                ASSERT_EQ(v, InInnerBox(z, y, x) ? competition.Data(z, y, x) : 0)
                    << z << " " << y << " " << x;
                ASSERT_TRUE(v == 0 || v == 4101 || v == 300) << v;
                // Counts per class feed the checks below that both structures actually appear, not
                // just background.
                ++counts[v == 4101 ? 1 : v == 300 ? 2 : 0];
            }
    EXPECT_GT(counts[1], 50);
    EXPECT_GT(counts[2], 50);
}

TEST_F(WholeVolume, A3dmOutputHoldsSixteenBitsOnlyWhenALabelNeedsThem)
{
    std::string out;
    ASSERT_EQ(
        Run({"segmira-gmm", Path("subject.img"), Path("labels.3dm"), "-m", models, "-s", "0.5"},
            out),
        kExecuteDone)
        << out;
    // A .3dm is a 6-byte dimension header plus the voxels; label 4101 forces 2 bytes each, so 6 +
    // 2*20*22*24 = 21126.
    EXPECT_EQ(gmmtest::ReadBytes(Path("labels.3dm")).size(), 6u + 2u * kDepth * kHeight * kWidth);
    // Without original values above 255 the volume is written in bytes.
    WriteText(appearance + "/label_mapping.txt", "0  0\n40  1\n50  2\n");
    ASSERT_EQ(Run({"segmira-gmm", Path("subject.img"), Path("labels.3dm"), "-m", models}, out),
              kExecuteDone)
        << out;
    EXPECT_EQ(gmmtest::ReadBytes(Path("labels.3dm")).size(), 6u + 1u * kDepth * kHeight * kWidth);
    HeapMatrix3D<unsigned char> bytes;
    ASSERT_TRUE(bytes.LoadFromFile(Path("labels.3dm").c_str()));
    // A maximum of 50 shows the labels were mapped back to original values while still fitting in
    // bytes.
    EXPECT_EQ(bytes.GetMax(), 50);
}

TEST_F(WholeVolume, EveryVolumeOfADirectoryIsSegmented)
{
    std::filesystem::create_directories(Path("inputs"));
    std::filesystem::create_directories(Path("outputs"));
    input.SaveToFile(Path("inputs/a.3dm").c_str());
    input.SaveToFile(Path("inputs/b.3dm").c_str());
    // Calls the directory mode directly: with single set to 0, source and target are folders and
    // each volume in source gets a "<stem>_label.3dm" in target.
    OVQ_BrainSetting setting;
    setting.single = 0;
    setting.source = Path("inputs").c_str();
    setting.target = Path("outputs").c_str();
    setting.models = models.c_str();
    // The atlas path goes through the global buffer rather than the setting.
    std::strcpy(gb_str_name_atlas, (appearance + "/atlas.3dm").c_str());
    OVQ_SegEvaluation evaluation;
    testing::internal::CaptureStdout();
    const bool done = evaluation.ClassifyWholeVolumesOVQ40(setting, false);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << out;
    for (const char* name : {"outputs/a_label.3dm", "outputs/b_label.3dm"})
        EXPECT_EQ(Read(Path(name)).size(), kDepth * kHeight * kWidth) << name;
}

TEST_F(WholeVolume, WithAnAtlasOnlyTheCompetitionRunsOnTheWholeVolume)
{
    const HeapMatrix3D<unsigned char> atlas =
        MakeVolume<unsigned char>(kDepth, kHeight, kWidth, StructureAt);
    atlas.SaveToFile(Path("whole_atlas.3dm").c_str());
    std::string out;
    // "-a" gives a whole-volume atlas, so the run does only region competition on it.
    ASSERT_EQ(Run({"segmira-gmm", Path("subject.img"), Path("rc.3dm"), "-a",
                   Path("whole_atlas.3dm"), "-m", models},
                  out),
              kExecuteDone)
        << out;
    // The missing "appearance models ok." line shows the classifier models were never loaded on
    // this road.
    EXPECT_EQ(out.find("appearance models ok."), std::string::npos);
    HeapMatrix3D<unsigned char> rc;
    ASSERT_TRUE(rc.LoadFromFile(Path("rc.3dm").c_str()));
    EXPECT_EQ(rc.Depth(), kDepth);
    EXPECT_EQ(rc.Width(), kWidth);
    // Internal label numbers, not mapped back.
    EXPECT_EQ(rc.GetMax(), 2);
}

TEST_F(WholeVolume, InputsThatCannotGiveAResultAreRefused)
{
    // A refusal case: the change applied to a fresh fixture, the output name, and the message that
    // must appear on standard output.
    struct Case
    {
        std::string what;
        std::function<void()> change;
        std::string output;
        std::string message;  // "$D" stands for the test directory
        // A refusal of the input: its one line on standard error, and nothing after it.
        bool inputRefused = false;
        // A refusal of a model file: its one line is all of standard error.
        bool modelRefused = false;
    };
    const std::string hint =
        "scripts/assemble-model-dir.sh TRAINING_DIR MODEL_DIR makes a model directory from a "
        "training directory";
    const std::vector<Case> cases = {
        {"an output of another format", [] {}, "labels.nii",
         "Cannot write $D/labels.nii: a label volume is written as .3dm, .img or .hdr"},
        {"no model directory", [this] { std::filesystem::remove_all(models); }, "labels.img",
         "The model directory file $D/models/appearance/setting.txt is missing: " + hint, false,
         true},
        {"a training directory as the model directory",
         [this] {
             // Moves the appearance files up into models itself, so the files sit at the top and
             // models/appearance no longer exists.
             std::filesystem::rename(appearance, Path("staged"));
             std::filesystem::remove_all(models);
             std::filesystem::rename(Path("staged"), models);
         },
         "labels.img",
         "The model directory file $D/models/appearance/setting.txt is missing: " + hint, false,
         true},
        {"no known labels", [this] { std::filesystem::remove(appearance + "/known.3dm"); },
         "labels.img",
         "The model directory file $D/models/appearance/known.3dm is missing: " + hint, false,
         true},
        {"no label mapping", [this] { std::filesystem::remove(appearance + "/label_mapping.txt"); },
         "labels.img",
         "The label mapping $D/models/appearance/label_mapping.txt is missing: " + hint, false,
         true},
        {"a label mapping that is not one",
         [this] {
             WriteText(appearance + "/label_mapping.txt",
                       "\x7f"
                       "ELF\x02\x01\n");
         },
         "labels.img",
         "$D/models/appearance/label_mapping.txt: line 1 is not two non-negative numbers (original "
         "value, internal label)",
         false, true},
        {"stage files with a gap",
         [this] {
             // Adds clf3 while clf1 is absent, making a gap in the stage numbering after clf.
             WriteBytes(appearance + "/clf3",
                        LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses)));
         },
         "labels.img",
         "stage file $D/models/appearance/clf3 follows the missing stage file "
         "$D/models/appearance/clf1: the stage files are numbered from 1 without a gap (" +
             hint + ")",
         false, true},
        {"a stage file with a byte after its tree",
         [this] {
             Packer tree = LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses));
             // One trailing zero byte after a valid tree is enough to be refused.
             tree.bytes.push_back(0);
             WriteBytes(appearance + "/clf1", tree);
         },
         "labels.img", "loadFromFile: $D/models/appearance/clf1: bytes after the model record",
         false, true},
        {"fewer classes than the classifier's",
         [this] {
             // Only two classes here, while the tree in clf has three leaves per class vector.
             WriteText(appearance + "/setting.txt",
                       "ModelType: 3\nNumberofClasses: 2\nRadius: 2\nSub-volume: 3 4 2 18 17 15\n");
         },
         "labels.img",
         "classifier file $D/models/appearance/clf gives 3 classes, setting.txt NumberofClasses "
         "gives 2",
         false, true},
        {"a radius the sample's Haar bank cannot be built for",
         [this] {
             WriteText(
                 appearance + "/setting.txt",
                 "ModelType: 3\nNumberofClasses: 3\nRadius: 20\nSub-volume: 3 4 2 18 17 15\n");
         },
         "labels.img", "setting file $D/models/appearance/setting.txt: Radius 20 is outside 0..8",
         false, true},
        {"an intensity normalisation that does not exist",
         [this] { WriteSettings("IntensityType: 9\n", "3 4 2 18 17 15"); }, "labels.img",
         "setting file $D/models/appearance/setting.txt: IntensityType 9 is outside 0..4", false,
         true},
        {"a box bound at the end of the int range",
         [this] { WriteSettings("IntensityType: 4\n", "3 4 2 2147483647 17 15"); }, "labels.img",
         "The sub-volume 3 4 2 2147483647 17 15 of the models does not lie inside $D/subject.img"},
        {"a box wider than the int range",
         [this] { WriteSettings("IntensityType: 4\n", "0 4 2 2147483647 17 15"); }, "labels.img",
         "setting file $D/models/appearance/setting.txt: Sub-volume 0 4 2 2147483647 17 15 is not "
         "a "
         "box of voxels",
         false, true},
        {"a box outside the input",
         [this] { WriteSettings("IntensityType: 4\n", "3 4 2 18 17 20"); }, "labels.img",
         "The sub-volume 3 4 2 18 17 20 of the models does not lie inside $D/subject.img"},
        {"a missing input", [this] { std::filesystem::remove(Path("subject.img")); }, "labels.img",
         "Cannot read the input volume $D/subject.img: $D/subject.img does not exist", true},
        {"an input without its header", [this] { std::filesystem::remove(Path("subject.hdr")); },
         "labels.img", "$D/subject.img has no header $D/subject.hdr", true},
        {"an empty input image", [this] { std::filesystem::resize_file(Path("subject.img"), 0); },
         "labels.img",
         "image file $D/subject.img refused: it holds 0 bytes, its header describes 21120 "
         "(vox_offset 0 and 24 x 22 x 20 voxels of 2 bytes)",
         true},
        {"no intensity template",
         [this] { std::filesystem::remove(appearance + "/mri_intensity_template.3dm"); },
         "labels.img",
         "File $D/models/appearance/mri_intensity_template.3dm does not exist\nThe intensity "
         "template"},
        {"no model atlas", [this] { std::filesystem::remove(appearance + "/atlas.3dm"); },
         "labels.img",
         "Region competition of the atlas $D/models/appearance/atlas.3dm on $D/subject.img failed"},
        {"no cascade", [this] { std::filesystem::remove(appearance + "/clf"); }, "labels.img",
         "classifier file $D/models/appearance/clf is missing", false, true},
        {"known labels with their height halved",
         [this] {
             // Offset 2 is the second 16-bit dimension of the .3dm header, so 14 x 14 x 16 = 3136
             // becomes 14 x 7 x 16 = 1568 against the 3136 bytes still present.
             ChangeBytes(appearance + "/known.3dm", 2, {7, 0});
         },
         "labels.img",
         "Volume file $D/models/appearance/known.3dm refused: 14 x 7 x 16 elements of 1 bytes "
         "need 1568 bytes, the file holds 3136 after its dimensions"},
        {"known labels with a trailing byte",
         [this] { std::filesystem::resize_file(appearance + "/known.3dm", 6 + 3136 + 1); },
         "labels.img",
         "Volume file $D/models/appearance/known.3dm refused: 14 x 14 x 16 elements of 1 bytes "
         "need 3136 bytes, the file holds 3137 after its dimensions"},
        {"the intensity template copied over the known labels",
         [this] {
             // The template is 16-bit at the input's size, so its 21120 bytes are twice what 20 x
             // 22 x 24 bytes of known labels would need.
             std::filesystem::copy_file(appearance + "/mri_intensity_template.3dm",
                                        appearance + "/known.3dm",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "labels.img",
         "Volume file $D/models/appearance/known.3dm refused: 20 x 22 x 24 elements of 1 bytes "
         "need 10560 bytes, the file holds 21120 after its dimensions"},
        {"an input image with a trailing byte",
         [this] { std::filesystem::resize_file(Path("subject.img"), 21120 + 1); }, "labels.img",
         "image file $D/subject.img refused: it holds 21121 bytes, its header describes 21120 "
         "(vox_offset 0 and 24 x 22 x 20 voxels of 2 bytes)",
         true},
        {"an input image one voxel short",
         [this] { std::filesystem::resize_file(Path("subject.img"), 21120 - 2); }, "labels.img",
         "image file $D/subject.img refused: it holds 21118 bytes, its header describes 21120 "
         "(vox_offset 0 and 24 x 22 x 20 voxels of 2 bytes)",
         true},
        {"an input whose vox_offset lies past its image",
         [this] {
             // Byte 108 of an Analyze header is vox_offset, stored as a 4-byte float.
             ChangeBytes(Path("subject.hdr"), 108, {0x28, 0x6b, 0x6e, 0x4e});
         },  // 1e9
         "labels.img",
         "image file $D/subject.img refused: it holds 21120 bytes, its header describes "
         "1000021120 (vox_offset 1000000000 and 24 x 22 x 20 voxels of 2 bytes)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the fixture so each case starts from the good model and input instead of the
        // previous case's changes.
        TearDown();
        SetUp();
        c.change();
        std::string out, err;
        Args argv({"segmira-gmm", Path("subject.img"), Path(c.output), "-m", models});
        // Standard error is captured on its own, so the modelRefused and inputRefused checks can
        // require it to be exactly one line.
        EXPECT_EQ(ExecuteCaptured(argv, out, &err), kExecuteFailed);
        std::string message = c.message;
        // Replaces every "$D" with the test directory before searching the output.
        for (size_t at; (at = message.find("$D")) != std::string::npos;)
            message.replace(at, 2, dir);
        EXPECT_NE(out.find(message), std::string::npos) << out;
        if (c.modelRefused)
            EXPECT_EQ(err, message + "\n");
        if (c.inputRefused) {
            // An input refusal must come before the volume is processed, so neither the
            // "processing volume" nor the size line may appear.
            EXPECT_EQ(err, message + "\n");
            EXPECT_EQ(out.find("processing volume"), std::string::npos) << out;
            EXPECT_EQ(out.find("size: depth"), std::string::npos) << out;
        }
        // No case may leave an output file, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(Path(c.output)));
    }
}

// A model directory, or its appearance folder, that this process may not search (another
// user's, say) is named as such with the folder, never called missing nor sent to be assembled
// again. Tried as another user when the tests run as the superuser, who may search any folder.
TEST_F(WholeVolume, AModelFolderThatCannotBeSearchedIsNamedNotCalledMissing)
{
    // The shared helper does the work, including retrying as another user when running as the
    // superuser.
    ExpectUnsearchableModelFoldersNamed("segmira-gmm", dir);
}

// An input header the Analyze reader refuses (its fields disagree, or describe voxels the
// program does not read) ends the run with status 1 before anything is written.
TEST_F(WholeVolume, RefusedInputHeadersEndTheRunWithStatusOne)
{
    struct Case
    {
        const char* what;
        size_t at;
        std::vector<unsigned char> bytes;
    };
    // Offsets follow the Analyze 7.5 header: dim[0] at 40, dim[2] at 44, dim[4] at 48, datatype at
    // 70, bitpix at 72 and vox_offset at 108, each little-endian.
    const Case cases[] = {
        {"datatype 4 with bitpix 8", 72, {8, 0}},
        {"datatype 16 (float) with bitpix 16", 70, {16, 0}},
        {"float data", 70, {16, 0, 32, 0}},
        {"datatype 1 with bitpix 1", 70, {1, 0, 1, 0}},
        {"vox_offset NaN", 108, {0x00, 0x00, 0xc0, 0x7f}},
        {"dim[0] 7", 40, {7, 0}},
        {"dim[4] 32767", 48, {0xff, 0x7f}},
        {"a negative dimension", 44, {0xea, 0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Only the header changes; subject.img keeps its 21120 bytes, so the refusal comes from
        // the header fields alone.
        ChangeBytes(Path("subject.hdr"), c.at, c.bytes);
        // The snapshot is taken after the change, so the comparison below checks that the run
        // itself writes nothing.
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        // The refusal, naming the header, is on standard error, which the death test reads.
        EXPECT_EXIT(
            {
                Args argv({"segmira-gmm", Path("subject.img"), Path("labels.img"), "-m", models});
                ExecuteBrain(argv.argc(), argv.argv());
            },
            ::testing::ExitedWithCode(1), "Analyze header .*/subject\\.hdr refused: ");
        // The death test runs the program in a child process, so this check on the parent's folder
        // shows the refused run created and changed no file.
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

}  // namespace
