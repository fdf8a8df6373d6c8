// Every training driver run on a tiny training directory: the developer wrappers TrainAuto and
// TestAuto, the single-stage trainer, the loading-only challenge cascade, and the rewrite of
// label volumes down to the labels 6 and 59.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pbt/PbtFid.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtSwitches.h"
#include "segmentation/ovqTrainDrivers.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/DeveloperToolsTestSupport.h"

namespace {

using namespace devtools;

constexpr int kSide = 16;

std::string Numbered(int volume, const char* suffix)
{
    char name[48];
    std::snprintf(name, sizeof name, "/I%05i%s", volume, suffix);
    return name;
}

std::string ProbName(int volume, int cls)
{
    return Numbered(volume, ("_" + std::to_string(cls) + "_prob.3dm").c_str());
}

// Two structures (labels 1 and 2) side by side along the columns, each of its own intensity with
// a texture that differs between volumes.
void WriteTrainingVolumes(const std::string& root, int volumes)
{
    const Vol labels = MakeVol(kSide, kSide, kSide, [](int, int, int x) { return x < 8 ? 1 : 2; });
    for (int i = 0; i < volumes; ++i) {
        const Vol image = MakeVol(kSide, kSide, kSide, [i](int z, int y, int x) {
            return (x < 8 ? 90 : 170) + ((z * 5 + y * 3 + x + i) % 7) * 3;
        });
        WriteDm3(root + Numbered(i, ".3dm"), image, 1);
        WriteDm3(root + Numbered(i, "_label.3dm"), labels, 1);
    }
    WriteDm3(root + "/atlas.3dm", labels, 1);
}

// A stage tree that is one leaf: every visited voxel gets the distribution.
void WriteLeafStage(const std::string& root, int stage, const segtest::Dist& leaf)
{
    const std::string folder = root + "/" + std::to_string(stage);
    std::filesystem::create_directories(folder);
    segtest::WriteBytes(folder + "/clf", segtest::LeafTree(leaf));
}

// A private directory that is also the working directory: the training writes its code book
// there.
class TrainingDriverTest : public DevToolsTest
{
protected:
    void SetUp() override
    {
        DevToolsTest::SetUp();
        root = Folder("training");
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::current_path(old, ec);
        DevToolsTest::TearDown();
    }

    std::string root;
    std::filesystem::path old;
};

// The fids a stored tree uses; fails the test when the file holds no tree.
std::vector<PbtFid> LearnedFids(const std::string& clf)
{
    PbtMClassTree tree;
    EXPECT_EQ(tree.loadFromFile(clf.c_str()), 1) << clf;
    EXPECT_TRUE(tree.IsValid()) << clf;
    std::vector<PbtFid> fids;
    tree.getAllLearnedFids(fids);
    return fids;
}

// The size of the feature pool a training log reports; -1 when it reports none.
int FeatureCount(const std::string& log)
{
    const std::string key = " numFeatures=";
    const size_t at = log.find(key);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + key.size());
}

bool UsesContext(const std::vector<PbtFid>& fids)
{
    return std::any_of(fids.begin(), fids.end(), [](const PbtFid& f) { return f._kind == 'O'; });
}

TEST_F(TrainingDriverTest, TrainAutoTrainsThreeStagesThatLoadBackToTheSameMaps)
{
    constexpr int kClasses = 12;  // 11 structures and the background
    WriteTrainingVolumes(root, 2);
    gb_adaboost_version = 0;
    gb_vesk_features = 0;
    gb_mtree_flag = 0;
    bool ok = false;
    const std::string out = Printed([&] { ok = TrainAuto(root.c_str()); });
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(gb_vesk_features, 1);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_num_minsamples_tobeactive, 200);  // 100 per volume
    EXPECT_EQ(gb_use_context_features, 1);
    EXPECT_EQ(std::string(gb_str_name_atlas), root + "/atlas.3dm");

    std::vector<int> featureCounts;
    for (int stage = 1; stage <= 3; ++stage) {
        const std::string folder = root + "/" + std::to_string(stage);
        SCOPED_TRACE(folder);
        const std::string log = ReadText(folder + "/logfile.txt");
        for (const char* line : {" numToTrain=2000\n deepestDepth=6\n cascaseLevels=0\n",
                                 " fracToStop=0.030000\n", " numWeak=60\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_TRUE(Exists(folder + "/labels" + Numbered(1, "_label.3dm")));
        const std::vector<PbtFid> fids = LearnedFids(folder + "/clf");
        EXPECT_FALSE(fids.empty());
        // Only the later stages read the maps of an earlier one.
        featureCounts.push_back(FeatureCount(log));
        // The first stage has no maps of an earlier one to read.
        if (stage == 1) {
            EXPECT_FALSE(UsesContext(fids));
        }
        for (int i = 0; i < 2; ++i)
            for (int cls = 0; cls < kClasses; ++cls)
                EXPECT_TRUE(Exists(folder + ProbName(i, cls))) << i << " " << cls;
    }
    // Stages 2 and 3 add the context features to the pool.
    ASSERT_EQ(featureCounts.size(), 3u);
    EXPECT_GT(featureCounts[0], 0);
    EXPECT_GT(featureCounts[1], featureCounts[0]);
    EXPECT_EQ(featureCounts[2], featureCounts[1]);
    // The root keeps the maps of the last stage. The trees tell the two structures apart.
    for (int i = 0; i < 2; ++i) {
        for (int cls = 0; cls < kClasses; ++cls)
            EXPECT_EQ(ReadFile(root + ProbName(i, cls)), ReadFile(root + "/3" + ProbName(i, cls)))
                << i << " " << cls;
        EXPECT_GT(ReadDm3(root + ProbName(i, 1), 1).at(5, 5, 5), 200);
        EXPECT_GT(ReadDm3(root + ProbName(i, 2), 1).at(9, 9, 9), 200);
    }

    // The stored trees, loaded in the same order, give the maps the training gave.
    std::vector<Bytes> trained;
    for (int stage = 1; stage <= 3; ++stage)
        trained.push_back(ReadFile(root + "/" + std::to_string(stage) + ProbName(1, 2)));
    for (int stage = 1; stage <= 3; ++stage)
        std::filesystem::remove(root + "/" + std::to_string(stage) + ProbName(1, 2));
    const std::string loaded = Printed(
        [&] { ok = TrainClassifyAutoOVQ40Objects(root.c_str(), 2, 11, 3, /*train=*/false); });
    ASSERT_TRUE(ok) << loaded;
    for (int stage = 1; stage <= 3; ++stage)
        EXPECT_EQ(ReadFile(root + "/" + std::to_string(stage) + ProbName(1, 2)),
                  trained[static_cast<size_t>(stage - 1)])
            << stage;
}

// TestAuto with one-leaf stage trees, stage s putting everything on class s.
class TestAutoRun : public TrainingDriverTest
{
protected:
    static constexpr int kVolumes = 15;
    static constexpr int kClasses = 57;  // 56 structures and the background

    void SetUp() override
    {
        TrainingDriverTest::SetUp();
        WriteTrainingVolumes(root, kVolumes);
    }
    bool Run(std::string& out)
    {
        bool ok = false;
        out = Printed([&] { ok = TestAuto(root.c_str()); });
        return ok;
    }
    int MapAt(const std::string& folder, int volume, int cls, int z, int y, int x)
    {
        const Vol map = ReadDm3(folder + ProbName(volume, cls), 1);
        return map.v.empty() ? -1 : map.at(z, y, x);
    }
};

TEST_F(TestAutoRun, LoadsThreeStagesAndClassifiesFifteenVolumes)
{
    for (int stage = 1; stage <= 3; ++stage)
        WriteLeafStage(root, stage, segtest::OneHot(kClasses, stage));
    gb_adaboost_version = 0;
    std::string out;
    ASSERT_TRUE(Run(out)) << out;
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(gb_num_minsamples_tobeactive, 1500);
    EXPECT_EQ(gb_use_context_features, 1);
    // Loading trains nothing: no log; the first stage's labels are prepared all the same.
    EXPECT_FALSE(Exists(root + "/1/logfile.txt"));
    EXPECT_TRUE(Exists(root + "/1/labels" + Numbered(14, "_label.3dm")));
    const std::vector<std::pair<std::string, int>> folders = {
        {root + "/1", 1}, {root + "/2", 2}, {root + "/3", 3}, {root, 3}};
    for (const auto& [folder, cls] : folders) {
        SCOPED_TRACE(folder);
        for (int i : {0, 14}) {
            EXPECT_EQ(MapAt(folder, i, cls, 5, 5, 5), 255);  // visited
            EXPECT_EQ(MapAt(folder, i, 0, 5, 5, 5), 0);
            EXPECT_EQ(MapAt(folder, i, 0, 6, 6, 6), 255);  // left out: background
            EXPECT_EQ(MapAt(folder, i, cls, 6, 6, 6), 0);
            EXPECT_TRUE(Exists(folder + ProbName(i, kClasses - 1)));
            EXPECT_FALSE(Exists(folder + ProbName(i, kClasses)));
        }
        EXPECT_FALSE(Exists(folder + ProbName(kVolumes, 0)));
    }
}

TEST_F(TestAutoRun, AMissingStageTreeStopsTheRunAsAFailure)
{
    WriteLeafStage(root, 1, segtest::OneHot(kClasses, 1));
    WriteLeafStage(root, 3, segtest::OneHot(kClasses, 3));
    std::string out;
    const std::string err = PrintedOnError([&] { EXPECT_FALSE(Run(out)); });
    EXPECT_EQ(err, "loadFromFile: " + root + "/2/clf does not exist\n") << out;
    EXPECT_TRUE(Exists(root + "/1" + ProbName(0, 1)));
    // Nothing was classified with an untrained tree, and the later stage was not run.
    EXPECT_FALSE(Exists(root + "/2" + ProbName(0, 0)));
    EXPECT_FALSE(Exists(root + "/3" + ProbName(0, 0)));
    EXPECT_EQ(MapAt(root, 0, 1, 5, 5, 5), 255);
}

TEST_F(TrainingDriverTest, TheSingleStageTrainerTrainsIntoItsFolder)
{
    WriteTrainingVolumes(root, 2);
    // Neither switch is the trainer's to set.
    gb_adaboost_version = 0;
    gb_use_context_features = 0;
    bool ok = false;
    const std::string out = Printed([&] { ok = TrainClassifyOVQ40Objects(root.c_str(), 2, 2); });
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(gb_adaboost_version, 0);
    EXPECT_EQ(gb_use_context_features, 0);
    EXPECT_EQ(gb_num_minsamples_tobeactive, 50);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_vesk_features, 1);
    EXPECT_EQ(std::string(gb_str_name_atlas), root + "/atlas.3dm");
    const std::string log = ReadText(root + "/logfile.txt");
    for (const char* line : {" numToTrain=1000\n deepestDepth=3\n cascaseLevels=1\n",
                             " fracToStop=0.005000\n", " numWeak=60\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_FALSE(LearnedFids(root + "/clf").empty());
    EXPECT_TRUE(Exists(root + "/data" + Numbered(1, "_label.3dm")));
    // No stage folders: the folder itself is the only one.
    EXPECT_FALSE(Exists(root + "/1"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(ReadDm3(root + ProbName(i, 1), 1).at(5, 5, 5), 200) << i;
        EXPECT_GT(ReadDm3(root + ProbName(i, 2), 1).at(9, 9, 9), 200) << i;
    }
}

TEST_F(TrainingDriverTest, TheChallengeCascadeLoadsEveryStageWithTheAtlasPathAsGiven)
{
    // The root is named with a backslash: the folders are found with it turned into '/', the
    // atlas path keeps it.
    const std::string named = dir + "\\training";
    WriteTrainingVolumes(root, 2);
    WriteLeafStage(root, 1, {0.25f, 0.5f, 0.25f});
    WriteLeafStage(root, 2, {0.25f, 0.25f, 0.5f});
    gb_adaboost_version = 0;
    gb_vesk_features = 0;
    bool ok = false;
    std::string out =
        Printed([&] { ok = TrainClassifyAutoGrandChallengeObjects(named.c_str(), 2, 2, 2); });
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(gb_adaboost_version, 0);
    EXPECT_EQ(std::string(gb_str_name_atlas), named + "/atlas.3dm");
    EXPECT_EQ(gb_num_minsamples_tobeactive, 200);
    EXPECT_EQ(gb_vesk_features, 1);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_use_context_features, 1);
    EXPECT_FALSE(Exists(root + "/1/logfile.txt"));  // nothing trained
    for (const auto& [folder, favoured] :
         std::vector<std::pair<std::string, int>>{{root + "/1", 1}, {root + "/2", 2}, {root, 2}}) {
        SCOPED_TRACE(folder);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ReadDm3(folder + ProbName(i, favoured), 1).at(5, 5, 5), 127);
    }

    // Without a tree for stage 2 the cascade fails there.
    std::filesystem::remove(root + "/2/clf");
    const std::string err = PrintedOnError([&] {
        out = Printed([&] { ok = TrainClassifyAutoGrandChallengeObjects(root.c_str(), 2, 2, 2); });
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "loadFromFile: " + root + "/2/clf does not exist\n") << out;
}

// ---- LoadLabelAndRewrite ----

class LabelRewrite : public SourceTargetTest
{
protected:
    bool Run(const std::string& from, const std::string& to, std::string& out)
    {
        bool ok = false;
        out = Printed([&] { ok = LoadLabelAndRewrite(from.c_str(), to.c_str()); });
        return ok;
    }
    std::set<std::string> TargetNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(target))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(LabelRewrite, KeepsOnlyTheLabelsSixAndFiftyNine)
{
    // Value in, value out.
    const std::vector<std::pair<int, int>> table = {
        {0, 0},  {6, 6},  {59, 59}, {1, 0},   {5, 0},   {7, 0},     {58, 0},
        {60, 0}, {-6, 0}, {255, 0}, {262, 0}, {315, 0}, {32767, 0}, {-32768, 0}};
    const int n = static_cast<int>(table.size());
    const Vol in = MakeVol(1, 2, n, [&](int, int y, int x) {
        return y == 0 ? table[static_cast<size_t>(x)].first : 6;
    });
    WriteAnalyze(source + "/a.label", in);
    std::string out;
    ASSERT_TRUE(Run(source, target, out)) << out;
    const AnalyzePair written = ReadAnalyze(target + "/a.label");
    EXPECT_EQ(written.bits, 16);
    ASSERT_EQ(written.vol.v.size(), in.v.size());
    for (int x = 0; x < n; ++x) {
        const int input = static_cast<int16_t>(table[static_cast<size_t>(x)].first);
        EXPECT_EQ(written.vol.at(0, 0, x), table[static_cast<size_t>(x)].second) << input;
        EXPECT_EQ(written.vol.at(0, 1, x), 6);
    }
}

TEST_F(LabelRewrite, WritesOneVolumePerLabelVolumeByItsName)
{
    const Vol labels =
        MakeVol(3, 4, 5, [](int z, int y, int x) { return (z + y + x) % 2 ? 59 : 3; });
    WriteAnalyze(source + "/one.label", labels);
    WriteAnalyze(source + "/two.label", labels, 8);  // 8-bit data read as short too
    WriteAnalyze(source + "/brain", labels);         // not a label volume
    WriteText(source + "/notes.label.img.txt", "x");
    std::string out;
    // Backslashes of the target become '/'.
    ASSERT_TRUE(Run(source, dir + "\\target", out)) << out;
    EXPECT_EQ(TargetNames(), (std::set<std::string>{"one.label.hdr", "one.label.img",
                                                    "two.label.hdr", "two.label.img"}));
    const Vol expected =
        MakeVol(3, 4, 5, [](int z, int y, int x) { return (z + y + x) % 2 ? 59 : 0; });
    for (const char* name : {"/one.label", "/two.label"}) {
        const AnalyzePair written = ReadAnalyze(target + name);
        EXPECT_EQ(written.bits, 16) << name;
        EXPECT_EQ(written.vol, expected) << name;
    }
}

TEST_F(LabelRewrite, ASourceWithoutLabelVolumesWritesNothing)
{
    WriteAnalyze(source + "/brain", MakeVol(2, 2, 2, [](int, int, int) { return 6; }));
    std::string out;
    EXPECT_TRUE(Run(source, target, out)) << out;
    EXPECT_TRUE(TargetNames().empty());
}

TEST_F(LabelRewrite, WhatCannotBeReadOrWrittenIsReportedAsAFailure)
{
    const Vol labels = MakeVol(2, 3, 4, [](int, int, int x) { return x == 0 ? 6 : 9; });
    WriteAnalyze(source + "/good.label", labels);
    // An image without its header, and one shorter than its header says.
    WriteFile(source + "/headless.label.img", Elements(labels, 2));
    WriteAnalyze(source + "/short.label", labels);
    Bytes cut = ReadFile(source + "/short.label.img");
    cut.resize(cut.size() - 2);
    WriteFile(source + "/short.label.img", cut);
    std::string out;
    EXPECT_FALSE(Run(source, target, out));
    for (const char* name : {"/headless.label.img", "/short.label.img"})
        EXPECT_NE(out.find("Unable to read the label volume " + source + name), std::string::npos)
            << out;
    // The readable volume is still rewritten; nothing stands for the others.
    EXPECT_EQ(TargetNames(), (std::set<std::string>{"good.label.hdr", "good.label.img"}));

    // A source folder that is not there, and a target folder that is not there.
    EXPECT_FALSE(Run(Path("missing"), target, out));
    EXPECT_NE(out.find("Unable to read the folder " + Path("missing")), std::string::npos) << out;
    std::filesystem::remove(source + "/headless.label.img");
    std::filesystem::remove(source + "/short.label.img");
    EXPECT_FALSE(Run(source, Path("nowhere"), out));
    EXPECT_NE(out.find("Unable to write the volume " + Path("nowhere") + "/good.label.img"),
              std::string::npos)
        << out;
    EXPECT_FALSE(Exists(Path("nowhere")));
}

}  // namespace
