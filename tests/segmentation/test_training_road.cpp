// The program's two roads on tiny synthetic subjects: "-r 1" prepares the training directory
// and trains a two-stage cascade, the files are laid out as a model directory the way
// scripts/assemble-model-dir.sh does, and a held-out subject is segmented into its original
// label values (above 255) at the input's size. Trainings refused before they start (a table of
// causes, into a new and into the finished training directory) leave every folder as it was,
// and the finished directory still assembles with scripts/assemble-model-dir.sh.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/ovqExecute.h"
#include "segmentation/ovqTrainDrivers.h"
#include "sulci/sulSubjectFiles.h"
#include "tests/segmentation/ModelAssembly.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/TinyTrainingSet.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace segtest;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace fs = std::filesystem;

// Sets the datatype and bits of an Analyze header in place.
void SetHeaderType(const std::string& hdr, int16_t datatype, int16_t bits)
{
    std::vector<unsigned char> bytes = testsupport::ReadBytes(hdr);
    ASSERT_GE(bytes.size(), 348u);
    bytes[70] = static_cast<unsigned char>(datatype & 0xff);
    bytes[71] = static_cast<unsigned char>((datatype >> 8) & 0xff);
    bytes[72] = static_cast<unsigned char>(bits & 0xff);
    bytes[73] = static_cast<unsigned char>((bits >> 8) & 0xff);
    ASSERT_TRUE(testsupport::WriteBytes(hdr, bytes));
}

// A training that must be refused before anything is made: what to change in a copy of the
// good source (and in the training directory), the stages asked for and the message.
struct RefusedTraining
{
    const char* label;
    std::function<void(const std::string& source, const std::string& target)> change;
    std::string message;
    int stages = 2;
    bool finishedTargetOnly = false;  // a case of the finished training directory alone
};

const std::vector<RefusedTraining>& RefusedTrainings()
{
    static const std::vector<RefusedTraining> cases = {
        {"NoPairs",
         [](const std::string& s, const std::string&) {
             for (const char* i : {"0", "1", "2"})
                 fs::remove(s + "/" + i + ".brain.hdr");
         },
         "No training pairs (NAME.brain.hdr with NAME.label.img) in "},
        {"MissingLabelFile",
         [](const std::string& s, const std::string&) { fs::remove(s + "/2.label.img"); },
         "corresponding label file "},
        {"NoTemplateSubject",
         [](const std::string& s, const std::string&) {
             for (const char* ext : {".brain.hdr", ".brain.img", ".label.hdr", ".label.img"})
                 fs::rename(s + "/0" + ext, s + "/7" + ext);
         },
         "holds no template subject 0 (0.brain.hdr with 0.label.img): the subject whose "
         "labels define the structures must be named 0\n"},
        {"NegativeLabel",
         [](const std::string& s, const std::string&) {
             HeapMatrix3D<short> labels = Labels(1);
             labels(3, 4, 5) = -5;
             ASSERT_EQ(SaveMatrix3DToImg((s + "/1.label.img").c_str(), labels), 1);
         },
         "1.label.img holds the label value -5 at voxel (5, 4, 3)"},
        {"TemplateWithoutStructure",
         [](const std::string& s, const std::string&) {
             const HeapMatrix3D<short> none =
                 MakeVolume<short>(kSide, kSide, kSide, [](int, int, int) { return 0; });
             ASSERT_EQ(SaveMatrix3DToImg((s + "/0.label.img").c_str(), none), 1);
         },
         "the template's label volume, holds no structure"},
        {"FloatVolume",
         [](const std::string& s, const std::string&) {
             SetHeaderType(s + "/2.brain.hdr", 16, 32);
         },
         // The header reader's own message names the file.
         "refused-FloatVolume/2.brain.hdr"},
        {"SizesDiffer",
         [](const std::string& s, const std::string&) {
             const HeapMatrix3D<short> small =
                 MakeVolume<short>(kSide, kSide, kSide - 1, [](int, int, int) { return 500; });
             ASSERT_EQ(SaveMatrix3DToImg((s + "/1.brain.img").c_str(), small), 1);
         },
         "all volumes must have one size"},
        {"FifoVolume",
         [](const std::string& s, const std::string&) {
             fs::remove(s + "/1.brain.img");
             ASSERT_EQ(mkfifo((s + "/1.brain.img").c_str(), 0644), 0);
         },
         "1.brain.img: it is not a regular file"},
        {"StaleLabelVolume",
         [](const std::string&, const std::string& t) {
             fs::create_directories(t);
             testsupport::WriteBytes(t + "/I00007_label.3dm", std::string("x"));
         },
         "holds I00007_label.3dm from an earlier run"},
        {"StageAboveStages",
         [](const std::string&, const std::string& t) { fs::create_directories(t + "/3"); },
         "stage 3 of an earlier run, which a training of 2 stages (-t 2) would not rewrite"},
        {"StageAboveOneStage", [](const std::string&, const std::string&) {},
         "stage 2 of an earlier run, which a training of 1 stages (-t 1) would not rewrite", 1,
         true},
    };
    return cases;
}

// Runs each refused training from a changed copy of `good` into `target` with the program,
// and requires status 1, the message, and the source, the target and the scratch folder
// exactly as they were (no folder made, no lock taken). Cases that need a fresh target
// (`target` not existing) may create it in their change.
void ExpectRefusedTrainingsChangeNothing(const std::string& scratch, const std::string& good,
                                         const std::string& target)
{
    for (const RefusedTraining& c : RefusedTrainings()) {
        SCOPED_TRACE(c.label);
        const bool targetExisted = fs::exists(target);
        if (c.finishedTargetOnly && !targetExisted)
            continue;
        const std::string source = scratch + "/refused-" + c.label;
        fs::copy(good, source, fs::copy_options::recursive);
        c.change(source, target);
        const auto before = FolderSnapshot(scratch);
        std::string out;
        testsupport::Redirections joined;
        joined.errorsToOutput = true;  // the volume readers' refusals are on standard error
        const int status =
            testsupport::RunProgramCapturing({NEURAKIT_SEGMIRA_PROGRAM, "-r", "1", source, target,
                                              "-n", "2", "-t", std::to_string(c.stages)},
                                             out, joined);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(scratch)));
        // Put back what the case changed in the target; the source copy goes.
        if (!targetExisted)
            fs::remove_all(target);
        else
            for (const char* extra : {"/3", "/I00007_label.3dm"})
                fs::remove_all(target + extra);
        fs::remove_all(source);
    }
}

class TrainingRoad : public SegTest
{
protected:
    int Run(std::initializer_list<std::string> args, std::string& out)
    {
        Args argv(args);
        return ExecuteCaptured(argv, out);
    }
};

TEST_F(TrainingRoad, TrainsAModelThatSegmentsAHeldOutSubject)
{
    const std::string source = Path("source"), training = Path("training");
    ASSERT_TRUE(WriteTrainingSource(source));
    std::string out;
    ASSERT_EQ(Run({"segmira-gmm", "-r", "1", source, training, "-n", "2", "-t", "2"}, out),
              kExecuteDone)
        << out;
    EXPECT_EQ(gmmtest::ReadText(training + "/label_mapping.txt"), "0  0\n300  1\n4101  2\n");

    // Refused trainings into the finished directory change nothing, and it still assembles.
    ExpectRefusedTrainingsChangeNothing(dir, source, training);
    ASSERT_EQ(Assemble(training, Path("assembled"), out), 0) << out;
    const std::map<std::string, std::string> assembled = {
        {"setting.txt", "setting.txt"},
        {"label_mapping.txt", "label_mapping.txt"},
        {"atlas.3dm", "atlas.3dm"},
        {"known.3dm", "known.3dm"},
        {"clf", "1/clf"},
        {"clf1", "2/clf"},
        {"mri_intensity_template.3dm", "mri_intensity_template.3dm"},
        {"mri_intensity_common.3dm", "mri_intensity_common.3dm"}};
    for (const auto& [name, from] : assembled)
        EXPECT_EQ(testsupport::ReadText(Path("assembled/appearance/" + name)),
                  testsupport::ReadText(training + "/" + from))
            << name;
    EXPECT_EQ(FolderSnapshot(Path("assembled/appearance")).size(), assembled.size() + 1);

    // The model directory.
    const std::string appearance = Path("model/appearance");
    std::filesystem::create_directories(appearance);
    for (const char* name : {"setting.txt", "label_mapping.txt", "atlas.3dm", "known.3dm",
                             "mri_intensity_template.3dm", "mri_intensity_common.3dm"})
        std::filesystem::copy_file(training + "/" + name, appearance + "/" + name);
    std::filesystem::copy_file(training + "/1/clf", appearance + "/clf");
    std::filesystem::copy_file(training + "/2/clf", appearance + "/clf1");

    const HeapMatrix3D<short> truth = Labels(2);
    ASSERT_EQ(SaveMatrix3DToImg(Path("heldout.img").c_str(), Brain(truth, 1.15, 5)), 1);
    ASSERT_EQ(
        Run({"segmira-gmm", Path("heldout.img"), Path("labels.img"), "-m", Path("model")}, out),
        kExecuteDone)
        << out;
    EXPECT_NE(out.find("context iteration 2\n"), std::string::npos) << out;
    HeapMatrix3D<short> labels;
    ASSERT_TRUE(ReadImgToMatrix3D(Path("labels.img").c_str(), labels));
    ASSERT_EQ(labels.Depth(), kSide);
    ASSERT_EQ(labels.Height(), kSide);
    ASSERT_EQ(labels.Width(), kSide);
    // Each structure found where it is, moved 2 voxels beyond where any training subject has it
    // (measured: a Dice of 0.833 for both).
    for (int value : {300, 4101}) {
        int both = 0, result = 0, reference = 0;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const int v = labels(z, y, x);
                    ASSERT_TRUE(v == 0 || v == 300 || v == 4101) << v;
                    result += v == value;
                    reference += truth.Data(z, y, x) == value;
                    both += v == value && truth.Data(z, y, x) == value;
                }
        EXPECT_GT(2.0 * both / (result + reference), 0.75)
            << value << ": " << result << " " << reference << " " << both;
    }
}

}  // namespace

namespace {

TEST_F(TrainingRoad, RefusedTrainingsIntoANewDirectoryMakeNothing)
{
    const std::string source = Path("source");
    ASSERT_TRUE(WriteTrainingSource(source));
    ExpectRefusedTrainingsChangeNothing(dir, source, Path("new-training"));
}

// Source and training directory swapped: the directory of pairs is never written in, and the
// absent source is not made.
TEST_F(TrainingRoad, SwappedDirectoriesAreRefusedBeforeAnythingIsWritten)
{
    const std::string source = Path("source");
    ASSERT_TRUE(WriteTrainingSource(source));
    // Then with the pairs' extensions in upper case (0.brain.HDR), as the training reads them.
    for (const bool upper : {false, true}) {
        if (upper)
            for (const auto& entry : fs::directory_iterator(source)) {
                std::string name = entry.path().filename().string();
                const size_t dot = name.rfind('.');
                for (size_t i = dot + 1; i < name.size(); ++i)
                    name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
                fs::rename(entry.path(), source + "/" + name);
            }
        const auto before = FolderSnapshot(dir);
        for (const std::string& absent : {Path("new/dir"), Path("new-dir")}) {
            std::string out;
            EXPECT_EQ(testsupport::RunProgramCapturing({NEURAKIT_SEGMIRA_PROGRAM, "-r", "1", absent,
                                                        source, "-n", "2", "-t", "1"},
                                                       out),
                      1);
            EXPECT_NE(out.find("The training directory " + source + " holds training pairs"),
                      std::string::npos)
                << out;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
    }
}

// The training lists its source once: its checks and the preparation of the training
// directory read the same pairs, and each name skipped is named in one line (an image without
// its header; an image beside a header of its stem in another letter case, with that header).
TEST_F(TrainingRoad, EachNameSkippedIsNamedOnce)
{
    const std::string source = Path("source"), training = Path("training");
    ASSERT_TRUE(WriteTrainingSource(source));
    WriteText(source + "/7.brain.img", "no header beside it");
    WriteText(source + "/8.brain.IMG", "its header would be 8.brain.HDR");
    WriteText(source + "/8.brain.hdr", "a header of another letter case");
    fs::create_directories(training);
    SubjectFileRecord subjects;
    testing::internal::CaptureStdout();
    const bool prepared =
        CheckTrainingPreparation(source.c_str(), training.c_str(), 2, 1, subjects) &&
        PrepareTrainingDirectory(source.c_str(), training.c_str(), 2, subjects);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(prepared) << out;
    EXPECT_TRUE(fs::exists(training + "/I00002_label.3dm")) << out;
    EXPECT_FALSE(fs::exists(training + "/I00003_label.3dm")) << out;
    const std::string skipped[] = {
        "Skipping " + source +
            "/7.brain.img: it has no header 7.brain.hdr, so it is no "
            "training pair\n",
        "Skipping " + source +
            "/8.brain.IMG: its header is 8.brain.HDR, in the image's letter "
            "case, and 8.brain.hdr beside it is no header of it, so neither "
            "is a training pair\n"};
    for (const std::string& line : skipped)
        EXPECT_EQ(testsupport::Occurrences(out, line), 1u) << line << out;
    EXPECT_EQ(testsupport::Occurrences(out, "Skipping"), 2u) << out;
}

// A source the process may not read says so (not "no training pairs"); root reads anything.
TEST_F(TrainingRoad, UnreadableSourceIsRefusedWithItsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const std::string source = Path("source");
    ASSERT_TRUE(WriteTrainingSource(source));
    fs::permissions(source, fs::perms::none);
    std::string out;
    const int status = testsupport::RunProgramCapturing(
        {NEURAKIT_SEGMIRA_PROGRAM, "-r", "1", source, Path("training"), "-n", "2"}, out);
    fs::permissions(source, fs::perms::owner_all);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Cannot read the source directory " + source + ": Permission denied"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(Path("training")));
}

}  // namespace
