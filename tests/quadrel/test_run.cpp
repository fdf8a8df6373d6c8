// The labelling run with the registration front ends replaced by doubles that write known files:
// temporary directory life cycle, argument vectors, outputs, statuses.
#include <cmath>
#include <memory>
#include <set>

#include "quadrel/frontend_support.h"
#include "quadrel/intensity_scale.h"
#include "quadrel/masking.h"
#include "RunFixture.h"
#include "tests/support/FolderSnapshot.h"
#include "safefiles/TempFolder.h"
#include "vol3d/volumeloader.h"

namespace {

using namespace runtest;

class RunTest : public RunFixture
{};

TEST_F(RunTest, DefaultRunWritesBothOutputsAndRemovesItsDirectory)
{
    std::string out, err;
    ASSERT_EQ(run({"-o", dir + "/mask.nii.gz", "-l", dir + "/labels.img", "--tempdirbase", work_},
                  &out, &err),
              0)
        << out << err;
    EXPECT_EQ(err, "");  // no removal error for files that were never written
    ASSERT_EQ(g_calls.linear.size(), 1u);
    const auto& linear = g_calls.linear[0];
    ASSERT_EQ(linear.size(), 22u);
    const std::string tempDir = linear[1].substr(0, linear[1].rfind('/') + 1);
    EXPECT_EQ(tempDir.rfind(work_ + "/neurakit", 0), 0u);
    const std::vector<std::string> expected = {"linearfit",
                                               tempDir + "masked.brain.img",
                                               tempDir + "scaled.atlas.img",
                                               tempDir + "atlas_to_brain.rgl",
                                               "-m",
                                               "12",
                                               "-b1",
                                               "1",
                                               "1",
                                               "1",
                                               "-b2",
                                               "1",
                                               "1",
                                               "1",
                                               "-t1",
                                               "1",
                                               "-t2",
                                               "1",
                                               "-x",
                                               "2",
                                               "-c",
                                               "0.1"};
    EXPECT_EQ(linear, expected);
    std::string line;
    for (const std::string& w : expected)
        line += w + " ";
    EXPECT_NE(out.find("HERE!\nalign linear command is:\n" + line + "\n"), std::string::npos);

    ASSERT_EQ(g_calls.warp.size(), 1u);
    const std::vector<std::string> warp = {"warp_fit",
                                           tempDir + "masked.brain.img",
                                           tempDir + "scaled.atlas.img",
                                           tempDir + "atlas_to_brain.warp",
                                           "-c",
                                           "100",
                                           "-m",
                                           "2",
                                           "5",
                                           "-t1",
                                           "1",
                                           "-t2",
                                           "1",
                                           "-f",
                                           tempDir + "atlas_to_brain.rgl"};
    EXPECT_EQ(g_calls.warp[0], warp);
    ASSERT_EQ(g_calls.reslice.size(), 1u);
    const std::vector<std::string> reslice = {"warp_reslice",
                                              tempDir + "atlas_to_brain.warp",
                                              tempDir + "warped.labels.img",
                                              "-a",
                                              tempDir + "atlas.labels.img",
                                              "-n",
                                              "0",
                                              "-o"};
    EXPECT_EQ(g_calls.reslice[0], reslice);

    // The temporary directory and everything in it are gone; work/ stays.
    EXPECT_TRUE(fs::is_empty(work_));

    std::unique_ptr<Vol3DBase> mask(VolumeLoader::load(dir + "/mask.nii.gz"));
    std::unique_ptr<Vol3DBase> labels(VolumeLoader::load(dir + "/labels.img"));
    ASSERT_TRUE(mask && labels);
    ASSERT_EQ(mask->duffTypeID(), 0);
    ASSERT_EQ(labels->duffTypeID(), 0);
    const auto* m = static_cast<Vol3D<unsigned char>*>(mask.get())->data();
    const auto* l = static_cast<Vol3D<unsigned char>*>(labels.get())->data();
    for (int i = 0; i < N; ++i) {
        const int label = inside(i) ? atlasLabel(i) : 0;
        ASSERT_EQ(l[i], label) << i;
        ASSERT_EQ(m[i], label == 1 ? 255 : 0) << i;
    }
}

TEST_F(RunTest, CostFunctionTwoPassesTheScalingFileAndKeepLeavesEverything)
{
    std::string out, err;
    ASSERT_EQ(run({"-l", dir + "/labels.nii", "-c", "2", "-v", "3", "--tempdir", work_, "--keep",
                   "--warplevel", "8", "--rgl", dir + "/t.rgl"},
                  &out, &err),
              0)
        << out << err;
    const auto& linear = g_calls.linear.at(0);
    ASSERT_EQ(linear.size(), 26u);
    // The run's own directory inside the one given.
    const std::string tempDir = linear[3].substr(0, linear[3].rfind('/'));
    EXPECT_EQ(tempDir.rfind(work_ + "/neurakit", 0), 0u);
    EXPECT_EQ(linear[3], tempDir + "/atlas_to_brain.rgl");
    EXPECT_EQ(linear[19], "3");
    EXPECT_EQ(std::vector<std::string>(linear.begin() + 20, linear.begin() + 23),
              (std::vector<std::string>{"-gs", tempDir + "/scale.init", "y"}));
    EXPECT_EQ(linear.back(), "-v");
    const auto& warp = g_calls.warp.at(0);
    ASSERT_EQ(warp.size(), 18u);
    EXPECT_EQ(warp[8], "8");
    EXPECT_EQ(warp[14], tempDir + "/atlas_to_brain.rgl");
    EXPECT_EQ(warp[15], "-fs");
    EXPECT_EQ(warp[16], tempDir + "/scale.init");
    EXPECT_EQ(g_calls.reslice.at(0).size(), 8u);
    EXPECT_NE(out.find("Performing warp alignment (order=8) of atlas brain to subject brain\n"),
              std::string::npos);
    EXPECT_NE(out.find("using temporary directory " + tempDir + "\n"), std::string::npos);
    EXPECT_NE(out.find("Temp Directory: " + tempDir + "/\n"), std::string::npos);
    EXPECT_EQ(out.find("removing "), std::string::npos);
    for (const char* name :
         {"scale.init", "masked.brain.img", "masked.brain.hdr", "scaled.atlas.img",
          "scaled.atlas.hdr", "atlas.labels.img", "atlas.labels.hdr", "atlas_to_brain.rgl",
          "atlas_to_brain.warp", "warped.labels.img", "warped.labels.hdr"})
        EXPECT_TRUE(fs::exists(tempDir + "/" + name)) << name;
    // Kept for good: no lock marks it as a run's, so no later run clears it.
    EXPECT_FALSE(fs::exists(tempDir + "/" + safefiles::kFolderLockName));
    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdir", work_}), 0);
    EXPECT_TRUE(fs::exists(tempDir + "/masked.brain.img"));
    EXPECT_TRUE(fs::exists(dir + "/t.rgl"));
}

TEST_F(RunTest, RatioCostLeavesOutTheDimFringeAndTightensConvergence)
{
    // Only -c 0 changes the linear step: thresholds at a tenth of the brain level and a tenth of
    // the convergence bound; the warp step is the same for every cost.
    std::string out, err;
    ASSERT_EQ(run({"-o", dir + "/mask.img", "-c", "0", "--linconv", "0.5", "--tempdir", work_},
                  &out, &err),
              0)
        << out << err;
    const auto& linear = g_calls.linear.at(0);
    ASSERT_EQ(linear.size(), 22u);
    EXPECT_EQ(std::vector<std::string>(linear.begin() + 14, linear.end()),
              (std::vector<std::string>{"-t1", "3277", "-t2", "3277", "-x", "1", "-c", "0.05"}));
    const auto& warp = g_calls.warp.at(0);
    EXPECT_EQ(std::vector<std::string>(warp.begin() + 9, warp.begin() + 13),
              (std::vector<std::string>{"-t1", "1", "-t2", "1"}));
}

TEST_F(RunTest, VerboseCleanupNamesEveryFileItRemoves)
{
    std::string out, err;
    ASSERT_EQ(run({"-o", dir + "/mask.img", "-v", "2", "--tempdir", work_}, &out, &err), 0) << err;
    const std::string& brain = g_calls.linear.at(0).at(1);
    const std::string tempDir = brain.substr(0, brain.rfind('/'));
    EXPECT_EQ(tempDir.rfind(work_ + "/neurakit", 0), 0u);
    for (const char* name :
         {"scale.init", "atlas_to_brain.rgl", "atlas_to_brain.warp", "masked.brain.img",
          "warped.labels.img", "scaled.atlas.img", "atlas.labels.img"})
        EXPECT_NE(out.find("removing " + tempDir + "/" + name + "\n"), std::string::npos) << name;
    EXPECT_NE(out.find("removing directory " + tempDir + "\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_EQ(err, "");
}

// A failed step removes what the run wrote (the directory too, when the run made it), unless
// --keep asks to keep it.
TEST_F(RunTest, FailedStepRemovesTheTemporaryFilesUnlessKept)
{
    g_calls.failWarp = true;
    std::string out, err;
    EXPECT_EQ(run({"-o", dir + "/mask.img", "--tempdir", work_}, &out, &err), 1);
    EXPECT_EQ(
        err, "warp process failed.\nerror during warping\nunable to finish making label output.\n");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_FALSE(fs::exists(dir + "/mask.img"));

    EXPECT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_}, &out, &err), 1);
    EXPECT_TRUE(fs::is_empty(work_));

    EXPECT_EQ(run({"-o", dir + "/mask.img", "--tempdir", work_, "--keep", "--rgl", dir + "/t.rgl"},
                  &out, &err),
              1);
    const std::string& brain = g_calls.linear.back().at(1);
    const std::string tempDir = brain.substr(0, brain.rfind('/'));
    EXPECT_EQ(tempDir.rfind(work_ + "/neurakit", 0), 0u);
    EXPECT_TRUE(fs::exists(tempDir + "/masked.brain.img"));
    EXPECT_TRUE(fs::exists(tempDir + "/atlas_to_brain.rgl"));
    EXPECT_FALSE(fs::exists(dir + "/t.rgl"));  // a failed run saves no transform
    EXPECT_FALSE(fs::exists(dir + "/mask.img"));
}

TEST_F(RunTest, UnreadableMaskAndUnmakeableTemporaryDirectory)
{
    std::string out, err;
    EXPECT_EQ(
        run({"-o", dir + "/mask.img", "--tempdir", work_, "-m", dir + "/missing.img"}, &out, &err),
        1);
    // Named as missing before anything is read, in one line.
    EXPECT_EQ(err, "error: cannot read the input -m " + dir + "/missing.img: " + dir +
                       "/missing.img does not exist\n");

    EXPECT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", dir + "/no/such/dir"}, &out, &err), 1);
    EXPECT_NE(err.find("Error encountered creating temporary directory. (tried to create:"),
              std::string::npos);
    EXPECT_NE(err.find("Fatal error occurred while trying to create directories.\n"),
              std::string::npos);
    EXPECT_TRUE(g_calls.linear.empty());
    EXPECT_TRUE(fs::is_empty(work_));
}

// A mask of another grid than the subject's is refused before any work, in one line.
TEST_F(RunTest, MaskOfOtherDimensionsIsRefusedBeforeAnyWork)
{
    Vol3D<unsigned char> mask;
    ASSERT_TRUE(mask.setsize(X, Y, Z - 1));
    std::fill(mask.data(), mask.data() + mask.voxelCount(), 1);
    ASSERT_TRUE(mask.write(dir + "/mask_in.img"));
    std::string out, err;
    EXPECT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_, "-m", dir + "/mask_in.img"},
                  &out, &err),
              1);
    EXPECT_EQ(err, "error: the mask " + dir + "/mask_in.img (10 x 9 x 7 voxels of 1 x 1 x 1 mm) " +
                       "and the subject " + dir +
                       "/subject.nii (10 x 9 x 8 voxels of 1 x 1 x 1 mm) lie on different grids "
                       "as their headers place them: they hold other numbers of voxels\n");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_TRUE(g_calls.linear.empty());
}

// The registration reads both brains as 16-bit volumes whose brain level is the same.
TEST_F(RunTest, BothBrainsReachTheRegistrationOnOneScale)
{
    std::string out, err;
    ASSERT_EQ(run({"-l", dir + "/labels.nii", "--tempdir", work_, "--keep"}, &out, &err), 0)
        << out << err;
    for (const char* name : {"/masked.brain.img", "/scaled.atlas.img"}) {
        std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(keptDirectory() + name));
        ASSERT_TRUE(volume) << name;
        ASSERT_EQ(volume->duffTypeID(), 2) << name;
        auto& brain = static_cast<Vol3D<unsigned short>&>(*volume);
        Vol3D<unsigned char> mask;
        ASSERT_TRUE(threshold(mask, brain));
        EXPECT_EQ(brainLevel(brain, mask), kBrainLevel) << name;
        EXPECT_EQ(brain.data()[0], 0) << name;  // background stays 0
    }
    // The subject's level is the value of rank 569 of its 576 brain voxels, the 7th largest:
    // 100.5 + 712. The atlas's is 81 (its 18 largest voxels hold 81).
    std::unique_ptr<Vol3DBase> subject(VolumeLoader::load(keptDirectory() + "/masked.brain.img"));
    std::unique_ptr<Vol3DBase> atlas(VolumeLoader::load(keptDirectory() + "/scaled.atlas.img"));
    EXPECT_EQ(static_cast<Vol3D<unsigned short>&>(*subject).data()[1],
              std::lround(101.5 * kBrainLevel / 812.5));
    EXPECT_EQ(static_cast<Vol3D<unsigned short>&>(*atlas).data()[1],
              std::lround(5 * kBrainLevel / 81.0));
}

// An atlas stored mirrored (negative voxel size) is read in the volume library's order; both
// copies the registration reads keep that order and positive sizes, so they share one grid.
TEST_F(RunTest, AtlasCopiesShareOneGridWhenTheAtlasIsStoredMirrored)
{
    writeAtlasBrain(-1.0f);
    Vol3D<unsigned char> labels;
    ASSERT_TRUE(labels.setsize(X, Y, Z));
    for (int i = 0; i < N; ++i)
        labels.data()[i] = static_cast<unsigned char>(atlasLabel(i));
    labels.resx = -1.0f;
    ASSERT_TRUE(labels.write(dir + "/atlas_labels.img"));
    std::string out, err;
    ASSERT_EQ(run({"-l", dir + "/labels.nii", "--tempdir", work_, "--keep"}, &out, &err), 0)
        << out << err;
    Vol3D<unsigned short> brain, copy;
    ASSERT_TRUE(brain.read(keptDirectory() + "/scaled.atlas.img", KERV::Undetermined));
    ASSERT_TRUE(copy.read(keptDirectory() + "/atlas.labels.img", KERV::Undetermined));
    for (const Vol3D<unsigned short>* volume : {&brain, &copy}) {
        EXPECT_EQ(volume->resx, 1.0f);
        EXPECT_EQ(volume->dimX(), X);
    }
    for (int i = 0; i < N; ++i) {
        const int stored = i - i % X + (X - 1 - i % X);  // the same row, mirrored
        ASSERT_EQ(copy.data()[i], atlasLabel(stored)) << i;
        const int atlasValue = stored % X == 0 ? 0 : 3 + 2 * (stored % 40);
        ASSERT_EQ(brain.data()[i], std::lround(atlasValue * kBrainLevel / 81.0)) << i;
    }
}

// The atlas labels may come in any format and voxel type the volume library reads.
TEST_F(RunTest, AtlasLabelsOfAnyFormatAndTypeReachTheReslicing)
{
    Vol3D<float> labels;
    ASSERT_TRUE(labels.setsize(X, Y, Z));
    for (int i = 0; i < N; ++i)
        labels.data()[i] = static_cast<float>(atlasLabel(i));
    // Placed as the Analyze atlas brain is: by its voxel sizes alone (NIfTI-1 codes 0).
    labels.geometry.known = true;
    labels.geometry.xyztUnits = 2;
    ASSERT_TRUE(labels.write(dir + "/atlas_labels_float.nii.gz"));
    std::vector<std::string> args = command({"-l", dir + "/labels.nii", "--tempdirbase", work_});
    args[6] = dir + "/atlas_labels_float.nii.gz";
    const Result result = runQuadrel(args);
    ASSERT_EQ(result.status, 0) << result.err;
    Vol3D<unsigned char> written;
    ASSERT_TRUE(written.read(dir + "/labels.nii", KERV::Undetermined));
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(written.data()[i], inside(i) ? atlasLabel(i) : 0) << i;
    EXPECT_TRUE(fs::is_empty(work_));
}

// A mask of wider voxels counts each voxel, not each byte: inside where it is not 0.
TEST_F(RunTest, MaskOfAnyVoxelTypeKeepsTheLabelsInsideIt)
{
    Vol3D<short> mask;
    ASSERT_TRUE(mask.setsize(X, Y, Z));
    for (int i = 0; i < N; ++i)
        mask.data()[i] = i / (X * Y) < 4 ? short(256) : short(0);
    ASSERT_TRUE(mask.write(dir + "/mask_in.nii"));
    expectLabelsInTheLowerPlanes("mask_in.nii");
}

// A subject with nothing to register is refused before the temporary directory is made.
TEST_F(RunTest, FlatSubjectsAreRefusedAndLeaveNothing)
{
    struct Case
    {
        float value;
        std::string message;
    };
    const std::string subject = dir + "/flat.nii";
    for (const Case& c : {Case{0.0f, "has no voxel other than 0"},
                          Case{100.0f, "holds the value 100 in every voxel"},
                          Case{-5.0f, "has no voxel above 0"}}) {
        Vol3D<float> volume;
        ASSERT_TRUE(volume.setsize(X, Y, Z));
        std::fill(volume.data(), volume.data() + N, c.value);
        if (c.value < 0)
            volume.data()[3] = 0.0f;
        ASSERT_TRUE(volume.write(subject));
        std::vector<std::string> args = command({"-o", dir + "/mask.img", "--tempdirbase", work_});
        args[2] = subject;
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.err, "error: the subject " + subject + " " + c.message +
                                  ": there is nothing to register\n");
        EXPECT_TRUE(fs::is_empty(work_)) << c.message;
        EXPECT_FALSE(fs::exists(dir + "/mask.img"));
    }
    EXPECT_TRUE(g_calls.linear.empty());
}

// ".img" or ".hdr" in a folder's name is no transform name: any --tempdir and any folder of
// --rgl and --warp work, and the registration front ends accept the transforms named inside.
TEST_F(RunTest, FolderNamesHoldingImgOrHdrAreNoTransformNames)
{
    fs::create_directory(dir + "/x.img.d");
    fs::create_directory(dir + "/y.hdr.d");
    const std::string rgl = dir + "/y.hdr.d/t.rgl";
    const std::string warp = dir + "/y.hdr.d/t.warp";
    std::string out, err;
    ASSERT_EQ(
        run({"-o", dir + "/mask.img", "--tempdir", dir + "/x.img.d", "--rgl", rgl, "--warp", warp},
            &out, &err),
        0)
        << out << err;
    EXPECT_TRUE(fs::is_regular_file(rgl));
    EXPECT_TRUE(fs::is_regular_file(warp));
    ASSERT_EQ(g_calls.linear.size(), 1u);
    const std::string internal = g_calls.linear[0][3];
    EXPECT_NE(internal.find("/x.img.d/"), std::string::npos) << internal;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(frontend_support::output_name_acceptable("unit", internal.c_str(), ".rgl"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RunTest, AnAnalyzePairKeepsTheLetterCaseOfTheNameGiven)
{
    struct Case
    {
        const char* option;
        const char* name;
        std::set<std::string> written;
    };
    const std::vector<Case> cases = {
        {"-o", "m.IMG", {"m.IMG", "m.HDR"}},
        {"-l", "m.HDR", {"m.IMG", "m.HDR"}},
        {"-o", "m.Img", {"m.Img", "m.Hdr"}},
        {"-l", "m.img", {"m.img", "m.hdr"}},
    };
    for (const Case& c : cases) {
        // A user's pair m.img/m.hdr beside the output, kept unless the output names it.
        const std::string folder = dir + "/user";
        fs::remove_all(folder);
        fs::create_directory(folder);
        fs::copy_file(dir + "/subject_pair.img", folder + "/m.img");
        fs::copy_file(dir + "/subject_pair.hdr", folder + "/m.hdr");
        const auto before = snapshot(folder);
        std::string out, err;
        ASSERT_EQ(run({c.option, folder + "/" + c.name, "--tempdirbase", work_}, &out, &err), 0)
            << c.name << out << err;
        auto after = snapshot(folder);
        std::set<std::string> written;
        for (const auto& [name, bytes] : after)
            if (before.count(name) == 0 || before.at(name) != bytes)
                written.insert(name);
        EXPECT_EQ(written, c.written) << c.name;
        // The pair reads back as written: the image with its own header.
        std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(folder + "/" + c.name));
        ASSERT_TRUE(volume) << c.name;
        EXPECT_EQ(volume->dimX(), X) << c.name;
    }
}

// The volume library takes no header from a folder name for a name without extension; quadrel
// refuses such a name before anything is read, as every program does (its name says no
// format).
TEST_F(RunTest, AnInputWithoutExtensionTakesNoHeaderFromAFolderName)
{
    // d.x/s (no extension) with its own header d.x/s.hdr; d.hdr, beside the folder d.x, is of
    // another voxel size.
    fs::create_directory(dir + "/d.x");
    fs::copy_file(dir + "/subject_pair.img", dir + "/d.x/s");
    fs::copy_file(dir + "/subject_pair.hdr", dir + "/d.x/s.hdr");
    Vol3D<float> other;
    ASSERT_TRUE(other.setsize(X, Y, Z));
    other.resz = 3.0f;
    ASSERT_TRUE(other.write(dir + "/d.img"));

    Vol3DQuery query;
    ASSERT_TRUE(query.query(dir + "/d.x/s"));
    EXPECT_EQ(query.headerFile, dir + "/d.x/s.hdr");
    EXPECT_EQ(query.resZ, 1.0f);

    std::vector<std::string> args = command({"-l", dir + "/labels.img", "--tempdirbase", work_});
    args[2] = dir + "/d.x/s";
    const auto before = testsupport::FolderSnapshot(dir);
    const Result result = runQuadrel(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("error: cannot read the input -i " + dir + "/d.x/s: " + dir +
                              "/d.x/s: its name does not say a format quadrel reads"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
    EXPECT_TRUE(g_calls.linear.empty());
}

TEST(TransformNames, OnlyTheFileNameMayNotHoldAnAnalyzeSuffix)
{
    const std::pair<const char*, bool> cases[] = {
        {"t.rgl", false},         {"brain.img.rgl", true},          {"x.hdr", true},
        {"a.img.d/t.rgl", false}, {"/w/a.hdr/b.img/t.warp", false}, {"a.img.d/t.img", true},
        {"img/hdr.rgl", false},   {"/tmp/x.img.d/", false},
    };
    for (const auto& [name, holds] : cases)
        EXPECT_EQ(frontend_support::file_name_holds_analyze_suffix(name), holds) << name;
}

}  // namespace
