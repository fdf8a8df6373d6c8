// The discriminative kinds 1 and 2 and the process-wide switches that loading a model sets.
#include <string>
#include <vector>

#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearanceAll.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using namespace segtest;

// Builds the settings text that the kind tests share. Only the model type and the class count
// vary. The radius is fixed at 1 and the sub-volume at 1 1 1 6 6 6, which is the 6 x 6 x 6 box
// that the label checks below rely on. The extra text goes last, so a key given there comes after
// the four fixed lines.
std::string Settings(int type, int classes, const std::string& extra = "")
{
    return "ModelType: " + std::to_string(type) + "\nNumberofClasses: " + std::to_string(classes) +
           "\nRadius: 1\nSub-volume: 1 1 1 6 6 6\n" + extra;
}

// Each test starts with an empty "appearance" directory under the fixture's path and an 8 x 8 x 8
// input. A test writes setting.txt and its tree files into that directory before it calls Load.
class ModelKinds : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        model = Path("appearance");
        std::filesystem::create_directory(model);
        input = TissueImage(8, 8, 8, 11);
    }
    // Loads and prepares the set for the input in one call. Whatever the load prints lands in
    // loadOutput, so a failing ASSERT can show it and the tests can search it for messages.
    bool Load(OVQ_AppearanceAll& set)
    {
        return PrepareRoad(set, model, input, nullptr, loadOutput);
    }
    // Copies the probability vector that Discriminative fills at voxel (z, y, x) into a
    // std::vector. The tests can then check its size and compare whole vectors with EXPECT_EQ.
    std::vector<double> At(OVQ_AppearanceAll& set, int z, int y, int x)
    {
        VectorZo<double> p;
        set.Discriminative(p, z, y, x);
        std::vector<double> out;
        for (int i = 0; i < p.size(); ++i)
            out.push_back(p(i));
        return out;
    }

    std::string model, loadOutput;
    HeapMatrix3D<unsigned char> input;
};

TEST_F(ModelKinds, SingleTreeWithFactors)
{
    WriteText(model + "/setting.txt", Settings(2, 3));
    WriteBytes(model + "/clf", LeafTree({0.5f, 0.25f, 0.25f}));
    WriteText(model + "/prob_lift.txt", "2 2.0\n");
    // The version is set to 5 before the load, so the later check shows that a kind 2 load leaves
    // this switch as it found it.
    gb_classifier_version = 5;
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Load(set)) << loadOutput;
    EXPECT_EQ(loadOutput, "setting file: " + model + "/setting.txt\ntree num of features=0");
    // Kind 2 sets gb_mtree_flag to 1 and gb_vesk_features to 0.
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_vesk_features, 0);
    EXPECT_EQ(gb_classifier_version, 5);
    EXPECT_EQ(set.ModelType(), 2);
    // (0.5, 0.25, 0.5) over 1.25 inside; background within the radius of the box's faces.
    const std::vector<double> inside = At(set, 2, 3, 4);
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_DOUBLE_EQ(inside[0], 0.4);
    EXPECT_DOUBLE_EQ(inside[1], 0.2);
    EXPECT_DOUBLE_EQ(inside[2], 0.4);
    // Both of these voxels fall in that border band, so each gets the one-hot background vector.
    EXPECT_EQ(At(set, 0, 3, 4), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(At(set, 2, 3, 5), (std::vector<double>{1, 0, 0}));
    // No cascade stages: nothing is classified and the labelling is background.
    HeapMatrix3D<unsigned char> labels;
    testing::internal::CaptureStdout();
    // ClassifyVolume returns false and prints the notice. The labels still come back sized to the
    // 6 x 6 x 6 box, and their maximum of 0 shows every voxel is background.
    EXPECT_FALSE(set.ClassifyVolume(nullptr, labels, 0.5f, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the appearance model has no classifier stages: nothing was classified\n");
    EXPECT_EQ(labels.size(), 6 * 6 * 6);
    EXPECT_EQ(labels.GetMax(), 0);
    // No edge classifier: no edge force.
    HeapMatrix3D<unsigned char> map =
        MakeVolume<unsigned char>(6, 6, 6, [](int, int, int x) { return x < 3; });
    set.SetLabelmap(map);
    EXPECT_EQ(set.EdgeForce(1, 2, 2, 2, 3), 0.0);
}

TEST_F(ModelKinds, HippocampusTreeReplacesClassesOneAndTwo)
{
    // Kind 1 with 7 classes, with both the main tree and the hippocampus tree present.
    WriteText(model + "/setting.txt", Settings(1, 7));
    // Kind 1 reads the older tree record.
    WriteBytes(model + "/clf", LeafTreeOld({0.5f, 0.1f, 0.1f, 0.05f, 0.05f, 0.1f, 0.1f}));
    WriteBytes(model + "/hip_clf", LeafTreeOld({0.2f, 0.3f, 0.5f}));
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Load(set)) << loadOutput;
    // Kind 1 clears gb_mtree_flag, where kind 2 set it.
    EXPECT_EQ(gb_mtree_flag, 0);
    EXPECT_EQ(gb_vesk_features, 0);
    const std::vector<double> p = At(set, 3, 3, 3);
    ASSERT_EQ(p.size(), 7u);
    // Reweighted: (0.4, 0.1, 0.1, 0.05, 0.05, 0.14, 0.13) / 0.97; then classes 1 and 2 take
    // 1.2 times the hippocampus tree's and the others share the remaining 0.04.
    EXPECT_NEAR(p[1], 0.36, 1e-6);
    EXPECT_NEAR(p[2], 0.6, 1e-6);
    // restOld is the share that classes 0 and 3..6 held after reweighting: 1 - (0.1 + 0.1) / 0.97.
    // Each of those classes keeps its proportion of the 0.04; for example, class 0 gets 0.04 *
    // (0.4 / 0.97) / restOld, about 0.0208.
    const double restOld = 1 - 0.2 / 0.97;
    EXPECT_NEAR(p[0], 0.04 * (0.4 / 0.97) / restOld, 1e-6);
    EXPECT_NEAR(p[5], 0.04 * (0.14 / 0.97) / restOld, 1e-6);
    EXPECT_NEAR(p[6], 0.04 * (0.13 / 0.97) / restOld, 1e-6);
    // The sum shows that replacing classes 1 and 2 and rescaling the rest together still give a
    // distribution.
    double sum = 0;
    for (double v : p)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST_F(ModelKinds, ConfidentBackgroundKeepsTheRawOutput)
{
    WriteText(model + "/setting.txt", Settings(1, 7));
    // Background holds 0.98 here, and the lift file names class 0 with a factor of 0.5.
    WriteBytes(model + "/clf", LeafTreeOld({0.98f, 0.01f, 0.01f, 0, 0, 0, 0}));
    WriteText(model + "/prob_lift.txt", "0 0.5\n");
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Load(set)) << loadOutput;
    const std::vector<double> p = At(set, 3, 3, 3);
    ASSERT_EQ(p.size(), 7u);
    // Exact equality with the float leaf value, widened to double, shows that neither the
    // reweighting nor the lift changed this vector.
    EXPECT_EQ(p[0], static_cast<double>(0.98f));
    EXPECT_EQ(p[1], static_cast<double>(0.01f));
}

TEST_F(ModelKinds, WithoutTheHippocampusTreeOnlyTheReweightingApplies)
{
    WriteText(model + "/setting.txt", Settings(1, 7));
    // The same leaf as the hippocampus test, but with no hip_clf and no lift file.
    WriteBytes(model + "/clf", LeafTreeOld({0.5f, 0.1f, 0.1f, 0.05f, 0.05f, 0.1f, 0.1f}));
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Load(set)) << loadOutput;
    const std::vector<double> p = At(set, 3, 3, 3);
    // The values are exactly the reweighted vector over its sum of 0.97, with no classes replaced.
    EXPECT_NEAR(p[0], 0.4 / 0.97, 1e-7);
    EXPECT_NEAR(p[1], 0.1 / 0.97, 1e-7);
    EXPECT_NEAR(p[5], 0.14 / 0.97, 1e-7);
    EXPECT_NEAR(p[6], 0.13 / 0.97, 1e-7);
}

TEST_F(ModelKinds, KindOneNeedsSevenClasses)
{
    // Kind 1 is given only 6 classes here.
    WriteText(model + "/setting.txt", Settings(1, 6));
    WriteBytes(model + "/clf", LeafTreeOld({0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}));
    OVQ_AppearanceAll set;
    EXPECT_FALSE(Load(set));
    EXPECT_NE(loadOutput.find("ModelType 1 needs at least 7 classes, the settings give 6"),
              std::string::npos);
    // After a refused load, the set holds no discriminative model.
    EXPECT_EQ(set.DiscriminativeModel(), nullptr);
    // A hippocampus tree must answer classes 1 and 2.
    WriteText(model + "/setting.txt", Settings(1, 7));
    WriteBytes(model + "/clf", LeafTreeOld({0.5f, 0.1f, 0.1f, 0.05f, 0.05f, 0.1f, 0.1f}));
    WriteBytes(model + "/hip_clf", LeafTreeOld({0.5f, 0.5f}));
    EXPECT_FALSE(Load(set));
    EXPECT_NE(loadOutput.find("hip_clf gives 2 classes, the model reads 3"), std::string::npos);
}

TEST_F(ModelKinds, LastLoadDecidesTheSwitches)
{
    WriteText(model + "/setting.txt", Settings(1, 7));
    WriteBytes(model + "/clf", LeafTreeOld({0.5f, 0.1f, 0.1f, 0.05f, 0.05f, 0.1f, 0.1f}));
    OVQ_AppearanceAll set;
    ASSERT_TRUE(Load(set)) << loadOutput;
    // The kind 1 load has cleared the flag. The kind 3 load that follows must set both switches
    // again.
    EXPECT_EQ(gb_mtree_flag, 0);
    // Kind 3 takes the classifier version of its settings, or the set's earlier one.
    WriteText(model + "/setting.txt", Settings(3, 3, "ClassifierVersion: 2\n"));
    WriteBytes(model + "/clf", LeafTree({0.2f, 0.3f, 0.5f}));
    ASSERT_TRUE(Load(set)) << loadOutput;
    EXPECT_EQ(gb_mtree_flag, 1);
    EXPECT_EQ(gb_vesk_features, 1);
    EXPECT_EQ(gb_classifier_version, 2);
    EXPECT_EQ(set.ModelType(), 3);
    // These settings have no ClassifierVersion line, and the global is set to 9 first. The reload
    // gives 2, the version this set took from its earlier settings, rather than the global.
    WriteText(model + "/setting.txt", Settings(3, 3));
    gb_classifier_version = 9;
    ASSERT_TRUE(Load(set)) << loadOutput;
    EXPECT_EQ(gb_classifier_version, 2);
    // A fresh set has no earlier version to fall back on, so the same settings give 0.
    OVQ_AppearanceAll fresh;
    ASSERT_TRUE(Load(fresh)) << loadOutput;
    EXPECT_EQ(gb_classifier_version, 0);
}

}  // namespace

namespace {

// The classifiers record the Haar filters they were trained on by index and by a name that
// gives the filter's shape in the window; loading with another radius than the training's
// would read other filters under the same indices.
TEST_F(ModelKinds, ClassifiersMustUseTheHaarFiltersOfTheSettingsRadius)
{
    // The Haar feature numbered 9 of the structure sample of radius 2.
    gb_vesk_features = 1;
    // Finds the Haar feature with index 9 in the pool of a sample of radius 2. gb_vesk_features is
    // switched on only while the pool is read, and ResetProcessStateForTests clears the process
    // state again before any model is loaded.
    PbtFid trained;
    const Object3DSample sample(3, 2);
    for (const PbtFid& fid : sample.FeaturePool())
        if (fid._kind == 'H' && fid._index == 9)
            trained = fid;
    ResetProcessStateForTests();
    // Fails the test early if the pool held no Haar feature with index 9, since trained would then
    // still be default-constructed.
    ASSERT_EQ(trained._kind, 'H');
    // Re-encodes that feature record field by field, so the stored name, index and shape come from
    // the radius 2 pool.
    const Packer haar =
        pbt_test::FidRecord('H', trained._name, trained._types, trained._index, trained._subtype,
                            trained._depth, trained._height, trained._width, trained._linearIndex);
    const Packer tree = LookupTree(haar, -1000, 1, {0, 1, 2}, OneHotLeaves(3));
    // Every check in this test uses the same 8-voxel box; only the radius differs.
    const auto settings = [](int radius) {
        return "ModelType: 3\nNumberofClasses: 3\nRadius: " + std::to_string(radius) +
               "\nSub-volume: 0 0 0 7 7 7\n";
    };
    // clf is a plain leaf tree and clf1 the lookup tree over the recorded Haar feature. Together
    // they form the two stages counted below.
    WriteBytes(model + "/clf", LeafTree({0.2f, 0.3f, 0.5f}));
    WriteBytes(model + "/clf1", tree);
    WriteText(model + "/setting.txt", settings(2));
    {
        OVQ_AppearanceAll set;
        ASSERT_TRUE(Load(set)) << loadOutput;
        EXPECT_EQ(set.DiscriminativeModel()->NumStages(), 2);
    }
    // Radius 2 was accepted above. Every other radius, smaller or larger, must refuse clf1,
    // because index 9 would name another filter there.
    for (int radius : {0, 1, 3, 4}) {
        SCOPED_TRACE(radius);
        WriteText(model + "/setting.txt", settings(radius));
        OVQ_AppearanceAll set;
        EXPECT_FALSE(Load(set));
        EXPECT_NE(
            loadOutput.find("classifier file " + model +
                            "/clf1 was not trained with "
                            "setting.txt Radius " +
                            std::to_string(radius) + ": its Haar feature 9 (" + trained._name +
                            ") is not that filter of the window of this "
                            "radius\n"),
            std::string::npos)
            << loadOutput;
        // A refused load leaves no model in the set, just as the class count check does.
        EXPECT_EQ(set.DiscriminativeModel(), nullptr);
    }
    // A feature of a kind the sample cannot compute would read 0 at every voxel.
    for (const auto& [kind, shown] : std::vector<std::pair<char, std::string>>{
             {'T', "0x54"}, {static_cast<char>(0xFF), "0xFF"}}) {
        SCOPED_TRACE(shown);
        WriteText(model + "/setting.txt", settings(2));
        // Radius 2 is valid again, so the only fault left in clf1 is the kind of its feature.
        WriteBytes(model + "/clf1", LookupTree(Fid(kind, {0}), 0, 1, {0, 1, 2}, OneHotLeaves(3)));
        OVQ_AppearanceAll set;
        EXPECT_FALSE(Load(set));
        EXPECT_NE(
            loadOutput.find("classifier file " + model + "/clf1 holds a feature of kind " + shown +
                            " (feature), which the structure sample cannot "
                            "compute (its kinds: HILOtD1CSV)\n"),
            std::string::npos)
            << loadOutput;
        EXPECT_EQ(set.DiscriminativeModel(), nullptr);
    }
    // clf1 gets back its valid tree, so the remaining checks concern clf alone.
    WriteBytes(model + "/clf1", tree);
    // The kinds 1 and 2 check their trees too.
    WriteBytes(model + "/clf", tree);
    // Kind 2 reads clf as its single tree. Radius 3 does not match the radius 2 feature inside it,
    // so the radius check applies here as well.
    WriteText(model + "/setting.txt",
              "ModelType: 2\nNumberofClasses: 3\nRadius: 3\nSub-volume: 0 0 0 7 7 7\n");
    OVQ_AppearanceAll set;
    EXPECT_FALSE(Load(set));
    EXPECT_NE(loadOutput.find("classifier file " + model + "/clf was not trained with"),
              std::string::npos)
        << loadOutput;
    // With an uncomputable kind in clf, kind 2 is refused with the same message as kind 3.
    WriteBytes(model + "/clf",
               LookupTree(Fid(static_cast<char>(0xFF), {0}), 0, 1, {0, 1, 2}, OneHotLeaves(3)));
    EXPECT_FALSE(Load(set));
    EXPECT_NE(loadOutput.find("classifier file " + model + "/clf holds a feature of kind 0xFF"),
              std::string::npos)
        << loadOutput;
}

}  // namespace
