// Whole runs of the runvane program over stand-in module programs installed beside it.
#include "RunvanePipeline.h"
#include "tests/support/FolderSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::TempDir;
using runvane_test::WriteFile;
using namespace runvane_test::segmira_refusal;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// ---------------------------------------------------------------- chains

struct ChainCase
{
    // Printed by PrintTo and used as the test name suffix, so it must hold only letters, digits
    // and underscores, as googletest requires of parameter names.
    const char* label;
    std::string config;  // after the model folder line
    // Given the pipeline, the input volume path and the final output path, returns every program
    // call the run must make, in order. The test compares it element by element with Calls().
    std::vector<Words> (*expected)(const Pipeline& p, const std::string& volume,
                                   const std::string& final);
    // Cases with this set are skipped when FSLMATHS_EXE is not defined, since the halved voxels
    // only appear when the wrappers run.
    bool relabels;  // RGL_ORIENT2 on: the wrappers halve the final volume
    // Bare file names that must be absent from the program directory after a successful run.
    std::vector<std::string> removedFromBin;
};

std::vector<Words> AllModulesCalls(const Pipeline& p, const std::string& volume,
                                   const std::string& final)
{
    const std::string ro = p.Temp("sub", "RGL_ORIENT", "Image.img");
    const std::string ss = p.Temp("sub", "SKULL_STRIP", "Image.img");
    const std::string at = p.Temp("sub", "AFFINE_TRANSFORM", "Image.img");
    // The transform file is written by Linmapper.sh and read back by Linunmapper.sh, so both calls
    // must name the same temporary path.
    const std::string xfm = p.Temp("sub", "AFFINE_TRANSFORM", "transform.xfm");
    const std::string df = p.Temp("sub", "DEFORM", "Image.img");
    // The deformation field that Warpex.exec writes; Unwarpex.exec inverts it into inv, which
    // Homefield.exec then uses to warp the segmentation back.
    const std::string field = p.Temp("sub", "DEFORM", "field.mha");
    const std::string sg = p.Temp("sub", "SEGMIRA", "Image.img");
    const std::string inv = p.Temp("sub", "DFINVERSE", "field.mha");
    const std::string bw = p.Temp("sub", "BACK_WARPING", "Image.img");
    const std::string bs = p.Temp("sub", "BRAIN_SMOOTHER", "Image.img");
    const std::string ai = p.Temp("sub", "AFFINE_INVERSE", "Image.img");
    // Order matters: EXPECT_EQ compares the vectors position by position, so a swapped pair of
    // calls fails even if the set of calls is right.
    return {
        {"turnova.exec", volume, ro, "o", "-x"},
        {"Calvex.exec", "-i", ro, "-o", ss, "-d", "25", "-n", "3", "-s", "0.58", "-r", "4", "-p"},
        {"Linmapper.sh", p.Template(), ss, at, xfm},
        {"Warpex.exec", p.Template(), at, df, "diffImage.img", "diffbeforeImage.img", field},
        {"segmira.exec", df, sg, "-m", p.Model(), "-s", "0.5", "-t", "2"},
        {"Unwarpex.exec", field, inv},
        {"Homefield.exec", sg, inv, bw, "w1", "w2"},
        {"lissor.exec", at, bs, "-m", p.Model(), "-a", bw, "-p", "2", "-r", "0", "-s", "2.0", "w1",
         "w2"},
        {"Linunmapper.sh", ss, bs, xfm, ai, at},
        {"turnova.exec", ai, final, "o", "back"},
    };
}

// With only segmira on, it reads the volume and writes the final path directly, with no temporary
// file. "RGL_ORIENT 0" adds no call, and "." adds no words after the model folder.
std::vector<Words> SegmiraOnlyCalls(const Pipeline& p, const std::string& volume,
                                    const std::string& final)
{
    return {{"segmira.exec", volume, final, "-m", p.Model()}};
}

// When segmira is followed only by the reorientation back, segmira writes a temporary image and
// turnova.exec writes the final path. turnova.exec gets "o" and no extras because its record is
// ".".
std::vector<Words> SegmiraThenReorientCalls(const Pipeline& p, const std::string& volume,
                                            const std::string& final)
{
    const std::string sg = p.Temp("sub", "SEGMIRA", "Image.img");
    return {{"segmira.exec", volume, sg, "-m", p.Model()}, {"turnova.exec", sg, final, "o"}};
}

// Without skull stripping, Linmapper.sh reads the reoriented image directly. Linunmapper.sh takes
// that same image as its first word, where the full chain passes the skull-stripped one.
std::vector<Words> InverseChainCalls(const Pipeline& p, const std::string& volume,
                                     const std::string& final)
{
    const std::string ro = p.Temp("sub", "RGL_ORIENT", "Image.img");
    const std::string at = p.Temp("sub", "AFFINE_TRANSFORM", "Image.img");
    const std::string xfm = p.Temp("sub", "AFFINE_TRANSFORM", "transform.xfm");
    const std::string ai = p.Temp("sub", "AFFINE_INVERSE", "Image.img");
    return {
        {"turnova.exec", volume, ro, "o"},
        {"Linmapper.sh", p.Template(), ro, at, xfm},
        {"Linunmapper.sh", ro, at, xfm, ai, at},
        {"turnova.exec", ai, final, "o"},
    };
}

// Skull stripping keeps its fixed options even when its record is "."; segmira then reads the
// stripped image and writes the final path.
std::vector<Words> SkullStripSegmiraCalls(const Pipeline& p, const std::string& volume,
                                          const std::string& final)
{
    const std::string ss = p.Temp("sub", "SKULL_STRIP", "Image.img");
    return {
        {"Calvex.exec", "-i", volume, "-o", ss, "-d", "25", "-n", "3", "-s", "0.58", "-r", "4",
         "-p"},
        {"segmira.exec", ss, final, "-m", p.Model()},
    };
}

// The deformation chain without the affine modules: Warpex.exec and lissor.exec read the
// skull-stripped image where the full chain passes the affine output. segmira gets no "-s"/"-t"
// extras because its record is ".".
std::vector<Words> DeformChainCalls(const Pipeline& p, const std::string& volume,
                                    const std::string& final)
{
    const std::string ss = p.Temp("sub", "SKULL_STRIP", "Image.img");
    const std::string df = p.Temp("sub", "DEFORM", "Image.img");
    const std::string field = p.Temp("sub", "DEFORM", "field.mha");
    const std::string sg = p.Temp("sub", "SEGMIRA", "Image.img");
    const std::string inv = p.Temp("sub", "DFINVERSE", "field.mha");
    const std::string bw = p.Temp("sub", "BACK_WARPING", "Image.img");
    return {
        {"Calvex.exec", "-i", volume, "-o", ss, "-d", "25", "-n", "3", "-s", "0.58", "-r", "4",
         "-p"},
        {"Warpex.exec", p.Template(), ss, df, "diffImage.img", "diffbeforeImage.img", field},
        {"segmira.exec", df, sg, "-m", p.Model()},
        {"Unwarpex.exec", field, inv},
        {"Homefield.exec", sg, inv, bw},
        {"lissor.exec", ss, final, "-m", p.Model(), "-a", bw, "-p", "2", "-r", "0", "-s", "2.0"},
    };
}

// Linmapper.sh writes the final path itself, while its transform still goes to the temporary
// directory.
std::vector<Words> AffineForwardOnlyCalls(const Pipeline& p, const std::string& volume,
                                          const std::string& final)
{
    return {{"Linmapper.sh", p.Template(), volume, final,
             p.Temp("sub", "AFFINE_TRANSFORM", "transform.xfm")}};
}

// Names that Warpex.exec receives as bare words, plus their headers; the deformation case requires
// that none of them remain in the program directory.
const std::vector<std::string> kDeformSideFiles = {"diffImage.img", "diffImage.hdr",
                                                   "diffbeforeImage.img", "diffbeforeImage.hdr"};

// Each config string is appended after the model folder line. Each record is a keyword, 1 or 0,
// then extra arguments or "." for none.
const ChainCase kChainCases[] = {
    {"AllModules",
     "RGL_ORIENT 1 -x\nSKULL_STRIP 1 .\nAFFINE_TRANSFORM 1 .\nDEFORM 1 .\nSEGMIRA 1 -s,0.5\t-t 2\n"
     "DFINVERSE 1 .\nBACK_WARPING 1 w1, w2\nAFFINE_INVERSE 1 .\nRGL_ORIENT2 1 back\n",
     AllModulesCalls,
     true,
     {"diffImage.img", "diffImage.hdr", "diffbeforeImage.img", "diffbeforeImage.hdr", "affine.img",
      "affine.hdr", "iaffine.img", "iaffine.hdr", "relabel.nii.gz"}},
    {"SegmiraOnly", "SEGMIRA 1 .\nRGL_ORIENT 0\n", SegmiraOnlyCalls, false, {}},
    {"SegmiraThenReorientationBack",
     "SEGMIRA 1 .\nRGL_ORIENT2 1 .\n",
     SegmiraThenReorientCalls,
     true,
     {"relabel.nii.gz"}},
    {"InverseChain",
     "RGL_ORIENT 1 .\nAFFINE_TRANSFORM 1 .\nAFFINE_INVERSE 1 .\nRGL_ORIENT2 1 .\n",
     InverseChainCalls,
     true,
     {"affine.img", "affine.hdr", "iaffine.img", "iaffine.hdr", "relabel.nii.gz"}},
    {"SkullStripAndSegmira", "SKULL_STRIP 1 .\nSEGMIRA 1 .\n", SkullStripSegmiraCalls, false, {}},
    {"DeformationChain",
     "SKULL_STRIP 1 .\nDEFORM 1 .\nSEGMIRA 1 .\nDFINVERSE 1 .\nBACK_WARPING 1 .\n",
     DeformChainCalls, false, kDeformSideFiles},
    {"ForwardAffineOnly",
     "AFFINE_TRANSFORM 1 .\n",
     AffineForwardOnlyCalls,
     false,
     {"affine.img", "affine.hdr"}},
};

// googletest calls this to print a ChainCase parameter in failure messages, so the label is shown
// instead of raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.label;
}

// An empty fixture, needed only so TEST_P can receive a ChainCase parameter.
class RunvaneChain : public testing::TestWithParam<ChainCase>
{};

TEST_P(RunvaneChain, ArgumentVectorsFilesAndCleanUp)
{
    const ChainCase& c = GetParam();
#ifndef FSLMATHS_EXE
    // Only relabelling cases depend on the wrappers, so the other cases still run when they were
    // not built.
    if (c.relabels)
        GTEST_SKIP() << "the image-tool wrappers were not built";
#endif
    Pipeline p;
    // The first line of the configuration names the model folder; the case's records follow it.
    p.Config(p.Model() + "\n" + c.config);
    const std::string volume = p.test + "/sub.img";
    const std::string final = p.out + "/sub_OUT.img";
    WriteVolume(volume);
    // The assertion stops the test on a non-zero status, since the later checks would only repeat
    // the failure.
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Processing " + volume + "...\n")) << run.output;

    const std::vector<Words> calls = p.Calls();
    // DescribeCalls prints the recorded calls readably when the lists differ.
    EXPECT_EQ(calls, c.expected(p, volume, final)) << DescribeCalls(calls);

    // The final volume: the input passed through, halved by the wrappers after RGL_ORIENT2.
    EXPECT_EQ(ReadFile(final), VoxelBytes(c.relabels ? kHalvedVoxels : kVoxels));
    // Each listed side file must be gone from the program directory after the run, whichever
    // module wrote it there.
    for (const std::string& removed : c.removedFromBin)
        EXPECT_FALSE(fs::exists(p.bin + "/" + removed)) << removed;
    // Intermediate files stay in the temporary directory.
    for (const Words& call : calls) {
        for (const std::string& word : call) {
            // rfind(prefix, 0) == 0 tests whether the word starts with the temporary directory.
            // Only words naming temporary files are checked; options and the model folder are
            // skipped. Those files must still exist after a successful run.
            if (word.rfind(p.tmp, 0) == 0) {
                EXPECT_TRUE(fs::exists(word)) << word;
            }
        }
    }
}

// The generator lambda names each instance by its label, e.g.
// Configurations/RunvaneChain.ArgumentVectorsFilesAndCleanUp/AllModules.
INSTANTIATE_TEST_SUITE_P(Configurations, RunvaneChain, testing::ValuesIn(kChainCases),
                         [](const testing::TestParamInfo<ChainCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// Side files left in the program directory belong to modules that are switched off here, so the
// run must not remove them.
TEST(RunvaneRun, SideFilesStayWhenTheirModuleIsOff)
{
    Pipeline p;
    // "model" is relative, so it resolves from the program directory; that is why the folder is
    // created under p.bin.
    p.Config("model\nSEGMIRA 1 .\n");
    fs::create_directories(p.bin + "/model");
    WriteVolume(p.test + "/sub.img");
    for (const char* name : {"affine.img", "diffImage.img", "iaffine.hdr"})
        WriteFile(p.bin + "/" + name, "x");
    ASSERT_EQ(p.RunDefault().status, 0);
    for (const char* name : {"affine.img", "diffImage.img", "iaffine.hdr"})
        EXPECT_TRUE(fs::exists(p.bin + "/" + name)) << name;
}

// Checks the whole output exactly: the Processing line, an empty line, then the command echoed
// with a leading blank and every word (configuration extras included), then another empty line.
TEST(RunvaneRun, EchoesEachCommandBeforeRunningIt)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 -s 2\n");
    WriteVolume(p.test + "/sub.img");
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string expected = "Processing " + p.test + "/sub.img...\n\n segmira.exec " + p.test +
                                 "/sub.img " + p.out + "/sub_OUT.img -m " + p.Model() + " -s 2\n\n";
    EXPECT_EQ(run.output, expected);
}

namespace {

// Each volume of the testing directory went to segmira once, under its own name, and its
// output holds the volume's voxels.
void ExpectEachSegmented(Pipeline& p, const std::vector<std::string>& volumes)
{
    // Compares sets, so the order in which the directory listing yields the volumes does not
    // matter.
    std::set<Words> calls;
    for (const Words& call : p.Calls())
        calls.insert(call);
    std::set<Words> expected;
    for (const std::string& name : volumes) {
        // Drops the last four characters, whatever their case. For example, "S.IMG" gives stem "S"
        // and output "S_OUT.img": the output suffix is always lowercase here.
        const std::string stem = name.substr(0, name.size() - 4);
        expected.insert({"segmira.exec", p.test + "/" + name, p.out + "/" + stem + "_OUT.img", "-m",
                         p.Model()});
        // Each output must hold the input's voxel bytes; with only segmira on, the module passes
        // them through unchanged.
        EXPECT_EQ(ReadFile(p.out + "/" + stem + "_OUT.img"), VoxelBytes(kVoxels));
    }
    EXPECT_EQ(calls, expected);
}

}  // namespace

// Three volumes, each handed to segmira on its own.
TEST(RunvaneRun, EveryVolumeIsProcessed)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    for (const char* name : {"a.img", "b.img", "c.img"})
        WriteVolume(p.test + "/" + name);
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEachSegmented(p, {"a.img", "b.img", "c.img"});
}

// The testing directory is read as the programs read names: S.IMG with S.HDR and x.Img with
// x.Hdr are volumes as s.img is, and go to the module under their own names.
TEST(RunvaneRun, ImagesInAnyLetterCaseAreProcessed)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    // The pairs are written by hand, not with WriteVolume, so that the image and header keep these
    // exact letter cases.
    WriteFile(p.test + "/S.IMG", VoxelBytes(kVoxels));
    WriteFile(p.test + "/S.HDR", AnalyzeHeader());
    WriteFile(p.test + "/x.Img", VoxelBytes(kVoxels));
    WriteFile(p.test + "/x.Hdr", AnalyzeHeader());
    WriteVolume(p.test + "/t.img");
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEachSegmented(p, {"S.IMG", "x.Img", "t.img"});
    // No volume in this directory is reported as skipped: each upper- or mixed-case name has a
    // header of matching case.
    EXPECT_EQ(run.output.find("Skipping"), std::string::npos) << run.output;
}

// A file whose name says a volume the run does not process (a header without its image, a
// compressed image) is named in a line; other files (".img", notes) are no volumes. With
// nothing to process, the testing directory holds no volume.
TEST(RunvaneRun, OnlyImgVolumesAreProcessed)
{
    // None of the four names is a processable volume, so the run ends with status 1 and starts no
    // module.
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    // ".img" is a name with no stem, and "subimg" lacks the dot; neither may appear in any line.
    for (const char* name : {"sub.img.gz", ".img", "sub.hdr", "subimg"})
        WriteFile(p.test + "/" + name, "x");
    // The testing directory is given with a trailing slash; the final error still names it without
    // the slash, resolved.
    const RunResult run = p.Run({"config.txt", p.test + "/", p.out, p.tmp});
    EXPECT_EQ(run.status, 1);
    // A header with no image is named in its own line, which also names the image it lacks.
    EXPECT_NE(run.output.find("Skipping " + p.test +
                              "/sub.hdr: it is a header without its image "
                              "sub.img.\n"),
              std::string::npos)
        << run.output;
    // A compressed image is named with a line stating which files runvane processes.
    EXPECT_NE(run.output.find("Skipping " + p.test +
                              "/sub.img.gz: runvane processes the Analyze images (.img with "
                              ".hdr) of the testing directory.\n"),
              std::string::npos)
        << run.output;
    // No line reports ".img" itself.
    EXPECT_EQ(run.output.find(".img:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("subimg"), std::string::npos) << run.output;
    // The error names the canonical path, so symlinks in the temporary root's path are resolved.
    EXPECT_NE(run.output.find("Error! The testing directory " + fs::canonical(p.test).string() +
                              " holds no volume: runvane processes the files whose names end "
                              "in \".img\", in any letter case.\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(p.Calls().empty());
}

// The listing says what the programs do, which read an image's header in the image's letter
// case: S.IMG beside S.hdr is no pair (its header is S.HDR) and is named with S.hdr in one line,
// never started; an image without any header that ends in ".img" is started as always (its
// module names the missing header), one of another spelling is skipped; the other volumes are
// processed and the run completes.
TEST(RunvaneRun, NamesThatAreNoPairAreSkippedInOneLineAndNeverStarted)
{
    // Mixes one good pair with three broken names. Only a.img may reach segmira, and each broken
    // name must be reported exactly once.
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    // S.IMG's header would be S.HDR; S.hdr beside it does not count, so the pair is reported
    // together and neither file is used.
    WriteFile(p.test + "/S.IMG", VoxelBytes(kVoxels));
    WriteFile(p.test + "/S.hdr", AnalyzeHeader());
    // y.hdr has no y.img, so it is reported as a header without its image.
    WriteFile(p.test + "/y.hdr", AnalyzeHeader());
    // x.IMG has no x.HDR and its name does not end in lowercase ".img", so it is skipped, not
    // started.
    WriteFile(p.test + "/x.IMG", VoxelBytes(kVoxels));
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEachSegmented(p, {"a.img"});
    const std::string skipped[] = {
        "Skipping " + p.test +
            "/S.IMG: its header is S.HDR, in the image's letter case, and S.hdr beside it is no "
            "header of it; neither is processed.\n",
        "Skipping " + p.test + "/y.hdr: it is a header without its image y.img.\n",
        "Skipping " + p.test + "/x.IMG: it has no header x.HDR.\n",
    };
    for (const std::string& line : skipped)
        EXPECT_EQ(testsupport::Occurrences(run.output, line), 1u) << line << run.output;
    // Exactly three skip lines, so no other file, a.img included, is reported.
    EXPECT_EQ(testsupport::Occurrences(run.output, "Skipping"), 3u) << run.output;

    // u.img without any header goes to its module, which cannot read it: the run fails.
    WriteFile(p.test + "/u.img", VoxelBytes(kVoxels));
    const RunResult failed = p.RunDefault();
    EXPECT_EQ(failed.status, 1) << failed.output;
    const Words started = {"segmira.exec", p.test + "/u.img", p.out + "/u_OUT.img", "-m",
                           p.Model()};
    const std::vector<Words> calls = p.Calls();
    // The failed run must still have recorded the call for u.img; other volumes may have been
    // started before it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), started), calls.end()) << failed.output;
}

// Trailing slashes on all three directories must not yield a doubled slash in any path handed to a
// module.
TEST(RunvaneRun, TrailingSlashOfTestingDirectoryIsDropped)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    // Arguments are the configuration file, then the testing, output and temporary directories.
    const RunResult run = p.Run({"config.txt", p.test + "/", p.out + "/", p.tmp + "/"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Processing " + p.test + "/sub.img...\n")) << run.output;
    ASSERT_EQ(p.Calls().size(), 1u);
    // Word 2 of a segmira call is its output path (word 0 is the program, word 1 the input).
    EXPECT_EQ(p.Calls()[0][2], p.out + "/sub_OUT.img");
}

// A configuration holding only the model folder line switches no module on; the run is refused
// before any call.
TEST(RunvaneRun, ConfigWithOnlyModelFolderIsRefused)
{
    Pipeline p;
    p.Config(p.Model());
    WriteVolume(p.test + "/sub.img");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "Error! The configuration file switches no module on: add a record such as "
              "\"SEGMIRA 1 .\" (a module name, 1, and its extra arguments or \".\").\n");
    EXPECT_TRUE(p.Calls().empty());
}

// Every relative name (the model folder in the configuration and the three directories) is taken
// from the program directory, not from the working directory.
TEST(RunvaneRun, RelativePathsResolveFromProgramDirectory)
{
    Pipeline p;
    p.Config("../model\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    // Started from the testing directory; every relative path is read from the program's.
    const RunResult run = p.Run({"config.txt", "../test", "../out", "../tmp"}, p.test);
    ASSERT_EQ(run.status, 0) << run.output;
    // The modules run in the run's scratch folder: they get the names as taken from there.
    const std::string bin = fs::canonical(p.bin).string();
    // The names are passed as joined, not normalised: bin + "/../test/sub.img". The model folder
    // gets a trailing '/'.
    const std::vector<Words> expected = {{"segmira.exec", bin + "/../test/sub.img",
                                          bin + "/../out/sub_OUT.img", "-m", bin + "/../model/"}};
    EXPECT_EQ(p.Calls(), expected);
    EXPECT_TRUE(fs::exists(p.out + "/sub_OUT.img"));
}

// With only three parameters the usage text is printed exactly and the status is 1.
TEST(RunvaneRun, UsageWithFewerThanFourParameters)
{
    Pipeline p;
    const RunResult run = p.Run({"config.txt", p.test, p.out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "Missing Parameters.  Usage: \nrunvane ConfigFile TestingDirectory OutputDirectory "
              "TempDirectory\n");
}

// DEFORM is on while DFINVERSE and BACK_WARPING are absent; the three must agree, so the run stops
// before any module starts.
TEST(RunvaneRun, ConfigurationErrorTouchesNoVolume)
{
    Pipeline p;
    p.Config(p.Model() + "\nDEFORM 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "Error! Deform, DFInverse and BackWarping must be set on or off simultaneously!\n");
    EXPECT_TRUE(p.Calls().empty());
}

// segmira's arguments are read with segmira's own grammar and value rules before any module
// runs: a bad SEGMIRA line after another module's refuses the run before the first module
// starts, writing nothing anywhere (the testing directory, with its volume, included).
struct BadSegmiraLine
{
    const char* label;
    std::string arguments;  // "@TEST@" stands for the testing directory
    // Expected full output of the refused run; "@TEST@" in it is replaced in the same way as in
    // arguments.
    std::string message;
};

// An empty fixture, needed only so TEST_P can receive a BadSegmiraLine parameter.
class RunvaneRefusesSegmiraLine : public testing::TestWithParam<BadSegmiraLine>
{};

// Messages come from the helper builders of runvane_test::segmira_refusal, given the offending
// words and, for bad values, which setting they are for.
const BadSegmiraLine kBadSegmiraLines[] = {
    {"SmoothnessNotANumber", "-s abc", BadValue("-s abc", kSmoothness)},
    {"SmoothnessAttachedWithTrailingText", "-s0.5x", BadValue("-s0.5x", kSmoothness)},
    {"SmoothnessHexadecimal", "-s 0x10", BadValue("-s 0x10", kSmoothness)},
    {"IterationsNotANumber", "-t abc", BadValue("-t abc", kIterations)},
    {"NoStructures", "-n 0", BadValue("-n 0", kStructures)},
    {"ModelFolder", "-m /missing", ModelFolder("-m")},
    {"ModelFolderSpelledOut", "-s 1 -models /missing", ModelFolder("-models")},
    {"GenNameOverTheInput", "-g @TEST@/sub.img", GenName("-g")},
    {"Training", "-r 1", RunMode("-r")},
    {"TrailingOption", "-s 0.5 -t", NoValue("-t")},
    {"FileName", "-s 0.5 @TEST@/sub.img", NoOption("@TEST@/sub.img")},
};

// Replaces each "@TEST@" (six characters) with testDir. For example, "-g @TEST@/sub.img" with
// testDir "/r/test" becomes "-g /r/test/sub.img". Each search starts again from the beginning of
// the text.
std::string WithTestingDirectory(std::string text, const std::string& testDir)
{
    for (size_t at = text.find("@TEST@"); at != std::string::npos; at = text.find("@TEST@"))
        text.replace(at, 6, testDir);
    return text;
}

// SKULL_STRIP comes before the bad SEGMIRA line, so a check made only when segmira's turn comes
// would show up as a Calvex.exec call and a changed temporary directory.
TEST_P(RunvaneRefusesSegmiraLine, BeforeTheFirstModuleRuns)
{
    const BadSegmiraLine& c = GetParam();
    Pipeline p;
    WriteVolume(p.test + "/sub.img");
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 " +
             WithTestingDirectory(c.arguments, p.test) + "\n");
    // The snapshot covers the whole temporary root after setup, so any file the refused run writes
    // anywhere under it is caught.
    const auto before = FolderSnapshot(p.root.path());
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, WithTestingDirectory(c.message, p.test));
    EXPECT_TRUE(p.Calls().empty());
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(p.root.path())));
}

INSTANTIATE_TEST_SUITE_P(Lines, RunvaneRefusesSegmiraLine, testing::ValuesIn(kBadSegmiraLines),
                         [](const testing::TestParamInfo<BadSegmiraLine>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// Two volumes and three modules; the marker file makes segmira.exec fail, and the expected message
// gives exit status 3.
TEST(RunvaneRun, FailingModuleStopsTheRun)
{
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\nRGL_ORIENT2 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteVolume(p.test + "/b.img");
    // An empty marker file of this name beside the programs is what the test relies on to make
    // segmira.exec fail.
    WriteFile(p.bin + "/standin-fail-segmira.exec", "");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    // The first volume stops at segmira; the rest of its chain and the second volume never run.
    const std::vector<Words> calls = p.Calls();
    // Only Calvex.exec and segmira.exec ran: the failure stops the reorientation of this volume
    // and the whole second volume.
    ASSERT_EQ(calls.size(), 2u) << DescribeCalls(calls);
    // calls[0][2] is the value after Calvex's "-i", the volume that was being processed. Whichever
    // of a.img and b.img came first, the message must name it.
    EXPECT_TRUE(Contains(run.output, "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                         " exited with status 3 while processing " + calls[0][2] +
                                         ".\n"))
        << run.output;
    EXPECT_EQ(calls[0][0], "Calvex.exec");
    EXPECT_EQ(calls[1][0], "segmira.exec");
    // Counts each "Processing" occurrence by searching again from one past the last hit; only one
    // volume may have been started.
    size_t processing = 0;
    for (size_t at = run.output.find("Processing"); at != std::string::npos;
         at = run.output.find("Processing", at + 1))
        ++processing;
    EXPECT_EQ(processing, 1u);
}

// The program exits normally but leaves no output; the run must detect the missing intermediate
// image itself.
TEST(RunvaneRun, ModuleThatWritesNoOutputFailsTheRun)
{
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    // The marker file name makes Calvex.exec write nothing.
    WriteFile(p.bin + "/standin-nooutput-Calvex.exec", "");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "Calvex.exec fail! " + p.ProgramPath("Calvex.exec") +
                                         " did not write " +
                                         p.Temp("sub", "SKULL_STRIP", "Image.img") +
                                         " while processing " + p.test + "/sub.img.\n"))
        << run.output;
    // segmira.exec must not run after its input was never written.
    EXPECT_EQ(p.Calls().size(), 1u);
}

// A module that exits 0 leaving an earlier run's output as it was has not written it: the run
// fails, and the earlier files stay as they were.
TEST(RunvaneRun, ModuleThatLeavesAnEarlierOutputAsItWasFailsTheRun)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    // An earlier run's pair sits where segmira writes; because segmira leaves it untouched, the
    // run may not count it as written.
    WriteFile(p.out + "/sub_OUT.img", "an earlier result");
    WriteFile(p.out + "/sub_OUT.hdr", "an earlier header");
    WriteFile(p.bin + "/standin-nooutput-segmira.exec", "");
    const auto earlier = testsupport::FolderSnapshot(p.out);
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                         " did not write " + p.out + "/sub_OUT.img" +
                                         " while processing " + p.test + "/sub.img.\n"))
        << run.output;
    // The earlier pair survives unchanged: runvane removes only files this run wrote.
    EXPECT_TRUE(testsupport::SameSnapshot(earlier, testsupport::FolderSnapshot(p.out)));
}

// Both files of an Analyze pair are outputs: a module that writes the ".img" alone has not
// written its output, whether it ends the chain (an earlier header there or none) or hands
// an intermediate pair on. The run fails naming the ".hdr" and removes the new ".img"; an
// earlier header stays, named in the line.
TEST(RunvaneRun, ModuleThatWritesTheImgAloneFailsTheRun)
{
    // Each case sets the records, which program writes only the ".img", and whether an earlier
    // output pair is present.
    struct Case
    {
        const char* label;
        std::string records;
        const char* program;
        bool earlierPair;
    };
    const Case cases[] = {
        {"final output", "SEGMIRA 1 .\n", "segmira.exec", false},
        {"final output over an earlier pair", "SEGMIRA 1 .\n", "segmira.exec", true},
        {"intermediate pair", "SKULL_STRIP 1 .\nSEGMIRA 1 .\n", "Calvex.exec", false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the label to every failure inside this iteration.
        SCOPED_TRACE(c.label);
        Pipeline p;
        p.Config(p.Model() + "\n" + c.records);
        WriteVolume(p.test + "/sub.img");
        const std::string img = p.out + "/sub_OUT.img", hdr = p.out + "/sub_OUT.hdr";
        if (c.earlierPair) {
            WriteFile(img, "an earlier result");
            WriteFile(hdr, "an earlier header");
        }
        // The marker file name selects which program writes only the image.
        WriteFile(p.bin + "/standin-imgonly-" + c.program, "");
        const RunResult run = p.RunDefault();
        EXPECT_EQ(run.status, 1);
        // Calvex.exec is the only intermediate case; its missing header lies in the temporary
        // directory, otherwise the final header is missing.
        const bool intermediate = std::string(c.program) == "Calvex.exec";
        const std::string missing = intermediate ? p.Temp("sub", "SKULL_STRIP", "Image.hdr") : hdr;
        EXPECT_TRUE(Contains(run.output, std::string(c.program) + " fail! " +
                                             p.ProgramPath(c.program) + " did not write " +
                                             missing + " while processing " + p.test +
                                             "/sub.img.\n"))
            << run.output;
        // One call: the chain stops at the program that left its header out.
        EXPECT_EQ(p.Calls().size(), 1u);
        // The temporary directory ends empty, so an intermediate image written without its header
        // is removed too.
        EXPECT_TRUE(fs::is_empty(p.tmp));
        // With an earlier pair present, the newly written image is removed and the earlier header
        // kept, and the line lists both.
        if (c.earlierPair) {
            EXPECT_EQ(ReadFile(hdr), "an earlier header");
            EXPECT_FALSE(fs::exists(img));
            EXPECT_TRUE(Contains(run.output, "runvane removed what this run wrote for " + p.test +
                                                 "/sub.img: " + img +
                                                 "; earlier files this run did not write "
                                                 "stay: " +
                                                 hdr + ".\n"))
                << run.output;
        } else {
            // With no earlier pair, nothing at all remains in the output directory.
            EXPECT_TRUE(fs::is_empty(p.out));
        }
    }
}

// A module that removes its output, or one file of the pair, and exits 0 has not written it,
// whether or not the file was there before: the run fails naming the first file missing,
// and the line names the files this run changed for the volume, which are gone. Files of a
// module that did not run (the final pair when an intermediate is missing) stay as they were.
TEST(RunvaneRun, ModuleThatRemovesItsOutputFailsTheRun)
{
    struct Case
    {
        const char* label;
        const char* records;
        const char* program;
        const char* script;         // the program, a shell script
        bool earlierIntermediate;   // an earlier run's intermediate pair in the temporary folder
        bool intermediateMissing;   // the missing output is the intermediate one
        const char* missingSuffix;  // of the missing file: "img" or "hdr"
    };
    // In the scripts, "$2" is segmira's output (after the input) and "${2%.img}.hdr" its header.
    // For Calvex.exec, "$4" is the value after "-o", the intermediate image. The first two scripts
    // remove files and exit 0; the second also writes only the image.
    const Case cases[] = {
        {"removes the earlier pair", "SEGMIRA 1 .\n", "segmira.exec",
         "rm -f \"$2\" \"${2%.img}.hdr\"\n", false, false, "img"},
        {"removes the earlier header, writes the image", "SEGMIRA 1 .\n", "segmira.exec",
         "rm -f \"${2%.img}.hdr\"\ncp \"$1\" \"$2\"\n", false, false, "hdr"},
        {"removes an earlier intermediate pair", "SKULL_STRIP 1 .\nSEGMIRA 1 .\n", "Calvex.exec",
         "rm -f \"$4\" \"${4%.img}.hdr\"\n", true, true, "img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pipeline p;
        p.Config(p.Model() + "\n" + c.records);
        WriteVolume(p.test + "/sub.img");
        // Prefixes end in "." so "img" or "hdr" can be appended to name either file of the pair.
        const std::string out = p.out + "/sub_OUT.", temp = p.Temp("sub", "SKULL_STRIP", "Image.");
        WriteFile(out + "img", "an earlier result");
        WriteFile(out + "hdr", "an earlier header");
        if (c.earlierIntermediate) {
            WriteFile(temp + "img", "an earlier intermediate");
            WriteFile(temp + "hdr", "an earlier intermediate header");
        }
        // Taken after the earlier files are written, so it records the state the run must keep
        // when it never reaches segmira.
        const auto outBefore = FolderSnapshot(p.out);
        const std::string script = p.bin + "/" + c.program;
        // The installed program is removed first so the script replaces it, rather than writing
        // through it.
        fs::remove(script);
        WriteFile(script, std::string("#!/bin/sh\n") + c.script);
        // owner_all gives read, write and execute permission, so the script can be started.
        fs::permissions(script, fs::perms::owner_all);

        const RunResult run = p.RunDefault();
        EXPECT_EQ(run.status, 1);
        // The missing file is under the intermediate prefix when Calvex.exec removed its own
        // output, otherwise under the final prefix.
        const std::string base = c.intermediateMissing ? temp : out;
        const std::string volume = p.test + "/sub.img";
        EXPECT_TRUE(Contains(run.output, std::string(c.program) + " fail! " +
                                             p.ProgramPath(c.program) + " did not write " + base +
                                             c.missingSuffix + " while processing " + volume +
                                             ".\n"))
            << run.output;
        // Both files of the pair are named as removed, even those that existed before the run,
        // because the run changed them.
        EXPECT_TRUE(Contains(run.output, "runvane removed what this run wrote for " + volume +
                                             ": " + base + "img, " + base + "hdr.\n"))
            << run.output;
        // When the intermediate is missing, segmira never ran, so the output directory is
        // unchanged; otherwise it ends empty.
        EXPECT_TRUE(
            SameSnapshot(c.intermediateMissing ? outBefore : testsupport::SnapshotOfFiles({}),
                         FolderSnapshot(p.out)));
        EXPECT_TRUE(SameSnapshot(testsupport::SnapshotOfFiles({}), FolderSnapshot(p.tmp)));
    }
}

// A module that copies its output with the times kept ("cp -p") writes it again on a second
// run: same inode, size and modification time, but a new change time.
TEST(RunvaneRun, ModuleThatKeepsTheTimesOfACopyPassesEveryRun)
{
    // The marker makes segmira copy with times kept. Both runs must pass, so the second run's
    // rewrite must be recognised even though the size and modification time are unchanged.
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    WriteFile(p.bin + "/standin-keeptimes-segmira.exec", "");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Past the clock's resolution, so that the second copy gets a change time of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const RunResult result = p.RunDefault();
        // The second run also has status 0: a rewrite that keeps the times still counts as
        // writing.
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(ReadFile(p.out + "/sub_OUT.img"), VoxelBytes(kVoxels));
        EXPECT_EQ(ReadFile(p.out + "/sub_OUT.hdr"), AnalyzeHeader());
    }
}

// A module that writes part of its output and fails: what this run wrote for the volume (the
// partial output, the earlier module's intermediate pair) is removed; the earlier header it
// did not write stays, and the line names both.
TEST(RunvaneRun, FailedModuleLeavesNothingOfItsOwn)
{
    // segmira.exec writes part of its output and then fails; both its partial file and Calvex's
    // intermediate pair are this run's files.
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    const std::string img = p.out + "/sub_OUT.img", hdr = p.out + "/sub_OUT.hdr";
    WriteFile(img, "an earlier result");
    WriteFile(hdr, "an earlier header");
    WriteFile(p.bin + "/standin-partial-segmira.exec", "");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                         " exited with status 3 while processing " + p.test +
                                         "/sub.img.\n"))
        << run.output;
    // The prefix without a suffix, so ".img" and ".hdr" can be appended in the expected line.
    const std::string ss = p.Temp("sub", "SKULL_STRIP", "Image");
    // The removed list gives the intermediate pair first, then the partial image; the earlier
    // header is listed as kept.
    EXPECT_TRUE(Contains(run.output, "runvane removed what this run wrote for " + p.test +
                                         "/sub.img: " + ss + ".img, " + ss + ".hdr, " + img +
                                         "; earlier files this run did not write stay: " + hdr +
                                         ".\n"))
        << run.output;
    EXPECT_TRUE(fs::is_empty(p.tmp));
    EXPECT_FALSE(fs::exists(img));
    EXPECT_EQ(ReadFile(hdr), "an earlier header");
}

// Removing the program before the run yields the exact "can't be run" line with the system's error
// text.
TEST(RunvaneRun, MissingModuleProgramFailsTheRun)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    fs::remove(p.bin + "/segmira.exec");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Error! The program " + p.ProgramPath("segmira.exec") +
                              " of SEGMIRA can't be run: No such file or directory.\n");
}

// The expected output shows that "sub.01.img" and "sub.img" both map to "sub_OUT.img"; the run is
// refused before any volume is processed.
TEST(RunvaneRun, VolumesWithTheSameOutputNameAreRefused)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    WriteVolume(p.test + "/sub.01.img");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "would both be written to " + p.out + "/sub_OUT.img!\n"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "Processing"));
    EXPECT_TRUE(p.Calls().empty());
}

// Two volumes whose intermediate names would be the same ("p.b.c" and "p.x.y" both give
// "p_SKULL_STRIP_Image.img") are refused before the first module, naming both and the name;
// no folder changes.
TEST(RunvaneRun, VolumesWithTheSameIntermediateNameAreRefused)
{
    // "p.b.c.img" and "p.x.y.img" both give the temporary name "p_SKULL_STRIP_Image.img", as the
    // expected line shows.
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/p.b.c.img");
    WriteVolume(p.test + "/p.x.y.img");
    // Snapshots of the output and temporary directories, taken to prove the refused run changes
    // neither.
    const auto out = FolderSnapshot(p.out), tmp = FolderSnapshot(p.tmp);
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "Error! "));
    for (const char* volume : {"/p.b.c.img", "/p.x.y.img"})
        EXPECT_TRUE(Contains(run.output, p.test + volume)) << run.output;
    EXPECT_TRUE(
        Contains(run.output, "would both be written to " + p.tmp + "/p_SKULL_STRIP_Image.img!\n"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "Processing"));
    EXPECT_TRUE(p.Calls().empty());
    EXPECT_TRUE(SameSnapshot(out, FolderSnapshot(p.out)));
    EXPECT_TRUE(SameSnapshot(tmp, FolderSnapshot(p.tmp)));
}

// Directory names, a volume name and configuration extras carry blanks, quotes and shell
// metacharacters. Each must reach the modules as literal words, and none of the embedded commands
// may run.
TEST(RunvaneRun, NamesWithBlanksAndShellCharactersPassIntact)
{
    Pipeline p;
    const std::string testDir = p.root / "test dir;$(touch pwned)";
    const std::string outDir = p.root / "out `touch pwned2` |x";
    fs::create_directories(testDir);
    fs::create_directories(outDir);
    // Extras are split on blanks and commas only; quotes and "$HOME" are kept literally, so "x y"
    // in double quotes becomes the two words "\"x" and "y\"".
    p.Config(p.Model() + "\nSKULL_STRIP 1 'quoted' $HOME,\"x y\"\nSEGMIRA 1 .\n");
    const std::string base = "a b&c>d*";
    WriteVolume(testDir + "/" + base + ".img");
    const RunResult run = p.Run({"config.txt", testDir, outDir, p.tmp});
    ASSERT_EQ(run.status, 0) << run.output;
    // The temporary name keeps the whole base, special characters included.
    const std::string ss = p.tmp + "/" + base + "_OUT_SKULL_STRIP_Image.img";
    const std::vector<Words> expected = {
        {"Calvex.exec", "-i", testDir + "/" + base + ".img", "-o", ss, "-d", "25", "-n", "3", "-s",
         "0.58", "-r", "4", "-p", "'quoted'", "$HOME", "\"x", "y\""},
        {"segmira.exec", ss, outDir + "/" + base + "_OUT.img", "-m", p.Model()},
    };
    EXPECT_EQ(p.Calls(), expected);
    EXPECT_TRUE(fs::exists(outDir + "/" + base + "_OUT.img"));
    // None of the embedded touch commands left a file in the root, program or testing directory.
    for (const std::string& dir : {p.root.path(), p.bin, p.test})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(fs::exists(dir + "/" + name)) << dir << "/" << name;
}

// Runs runvane by bare name through PATH, so it must find its own directory without a path in
// argv[0].
TEST(RunvaneRun, ProgramFoundOnThePathUsesItsOwnDirectory)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    // Started by name only, as a shell would for a program on the PATH.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes into the pipe; standard error is not captured.
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // The program directory comes first, so execlp finds runvane there.
        const std::string path = p.bin + ":" + p.tools + ":/usr/bin:/bin";
        setenv("PATH", path.c_str(), 1);
        // Starting from the root means any relative lookup from the working directory would fail;
        // 126 marks a failed chdir.
        if (chdir(p.root.path().c_str()) != 0)
            _exit(126);
        execlp("runvane", "runvane", "config.txt", p.test.c_str(), p.out.c_str(), p.tmp.c_str(),
               static_cast<char*>(nullptr));
        // Reached only if execlp fails; 127 tells that apart from runvane's own statuses.
        _exit(127);
    }
    // The parent closes its write end so that read returns 0 once the child exits; otherwise the
    // loop would never end.
    close(pipeFds[1]);
    char buffer[4096];
    std::string output;
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waits for the child after the pipe is drained, so the exit status can be checked.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(p.Calls().size(), 1u);
}

#ifdef FSLMATHS_EXE
// The input is no readable volume, so the wrapper started for the reorientation back exits 1 and
// the run fails naming it.
TEST(RunvaneRun, FailingImageToolFailsTheRun)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\nRGL_ORIENT2 1 .\n");
    // Not a volume the wrappers can read.
    WriteFile(p.test + "/sub.img", "not a volume");
    WriteFile(p.test + "/sub.hdr", "not a header");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output,
                         "fslmaths.sh fail! fslmaths.sh exited with status 1 while "
                         "processing " +
                             p.test + "/sub.img.\n"))
        << run.output;
    // The wrapper's relabel file must not be left in the program directory after the failure.
    EXPECT_FALSE(fs::exists(p.bin + "/relabel.nii.gz"));
}
#endif

// ---------------------------------------------------------------- refused runs

namespace {

struct RefusedCase
{
    // The test name suffix; it must be a valid googletest parameter name.
    const char* label;
    // The command line after the configuration file, from the pipeline's directories; may
    // prepare a directory or a module program.
    Words (*directories)(const Pipeline& p);
    // The whole output, from the pipeline and its root resolved.
    std::string (*expected)(const Pipeline& p, const std::string& root);
    // Cases that need other records override this default.
    std::string config = "SEGMIRA 1 .\n";  // after the model folder line
};

// Builds the refusal for an output directory at or inside the testing directory. It names the path
// as given, its resolved form and the testing directory; every caller passes the given name with a
// trailing slash.
std::string OutputInsideTesting(const std::string& given, const std::string& resolved,
                                const std::string& testDir)
{
    return "Error! The output directory " + given + " (" + resolved +
           ") is the testing directory " + testDir +
           " or lies inside it. Move it out of the testing directory, so that no result is ever "
           "taken for a volume.\n";
}

// Builds the message for a testing directory that cannot be read, from its resolved path and the
// system's error text.
std::string Unreadable(const std::string& resolved, const std::string& reason)
{
    return "Error! Can't read the testing directory " + resolved + ": " + reason + ".\n";
}

// role is "output" or "temporary"; the message names the resolved path and the system's error
// text.
std::string CantUse(const std::string& role, const std::string& resolved, const std::string& why)
{
    return "Error! Can't use the " + role + " directory " + resolved + ": " + why + ".\n";
}

// Names the program by its full path and the module keyword that needs it.
std::string CantRun(const Pipeline& p, const std::string& program, const std::string& keyword,
                    const std::string& why)
{
    return "Error! The program " + p.ProgramPath(program) + " of " + keyword +
           " can't be run: " + why + ".\n";
}

// Skull stripping first: a check made only when segmira is reached would leave the skull
// stripping's temporaries behind.
const std::string kSkullStripThenSegmira = "SKULL_STRIP 1 .\nSEGMIRA 1 .\n";

// Each case supplies the three directory arguments and the exact full output; every case must end
// with status 1, no call and no change under the root.
const RefusedCase kRefusedCases[] = {
    {"MissingTestingDirectory",
     [](const Pipeline& p) {
         // The resolved root is passed separately because messages name canonical paths.
         return Words{p.root / "absent", p.out, p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return Unreadable(root + "/absent", "No such file or directory");
     }},
    {"RelativeTestingDirectoryResolvedFromProgram",
     // "test" exists beside the program directory, not in it.
     [](const Pipeline& p) {
         return Words{"test", p.out, p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         // "test" resolves to root/bin/test, which does not exist; a second line explains where
         // relative paths are taken from.
         return Unreadable(root + "/bin/test", "No such file or directory") +
                "It was given as the relative path test, which runvane takes from its own "
                "directory " +
                root + "/bin; give an absolute path or one relative to that directory.\n";
     }},
    {"TestingDirectoryIsAFile",
     [](const Pipeline& p) {
         return Words{p.test + "/sub.img", p.out, p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return Unreadable(root + "/test/sub.img", "Not a directory");
     }},
    {"EmptyTestingDirectoryName",
     [](const Pipeline& p) {
         // An empty name is refused before any resolution, so the message names no path.
         return Words{"", p.out, p.tmp};
     },
     [](const Pipeline&, const std::string&) {
         return std::string(
             "Error! The testing directory is given as an empty name: give the "
             "name of a directory.\n");
     }},
    {"EmptyOutputDirectoryName",
     [](const Pipeline& p) {
         return Words{p.test, "", p.tmp};
     },
     [](const Pipeline&, const std::string&) {
         return std::string(
             "Error! The output directory is given as an empty name: give the "
             "name of a directory.\n");
     }},
    {"EmptyTemporaryDirectoryName",
     [](const Pipeline& p) {
         return Words{p.test, p.out, ""};
     },
     [](const Pipeline&, const std::string&) {
         return std::string(
             "Error! The temporary directory is given as an empty name: give "
             "the name of a directory.\n");
     }},
    {"TestingDirectoryWithoutVolume",
     [](const Pipeline& p) {
         // The testing directory is p.out, which holds nothing, and the output is a fresh folder
         // so the testing check is the one that fails.
         fs::create_directories(p.tmp + "/o");
         return Words{p.out, p.tmp + "/o", p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return "Error! The testing directory " + root +
                "/out holds no volume: runvane processes the files whose names end in \".img\", in "
                "any letter case.\n";
     }},
    {"RelativeTestingDirectoryWithoutVolume",
     // Started from the root, "out" names root/bin/out (empty), not root/out.
     [](const Pipeline& p) {
         // bin/out is created empty so the relative "out" resolves to it, not to root/out.
         fs::create_directories(p.bin + "/out");
         fs::create_directories(p.tmp + "/o");
         return Words{"out", p.tmp + "/o", p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return "Error! The testing directory " + root +
                "/bin/out holds no volume: runvane processes the files whose names end in "
                "\".img\", in any letter case.\nIt was given as the relative path out, which "
                "runvane takes from its "
                "own directory " +
                root + "/bin; give an absolute path or one relative to that directory.\n";
     }},
    {"OutputIsTestingDirectory",
     [](const Pipeline& p) {
         // The output given as the testing directory itself; the message shows it with a slash
         // appended.
         return Words{p.test, p.test, p.tmp};
     },
     [](const Pipeline& p, const std::string& root) {
         return OutputInsideTesting(p.test + "/", root + "/test", p.test);
     }},
    {"OutputIsTestingDirectoryByAnotherName",
     [](const Pipeline& p) {
         // "../bin/./../test" resolves from bin to root/test, so naming the same directory
         // differently is still caught.
         return Words{p.test + "/", "../bin/./../test", p.tmp};
     },
     [](const Pipeline& p, const std::string& root) {
         return OutputInsideTesting("../bin/./../test/", root + "/test", p.test);
     }},
    {"OutputIsALinkToTestingDirectory",
     [](const Pipeline& p) {
         // The link is created in the test body for every case; it points to the testing
         // directory.
         return Words{p.test, p.root / "link", p.tmp};
     },
     [](const Pipeline& p, const std::string& root) {
         // The link resolves to root/test, so an output given through a symlink is still
         // recognised as the testing directory.
         return OutputInsideTesting(p.root / "link/", root + "/test", p.test);
     }},
    {"OutputInsideTestingDirectory",
     [](const Pipeline& p) {
         return Words{p.test, p.test + "/results/x", p.tmp};
     },
     [](const Pipeline& p, const std::string& root) {
         return OutputInsideTesting(p.test + "/results/x/", root + "/test/results/x", p.test);
     }},
    {"TestingDirectoryIsTheRoot",
     [](const Pipeline& p) {
         // With "/" as the testing directory, every output directory lies inside it.
         return Words{"/", p.out, p.tmp};
     },
     [](const Pipeline& p, const std::string& root) {
         return OutputInsideTesting(p.out + "/", root + "/out", "/");
     }},
    {"TemporaryIsTestingDirectory",
     [](const Pipeline& p) {
         // The temporary directory is checked against the testing directory as the output is, with
         // its own message.
         return Words{p.test, p.out, p.test};
     },
     [](const Pipeline& p, const std::string& root) {
         return "Error! The temporary directory " + p.test + "/ (" + root +
                "/test) is the testing directory " + p.test +
                " or lies inside it. Move it out of the testing directory, so that no result is "
                "ever taken for a volume.\n";
     }},
    {"NoModuleSwitchedOn",
     [](const Pipeline& p) {
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline&, const std::string&) {
         return std::string(
             "Error! The configuration file switches no module on: add a record "
             "such as \"SEGMIRA 1 .\" (a module name, 1, and its extra arguments "
             "or \".\").\n");
     },
     "SEGMIRA 0\nRGL_ORIENT 0\n"},
    // segmira's arguments are checked before any module runs: no skull stripping first, and no
    // training that would make a folder of the output's name.
    {"SegmiraAskedToTrain",
     [](const Pipeline& p) {
         // The refusal comes from segmira's run-mode option before any module or folder is
         // created.
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline&, const std::string&) { return RunMode("-r"); },
     "SEGMIRA 1 -r 1 -n 2 -t 1\n"},
    {"SegmiraRunModeAttached",
     [](const Pipeline& p) {
         // "-r0" attached is refused as "-r" is; "-s0.5" before it is accepted.
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline&, const std::string&) { return RunMode("-r0"); }, "SEGMIRA 1 -s0.5 -r0\n"},
    {"SegmiraStrayPathAfterSkullStrip",
     [](const Pipeline& p) {
         // A path among segmira's arguments is refused even when skull stripping would run first.
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline&, const std::string&) { return NoOption("/data/subject3.img"); },
     "SKULL_STRIP 1 .\nSEGMIRA 1 /data/subject3.img\n"},
    {"SegmiraFileNameAfterAnOptionValue",
     [](const Pipeline& p) {
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline&, const std::string&) { return NoOption("extra.img"); },
     "SKULL_STRIP 1 .\nSEGMIRA 1 -s 0.5 extra.img\n"},
    {"MissingOutputDirectory",
     [](const Pipeline& p) {
         // Missing output directory; kSkullStripThenSegmira makes sure the check happens before
         // Calvex.exec runs.
         return Words{p.test, p.root / "absent", p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return CantUse("output", root + "/absent", "No such file or directory");
     },
     kSkullStripThenSegmira},
    {"OutputDirectoryIsAFile",
     [](const Pipeline& p) {
         // A plain file where the output directory should be gives "Not a directory".
         WriteFile(p.root / "file", "x");
         return Words{p.test, p.root / "file", p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return CantUse("output", root + "/file", "Not a directory");
     },
     kSkullStripThenSegmira},
    {"MissingTemporaryDirectory",
     [](const Pipeline& p) {
         return Words{p.test, p.out, p.root / "absent"};
     },
     [](const Pipeline&, const std::string& root) {
         return CantUse("temporary", root + "/absent", "No such file or directory");
     },
     kSkullStripThenSegmira},
    {"TemporaryDirectoryIsAFile",
     [](const Pipeline& p) {
         WriteFile(p.root / "file", "x");
         return Words{p.test, p.out, p.root / "file"};
     },
     [](const Pipeline&, const std::string& root) {
         return CantUse("temporary", root + "/file", "Not a directory");
     },
     kSkullStripThenSegmira},
    {"RelativeMissingOutputDirectory",
     [](const Pipeline& p) {
         // The relative name is echoed with a trailing slash in the explanatory line.
         return Words{p.test, "results", p.tmp};
     },
     [](const Pipeline&, const std::string& root) {
         return CantUse("output", root + "/bin/results", "No such file or directory") +
                "It was given as the relative path results/, which runvane takes from its own "
                "directory " +
                root + "/bin; give an absolute path or one relative to that directory.\n";
     },
     kSkullStripThenSegmira},
    {"ModuleProgramNotExecutable",
     [](const Pipeline& p) {
         // Replaced with a copy of STANDIN_EXE that has no execute bit, so the check reports
         // "Permission denied" before anything runs.
         fs::remove(p.bin + "/Calvex.exec");
         fs::copy_file(STANDIN_EXE, p.bin + "/Calvex.exec");
         fs::permissions(p.bin + "/Calvex.exec", fs::perms::owner_read | fs::perms::owner_write);
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline& p, const std::string&) {
         return CantRun(p, "Calvex.exec", "SKULL_STRIP", "Permission denied");
     },
     kSkullStripThenSegmira},
    {"ModuleProgramIsAFolder",
     [](const Pipeline& p) {
         fs::remove(p.bin + "/Calvex.exec");
         // A folder in the program's place gives "Is a directory".
         fs::create_directory(p.bin + "/Calvex.exec");
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline& p, const std::string&) {
         return CantRun(p, "Calvex.exec", "SKULL_STRIP", "Is a directory");
     },
     kSkullStripThenSegmira},
    {"EveryMissingProgramIsNamed",
     [](const Pipeline& p) {
         // Both programs are missing; every one is named, in the order of the records, not just
         // the first.
         fs::remove(p.bin + "/Calvex.exec");
         fs::remove(p.bin + "/segmira.exec");
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline& p, const std::string&) {
         return CantRun(p, "Calvex.exec", "SKULL_STRIP", "No such file or directory") +
                CantRun(p, "segmira.exec", "SEGMIRA", "No such file or directory");
     },
     kSkullStripThenSegmira},
};

// googletest calls this to print a RefusedCase parameter by its label.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.label;
}

// An empty fixture, needed only so TEST_P can receive a RefusedCase parameter.
class RunvaneRefuses : public testing::TestWithParam<RefusedCase>
{};

}  // namespace

TEST_P(RunvaneRefuses, WithMessageAndStatusOneWritingNothing)
{
    const RefusedCase& c = GetParam();
    Pipeline p;
    p.Config(p.Model() + "\n" + c.config);
    WriteVolume(p.test + "/sub.img");
    // The link is made before the snapshot, so it belongs to the state the run must keep.
    fs::create_directory_symlink(p.test, p.root / "link");
    Words args = {"config.txt"};
    // The directories lambda may also prepare files, which happens before the snapshot is taken.
    for (const std::string& dir : c.directories(p))
        args.push_back(dir);
    const auto before = FolderSnapshot(p.root.path());
    const RunResult run = p.Run(args);
    EXPECT_EQ(run.status, 1);
    // The canonical root is passed because the messages name resolved paths, and the temporary
    // root may lie behind a symlink.
    EXPECT_EQ(run.output, c.expected(p, fs::canonical(p.root.path()).string()));
    EXPECT_TRUE(p.Calls().empty());
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(p.root.path())));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RunvaneRefuses, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// test + "-results" starts with the testing directory's path, but it is not inside it; the
// containment check must compare whole path components.
TEST(RunvaneRun, OutputBesideTestingDirectoryWithTheSamePrefixIsAccepted)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    const std::string beside = p.test + "-results";
    fs::create_directories(beside);
    const RunResult run = p.Run({"config.txt", p.test, beside, p.tmp});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(beside + "/sub_OUT.img"));
}

TEST(RunvaneRun, StrayPathInArgumentsIsPassedAsOneWord)
{
    // The path stays a single argument of a module outside this system; no shell splits or
    // expands it (segmira's arguments are checked instead: see the refused cases).
    Pipeline p;
    // "/data/subject 3.img,x" is split at the blank and the comma into three words, with no shell
    // expansion.
    p.Config(p.Model() + "\nRGL_ORIENT 1 /data/subject 3.img,x\n");
    WriteVolume(p.test + "/sub.img");
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Words> expected = {{"turnova.exec", p.test + "/sub.img",
                                          p.out + "/sub_OUT.img", "o", "/data/subject", "3.img",
                                          "x"}};
    EXPECT_EQ(p.Calls(), expected);
}

TEST(RunvaneRun, SegmiraOptionsWithTheirValuesPass)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 -s0.25 -t 2 -x -7 -p 2\n");
    WriteVolume(p.test + "/sub.img");
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Words> calls = p.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Words 0 to 4 are program, input, output, "-m" and model folder; the configuration extras
    // start at index 5.
    const Words extra(calls[0].begin() + 5, calls[0].end());
    // "-x" takes "-7", which is no option, as its value, as segmira reads it.
    EXPECT_EQ(extra, (Words{"-s0.25", "-t", "2", "-x", "-7", "-p", "2"}));
}

// A configuration file that cannot be opened, and a model folder that is no directory, are
// refused before any module runs, named as resolved from the program's directory; a relative
// one also says where it was taken from.
TEST(RunvaneRun, MissingConfigurationFileAndModelFolderAreNamedAsResolved)
{
    // Each case names either a configuration file or a model folder, its resolved path below the
    // root, and whether it was relative.
    struct Case
    {
        bool configFile;  // else the model folder
        std::string given;
        std::string resolved;  // below the root
        bool relative;
    };
    Pipeline p;
    // Resolved once, because every expected message uses the canonical root.
    const std::string root = fs::canonical(p.root.path()).string();
    const Case cases[] = {
        {true, "absent.txt", "/bin/absent.txt", true},
        {true, "../conf/absent.txt", "/conf/absent.txt", true},
        {true, p.root / "absent.txt", "/absent.txt", false},
        {false, "models/seg", "/bin/models/seg", true},
        {false, "../absent", "/absent", true},
        {false, p.root / "absent", "/absent", false},
    };
    WriteVolume(p.test + "/sub.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The configuration file itself stays in place; only its model line changes for the model
        // folder cases.
        p.Config((c.configFile ? p.Model() : c.given) + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
        const auto before = FolderSnapshot(p.root.path());
        // The configuration file cases pass c.given as the first argument, so config.txt goes
        // unused.
        const RunResult run = p.Run({c.configFile ? c.given : "config.txt", p.test, p.out, p.tmp});
        EXPECT_EQ(run.status, 1);
        std::string expected =
            c.configFile
                ? "Can't open the configuration file " + root + c.resolved + ": does not exist.\n"
                : "Error! The model folder " + root + c.resolved +
                      " is no directory: name the folder that holds the trained models "
                      "in appearance/.\n";
        // The model folder is taken with a '/' appended.
        if (c.relative)
            expected += "It was given as the relative path " + c.given + (c.configFile ? "" : "/") +
                        ", which runvane takes from its own directory " + root +
                        "/bin; give an absolute path or one relative to that directory.\n";
        EXPECT_EQ(run.output, expected);
        EXPECT_TRUE(p.Calls().empty());
        // The refusal leaves every folder under the root unchanged, on each iteration.
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(p.root.path())));
    }
}
