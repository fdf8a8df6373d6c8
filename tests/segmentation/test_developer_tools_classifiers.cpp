// The developer classification drivers on a small synthetic data folder: a tree trained and
// read back by runTestMClass1, the brain driver reading a hand-packed tree, the sulcus driver
// training with its own settings, and the structure driver's switches.
#include <cstdio>
#include <string>
#include <vector>

#include "features/EdgSampleSetParams.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtMClassTree.h"
#include "segmentation/ovqClassifierTestDrivers.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/DeveloperToolsTestSupport.h"

namespace {

using namespace devtools;

constexpr int kSide = 16;

// Three classes side by side along the columns, each of its own intensity with a little
// reproducible noise; the volumes differ in where the middle class starts.
void WriteVolumePair(const std::string& folder, int i)
{
    const int start = 6 + i;
    unsigned state = 12345u + 77u * static_cast<unsigned>(i);
    const Vol labels = MakeVol(
        kSide, kSide, kSide, [start](int, int, int x) { return x < start ? 0 : (x < 10 ? 1 : 2); });
    Vol image = labels;
    for (int& v : image.v) {
        state = state * 1664525u + 1013904223u;
        v = 50 + 70 * v + static_cast<int>((state >> 24) % 9);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/I%05i", i);
    WriteDm3(folder + name + ".3dm", image, 1);
    WriteDm3(folder + name + "_label.3dm", labels, 1);
}

int MapAt(const std::string& folder, int volume, int cls, int z, int y, int x)
{
    char name[40];
    std::snprintf(name, sizeof name, "/I%05i_%d_prob.3dm", volume, cls);
    const Vol map = ReadDm3(folder + name, 1);
    return map.v.empty() ? -1 : map.at(z, y, x);
}

std::string ProbName(int volume, int cls)
{
    char name[40];
    std::snprintf(name, sizeof name, "/I%05i_%d_prob.3dm", volume, cls);
    return name;
}

class ClassifierDrivers : public DevToolsTest
{
protected:
    void SetUp() override
    {
        DevToolsTest::SetUp();
        data = Folder("data");
        output = Path("output");
        // The output codes of the training write their code book into the working directory.
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::current_path(old, ec);
        DevToolsTest::TearDown();
    }

    std::string data, output;
    std::filesystem::path old;
};

TEST_F(ClassifierDrivers, ATreeTrainedOnceIsReadBackAndClassifiesTheVolumes)
{
    for (int i = 0; i < 2; ++i)
        WriteVolumePair(data, i);
    gb_classifier_version = 1;
    gb_vesk_features = 0;
    std::string dataText = data;
    EdgSampleSetParams e;
    e._numClasses = 3;
    e.dirData = dataText.data();
    e.numTrain = 2;
    e.numTest = 2;
    e.radius = 3;
    e.numTrainingSamples = 60;
    e.samplingFactor = 1000;
    PbtAdaBoostParams ada;
    ada.numWeak = 3;
    PbtClassTreeParams p;
    ASSERT_TRUE(PbtSetText(p.outputDir, output));
    p.numToTrain = 100;
    p.deepestDepth = 2;
    p.classifierParams = &ada;
    bool ok = false;
    Printed([&] { ok = runTestMClass1(e, p, false); });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Exists(output + "/clf"));
    EXPECT_TRUE(Exists(output + "/data/I00001_label.3dm"));  // the prepared labels
    // The tree tells the classes apart on a visited voxel of every class.
    for (int i = 0; i < 2; ++i)
        for (const auto& [x, cls] : {std::pair<int, int>{3, 0}, {7, 1}, {11, 2}}) {
            EXPECT_GT(MapAt(output, i, cls, 5, 5, x), 200) << i << " " << x;
            EXPECT_EQ(MapAt(data, i, cls, 5, 5, x), MapAt(output, i, cls, 5, 5, x));
        }

    // Read back: the same tree gives the same maps.
    const Bytes before = ReadFile(output + ProbName(1, 2));
    std::filesystem::remove(output + ProbName(1, 2));
    Printed([&] { ok = runTestMClass1(e, p, true); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadFile(output + ProbName(1, 2)), before);
}

TEST_F(ClassifierDrivers, TheBrainDriverReadsItsTreeAndClassifiesEveryVolumeThereIs)
{
    for (int i = 0; i < 2; ++i)
        WriteVolumePair(data, i);
    std::filesystem::create_directories(output);
    const segtest::Dist leaf = {0.5f,    0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                0.0625f, 0.0625f, 0.0625f, 0.0625f};
    segtest::WriteBytes(output + "/clf", segtest::LeafTree(leaf));
    bool ok = false;
    Printed([&] { ok = runClassifyBrainObjects(data.c_str(), output.c_str()); });
    ASSERT_TRUE(ok);
    for (const std::string& folder : {output, data})
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(folder);
            // Visited (every second voxel from the margin of 5) and left out.
            EXPECT_EQ(MapAt(folder, i, 0, 5, 5, 5), 127);
            EXPECT_EQ(MapAt(folder, i, 8, 5, 5, 5), 15);
            EXPECT_EQ(MapAt(folder, i, 0, 6, 6, 6), 255);
            EXPECT_EQ(MapAt(folder, i, 8, 6, 6, 6), 0);
        }
    // Volumes 2 .. 27 are not there: nothing is written for them.
    EXPECT_FALSE(Exists(output + ProbName(2, 0)));
    EXPECT_FALSE(Exists(output + "/data"));  // nothing was trained
}

TEST_F(ClassifierDrivers, TheBrainDriverWithoutATreeIsAFailure)
{
    WriteVolumePair(data, 0);
    bool ok = true;
    const std::string err = PrintedOnError(
        [&] { Printed([&] { ok = runClassifyBrainObjects(data.c_str(), output.c_str()); }); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "loadFromFile: " + output + "/clf does not exist\n");
    EXPECT_FALSE(Exists(output + ProbName(0, 0)));
}

TEST_F(ClassifierDrivers, TheSulcusDriverTrainsWithItsSettings)
{
    for (int i = 0; i < 2; ++i)
        WriteVolumePair(data, i);
    gb_classifier_version = 1;
    bool ok = false;
    Printed([&] { ok = runClassifySulciObjects(data.c_str(), output.c_str()); });
    ASSERT_TRUE(ok);
    const std::string log = ReadText(output + "/logfile.txt");
    for (const char* line :
         {" numToTrain=1000\n deepestDepth=10\n cascaseLevels=0\n samplesToSave=0\n "
          "epsilon=0.100000\n",
          " fracToStop=0.010000\n TwoClassClassifier: AdaBoost\n", " numWeak=50\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    PbtMClassTree tree;
    ASSERT_EQ(tree.loadFromFile((output + "/clf").c_str()), 1);
    for (int i = 0; i < 2; ++i)
        for (int cls = 0; cls < 3; ++cls)
            EXPECT_TRUE(Exists(output + ProbName(i, cls))) << i << " " << cls;
}

TEST_F(ClassifierDrivers, TheStructureDriverSetsItsSwitches)
{
    // An output folder too long for the tree's parameters ends the driver before any training.
    const std::string longFolder = Path(std::string(600, 'o'));
    bool ok = true;
    const std::string out =
        Printed([&] { ok = runClassifyOVQ40Objects(data.c_str(), longFolder.c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Unable to use the output folder"), std::string::npos) << out;
    EXPECT_EQ(std::string(gb_str_name_atlas), data + "/atlas.3dm");
    EXPECT_EQ(gb_num_minsamples_tobeactive, 50);
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_vesk_features, 1);
}

}  // namespace
