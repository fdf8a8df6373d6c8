// The labelling run with the registration front ends replaced by doubles that write known files:
// temporary directory life cycle, argument vectors, outputs, statuses.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quadrel/Quadrel09.h"
#include "quadrel/intensity_scale.h"
#include "quadrel/masking.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"

namespace fs = std::filesystem;

namespace {

// What the doubles saw, and whether they should fail.
struct Calls {
    std::vector<std::vector<std::string>> linear, warp, reslice;
    bool failWarp = false;
} g_calls;

std::vector<std::string> words(int argc, const char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void touch(const std::string& name) { std::ofstream(name) << "x"; }

// Position of `flag` in a vector, or -1.
int find(const std::vector<std::string>& args, const std::string& flag) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag) return static_cast<int>(i);
    return -1;
}

int fakeLinear(int argc, const char** argv) {
    g_calls.linear.push_back(words(argc, argv));
    touch(argv[3]);
    const int gs = find(g_calls.linear.back(), "-gs");
    if (gs >= 0) touch(argv[gs + 1]);
    return 0;
}

int fakeWarp(int argc, const char** argv) {
    g_calls.warp.push_back(words(argc, argv));
    if (g_calls.failWarp) return 1;
    touch(argv[3]);
    return 0;
}

// Writes the atlas labels as the registration library's reslicer would: the 8-bit label file's
// values on its 16-bit scale (value * 256), on the subject's grid.
int fakeWarpReslice(int argc, const char** argv) {
    g_calls.reslice.push_back(words(argc, argv));
    Vol3D<unsigned char> atlas;
    if (!atlas.read(argv[4], KERV::Undetermined)) return 1;
    Vol3D<unsigned short> out;
    out.setsize(atlas.dimX(), atlas.dimY(), atlas.dimZ());
    for (int64_t i = 0; i < atlas.voxelCount(); ++i)
        out.data()[i] = static_cast<unsigned short>(atlas.data()[i] * 256);
    return out.write(argv[2]) ? 0 : 1;
}

FrontEnds doubles() {
    FrontEnds f;
    f.alignLinear = fakeLinear;
    f.warpFit = fakeWarp;
    f.warpReslice = fakeWarpReslice;
    return f;
}

class RunTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls = Calls();
        char pattern[] = "/tmp/quadrel_runXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Subject: a 6x5x4 float brain with a zero border; labels: 1..4 and 17 in the atlas.
        Vol3D<float> subject;
        ASSERT_TRUE(subject.setsize(6, 5, 4));
        Vol3D<unsigned char> labels;
        ASSERT_TRUE(labels.setsize(6, 5, 4));
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    const int i = (z * 5 + y) * 6 + x;
                    const bool inside = x > 0 && x < 5;
                    subject.data()[i] = inside ? 100.5f + i : 0.0f;
                    labels.data()[i] = static_cast<unsigned char>(x == 5 ? 2 : x < 3 ? 1 : (z % 2 ? 3 : 17));
                }
        ASSERT_TRUE(subject.write(dir_ + "/subject.nii"));
        ASSERT_TRUE(labels.write(dir_ + "/atlas_labels.img"));
        writeAtlasBrain(1.0f);
        work_ = dir_ + "/work";
        fs::create_directory(work_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // An 8-bit atlas brain on the subject's grid, 0 at x == 0, 3 + 2 * (i % 40) elsewhere.
    void writeAtlasBrain(float resx) {
        Vol3D<unsigned char> atlas;
        ASSERT_TRUE(atlas.setsize(6, 5, 4));
        for (int i = 0; i < 120; ++i)
            atlas.data()[i] = static_cast<unsigned char>(i % 6 == 0 ? 0 : 3 + 2 * (i % 40));
        atlas.resx = resx;
        ASSERT_TRUE(atlas.write(dir_ + "/atlas_brain.img"));
    }

    int run(std::vector<std::string> extra, std::string* out = nullptr, std::string* err = nullptr) {
        std::vector<std::string> args = {"quadrel", "-i", dir_ + "/subject.nii", "--atlas",
                                         dir_ + "/atlas_brain.img", "--atlaslabels",
                                         dir_ + "/atlas_labels.img"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = quadrelMain(static_cast<int>(argv.size()), argv.data(), doubles());
        const std::string o = testing::internal::GetCapturedStdout();
        const std::string e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return status;
    }

    std::string dir_;
    std::string work_;
};

TEST_F(RunTest, DefaultRunWritesBothOutputsAndRemovesItsDirectory) {
    std::string out, err;
    ASSERT_EQ(run({"-o", dir_ + "/mask.nii.gz", "-l", dir_ + "/labels.img", "--tempdirbase", work_},
                  &out, &err),
              0)
        << out << err;
    EXPECT_EQ(err, "");  // no removal error for a scaling file that was never written
    ASSERT_EQ(g_calls.linear.size(), 1u);
    const auto& linear = g_calls.linear[0];
    ASSERT_EQ(linear.size(), 22u);
    const std::string tempDir = linear[1].substr(0, linear[1].rfind('/') + 1);
    EXPECT_EQ(tempDir.rfind(work_ + "/neurakit", 0), 0u);
    const std::vector<std::string> expected = {
        "linearfit", tempDir + "masked.brain.img", tempDir + "scaled.atlas.img",
        tempDir + "atlas_to_brain.rgl", "-m", "12", "-b1", "1", "1", "1", "-b2", "1", "1", "1",
        "-t1", "1", "-t2", "1", "-x", "2", "-c", "0.1"};
    EXPECT_EQ(linear, expected);
    std::string line;
    for (const std::string& w : expected) line += w + " ";
    EXPECT_NE(out.find("HERE!\nalign linear command is:\n" + line + "\n"), std::string::npos);

    ASSERT_EQ(g_calls.warp.size(), 1u);
    const std::vector<std::string> warp = {
        "warp_fit", tempDir + "masked.brain.img", tempDir + "scaled.atlas.img",
        tempDir + "atlas_to_brain.warp", "-c", "100", "-m", "2", "5", "-t1", "1", "-t2", "1",
        "-f", tempDir + "atlas_to_brain.rgl"};
    EXPECT_EQ(g_calls.warp[0], warp);
    ASSERT_EQ(g_calls.reslice.size(), 1u);
    const std::vector<std::string> reslice = {
        "warp_reslice", tempDir + "atlas_to_brain.warp", tempDir + "warped.labels.img", "-a",
        dir_ + "/atlas_labels.img", "-n", "0", "-o"};
    EXPECT_EQ(g_calls.reslice[0], reslice);

    // The temporary directory and everything in it are gone; work/ stays.
    EXPECT_TRUE(fs::is_empty(work_));

    std::unique_ptr<Vol3DBase> mask(VolumeLoader::load(dir_ + "/mask.nii.gz"));
    std::unique_ptr<Vol3DBase> labels(VolumeLoader::load(dir_ + "/labels.img"));
    ASSERT_TRUE(mask && labels);
    ASSERT_EQ(mask->duffTypeID(), 0);
    ASSERT_EQ(labels->duffTypeID(), 0);
    const auto* m = static_cast<Vol3D<unsigned char>*>(mask.get())->data();
    const auto* l = static_cast<Vol3D<unsigned char>*>(labels.get())->data();
    for (int i = 0; i < 6 * 5 * 4; ++i) {
        const int x = i % 6, z = i / 30;
        const bool inside = x > 0 && x < 5;
        const int label = !inside ? 0 : x < 3 ? 1 : (z % 2 ? 3 : 17);
        EXPECT_EQ(l[i], label) << i;
        EXPECT_EQ(m[i], label == 1 ? 255 : 0) << i;
    }
}

TEST_F(RunTest, CostFunctionTwoPassesTheScalingFileAndKeepLeavesEverything) {
    std::string out, err;
    ASSERT_EQ(run({"-l", dir_ + "/labels.nii", "-c", "2", "-v", "3", "--tempdir", work_,
                   "--keep", "--warplevel", "8", "--rgl", dir_ + "/t.rgl"},
                  &out, &err),
              0)
        << out << err;
    const auto& linear = g_calls.linear.at(0);
    ASSERT_EQ(linear.size(), 26u);
    EXPECT_EQ(linear[3], dir_ + "/t.rgl");
    EXPECT_EQ(linear[19], "3");
    EXPECT_EQ(std::vector<std::string>(linear.begin() + 20, linear.begin() + 23),
              (std::vector<std::string>{"-gs", work_ + "/scale.init", "y"}));
    EXPECT_EQ(linear.back(), "-v");
    const auto& warp = g_calls.warp.at(0);
    ASSERT_EQ(warp.size(), 18u);
    EXPECT_EQ(warp[8], "8");
    EXPECT_EQ(warp[14], dir_ + "/t.rgl");
    EXPECT_EQ(warp[15], "-fs");
    EXPECT_EQ(warp[16], work_ + "/scale.init");
    EXPECT_EQ(g_calls.reslice.at(0).size(), 8u);
    EXPECT_NE(out.find("Performing warp alignment (order=8) of atlas brain to subject brain\n"),
              std::string::npos);
    EXPECT_NE(out.find("using temporary directory " + work_ + "\n"), std::string::npos);
    EXPECT_NE(out.find("Temp Directory: " + work_ + "/\n"), std::string::npos);
    EXPECT_EQ(out.find("removing "), std::string::npos);
    for (const char* name : {"scale.init", "masked.brain.img", "masked.brain.hdr",
                             "scaled.atlas.img", "scaled.atlas.hdr", "atlas_to_brain.warp",
                             "warped.labels.img", "warped.labels.hdr"})
        EXPECT_TRUE(fs::exists(work_ + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(work_ + "/atlas_to_brain.rgl"));
    EXPECT_TRUE(fs::exists(dir_ + "/t.rgl"));
}

TEST_F(RunTest, FailedStepLeavesTheTemporaryFilesAndReturnsOne) {
    g_calls.failWarp = true;
    std::string out, err;
    EXPECT_EQ(run({"-o", dir_ + "/mask.img", "--tempdir", work_}, &out, &err), 1);
    EXPECT_EQ(err, "warp process failed.\nerror during warping\nunable to finish making label output.\n");
    EXPECT_TRUE(fs::exists(work_ + "/masked.brain.img"));
    EXPECT_TRUE(fs::exists(work_ + "/atlas_to_brain.rgl"));
    EXPECT_FALSE(fs::exists(dir_ + "/mask.img"));
}

TEST_F(RunTest, UnreadableInputsAndUnwritableTemporaryDirectory) {
    std::string out, err;
    EXPECT_EQ(run({"-o", dir_ + "/mask.img", "--tempdir", work_, "-m", dir_ + "/missing.img"},
                  &out, &err),
              1);
    EXPECT_NE(err.find("couldn't read mask " + dir_ + "/missing.img\n"), std::string::npos);

    EXPECT_EQ(run({"-o", dir_ + "/mask.img", "--tempdirbase", dir_ + "/no/such/dir"}, &out, &err),
              1);
    EXPECT_NE(err.find("Error encountered creating temporary directory. (tried to create:"),
              std::string::npos);
    EXPECT_NE(err.find("Fatal error occurred while trying to create directories.\n"),
              std::string::npos);
    EXPECT_TRUE(g_calls.linear.empty());
}

TEST_F(RunTest, MaskOfOtherDimensionsFailsTheMaskingStep) {
    Vol3D<unsigned char> mask;
    ASSERT_TRUE(mask.setsize(6, 5, 3));
    std::fill(mask.data(), mask.data() + mask.voxelCount(), 1);
    ASSERT_TRUE(mask.write(dir_ + "/mask_in.img"));
    std::string out, err;
    EXPECT_EQ(run({"-o", dir_ + "/mask.img", "--tempdir", work_, "-m", dir_ + "/mask_in.img"},
                  &out, &err),
              1);
    EXPECT_EQ(err,
              "error: mask is incompatible with data volume.\nerror masking brain \n"
              "unable to finish making label output.\n");
}

// The registration reads both brains as 16-bit volumes whose brain level is the same.
TEST_F(RunTest, BothBrainsReachTheRegistrationOnOneScale) {
    std::string out, err;
    ASSERT_EQ(run({"-l", dir_ + "/labels.nii", "--tempdir", work_, "--keep"}, &out, &err), 0)
        << out << err;
    for (const char* name : {"/masked.brain.img", "/scaled.atlas.img"}) {
        std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(work_ + name));
        ASSERT_TRUE(volume) << name;
        ASSERT_EQ(volume->duffTypeID(), 2) << name;
        auto& brain = static_cast<Vol3D<unsigned short>&>(*volume);
        Vol3D<unsigned char> mask;
        ASSERT_TRUE(threshold(mask, brain));
        EXPECT_EQ(brainLevel(brain, mask), kBrainLevel) << name;
        EXPECT_EQ(brain.data()[0], 0) << name;  // background stays 0
    }
    // Subject voxel 1 holds 101.5 and its level is the value of rank 78 of its 80 brain voxels
    // (100.5 + 117, the second largest); the atlas copy's voxel 1 holds 5 of its level 81.
    std::unique_ptr<Vol3DBase> subject(VolumeLoader::load(work_ + "/masked.brain.img"));
    std::unique_ptr<Vol3DBase> atlas(VolumeLoader::load(work_ + "/scaled.atlas.img"));
    EXPECT_EQ(static_cast<Vol3D<unsigned short>&>(*subject).data()[1],
              std::lround(101.5 * kBrainLevel / 217.5));
    EXPECT_EQ(static_cast<Vol3D<unsigned short>&>(*atlas).data()[1],
              std::lround(5 * kBrainLevel / 81.0));
}

// The volume library mirrors an axis stored with a negative voxel size; the registration library
// reads the atlas labels as stored, so the atlas copy keeps the stored order and size.
TEST_F(RunTest, AtlasCopyKeepsTheStoredVoxelOrder) {
    writeAtlasBrain(-1.0f);
    std::string out, err;
    ASSERT_EQ(run({"-l", dir_ + "/labels.nii", "--tempdir", work_, "--keep"}, &out, &err), 0)
        << out << err;
    std::ifstream raw(work_ + "/scaled.atlas.img", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(raw)),
                                     std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 240u);
    for (int i = 0; i < 120; ++i) {
        const int stored = i % 6 == 0 ? 0 : 3 + 2 * (i % 40);
        EXPECT_EQ(bytes[2 * i] | (bytes[2 * i + 1] << 8), std::lround(stored * kBrainLevel / 81.0))
            << i;
    }
    Vol3DQuery query;
    ASSERT_TRUE(query.query(work_ + "/scaled.atlas.img"));
    EXPECT_EQ(query.resX, -1.0f);
}

// A subject with nothing to register is refused before the temporary directory is made.
TEST_F(RunTest, FlatSubjectsAreRefusedAndLeaveNothing) {
    struct Case {
        std::vector<float> values;
        std::string message;
    };
    const std::string subject = dir_ + "/flat.nii";
    for (const Case& c :
         {Case{{0, 0, 0, 0}, "has no voxel other than 0"},
          Case{{100, 100, 100, 100}, "holds the value 100 in every voxel"},
          Case{{0, -5, -1, 0}, "has no voxel above 0"}}) {
        Vol3D<float> volume;
        ASSERT_TRUE(volume.setsize(4, 1, 1));
        std::copy(c.values.begin(), c.values.end(), volume.data());
        ASSERT_TRUE(volume.write(subject));
        std::vector<std::string> args = {"-o", dir_ + "/mask.img", "--tempdirbase", work_};
        std::vector<std::string> argv = {"quadrel", "-i", subject, "--atlas",
                                         dir_ + "/atlas_brain.img", "--atlaslabels",
                                         dir_ + "/atlas_labels.img"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = quadrelMain(static_cast<int>(pointers.size()), pointers.data(), doubles());
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.message;
        EXPECT_EQ(err, "error: the subject " + subject + " " + c.message +
                           ": there is nothing to register\n");
        EXPECT_TRUE(fs::is_empty(work_)) << c.message;
        EXPECT_FALSE(fs::exists(dir_ + "/mask.img"));
    }
    EXPECT_TRUE(g_calls.linear.empty());
}

TEST_F(RunTest, UnreadableAtlasBrainFailsBeforeTheRegistration) {
    fs::remove(dir_ + "/atlas_brain.img");
    std::string out, err;
    EXPECT_EQ(run({"-o", dir_ + "/mask.img", "--tempdir", work_}, &out, &err), 1);
    EXPECT_NE(err.find("couldn't read atlas brain " + dir_ + "/atlas_brain.img\n"
                       "error scaling atlas brain\nunable to finish making label output.\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(g_calls.linear.empty());
}

}  // namespace
