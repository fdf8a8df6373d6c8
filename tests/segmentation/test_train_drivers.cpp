// The auto-context drivers: the tree depth per class count, and a cascade run in load mode on
// a prepared training directory with hand-packed stage trees: the switches it sets, the
// folders of every stage and the probability maps it writes for the next stage.
#include <string>
#include <vector>

#include "pbt/PbtSwitches.h"
#include "segmentation/ovqTrainDrivers.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using namespace segtest;

TEST(AutoContextTreeDepth, GrowsWithTheLogarithmOfTheClassCount)
{
    // ln c is rounded up a little in single precision: exact powers of 2 and 4 count as the
    // next whole number.
    const std::vector<std::pair<int, int>> table = {{2, 4},  {3, 4},  {4, 5}, {5, 5},
                                                    {12, 6}, {16, 8}, {17, 8}};
    for (const auto& [classes, depth] : table)
        EXPECT_EQ(AutoContextTreeDepth(classes), depth) << classes;
}

constexpr int kSide = 16;
constexpr int kVolumes = 2;
constexpr int kStructures = 2;
constexpr int kUnknown = kStructures + 2;

class TrainDrivers : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        root = Path("training");
        std::filesystem::create_directories(root);
        for (int i = 0; i < kVolumes; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/I%05i", i);
            TissueImage(kSide, kSide, kSide, 3u + i).SaveToFile((root + name + ".3dm").c_str());
            MakeVolume<unsigned char>(kSide, kSide, kSide, [](int, int, int x) {
                return x < 8 ? 1 : 2;
            }).SaveToFile((root + name + "_label.3dm").c_str());
        }
        MakeVolume<unsigned char>(kSide, kSide, kSide, [](int, int, int x) {
            return x < 8 ? 1 : 2;
        }).SaveToFile((root + "/atlas.3dm").c_str());
        // One known voxel of class 2; the rest unknown.
        MakeVolume<unsigned char>(kSide, kSide, kSide, [](int z, int y, int x) {
            return z == 7 && y == 7 && x == 7 ? 2 : kUnknown;
        }).SaveToFile((root + "/known.3dm").c_str());
    }

    void WriteStage(int stage)
    {
        const std::string folder = root + "/" + std::to_string(stage);
        std::filesystem::create_directories(folder);
        WriteBytes(folder + "/clf", LeafTree({0.25f, 0.5f, 0.25f}));
    }

    bool Run(std::string& out)
    {
        testing::internal::CaptureStdout();
        const bool ok =
            TrainClassifyAutoOVQ40Objects(root.c_str(), kVolumes, kStructures, 2, false);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }

    int MapAt(const std::string& folder, int volume, int cls, int z, int y, int x)
    {
        char name[40];
        std::snprintf(name, sizeof name, "/I%05i_%d_prob.3dm", volume, cls);
        HeapMatrix3D<unsigned char> map;
        EXPECT_TRUE(map.LoadFromFile((folder + name).c_str())) << folder << name;
        return map.size() > 0 ? map(z, y, x) : -1;
    }

    std::string root;
};

TEST_F(TrainDrivers, ALoadedCascadeWritesTheMapsOfEveryStage)
{
    WriteStage(1);
    WriteStage(2);
    gb_adaboost_version = 0;
    gb_vesk_features = 0;
    std::string out;
    ASSERT_TRUE(Run(out)) << out;
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(std::string(gb_str_name_atlas), root + "/atlas.3dm");
    EXPECT_EQ(gb_num_minsamples_tobeactive, 100 * kVolumes);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_vesk_features, 1);
    EXPECT_EQ(gb_use_context_features, 1);
    // The first stage's labels folder, prepared although nothing was trained.
    EXPECT_TRUE(std::filesystem::exists(root + "/1/labels/I00001_label.3dm"));
    for (const std::string& folder : {root + "/1", root + "/2", root}) {
        SCOPED_TRACE(folder);
        for (int i = 0; i < kVolumes; ++i) {
            // A visited voxel (every second one from the margin of 5), one left out, a known one.
            EXPECT_EQ(MapAt(folder, i, 0, 5, 5, 5), 63);
            EXPECT_EQ(MapAt(folder, i, 1, 5, 5, 5), 127);
            EXPECT_EQ(MapAt(folder, i, 2, 5, 5, 5), 63);
            EXPECT_EQ(MapAt(folder, i, 0, 6, 6, 6), 255);
            EXPECT_EQ(MapAt(folder, i, 1, 6, 6, 6), 0);
            EXPECT_EQ(MapAt(folder, i, 2, 7, 7, 7), 255);
            EXPECT_EQ(MapAt(folder, i, 1, 7, 7, 7), 0);
        }
    }
}

TEST_F(TrainDrivers, AMissingStageClassifierIsReported)
{
    WriteStage(1);
    std::string out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Run(out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "loadFromFile: " + root + "/2/clf does not exist\n")
        << out;
    // Many volumes cap the smallest active class at 1500 samples.
    EXPECT_FALSE(TrainClassifyAutoOVQ40Objects(Path("none").c_str(), 40, kStructures, 1, false));
    EXPECT_EQ(gb_num_minsamples_tobeactive, 1500);
}

TEST_F(TrainDrivers, TrainingWritesTheSameStageFilesTwice)
{
    // Two structures as blocks of their own intensity; one stage.
    auto train = [this](const std::string& folder) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kVolumes; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/I%05i", i);
            MakeVolume<unsigned char>(kSide, kSide, kSide, [i](int z, int y, int x) {
                return (x < 8 ? 90 : 170) + ((z * 5 + y * 3 + x + i) % 7) * 3;
            }).SaveToFile((folder + name + ".3dm").c_str());
            MakeVolume<unsigned char>(kSide, kSide, kSide, [](int, int, int x) {
                return x < 8 ? 1 : 2;
            }).SaveToFile((folder + name + "_label.3dm").c_str());
        }
        MakeVolume<unsigned char>(kSide, kSide, kSide, [](int, int, int x) {
            return x < 8 ? 1 : 2;
        }).SaveToFile((folder + "/atlas.3dm").c_str());
        ResetProcessStateForTests();
        testing::internal::CaptureStdout();
        const bool ok =
            TrainClassifyAutoOVQ40Objects(folder.c_str(), kVolumes, kStructures, 1, true);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << out;
    };
    train(Path("first"));
    train(Path("second"));
    for (const char* name :
         {"/1/clf", "/1/logfile.txt", "/1/labels/I00000_label.3dm", "/I00001_2_prob.3dm"})
        EXPECT_TRUE(std::filesystem::exists(Path("first") + name)) << name;
    // The tree was trained from samples of both structures, not left a bare leaf.
    const std::string log = gmmtest::ReadText(Path("first/1/logfile.txt"));
    EXPECT_NE(log.find("Training AdaBoost"), std::string::npos) << log;
    const std::vector<unsigned char> first = gmmtest::ReadBytes(Path("first/1/clf"));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, gmmtest::ReadBytes(Path("second/1/clf")));
}

}  // namespace
