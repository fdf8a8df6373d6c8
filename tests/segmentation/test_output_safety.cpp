// What segmira-gmm and segmira may write: command lines that would overwrite an input, a file
// of the model directory or another output, or that break an option's rule, end with status 1
// before anything is written; outputs carry the input's voxel sizes; a failed write leaves no
// file behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <pwd.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Public/Allocation.h"
#include "img/ImgIO.h"
#include "safefiles/FileSet.h"
#include "safefiles/InterruptRegistry.h"
#include "segmentation/ovqExecute.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "segmentation/ovqTrainingGuard.h"
#include "tests/segmentation/MemoryGoneRuns.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/TinyTrainingSet.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace segtest;
using namespace segtest::toy;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// The programs under test, by the name a case may be restricted to.
const std::map<std::string, std::string>& Programs()
{
    static const std::map<std::string, std::string> programs = {
        {"segmira-gmm", NEURAKIT_SEGMIRA_PROGRAM}, {"segmira", NEURAKIT_SEGMIRA_PLAIN_PROGRAM}};
    return programs;
}

// The voxel sizes in an Analyze header (pixdim 1 to 3).
std::vector<float> HeaderVoxelSizes(const std::string& header)
{
    const std::string bytes = testsupport::ReadText(header);
    std::vector<float> sizes(3, 0.0f);
    if (bytes.size() == 348)
        std::memcpy(sizes.data(), bytes.data() + 80, 3 * sizeof(float));
    return sizes;
}

// A model directory whose cascade answers the fitted atlas, a subject at 2 x 2.5 x 3 mm (Analyze
// and .3dm) with an atlas of its size, links to the subject's image and a training source, in a private directory that is
// the current directory during the test (so relative names can be tried).
class OutputSafety : public SegTestInItsDirectory
{
protected:
    void SetUp() override
    {
        SegTestInItsDirectory::SetUp();
        // Each run starts as a process does: no outputs of an earlier run in place.
        safefiles::testing::ForgetFilesWritten();
        const std::string appearance = "model/appearance";
        fs::create_directories(appearance);
        WriteText(appearance + "/setting.txt",
                  "ModelType: 3\nNumberofClasses: 3\nRadius: 2\nSub-volume: 3 4 2 18 17 15\n"
                  "IntensityRange:300 1140\nIntensityType: 4\nClassifierVersion: 0\n");
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, [](int z, int y, int x) {
            return StructureAt(z + kFront, y + kTop, x + kLeft);
        }).SaveToFile((appearance + "/atlas.3dm").c_str());
        MakeVolume<unsigned char>(kBoxDepth, kBoxHeight, kBoxWidth, [](int, int, int) {
            return kClasses + 2;
        }).SaveToFile((appearance + "/known.3dm").c_str());
        WriteBytes(appearance + "/clf",
                   LookupTree(AtlasFid(), 0, 1, {0, 1, 2}, OneHotLeaves(kClasses)));
        WriteText(appearance + "/label_mapping.txt", "0  0\n17  1\n53  2\n");
        HeapMatrix3D<short> input =
            MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int y, int x) {
                static const int level[3] = {300, 700, 1100};
                return level[StructureAt(z, y, x)] + ((z * 7 + y * 3 + x * 5) % 11) * 4;
            });
        // The subject is its own intensity template.
        ASSERT_TRUE(input.SaveToFile((appearance + "/mri_intensity_template.3dm").c_str()));
        ASSERT_EQ(SaveMatrix3DToImg("in.img", input, VoxelSizes{2.0, 2.5, 3.0}), 1);
        ASSERT_TRUE(input.SaveToFile("in.3dm"));
        MakeVolume<unsigned char>(kDepth, kHeight, kWidth, StructureAt).SaveToFile("whole.3dm");
        fs::create_symlink("in.img", "alias.img");
        fs::create_hard_link("in.img", "hard.img");
        fs::create_directories("source/inner");
        fs::create_directories("folder.img");
        WriteText("source/0.brain.img", "subject");
    }
};

TEST_F(OutputSafety, RefusedCommandLinesWriteNothing)
{
    struct Refusal
    {
        std::vector<std::string> args;
        std::string message;       // "$D" stands for the test directory
        std::string onlyFor = "";  // "" for both programs
    };
    const std::string inputHeader =
        "in.hdr is the input volume; choose another name for the output";
    const std::string usage = "Usage: [-p structure] [-r testing]";
    const std::vector<Refusal> cases = {
        // The output is the input, however named.
        {{"in.img", "in.img", "-m", "model"}, "Cannot write the output in.img: " + inputHeader},
        {{"in.img", "in.hdr", "-m", "model"}, "Cannot write the output in.hdr: " + inputHeader},
        {{"in.hdr", "in.img", "-m", "model"}, "Cannot write the output in.img: " + inputHeader},
        {{"in.img", "./in.img", "-m", "model"}, "Cannot write the output ./in.img: " + inputHeader},
        {{"in.img", "$D/in.img", "-m", "model"},
         "Cannot write the output $D/in.img: " + inputHeader},
        {{"in.img", "source/../in.img", "-m", "model"},
         "Cannot write the output source/../in.img: " + inputHeader},
        {{"in.img", "alias.img", "-m", "model"},
         "Cannot write the output alias.img: in.img is the input volume"},
        {{"in.img", "hard.img", "-m", "model"},
         "Cannot write the output hard.img: in.img is the input volume"},
        {{"in.3dm", "in.3dm", "-m", "model"},
         "Cannot write the output in.3dm: in.3dm is the input volume"},
        // A file of the model directory, or the atlas of "-a".
        {{"in.img", "model/appearance/atlas.3dm", "-m", "model/"},
         "Cannot write the output model/appearance/atlas.3dm: model/appearance/atlas.3dm is a "
         "file of the model directory"},
        {{"in.img", "whole.3dm", "-a", "whole.3dm"},
         "Cannot write the output whole.3dm: whole.3dm is the atlas of -a"},
        // "-g" (segmira-gmm only) names the input or the output.
        {{"in.img", "out.img", "-m", "model", "-g", "in.img"},
         "Cannot write the -g output in.img: " +
             std::string("in.hdr is the input volume; choose another name for the -g output"),
         "segmira-gmm"},
        {{"in.img", "out.img", "-m", "model", "-g", "out.hdr"},
         "Cannot write the -g output out.hdr: out.hdr is also written as the output",
         "segmira-gmm"},
        // Where the output cannot go.
        {{"in.img", "missing/out.img", "-m", "model"},
         "Cannot write the output missing/out.img: the folder missing does not exist; create it "
         "first"},
        {{"in.img", "folder.img", "-m", "model"},
         "Cannot write the output folder.img: folder.img is a folder; give a file name"},
        {{"in.img", "in.img/out.img", "-m", "model"},
         "Cannot write the output in.img/out.img: in.img is not a folder"},
        // A name that leaves no room for the temporary name it is written under.
        {{"in.img", std::string(250, 'n') + ".img", "-m", "model"},
         "Cannot write the output " + std::string(250, 'n') + ".img: the file name " +
             std::string(250, 'n') +
             ".hdr has 254 characters; at most 234 leave room for the temporary name it is "
             "written under; choose a shorter name"},
        {{"in.img", "out.nii", "-m", "model"},
         "Cannot write out.nii: a label volume is written as .3dm, .img or .hdr"},
        // Inputs the program does not read, and no model directory.
        {{"in.nii.gz", "out.img", "-m", "model"},
         "Cannot read in.nii.gz: this program reads Analyze 7.5 volumes (.hdr/.img) and .3dm "
         "volumes only"},
        {{"in.img", "out.img"}, "No model directory: give -m MODEL_DIR"},
        {{"in.img", "out.img", "-m"}, "-m has no value: it is the last word of the command line"},
        // A surplus file name is no new output.
        {{"in.img", "out.img", "extra.img", "-m", "model"},
         "Too many file names: extra.img follows the input in.img and the output out.img"},
        // Option values.
        {{"in.img", "out.img", "-m", "model", "-n", "1e3"}, "-n 1e3: the number of structures"},
        {{"in.img", "out.img", "-m", "model", "-n", "2x"}, "-n 2x: the number of structures"},
        {{"in.img", "out.img", "-m", "model", "-n", "2.5"}, "-n 2.5: the number of structures"},
        {{"in.img", "out.img", "-m", "model", "-t", "abc"}, "-t abc: the number of iterations"},
        {{"in.img", "out.img", "-m", "model", "-t", "0"}, "-t 0: the number of iterations"},
        {{"in.img", "out.img", "-m", "model", "-t", "-1"}, "-t -1: the number of iterations"},
        {{"in.img", "out.img", "-m", "model", "-t", "1x"}, "-t 1x: the number of iterations"},
        {{"in.img", "out.img", "-m", "model", "-t", "100000"},
         "-t 100000: the number of iterations"},
        {{"in.img", "out.img", "-m", "model", "-s", "abc"}, "-s abc: the smoothness"},
        {{"in.img", "out.img", "-m", "model", "-s", "-1"}, "-s -1: the smoothness"},
        {{"in.img", "out.img", "-m", "model", "-s", "1.5x"}, "-s 1.5x: the smoothness"},
        {{"in.img", "out.img", "-m", "model", "-s", "nan"}, "-s nan: the smoothness"},
        {{"in.img", "out.img", "-m", "model", "-s", "inf"}, "-s inf: the smoothness"},
        {{"in.img", "out.img", "-m", "model", "-r", "abc"}, "-r abc: the run mode"},
        {{"in.img", "out.img", "-m", "model", "-r", "-1"}, "-r -1: the run mode"},
        {{"in.img", "out.img", "-m", "model", "-r", "1x"}, "-r 1x: the run mode"},
        // Training: no training directory is made.
        {{"-r", "1", "source", "training", "-n", "2x"}, "-n 2x: the number of structures"},
        {{"-r", "1", "source", "training"}, "Training needs -n STRUCTURES"},
        {{"-r", "1", "source", "training", "-n", "2", "-t", "21"},
         "-t 21: the number of iterations"},
        {{"-r", "1", "source", "source/", "-n", "2"},
         "The training directory source is the source directory source"},
        {{"-r", "1", "source", "./source/inner/..", "-n", "2"},
         "The training directory ./source/inner/.. is the source directory source"},
        {{"-r", "1", "source/inner", "source", "-n", "2"},
         "The source directory source/inner lies inside the training directory source"},
        // No output: the usage text.
        {{"in.img"}, usage},
        {{"in.img", "-m", "model"}, usage},
        {{"-r", "1", "source", "-n", "2"}, usage},
    };
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const auto& [name, program] : Programs())
        for (const Refusal& c : cases) {
            if (!c.onlyFor.empty() && c.onlyFor != name)
                continue;
            std::vector<std::string> argv = {program};
            for (std::string arg : c.args) {
                if (arg.rfind("$D", 0) == 0)
                    arg.replace(0, 2, dir);
                argv.push_back(arg);
            }
            SCOPED_TRACE(name + " " + testing::PrintToString(c.args));
            std::string out;
            EXPECT_EQ(testsupport::RunProgramCapturing(argv, out), 1) << out;
            std::string message = c.message;
            for (size_t at; (at = message.find("$D")) != std::string::npos;)
                message.replace(at, 2, dir);
            EXPECT_NE(out.find(message), std::string::npos) << out;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
}

TEST_F(OutputSafety, OutputsCarryTheInputsVoxelSizes)
{
    const std::vector<float> expected = {2.0f, 2.5f, 3.0f};
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        std::string out;
        ASSERT_EQ(
            testsupport::RunProgramCapturing(
                {program, "in.img", name + ".img", "-m", "model", "-g", name + "-g.img"}, out),
            0)
            << out;
        EXPECT_EQ(HeaderVoxelSizes(name + ".hdr"), expected);
        HeapMatrix3D<short> labels;
        ASSERT_TRUE(Load3dDataFile((name + ".img").c_str(), labels));
        EXPECT_EQ(labels.Depth(), kDepth);
        EXPECT_EQ(labels.Width(), kWidth);
        EXPECT_EQ(labels.GetMax(), 53);
        // The atlas-only road writes the competition at the input's voxel sizes too.
        ASSERT_EQ(testsupport::RunProgramCapturing(
                      {program, "in.img", name + "-a.img", "-a", "whole.3dm"}, out),
                  0)
            << out;
        EXPECT_EQ(HeaderVoxelSizes(name + "-a.hdr"), expected);
        // A .3dm input holds no voxel sizes: 1 mm.
        ASSERT_EQ(testsupport::RunProgramCapturing(
                      {program, "in.3dm", name + "-3dm.img", "-m", "model"}, out),
                  0)
            << out;
        EXPECT_EQ(HeaderVoxelSizes(name + "-3dm.hdr"), std::vector<float>(3, 1.0f));
    }
    // "-g" of segmira-gmm; segmira takes no "-g" and writes nothing for it.
    EXPECT_EQ(HeaderVoxelSizes("segmira-gmm-g.hdr"), expected);
    EXPECT_FALSE(fs::exists("segmira-g.hdr"));
    // Read by an independent reader where one is installed.
    if (testsupport::RunProgram({"/usr/bin/python3", "-c", "import nibabel"}) == 0) {
        ASSERT_EQ(testsupport::RunProgram(
                      {"/usr/bin/python3",
                       std::string(NEURAKIT_SOURCE_DIR) + "/tests/img/nibabel_pair.py", "read",
                       "segmira-gmm.hdr", "report.txt"}),
                  0);
        std::ifstream report("report.txt");
        std::string line;
        while (std::getline(report, line)) {
            if (line.rfind("zooms ", 0) == 0) {
                EXPECT_EQ(line, "zooms 2.0 2.5 3.0");
            }
        }
    }
}

// An Analyze input's originator (its origin as readers of Analyze files place it) reaches every
// Analyze output as stored, so that nibabel places each output where it places the input: the
// segmentation and "-g" of segmira-gmm, the atlas-only road of segmira.
TEST_F(OutputSafety, OutputsCarryTheInputsOriginator)
{
    HeapMatrix3D<short> input;
    ASSERT_TRUE(Load3dDataFile("in.img", input));
    VoxelSizes sizes{2.0, 2.5, 3.0};
    const int16_t originator[5] = {9, -3, 14, 0, 7};
    std::copy(originator, originator + 5, sizes.originator);
    ASSERT_EQ(SaveMatrix3DToImg("origin.img", input, sizes), 1);
    const std::vector<std::vector<std::string>> runs = {
        {NEURAKIT_SEGMIRA_PROGRAM, "origin.img", "labels.img", "-m", "model", "-g", "atlas.img"},
        {NEURAKIT_SEGMIRA_PLAIN_PROGRAM, "origin.img", "competed.img", "-a", "whole.3dm"}};
    for (const std::vector<std::string>& run : runs) {
        std::string out;
        ASSERT_EQ(testsupport::RunProgramCapturing(run, out), 0) << out;
    }
    for (const char* output : {"labels", "atlas", "competed"}) {
        const std::string header = testsupport::ReadText(std::string(output) + ".hdr");
        ASSERT_EQ(header.size(), 348u) << output;
        int16_t written[5];
        std::memcpy(written, header.data() + 253, sizeof written);
        EXPECT_THAT(written, ::testing::ElementsAreArray(originator)) << output;
    }
    if (testsupport::RunProgram({"/usr/bin/python3", "-c", "import nibabel"}) != 0)
        return;
    WriteText("same_affine.txt", "origin.img labels.img atlas.img competed.img\n");
    std::string out;
    EXPECT_EQ(
        testsupport::RunProgramCapturing(
            {"/usr/bin/python3", std::string(NEURAKIT_SOURCE_DIR) + "/tests/support/same_affine.py",
             "same_affine.txt"},
            out),
        0)
        << out;
    EXPECT_NE(out.find("checked 3 volumes, 0 problems"), std::string::npos) << out;
}

// The spatial fields of a NIfTI-1 pair input, and what the runs must make of them.
struct NiftiPairCase
{
    const char* what;
    headercheck::Transforms transforms;
    float pixdim[3];
    std::string warning;  // the one warning line's text after "warning: N.hdr: "
    std::string refusal;  // the one line's text after "NIfTI-1 header N.hdr refused: "
};

std::vector<NiftiPairCase> NiftiPairCases()
{
    headercheck::Transforms none;
    none.xyztUnits = 2;
    headercheck::Transforms qform = none;
    qform.qformCode = 1;
    qform.quatern[0] = 0.1f;
    qform.quatern[1] = -0.2f;
    qform.quatern[2] = 0.3f;
    qform.qoffset[0] = -20.5f;
    qform.qoffset[1] = 12.25f;
    qform.qoffset[2] = 40.0f;
    qform.qfac = -1.0f;
    headercheck::Transforms sform = none;
    sform.sformCode = 1;
    const float rows[3][4] = {
        {0.0f, 2.5f, 0.1f, -30.0f}, {-2.0f, 0.0f, 0.2f, 25.0f}, {0.05f, -0.3f, 3.0f, -60.0f}};
    std::memcpy(sform.srow, rows, sizeof rows);
    headercheck::Transforms both = qform;
    std::memcpy(both.srow, rows, sizeof rows);
    both.sformCode = 2;
    headercheck::Transforms zeroSform = both;
    zeroSform.sformCode = 1;
    for (float& value : zeroSform.srow[0])
        value = value == rows[0][3] ? value : 0.0f;
    headercheck::Transforms zeroSformAlone = zeroSform;
    zeroSformAlone.qformCode = 0;
    headercheck::Transforms nanQform = both;
    nanQform.quatern[1] = std::numeric_limits<float>::quiet_NaN();
    headercheck::Transforms nanQformAlone = nanQform;
    nanQformAlone.sformCode = 0;
    const std::string negative =
        "negative voxel sizes (pixdim[1..3]) are read as their absolute values";
    const std::string zeroRow = "sform_code 1, but srow_x[0..2] are all 0";
    const std::string nanQuatern = "qform_code 1, but quatern_c is nan";
    return {
        {"no transform, x mirrored", none, {-2.0f, 2.5f, 3.0f}, negative, ""},
        {"qform", qform, {2.0f, 2.5f, 3.0f}, "", ""},
        {"sform, a negative size", sform, {2.0f, -2.5f, 3.0f}, negative, ""},
        {"qform and sform", both, {2.0f, 2.5f, 3.0f}, "", ""},
        {"an sform of a zero row beside a qform",
         zeroSform,
         {2.0f, 2.5f, 3.0f},
         zeroRow + ": the sform cannot place the voxels; the qform (qform_code 1) places them",
         ""},
        {"a quaternion NaN beside an sform",
         nanQform,
         {2.0f, 2.5f, 3.0f},
         nanQuatern + ": the qform cannot place the voxels; the sform (sform_code 2) places them",
         ""},
        {"an sform of a zero row alone",
         zeroSformAlone,
         {2.0f, 2.5f, 3.0f},
         "",
         zeroRow + ": the sform cannot place the voxels and qform_code is 0"},
        {"a quaternion NaN alone",
         nanQformAlone,
         {2.0f, 2.5f, 3.0f},
         "",
         nanQuatern + ": the qform cannot place the voxels and sform_code is 0"},
    };
}

// A NIfTI-1 pair input's outputs (the segmentation and "-g" of segmira-gmm, the atlas-only road
// of segmira) are NIfTI-1 pairs that carry its placement: its qform and sform with their codes,
// the handedness factor and the units as stored, its voxel sizes (magnitudes where a transform
// places the grid, with their signs where none does), so that nibabel places each output where
// it places the input. A coded transform that cannot place the grid is taken over by the other
// one with one warning, said once, or the input is refused in one line, nothing written.
TEST_F(OutputSafety, NiftiPairInputsGiveOutputsPlacedAsTheInputIs)
{
    HeapMatrix3D<short> input;
    ASSERT_TRUE(Load3dDataFile("in.img", input));
    const bool nibabel = testsupport::RunProgram({"/usr/bin/python3", "-c", "import nibabel"}) == 0;
    for (const NiftiPairCase& c : NiftiPairCases()) {
        SCOPED_TRACE(c.what);
        VoxelSizes placement;
        placement.niftiPair = true;
        placement.transforms = c.transforms;
        std::copy(c.pixdim, c.pixdim + 3, placement.pixdim);
        ASSERT_EQ(SaveMatrix3DToImg("pair.img", input, placement), 1);
        for (const char* output : {"labels", "atlas", "competed"})
            for (const char* ending : {".img", ".hdr"})
                fs::remove(std::string(output) + ending);
        const auto before = FolderSnapshot(dir);
        const std::vector<std::vector<std::string>> runs = {
            {NEURAKIT_SEGMIRA_PROGRAM, "pair.img", "labels.img", "-m", "model", "-g", "atlas.img"},
            {NEURAKIT_SEGMIRA_PLAIN_PROGRAM, "pair.hdr", "competed.img", "-a", "whole.3dm"}};
        for (const std::vector<std::string>& run : runs) {
            testsupport::Redirections errors;
            errors.errorPath = dir + "/errors.txt";
            std::string out;
            const int status = testsupport::RunProgramCapturing(run, out, errors);
            const std::string said = testsupport::ReadText(errors.errorPath);
            fs::remove(errors.errorPath);
            if (!c.refusal.empty()) {
                EXPECT_EQ(status, 1) << out;
                EXPECT_EQ(said, "NIfTI-1 header pair.hdr refused: " + c.refusal + "\n");
                continue;
            }
            ASSERT_EQ(status, 0) << out << said;
            EXPECT_EQ(said, c.warning.empty() ? "" : "warning: pair.hdr: " + c.warning + "\n");
        }
        if (!c.refusal.empty()) {
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
            continue;
        }
        const std::string source = testsupport::ReadText("pair.hdr");
        const bool placed = c.transforms.qformCode > 0 || c.transforms.sformCode > 0;
        for (const char* output : {"labels", "atlas", "competed"}) {
            SCOPED_TRACE(output);
            const std::string header = testsupport::ReadText(std::string(output) + ".hdr");
            ASSERT_EQ(header.size(), 348u);
            EXPECT_EQ(header.substr(344, 4), std::string("ni1\0", 4));
            EXPECT_EQ(header.substr(76, 4), source.substr(76, 4));      // the handedness factor
            EXPECT_EQ(header.substr(123, 1), source.substr(123, 1));    // the units
            EXPECT_EQ(header.substr(252, 76), source.substr(252, 76));  // codes, qform, sform
            float sizes[3];
            std::memcpy(sizes, header.data() + 80, sizeof sizes);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(sizes[k], placed ? std::fabs(c.pixdim[k]) : c.pixdim[k]) << k;
        }
        if (!nibabel)
            continue;
        WriteText("same_affine.txt", "pair.img labels.img atlas.img competed.img\n");
        std::string out;
        EXPECT_EQ(testsupport::RunProgramCapturing(
                      {"/usr/bin/python3",
                       std::string(NEURAKIT_SOURCE_DIR) + "/tests/support/same_affine.py",
                       "same_affine.txt"},
                      out),
                  0)
            << out;
        EXPECT_NE(out.find("checked 3 volumes, 0 problems"), std::string::npos) << out;
    }
}

// What a run says of its input on standard error: a header's warning once, however often the
// run reads the file, and only once its voxels were read; a refusal in one line naming the file,
// nothing after it (a cut image gets its refusal alone, as does a ".3dm" cut short, an empty
// image and a header without its image). An Analyze input's outputs keep the voxel sizes as
// magnitudes.
TEST_F(OutputSafety, TheInputsWarningsAndRefusalsAreOneLineEach)
{
    std::string header = testsupport::ReadText("in.hdr");
    const float mirrored = -2.0f;
    header.replace(80, sizeof mirrored, reinterpret_cast<const char*>(&mirrored), sizeof mirrored);
    WriteText("neg.hdr", header);
    fs::copy_file("in.img", "neg.img");
    WriteText("cut.hdr", header);
    WriteText("cut.img", testsupport::ReadText("in.img").substr(1));
    WriteText("short.3dm", testsupport::ReadText("in.3dm").substr(0, 100));
    fs::copy_file("in.hdr", "empty.hdr");
    WriteText("empty.img", "");
    fs::copy_file("in.hdr", "lone.hdr");
    struct Run
    {
        std::vector<std::string> argv;
        int status;
        std::string said;
    } runs[] = {
        {{NEURAKIT_SEGMIRA_PROGRAM, "neg.img", "labels.img", "-m", "model", "-g", "atlas.img"},
         0,
         "warning: neg.hdr: negative voxel sizes (pixdim[1..3]) are read as their absolute "
         "values\n"},
        {{NEURAKIT_SEGMIRA_PLAIN_PROGRAM, "cut.img", "competed.img", "-a", "whole.3dm"},
         1,
         "image file cut.img refused: it holds " + std::to_string(fs::file_size("in.img") - 1) +
             " bytes, its header describes " + std::to_string(fs::file_size("in.img")) +
             " (vox_offset 0 and " + std::to_string(kWidth) + " x " + std::to_string(kHeight) +
             " x " + std::to_string(kDepth) + " voxels of 2 bytes)\n"},
        {{NEURAKIT_SEGMIRA_PROGRAM, "short.3dm", "labels.img", "-m", "model"},
         1,
         "Volume file short.3dm refused: " + std::to_string(kDepth) + " x " +
             std::to_string(kHeight) + " x " + std::to_string(kWidth) +
             " elements of 2 bytes need " + std::to_string(2 * kDepth * kHeight * kWidth) +
             " bytes, the file holds 94 after its dimensions\n"},
        {{NEURAKIT_SEGMIRA_PLAIN_PROGRAM, "empty.img", "competed.img", "-a", "whole.3dm"},
         1,
         "image file empty.img refused: it holds 0 bytes, its header describes " +
             std::to_string(fs::file_size("in.img")) + " (vox_offset 0 and " +
             std::to_string(kWidth) + " x " + std::to_string(kHeight) + " x " +
             std::to_string(kDepth) + " voxels of 2 bytes)\n"},
        {{NEURAKIT_SEGMIRA_PROGRAM, "lone.hdr", "labels.img", "-m", "model"},
         1,
         "lone.hdr has no image lone.img\n"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.argv[1]);
        testsupport::Redirections errors;
        errors.errorPath = dir + "/errors.txt";
        std::string out;
        EXPECT_EQ(testsupport::RunProgramCapturing(run.argv, out, errors), run.status) << out;
        EXPECT_EQ(testsupport::ReadText(errors.errorPath), run.said);
        if (run.status != 0) {
            EXPECT_EQ(out.find("processing volume"), std::string::npos) << out;
            EXPECT_EQ(out.find("Unable to read"), std::string::npos) << out;
        }
    }
    for (const char* output : {"labels.hdr", "atlas.hdr"}) {
        float sizes[3];
        std::memcpy(sizes, testsupport::ReadText(output).data() + 80, sizeof sizes);
        EXPECT_THAT(sizes, ::testing::ElementsAre(2.0f, 2.5f, 3.0f)) << output;
    }
}

// An Analyze input without its header names the header looked for, and nothing is written.
TEST_F(OutputSafety, AnInputWithoutItsHeaderNamesIt)
{
    fs::copy_file("in.img", "alone.img");
    const auto before = FolderSnapshot(dir);
    std::string out;
    testsupport::Redirections errors;
    errors.errorPath = dir + "/alone-errors.txt";  // removed before the folder is compared
    EXPECT_EQ(
        testsupport::RunProgramCapturing(
            {NEURAKIT_SEGMIRA_PROGRAM, "alone.img", "out.img", "-a", "whole.3dm"}, out, errors),
        1);
    EXPECT_EQ(testsupport::ReadText(errors.errorPath), "alone.img has no header alone.hdr\n")
        << out;
    fs::remove(errors.errorPath);
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
}

TEST_F(OutputSafety, AReplacedOutputIsWholeAndNoTemporaryStays)
{
    // An earlier output of the same name is replaced, not written into.
    WriteText("out.img", "an earlier output");
    WriteText("out.hdr", "an earlier header");
    std::string out;
    ASSERT_EQ(testsupport::RunProgramCapturing(
                  {NEURAKIT_SEGMIRA_PROGRAM, "in.img", "out.img", "-m", "model"}, out),
              0)
        << out;
    EXPECT_EQ(fs::file_size("out.img"), 2u * kDepth * kHeight * kWidth);
    EXPECT_EQ(fs::file_size("out.hdr"), 348u);
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
            << entry.path();
}

// Runs the write in a child process whose files may not grow beyond `limit` bytes (as on a full
// disk); its result is the child's exit status (1 written, 0 refused).
int WriteWithFileSizeLimit(rlim_t limit, const std::function<bool()>& write)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        testing::internal::CaptureStdout();
        const bool written = write();
        testing::internal::GetCapturedStdout();
        _exit(written ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OutputSafety, AFailedWriteLeavesNoFile)
{
    HeapMatrix3D<short> labels =
        MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int, int) { return z * 20; });
    fs::create_directories("out");
    for (const char* name : {"out/labels.img", "out/labels.3dm"}) {
        SCOPED_TRACE(name);
        // The header fits below the limit, the image does not.
        EXPECT_EQ(
            WriteWithFileSizeLimit(
                4096,
                [&] {
                    return OVQ_SegEvaluation::SaveLabelVolume(name, labels, VoxelSizes{2, 2, 2});
                }),
            0);
        EXPECT_TRUE(fs::is_empty("out"));
        // Without the limit the same write succeeds.
        EXPECT_EQ(
            WriteWithFileSizeLimit(
                RLIM_INFINITY,
                [&] {
                    return OVQ_SegEvaluation::SaveLabelVolume(name, labels, VoxelSizes{2, 2, 2});
                }),
            1);
        EXPECT_FALSE(fs::is_empty("out"));
        fs::remove_all("out");
        fs::create_directories("out");
    }
    // A name in a missing folder.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(OVQ_SegEvaluation::SaveLabelVolume("missing/labels.img", labels));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot open file missing/labels.img"),
              std::string::npos);
    EXPECT_FALSE(fs::exists("missing"));
}

// Runs argv with standard output and error in `output`, after `prepare` ran in the child (a
// file-size limit, ...), waiting for it as long as a test waits. The exit status, or 128 + the
// signal that ended it.
int RunBounded(
    const std::vector<std::string>& argv, std::string& output,
    const std::function<void()>& prepare = [] {})
{
    const testsupport::ChildEnd end = testsupport::RunProgramBounded(argv, prepare);
    output = end.output;
    return end.status;
}

TEST_F(OutputSafety, AFileSizeLimitEndsTheRunWithAMessageAndChangesNothing)
{
    WriteText("out.img", "an earlier output");
    WriteText("out.hdr", "an earlier header");
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(RunBounded({program, "in.img", "out.img", "-m", "model"}, out,
                             [] {
                                 const rlimit small = {1000, 1000};
                                 setrlimit(RLIMIT_FSIZE, &small);
                             }),
                  1)
            << out;
        EXPECT_NE(out.find("out.img: File too large"), std::string::npos) << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

TEST_F(OutputSafety, AGeneratedVolumeOfARunThatFailsLaterIsNotLeft)
{
    fs::remove("model/appearance/mri_intensity_template.3dm");
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier -g pair" : "no earlier -g pair");
        if (earlier) {
            WriteText("g.img", "the user's image");
            WriteText("g.hdr", "the user's header");
        }
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        std::string out;
        EXPECT_EQ(
            RunBounded(
                {NEURAKIT_SEGMIRA_PROGRAM, "in.img", "out.img", "-m", "model", "-g", "g.img"}, out),
            1)
            << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

TEST_F(OutputSafety, InputsThatAreNoFilesAreRefusedBeforeTheyAreOpened)
{
    fs::create_directories("pipes");
    fs::copy_file("in.hdr", "pipes/fifo.hdr");
    ASSERT_EQ(mkfifo("pipes/fifo.img", 0644), 0);
    fs::copy_file("in.img", "pipes/folder.img");
    fs::create_directories("pipes/folder.hdr");
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"pipes/fifo.img", "out.img", "-m", "model"},
         "Cannot read the input volume pipes/fifo.img: pipes/fifo.img is a FIFO (named pipe), "
         "not a file; give a volume file"},
        {{"pipes/fifo.hdr", "out.img", "-m", "model"},
         "Cannot read the input volume pipes/fifo.img: pipes/fifo.img is a FIFO"},
        {{"pipes/folder.img", "out.img", "-m", "model"},
         "Cannot read the input volume pipes/folder.hdr: pipes/folder.hdr is a folder, not a "
         "file"},
        {{"in.img", "out.img", "-a", "pipes/fifo.img"},
         "Cannot read the atlas of -a pipes/fifo.img: pipes/fifo.img is a FIFO"},
        {{"in.img", "out.img", "-a", "/dev/null"},
         "Cannot read the atlas of -a /dev/null: /dev/null is a device, not a file"},
    };
    for (const auto& [name, program] : Programs())
        for (const Case& c : cases) {
            SCOPED_TRACE(name + " " + testing::PrintToString(c.args));
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            std::string out;
            EXPECT_EQ(RunBounded(argv, out), 1) << out;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_FALSE(fs::exists("out.img"));
            EXPECT_FALSE(fs::exists("out.hdr"));
        }
    fs::remove_all("pipes");
    // A model file that is a FIFO is refused before any model file is read.
    fs::rename("model/appearance/label_mapping.txt", "label_mapping.txt");
    ASSERT_EQ(mkfifo("model/appearance/label_mapping.txt", 0644), 0);
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(RunBounded({program, "in.img", "out.img", "-m", "model"}, out), 1) << out;
        EXPECT_NE(out.find("Cannot read a file of the model directory "), std::string::npos) << out;
        EXPECT_NE(out.find("label_mapping.txt is a FIFO (named pipe), not a file\n"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(fs::exists("out.img"));
    }
    fs::remove("model/appearance/label_mapping.txt");
    fs::rename("label_mapping.txt", "model/appearance/label_mapping.txt");
}

// A label volume written over an earlier pair by the segmentation's writer, in a child whose
// signal arrives at each step of putting the pair in place: the earlier pair whole, nothing
// else, status 128 + signal, a line that says what was done.
TEST_F(OutputSafety, ASignalWhileTheOutputIsPutInPlaceLeavesTheEarlierPair)
{
    HeapMatrix3D<short> labels =
        MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int, int) { return z; });
    fs::create_directories("out");
    WriteText("out/o.img", "an earlier output");
    WriteText("out/o.hdr", "an earlier header");
    const std::map<std::string, std::string> before = FolderSnapshot("out");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " at step " + std::to_string(step));
            const testsupport::ChildEnd end = testsupport::RunInChild([&] {
                safefiles::InterruptHandlers handlers;
                safefiles::CommitTogether outputs;  // as a segmentation run writes
                safefiles::testing::SetCommitStepHook([&](int at) {
                    if (at == step)
                        raise(signal);
                    return true;
                });
                testing::internal::CaptureStdout();
                const bool written =
                    OVQ_SegEvaluation::SaveLabelVolume("out/o.img", labels) && outputs.Commit();
                testing::internal::GetCapturedStdout();
                return written ? 0 : 1;
            });
            EXPECT_EQ(end.signal, signal);
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot("out")));
        }
}

// A run killed while it put its output in place, then the same run again: the output whole and
// no temporary or kept file of the killed run.
TEST_F(OutputSafety, ARunAfterAKilledOneLeavesNoTemporary)
{
    HeapMatrix3D<short> labels =
        MakeVolume<short>(kDepth, kHeight, kWidth, [](int z, int, int) { return z; });
    WriteText("out.img", "an earlier output");
    WriteText("out.hdr", "an earlier header");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        safefiles::testing::SetCommitStepHook([](int at) {
            if (at == 3)
                raise(SIGKILL);
            return true;
        });
        testing::internal::CaptureStdout();
        OVQ_SegEvaluation::SaveLabelVolume("out.img", labels);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string out;
    ASSERT_EQ(RunBounded({NEURAKIT_SEGMIRA_PROGRAM, "in.img", "out.img", "-m", "model"}, out), 0)
        << out;
    EXPECT_EQ(fs::file_size("out.img"), 2u * kDepth * kHeight * kWidth);
    EXPECT_EQ(fs::file_size("out.hdr"), 348u);
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Runs argv with standard output and standard error caught apart; the exit status.
int RunSeparately(const std::vector<std::string>& argv, std::string& output, std::string& errors)
{
    testsupport::Redirections redirections;
    redirections.errorPath = "errors.txt";
    const int status = testsupport::RunProgramCapturing(argv, output, redirections);
    errors = testsupport::ReadText("errors.txt");
    fs::remove("errors.txt");
    return status;
}

// A letter the program does not use is named once on standard error, with the value it takes,
// and changes nothing else: the same lines on standard output and the same label volume as a
// run with only the options it uses. It never takes the option after it as its value.
TEST_F(OutputSafety, AnUnusedOptionLetterIsNamedAndChangesNothing)
{
    struct Case
    {
        std::string program;
        std::vector<std::string> extra;
        std::vector<std::string> used;  // the options of extra that the program uses
        std::string warnings;
    };
    const std::vector<Case> cases = {
        {"segmira-gmm",
         {"-S", "1.5"},
         {},
         "option -S with value 1.5 is not used by segmira-gmm; ignored\n"},
        {"segmira",
         {"-Q", "1", "-S", "0.2"},
         {},
         "option -Q with value 1 is not used by segmira; ignored\n"
         "option -S with value 0.2 is not used by segmira; ignored\n"},
        // segmira takes no -g: nothing is written for it.
        {"segmira",
         {"-g", "g.img"},
         {},
         "option -g with value g.img is not used by segmira; ignored\n"},
        // A typo for -s1.5 does not swallow the -s after it.
        {"segmira",
         {"-S1.5", "-s0.1"},
         {"-s0.1"},
         "option -S with value 1.5 is not used by segmira; ignored\n"},
        {"segmira-gmm",
         {"-S", "1.5", "-s", "0.1"},
         {"-s", "0.1"},
         "option -S with value 1.5 is not used by segmira-gmm; ignored\n"},
        {"segmira",
         {"-S", "-s", "0.1"},
         {"-s", "0.1"},
         "option -S is not used by segmira; ignored\n"},
        {"segmira", {"-Q1"}, {}, "option -Q with value 1 is not used by segmira; ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + testing::PrintToString(c.extra));
        std::vector<std::string> plain = {Programs().at(c.program), "in.img", "out.img", "-m",
                                          "model"};
        std::vector<std::string> warned = plain;
        plain.insert(plain.end(), c.used.begin(), c.used.end());
        warned.insert(warned.end(), c.extra.begin(), c.extra.end());
        std::string plainOutput, plainErrors;
        ASSERT_EQ(RunSeparately(plain, plainOutput, plainErrors), 0) << plainOutput;
        EXPECT_EQ(plainErrors, "");
        const std::map<std::string, std::string> plainFiles = FolderSnapshot(dir);

        std::string warnedOutput, warnedErrors;
        ASSERT_EQ(RunSeparately(warned, warnedOutput, warnedErrors), 0) << warnedOutput;
        EXPECT_EQ(warnedErrors, c.warnings);
        EXPECT_EQ(warnedOutput, plainOutput);
        EXPECT_TRUE(SameSnapshot(plainFiles, FolderSnapshot(dir)));
        fs::remove("out.img");
        fs::remove("out.hdr");
    }
}

// An output name (or the .hdr partner, or the -g pair) that is a FIFO, a device or a folder, a
// link into a folder that is missing, or a name of the shape the writers give their own files
// beside an output (a temporary's) is refused before any work, with why: the run neither blocks
// nor writes anything.
TEST_F(OutputSafety, OutputsThatAreNoFilesAreRefusedAtOnce)
{
    fs::create_directories("odd/folder.img");
    fs::create_symlink("../missing/away.img", "odd/away.img");
    fs::create_directories("odd/folderpair.hdr");
    ASSERT_EQ(mkfifo("odd/fifo.img", 0644), 0);
    ASSERT_EQ(mkfifo("odd/fifopair.hdr", 0644), 0);
    fs::create_symlink("/dev/null", "odd/null.img");
    fs::create_symlink("fifo.img", "odd/fifolink.3dm");
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
        std::string onlyFor = "";  // "" for both programs
    };
    const std::string fifo = "is a FIFO (named pipe), not a file; give a file name\n";
    const std::vector<Case> cases = {
        {{"odd/fifo.img"}, "Cannot write the output odd/fifo.img: odd/fifo.img " + fifo},
        {{"odd/fifopair.img"},
         "Cannot write the output odd/fifopair.img: odd/fifopair.hdr " + fifo},
        {{"odd/fifolink.3dm"},
         "Cannot write the output odd/fifolink.3dm: odd/fifolink.3dm " + fifo},
        {{"odd/null.img"},
         "Cannot write the output odd/null.img: odd/null.img is a device, not a file; give a file "
         "name\n"},
        {{"odd/folderpair.img"},
         "Cannot write the output odd/folderpair.img: odd/folderpair.hdr is a folder; give a file "
         "name\n"},
        {{"out.img", "-g", "odd/fifo.img"},
         "Cannot write the -g output odd/fifo.img: odd/fifo.img " + fifo,
         "segmira-gmm"},
        {{"out.img", "-g", "odd/fifopair.hdr"},
         "Cannot write the -g output odd/fifopair.hdr: odd/fifopair.hdr " + fifo,
         "segmira-gmm"},
        {{"out.img", "-g", "odd/null.img"},
         "Cannot write the -g output odd/null.img: odd/null.img is a device, not a file; give a "
         "file name\n",
         "segmira-gmm"},
        {{"out.img", "-g", "odd/folder.img"},
         "Cannot write the -g output odd/folder.img: odd/folder.img is a folder; give a file "
         "name\n",
         "segmira-gmm"},
        {{"odd/away.img"},
         "Cannot write the output odd/away.img: the folder odd/../missing does not exist; create "
         "it first\n"},
        {{"odd/.lab.part-1-2.img"},
         "Cannot write the output odd/.lab.part-1-2.img: odd/.lab.part-1-2.hdr has the shape of "
         "a temporary of odd/lab.hdr, a name kept for the writing of files; choose another "
         "name\n"},
        {{"out.img", "-g", "odd/.g.part-3-4.hdr"},
         "Cannot write the -g output odd/.g.part-3-4.hdr: odd/.g.part-3-4.hdr has the shape of "
         "a temporary of odd/g.hdr, a name kept for the writing of files; choose another name\n",
         "segmira-gmm"},
    };
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const auto& [name, program] : Programs())
        for (const Case& c : cases) {
            if (!c.onlyFor.empty() && c.onlyFor != name)
                continue;
            SCOPED_TRACE(name + " " + testing::PrintToString(c.args));
            std::vector<std::string> argv = {program, "in.img"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            argv.insert(argv.end(), {"-m", "model"});
            std::string out;
            EXPECT_EQ(RunBounded(argv, out), 1) << out;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // Refused before any work: the models were never read.
            EXPECT_EQ(out.find("appearance models ok"), std::string::npos) << out;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
    EXPECT_TRUE(fs::is_fifo("odd/fifo.img"));
    EXPECT_TRUE(fs::is_fifo("odd/fifopair.hdr"));
}

// A lock file beside an output (or the -g pair, or a file the training writes) that is a FIFO,
// a folder or a link is refused before any work, named with what to do; a link's target stays.
TEST_F(OutputSafety, ALockFileThatWouldBlockAnOutputIsRefusedAtOnce)
{
    fs::create_directories("odd");
    fs::create_directories("training/1");
    WriteText("target", "the link's target");
    const std::string here = fs::canonical(".").string();
    struct Case
    {
        std::vector<std::string> args;
        std::string lock;  // below the test's folder
        std::function<void(const std::string&)> make;
        std::string kind;
        std::string start;  // what the message starts with
        std::string onlyFor = "";
    };
    const auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
    const auto folder = [](const std::string& path) { fs::create_directories(path); };
    const auto link = [](const std::string& path) { fs::create_symlink("../target", path); };
    const std::vector<std::string> segment = {"in.img", "odd/out.img", "-m", "model"};
    const std::vector<Case> cases = {
        {segment, "odd/.out.img.lock", fifo, "is a FIFO (named pipe), not a file",
         "Cannot write the output odd/out.img: "},
        {segment, "odd/.out.hdr.lock", folder, "is a folder, not a file",
         "Cannot write the output odd/out.img: "},
        {{"in.img", "out.img", "-g", "odd/g.img", "-m", "model"},
         "odd/.g.img.lock",
         link,
         "is a symbolic link, not a file",
         "Cannot write the -g output odd/g.img: ",
         "segmira-gmm"},
        {{"-r", "1", "source", "training", "-n", "2", "-t", "2"},
         "training/.setting.txt.lock",
         fifo,
         "is a FIFO (named pipe), not a file",
         "Cannot train into training: "},
        {{"-r", "1", "source", "training", "-n", "2", "-t", "2"},
         "training/1/.clf.lock",
         link,
         "is a symbolic link, not a file",
         "Cannot train into training: "},
    };
    for (const Case& c : cases) {
        c.make(c.lock);
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        for (const auto& [name, program] : Programs()) {
            if (!c.onlyFor.empty() && c.onlyFor != name)
                continue;
            SCOPED_TRACE(name + " " + c.lock);
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            std::string out;
            EXPECT_EQ(RunBounded(argv, out), 1) << out;
            EXPECT_NE(out.find(c.start + "the lock file " + here + "/" + c.lock + " " + c.kind +
                               "; remove it if no run of user "),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find("appearance models ok"), std::string::npos) << out;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
        fs::remove(c.lock);
    }
    EXPECT_EQ(testsupport::ReadText("target"), "the link's target");
}

// A training directory holding a FIFO (or a device, or a folder) where the training writes a
// file is refused before the directory is locked or anything is read.
TEST_F(OutputSafety, ATrainingDirectoryWithAFileThatIsNoFileIsRefused)
{
    fs::create_directories("training/1/labels");
    fs::create_directories("training/2");
    ASSERT_EQ(mkfifo("training/notes", 0644), 0);  // no name the training writes
    const auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
    const struct passwd* user = getpwuid(geteuid());
    const std::string userName = user != nullptr ? user->pw_name : std::to_string(geteuid());
    struct Case
    {
        std::string path;  // the odd file, below training/
        std::function<void(const std::string&)> make;
        std::string kind;
        std::string message = "";  // when it is not "<path> <kind>; remove it or ..."
    };
    const std::vector<Case> cases = {
        {"label_mapping.txt", fifo, "is a FIFO (named pipe), not a file"},
        // The training's own lock file is named as such.
        {"training-run.lock", fifo, "",
         "the lock file training/training-run.lock is a FIFO (named pipe), not a file; remove it "
         "if no training of user " +
             userName + " is running in training\n"},
        {"0.hdr", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "is a device, not a file"},
        {"I00000_label.3dm", [](const std::string& p) { fs::create_directories(p); },
         "is a folder, not a file"},
        {"1/labels/I00000_1_prob.3dm", fifo, "is a FIFO (named pipe), not a file"},
        {"2/clf", fifo, "is a FIFO (named pipe), not a file"},
    };
    for (const Case& c : cases) {
        const std::string path = "training/" + c.path;
        c.make(path);
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        for (const auto& [name, program] : Programs()) {
            SCOPED_TRACE(name + " " + path);
            std::string out;
            EXPECT_EQ(
                RunBounded({program, "-r", "1", "source", "training", "-n", "2", "-t", "2"}, out),
                1)
                << out;
            const std::string said =
                c.message.empty()
                    ? path + " " + c.kind + "; remove it or use another training directory\n"
                    : c.message;
            EXPECT_NE(out.find("Cannot train into training: " + said), std::string::npos) << out;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
        fs::remove(path);
    }
    EXPECT_TRUE(fs::is_fifo("training/notes"));
}

// An exception out of the run (an allocation that fails as the outputs are about to be put in
// place, thrown by a test hook) ends it with status 1 and one line; the folder holds what it
// held before: no temporary, record or mark, and the earlier outputs kept.
TEST_F(OutputSafety, AnExceptionEndsTheRunWithOneLineAndLeavesNothing)
{
    struct Case
    {
        const char* label;
        bool earlierOutputs;
        int throwAtStep;  // the commit step at which the allocation fails
        std::function<void()> thrower;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"OutOfMemory", false, 0, [] { throw std::bad_alloc(); }, "segmira-gmm: out of memory\n"},
        {"OutOfMemoryOverEarlierOutputs", true, 0, [] { throw std::bad_alloc(); },
         "segmira-gmm: out of memory\n"},
        // Some new files are in place already: the earlier ones still return, no set is mixed.
        {"OutOfMemoryWithSomeFilesPlaced", true, 6, [] { throw std::bad_alloc(); },
         "segmira-gmm: out of memory\n"},
        {"AnyOtherException", true, 0, [] { throw std::runtime_error("the disk said no"); },
         "segmira-gmm: the disk said no\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.earlierOutputs) {
            for (const char* file : {"out.img", "out.hdr", "g.img", "g.hdr"})
                WriteText(file, std::string("earlier ") + file);
        }
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        const testsupport::ChildEnd end = testsupport::RunInChild([&] {
            safefiles::testing::SetCommitStepHook([&](int at) -> bool {
                if (at >= c.throwAtStep)
                    c.thrower();
                return true;
            });
            testing::internal::CaptureStdout();
            Args args = {"segmira-gmm", "in.img", "out.img", "-m", "model", "-g", "g.img"};
            const int status = RunToExitStatus(args.argc(), args.argv());
            testing::internal::GetCapturedStdout();
            return status;
        });
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.output, c.line);
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// A user's file moved onto the output's lock name while the run puts its outputs in place stays:
// the run succeeds with its outputs in place, and one line says that the lock name holds
// another file.
TEST_F(OutputSafety, AFileMovedOntoAnOutputLockWhileItIsHeldStays)
{
    const std::string lock = fs::canonical(".").string() + "/.out.img.lock";
    const testsupport::ChildEnd end = testsupport::RunInChild(
        [&] {
            bool moved = false;
            safefiles::testing::SetCommitStepHook([&](int) {
                if (!moved) {
                    WriteText("notes.txt", "the user's notes");
                    std::rename("notes.txt", lock.c_str());
                }
                moved = true;
                return true;
            });
            Args args = {"segmira-gmm", "in.img", "out.img", "-m", "model"};
            return RunToExitStatus(args.argc(), args.argv());
        },
        testsupport::kPatienceSeconds, true);
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_NE(end.output.find("the lock name " + lock +
                              " now holds another file than this run's lock: it was left in "
                              "place\n"),
              std::string::npos)
        << end.output;
    EXPECT_EQ(testsupport::ReadText(lock), "the user's notes");
    EXPECT_EQ(fs::file_size("out.img"), 2u * kDepth * kHeight * kWidth);
}

// A standard output closed by its reader (a pipe to "head") makes prints fail; the run goes on
// to its end instead of dying of SIGPIPE.
TEST_F(OutputSafety, AClosedStandardOutputIsNoDeath)
{
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<std::string> words = {program, "in.img", "out.img", "-m", "model"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        const testsupport::ChildEnd end = testsupport::WaitBounded(pid);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(fs::file_size("out.img"), 2u * kDepth * kHeight * kWidth);
        fs::remove("out.img");
        fs::remove("out.hdr");
    }
}

// ---- memory running out ----

// The exit status of a whole run of the words, its standard output discarded, with the
// allocation count started anew and the nth request failing (0: none). Meant for a child.
int RunFailingRequest(const std::vector<std::string>& words, int64_t n)
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 99;
    Args args(words.begin(), words.end());
    safefiles::testing::ForgetFilesWritten();  // as at the start of a process
    allocation::testing::ResetForTests();
    allocation::testing::FailRequest(n);
    return RunToExitStatus(args.argc(), args.argv());
}

// The allocation requests a whole run makes, counted in a child working in a copy of the
// current directory (removed afterwards).
int64_t RequestsOfARun(const std::vector<std::string>& words)
{
    const fs::path copy = fs::current_path().string() + "-counting";
    fs::copy(fs::current_path(), copy,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        if (chdir(copy.c_str()) != 0)
            return 99;
        const int status = RunFailingRequest(words, 0);
        std::fprintf(stderr, "%lld\n",
                     static_cast<long long>(allocation::testing::RequestsCounted()));
        return status;
    });
    fs::remove_all(copy);
    EXPECT_EQ(end.status, 0) << end.output;
    return end.status == 0 ? std::stoll(end.output) : 0;
}

// The requests spread evenly over a run of `requests`, the first and the last included.
std::vector<int64_t> SpreadRequests(int64_t requests, int samples)
{
    std::vector<int64_t> chosen;
    for (int s = 0; s < samples; ++s)
        chosen.push_back(1 + (requests - 1) * s / (samples - 1));
    return chosen;
}

// The snapshot without `folder` and the entries under it ("" keeps all).
std::map<std::string, std::string> Outside(std::map<std::string, std::string> snapshot,
                                           const std::string& folder)
{
    if (!folder.empty())
        for (auto at = snapshot.begin(); at != snapshot.end();)
            at = at->first == folder || at->first.rfind(folder + "/", 0) == 0 ? snapshot.erase(at)
                                                                              : std::next(at);
    return snapshot;
}

// Runs the command line once per request number, that request failing: each run ends with
// status 1 and the one line "segmira-gmm: out of memory", and the folder holds what it held
// before, except that a training may leave its training folder marked unfinished (no temporary
// in it).
void FailedRequestsEndCleanly(const std::string& dir, const std::vector<std::string>& words,
                              const std::vector<int64_t>& failing,
                              const std::string& trainingFolder = "")
{
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const int64_t n : failing) {
        SCOPED_TRACE("request " + std::to_string(n));
        const testsupport::ChildEnd end =
            testsupport::RunInChild([&] { return RunFailingRequest(words, n); });
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.output, "segmira-gmm: out of memory\n");
        const std::map<std::string, std::string> after = FolderSnapshot(dir);
        EXPECT_TRUE(SameSnapshot(before, Outside(after, trainingFolder)));
        if (trainingFolder.empty())
            continue;
        for (const auto& [name, content] : after) {
            const fs::path path(name);
            if (name.rfind(trainingFolder + "/", 0) == 0)
                EXPECT_FALSE(path.filename().string()[0] == '.' || path.extension() == ".part")
                    << name;
        }
        fs::remove_all(trainingFolder);
    }
}

TEST_F(OutputSafety, ASegmentationOutOfMemoryEndsWithOneLineAndChangesNothing)
{
    for (const char* file : {"out.img", "out.hdr"})
        WriteText(file, std::string("earlier ") + file);
    const std::vector<std::string> words = {"segmira-gmm", "in.img", "out.img", "-m",
                                            "model",       "-g",     "g.img"};
    FailedRequestsEndCleanly(dir, words, SpreadRequests(RequestsOfARun(words), 8));
}

// A training makes some 400 000 requests, each of its runs taking many seconds under the
// sanitizers: the requests tried grow geometrically, through its first quarter.
TEST_F(OutputSafety, ATrainingOutOfMemoryEndsWithOneLineAndChangesNothing)
{
    ASSERT_TRUE(WriteTrainingSource("tiny"));
    FailedRequestsEndCleanly(dir,
                             {"segmira-gmm", "-r", "1", "tiny", "training", "-n", "2", "-t", "1"},
                             {1, 20, 400, 8000, 100000}, "training");
}

// Each shape of the writers' own names (another output's lock file, runvane's lock file, a
// temporary, kept file, record or mark) reached by an output role (the output's image, its
// header, -g of segmira-gmm) through a link, relative, absolute or a chain of two, the roles,
// ways and programs taken in turn: refused before any work, naming the name given and where
// it leads; the files stay as they were. (quadrel's tests try every combination; a run here is
// a process.)
TEST_F(OutputSafety, OutputsLeadingToTheWritersOwnNamesAreRefusedAtOnce)
{
    const std::string here = fs::canonical(".").string();
    const struct
    {
        std::string target;
        std::string what;  // "F/" stands for the folder as the link names it
    } shapes[] = {
        {".g.img.lock", "the lock file of F/g.img"},
        {".a_OUT.img.runvane.lock", "the lock file of F/a_OUT.img.runvane"},
        {".o.part-12-345.img", "a temporary of F/o.img"},
        {".o.img.keep-1-2", "a kept earlier file of F/o.img"},
        {".o.hdr.rec-3-4", "a commit record of F/o.hdr"},
        {".o.img.set-5-6", "a placing mark of F/o.img"},
    };
    const struct
    {
        const char* role;  // as the message names it
        const char* link;  // below odd/
        std::vector<std::string> args;
    } roles[] = {
        {"the output odd/r.img", "r.img", {"odd/r.img", "-m", "model"}},
        {"the output odd/q.img", "q.hdr", {"odd/q.img", "-m", "model"}},
        {"the -g output odd/r.img", "r.img", {"out.img", "-m", "model", "-g", "odd/r.img"}},
    };
    const char* const ways[] = {"relative", "absolute", "chain"};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        const auto& shape = shapes[i];
        const auto& role = roles[i % 3];
        const std::string way = ways[(i + i / 3) % 3];
        const bool plain = i % 3 != 2 && i / 3 == 1;  // segmira has no -g
        const std::string program =
            plain ? NEURAKIT_SEGMIRA_PLAIN_PROGRAM : NEURAKIT_SEGMIRA_PROGRAM;
        SCOPED_TRACE(program + " " + role.role + " " + shape.target + " " + way);
        fs::remove_all("odd");
        fs::create_directories("odd");
        WriteText("odd/" + shape.target, "held");
        const std::string link = "odd/" + std::string(role.link);
        const std::string folder = way == "absolute" ? here + "/odd" : "odd";
        const std::string pointed = way == "absolute" ? folder + "/" + shape.target : shape.target;
        if (way == "chain") {
            fs::create_symlink(pointed, "odd/mid");
            fs::create_symlink("mid", link);
        } else {
            fs::create_symlink(pointed, link);
        }
        std::string what = shape.what;
        what.replace(what.find("F/"), 2, folder + "/");
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        std::vector<std::string> argv = {program, "in.img"};
        argv.insert(argv.end(), role.args.begin(), role.args.end());
        std::string out;
        EXPECT_EQ(RunBounded(argv, out), 1) << out;
        EXPECT_NE(out.find("Cannot write " + std::string(role.role) + ": " + link + " leads to " +
                           folder + "/" + shape.target + ", which has the shape of " + what +
                           ", a name kept for the writing of files; choose another name\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("appearance models ok"), std::string::npos) << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
    fs::remove_all("odd");
    // Links at both files of the pair into one other pair: the output is written whole at their
    // targets, the links kept.
    fs::create_directories("odd");
    fs::create_symlink("target.img", "odd/r.img");
    fs::create_symlink("target.hdr", "odd/r.hdr");
    std::string out;
    ASSERT_EQ(RunBounded({NEURAKIT_SEGMIRA_PROGRAM, "in.img", "odd/r.img", "-m", "model"}, out), 0)
        << out;
    EXPECT_TRUE(fs::is_symlink("odd/r.img"));
    EXPECT_TRUE(fs::is_symlink("odd/r.hdr"));
    EXPECT_EQ(fs::file_size("odd/target.img"), 2u * kDepth * kHeight * kWidth);
    EXPECT_EQ(fs::file_size("odd/target.hdr"), 348u);
}

// A file name that is only a format's extension (img, hdr, 3dm) in every file role (input,
// output, -a, -g; the programs in turn), beside a user's files that look like what it would
// mean: refused before anything is read or written.
TEST_F(OutputSafety, NamesThatAreOnlyAFormatsExtensionAreRefusedInEveryRole)
{
    for (const char* look : {"img.img", "img.hdr", "hdr.img", "hdr.hdr", "3dm.img", "3dm.hdr"})
        ASSERT_EQ(SaveMatrix3DToImg(look, MakeVolume<short>(kDepth, kHeight, kWidth,
                                                            [](int, int, int) { return 1; })),
                  1);
    for (const char* look : {"img", "hdr", "3dm"})
        ASSERT_TRUE(
            MakeVolume<unsigned char>(kDepth, kHeight, kWidth, StructureAt).SaveToFile(look));
    const struct
    {
        const char* role;
        std::vector<std::string> args;  // "W" stands for the word
    } roles[] = {
        {"the input", {"W", "out.img", "-m", "model"}},
        {"the output", {"in.img", "W", "-m", "model"}},
        {"the atlas of -a", {"in.img", "out.img", "-a", "W"}},
        {"the -g output", {"in.img", "out.img", "-m", "model", "-g", "W"}},
    };
    // Each word, and each role, at least once; the programs in turn (segmira has no -g).
    const struct
    {
        std::string word;
        size_t role;
        const char* program;
    } tries[] = {{"img", 0, "segmira-gmm"}, {"hdr", 1, "segmira"}, {"3dm", 2, "segmira-gmm"},
                 {"img", 3, "segmira-gmm"}, {"3dm", 0, "segmira"}, {"img", 1, "segmira-gmm"},
                 {"hdr", 2, "segmira"}};
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const auto& t : tries) {
        const auto& role = roles[t.role];
        SCOPED_TRACE(std::string(t.program) + " " + role.role + " " + t.word);
        std::vector<std::string> argv = {Programs().at(t.program)};
        for (const std::string& arg : role.args)
            argv.push_back(arg == "W" ? t.word : arg);
        std::string out;
        EXPECT_EQ(RunBounded(argv, out), 1) << out;
        EXPECT_NE(out.find("Cannot use " + std::string(role.role) + " " + t.word + ": " + t.word +
                           " is only the extension of a file format, which would be taken for "
                           "the format and mean other files; give a base name before it (x." +
                           t.word + ")\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// An output (or -g) whose header is also the header of an existing image the run does not
// write (o/m.img.gz, o/b.img.Gz, which quadrel pairs with o/m.hdr and o/b.hdr): refused naming
// both, every file as it was.
TEST_F(OutputSafety, AnOutputWhoseHeaderServesAnotherImageIsRefused)
{
    fs::create_directories("o");
    WriteText("o/m.img.gz", "a user's image");
    WriteText("o/m.hdr", "a user's header");
    WriteText("o/b.img.Gz", "a user's image");
    WriteText("o/b.hdr", "a user's header");
    WriteText("o/g.img.GZ", "a user's image");
    const struct
    {
        std::vector<std::string> args;
        std::string message;
        const char* program;  // "" for both
    } cases[] = {
        {{"o/m.img", "-m", "model"},
         "Cannot write the output o/m.img: its header o/m.hdr is also the header of the image "
         "o/m.img.gz, which this run does not write; choose another name\n",
         ""},
        {{"o/m.hdr", "-m", "model"},
         "its header o/m.hdr is also the header of the image o/m.img.gz",
         ""},
        {{"o/b.img", "-a", "whole.3dm"},
         "Cannot write the output o/b.img: its header o/b.hdr is also the header of the image "
         "o/b.img.Gz, which this run does not write; choose another name\n",
         ""},
        {{"out.img", "-m", "model", "-g", "o/g.img"},
         "Cannot write the -g output o/g.img: its header o/g.hdr is also the header of the "
         "image o/g.img.GZ, which this run does not write; choose another name\n",
         "segmira-gmm"},
    };
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The programs in turn (segmira has no -g).
        const std::string name = *c.program == '\0' && i % 2 == 1 ? "segmira" : "segmira-gmm";
        const std::string program = Programs().at(name);
        SCOPED_TRACE(name + " " + testing::PrintToString(c.args));
        std::vector<std::string> argv = {program, "in.img"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunBounded(argv, out), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// A file the training writes at the top of its directory, or a link in a stage folder, that
// leads to a name of the writers' own shapes is refused before the training starts.
TEST_F(OutputSafety, ATrainingFileLeadingToTheWritersOwnNamesIsRefused)
{
    fs::create_directories("training/1");
    WriteText("training/.atlas.3dm.lock", "");
    fs::create_symlink(".atlas.3dm.lock", "training/known.3dm");
    fs::create_symlink("../.atlas.3dm.lock", "training/1/clf");
    for (const char* link : {"training/known.3dm", "training/1/clf"}) {
        SCOPED_TRACE(link);
        const std::map<std::string, std::string> before = FolderSnapshot(dir);
        std::string out;
        EXPECT_EQ(RunBounded({NEURAKIT_SEGMIRA_PROGRAM, "-r", "1", "source", "training", "-n", "2",
                              "-t", "2"},
                             out),
                  1)
            << out;
        EXPECT_NE(out.find("Cannot train into training: " + std::string(link) + " leads to "),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("which has the shape of the lock file of training/"), std::string::npos)
            << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        fs::remove(link);
    }
}

// Memory gone for good from the removal of the placing mark on (the outputs' commit point): the
// run ends with its outputs in place and says so, "out of memory; the new outputs are in place"
// at status 1, or succeeds; no earlier output, temporary, kept copy or record stays.
TEST_F(OutputSafety, MemoryGoneOnceTheOutputsArePlacedSaysTheyAreInPlace)
{
    for (const char* file : {"out.img", "out.hdr", "g.img", "g.hdr"})
        WriteText(file, std::string("earlier ") + file);
    const testsupport::ChildEnd end =
        RunWithMemoryGone({"segmira-gmm", "in.img", "out.img", "-m", "model", "-g", "g.img"},
                          {MemoryGoneFrom::kPlacingMarkRemoved, 0});
    EXPECT_EQ(end.signal, 0);
    if (end.status != 0)
        EXPECT_EQ(end.output, "segmira-gmm: out of memory; the new outputs are in place\n");
    EXPECT_TRUE(end.status == 0 || end.status == 1) << end.status;
    EXPECT_EQ(fs::file_size("out.img"), 2u * kDepth * kHeight * kWidth);
    EXPECT_EQ(fs::file_size("g.img"), 2u * kDepth * kHeight * kWidth);
    for (const char* header : {"out.hdr", "g.hdr"})
        EXPECT_EQ(fs::file_size(header), 348u);
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A training whose memory runs out for good at points past its start (the first file put in
// place in the training directory, then well into the stage's tree) ends with status 1 and the
// one line "segmira-gmm: out of memory", never a signal: the clean-up of the training's hold on
// its directory allocates nothing. The directory stays marked unfinished (its lock file, which
// no process holds any more) and holds no temporary.
TEST_F(OutputSafety, ATrainingWhoseMemoryRunsOutForGoodEndsWithOneLine)
{
    ASSERT_TRUE(WriteTrainingSource("tiny"));
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const long after : {0L, 2000L, 60000L}) {
        SCOPED_TRACE("memory gone " + std::to_string(after) + " allocations past the first file");
        const testsupport::ChildEnd end =
            RunWithMemoryGone({"segmira-gmm", "-r", "1", "tiny", "training", "-n", "2", "-t", "1"},
                              {MemoryGoneFrom::kFirstFilePutInPlace, after});
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.output, "segmira-gmm: out of memory\n");
        const std::map<std::string, std::string> left = FolderSnapshot(dir);
        EXPECT_TRUE(SameSnapshot(before, Outside(left, "training")));
        const std::string lock = std::string("training/") + kTrainingRunLockName;
        const int held = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(held, 0) << "the directory is marked unfinished";
        if (held >= 0) {
            EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << "no process holds the lock";
            close(held);
        }
        for (const auto& [name, content] : left)
            if (name.rfind("training/", 0) == 0)
                EXPECT_FALSE(fs::path(name).filename().string()[0] == '.' ||
                             fs::path(name).extension() == ".part")
                    << name;
        fs::remove_all("training");
    }
}

}  // namespace

// A pair named in upper or mixed letter case (S.IMG with S.HDR, t.Img with t.Hdr) is the pair it
// is, as in every program: read as the input, and written as the output with its header in the
// image's letter case, the labels those of the lower-case names.
TEST_F(OutputSafety, PairsInAnyLetterCaseAreReadAndWrittenAsThePairsTheyAre)
{
    fs::copy_file("in.img", "S.IMG");
    fs::copy_file("in.hdr", "S.HDR");
    fs::copy_file("in.img", "t.Img");
    fs::copy_file("in.hdr", "t.Hdr");
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        std::string out;
        ASSERT_EQ(RunBounded({program, "in.img", "lower.img", "-m", "model"}, out), 0) << out;
        const std::string labels = testsupport::ReadText("lower.img");
        const struct
        {
            const char* input;
            const char* output;
            const char* header;
        } cases[] = {{"S.IMG", "UPPER.IMG", "UPPER.HDR"},
                     {"t.Img", "m.Img", "m.Hdr"},
                     {"S.HDR", "h.HDR", "h.HDR"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            ASSERT_EQ(RunBounded({program, c.input, c.output, "-m", "model"}, out), 0) << out;
            const std::string image =
                std::string(c.output) == "h.HDR" ? std::string("h.IMG") : std::string(c.output);
            EXPECT_EQ(testsupport::ReadText(image), labels);
            EXPECT_EQ(testsupport::ReadText(c.header).size(), 348u);
        }
        for (const char* made : {"lower.img", "lower.hdr", "UPPER.IMG", "UPPER.HDR", "m.Img",
                                 "m.Hdr", "h.IMG", "h.HDR"})
            fs::remove(made);
    }
}

// The folder's snapshot without the lock file held and the temporaries of a run at work: what it
// holds once the run is refused.
std::map<std::string, std::string> AsARefusalLeavesIt(const std::string& folder,
                                                      const std::string& lock)
{
    std::map<std::string, std::string> snapshot =
        testsupport::WithoutTemporaries(FolderSnapshot(folder));
    snapshot.erase(lock);
    return snapshot;
}

// Runs argv while this test holds the lock file `lock` (as another run writing that name would);
// once the run says it waits for it, `meanwhile` runs, then the lock is let go as its holder
// does (the lock file removed first). The run's end and what it printed.
testsupport::ChildEnd RunWhileHoldingTheLock(const std::vector<std::string>& argv,
                                             const std::string& lock,
                                             const std::function<void()>& meanwhile)
{
    testsupport::ChildEnd end;
    const int held = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(held, 0);
    EXPECT_EQ(flock(held, LOCK_EX), 0);
    testsupport::Redirections redirections;
    std::string output = "/tmp/run-output-XXXXXX";  // outside the folders compared
    const int made = mkstemp(output.data());
    EXPECT_GE(made, 0);
    close(made);
    redirections.outputPath = output;
    redirections.errorsToOutput = true;
    const pid_t pid = testsupport::StartProgram(argv, redirections);
    EXPECT_GT(pid, 0);
    // The state: the run has written its outputs and waits for the lock (a run that ends
    // instead fails the test).
    const auto waiting = [&] {
        return testsupport::ReadText(redirections.outputPath).find("waiting for another run") !=
               std::string::npos;
    };
    if (pid > 0 &&
        !(testsupport::WaitUntil([&] { return waiting() || testsupport::ChildEnded(pid); }) &&
          waiting()))
        ADD_FAILURE() << "the run did not wait for the lock: "
                      << testsupport::ReadText(redirections.outputPath);
    meanwhile();
    unlink(lock.c_str());
    close(held);
    if (pid > 0)
        end = testsupport::WaitBounded(pid);
    end.output = testsupport::ReadText(redirections.outputPath);
    unlink(redirections.outputPath.c_str());
    return end;
}

// The output o.3dm is a link to o_real.3dm when the run is checked. While the run waits for the
// output's lock, the link is pointed at the run's own input: under the lock the run reads the
// name again and puts nothing in place, status 1 with a line naming the input; the input and
// every other file are as they were.
TEST_F(OutputSafety, AnOutputRetargetedWhileTheRunWorksPutsNothingInPlace)
{
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        fs::remove("o.3dm");
        fs::create_symlink("o_real.3dm", "o.3dm");
        std::map<std::string, std::string> retargeted;
        const testsupport::ChildEnd end = RunWhileHoldingTheLock(
            {program, "in.3dm", "o.3dm", "-m", "model"}, dir + "/.o_real.3dm.lock", [&] {
                fs::remove("o.3dm");
                fs::create_symlink("in.3dm", "o.3dm");
                retargeted = AsARefusalLeavesIt(dir, ".o_real.3dm.lock");
            });
        EXPECT_EQ(end.status, 1) << end.output;
        EXPECT_NE(end.output.find("o.3dm now leads to " + dir + "/in.3dm, the file of the input"),
                  std::string::npos)
            << end.output;
        EXPECT_TRUE(SameSnapshot(retargeted, FolderSnapshot(dir)));
    }
}

// While a run writing m.img waits for the lock of its header m.hdr, another program (quadrel
// writing m.img.gz) puts its image in place: under the header's lock the run finds that image
// beside the header it would write and puts nothing in place, status 1 naming both; the other
// program's image stands.
TEST_F(OutputSafety, ARunMeetingAnotherProgramsImageOfItsHeaderPutsNothingInPlace)
{
    for (const auto& [name, program] : Programs()) {
        SCOPED_TRACE(name);
        std::map<std::string, std::string> placed;
        const testsupport::ChildEnd end = RunWhileHoldingTheLock(
            {program, "in.img", "m.img", "-m", "model"}, dir + "/.m.hdr.lock", [&] {
                WriteText("m.img.gz", "another program's image");
                placed = AsARefusalLeavesIt(dir, ".m.hdr.lock");
            });
        EXPECT_EQ(end.status, 1) << end.output;
        EXPECT_NE(end.output.find("its header " + dir + "/m.hdr is also the header of the image " +
                                  dir + "/m.img.gz, which this run does not write"),
                  std::string::npos)
            << end.output;
        EXPECT_TRUE(SameSnapshot(placed, FolderSnapshot(dir)));
        fs::remove("m.img.gz");
    }
}

// New outputs (the labels and the -g volume) get mode 0666 less the umask (022, 077).
TEST_F(OutputSafety, NewOutputsGetTheUmasksMode)
{
    for (const auto& [name, program] : Programs())
        for (const mode_t mask : {mode_t(022), mode_t(077)}) {
            SCOPED_TRACE(name + " " + std::to_string(mask));
            std::string out;
            ASSERT_EQ(RunBounded({program, "in.img", "m.img", "-m", "model", "-g", "g.3dm"}, out,
                                 [mask] { umask(mask); }),
                      0)
                << out;
            std::vector<std::string> made = {"m.img", "m.hdr"};
            if (name == "segmira-gmm")
                made.push_back("g.3dm");
            for (const std::string& file : made) {
                struct stat info = {};
                ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
                EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << file;
                fs::remove(file);
            }
        }
}
