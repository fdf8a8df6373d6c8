// Training of the multi-class tree: parameters, the stopping test, the coding subset, whole
// trainings with and without sample-set parameters (log, model, checkpoints, re-sampling
// through the tree), refused output folders and failures to write.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtSwitches.h"
#include "pbt/PbtTreeTraining.h"
#include "safefiles/InterruptRegistry.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Each node classifier is an AdaBoost with 4 weak learners, and each node trains on a budget of
// 100 samples per the parameters.
class TreeTrainingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        boost.numWeak = 4;
        params.classifierParams = &boost;
        params.numToTrain = 100;
    }
    // Reset again after each test so that state changed by one test does not reach the next.
    void TearDown() override { ResetProcessStateForTests(); }

    // Classes of `perClass` samples with two features; class c is centred at 3c on both.
    static std::shared_ptr<const Rows> ClassRows(int numClasses, int perClass,
                                                 std::vector<std::vector<int>>& lists,
                                                 unsigned seed = 7)
    {
        // A fixed seed makes the rows the same on every run. The lists hold, per class, the
        // indices of that class's rows.
        std::mt19937 engine(seed);
        std::normal_distribution<double> unit(0.0, 1.0);
        auto rows = std::make_shared<Rows>();
        lists.assign(static_cast<size_t>(numClasses), {});
        for (int c = 0; c < numClasses; ++c)
            for (int i = 0; i < perClass; ++i) {
                // The index is taken before the push, so it is the position of the row about to be
                // added.
                lists[static_cast<size_t>(c)].push_back(static_cast<int>(rows->size()));
                rows->push_back({static_cast<float>(3 * c + unit(engine)),
                                 static_cast<float>(3 * c + unit(engine))});
            }
        return rows;
    }

    void FillClasses(TableMSampleSet& set, int numClasses, int perClass)
    {
        std::vector<std::vector<int>> lists;
        auto rows = ClassRows(numClasses, perClass, lists);
        set.Fill(rows, 2, lists);
    }

    std::string Out(const InScratchDir& scratch, const char* name)
    {
        return scratch.Dir().File(name);
    }

    PbtAdaBoostParams boost;
    PbtClassTreeParams params;
};

// Node kinds by depth, depth first.
void CollectKinds(const PbtMClassTree& node, int depth, std::vector<std::pair<int, int>>& kinds)
{
    // Records a (depth, kind) pair only for nodes that have a classifier, in pre-order, and skips
    // null children.
    if (node.nodeClassifier() != nullptr)
        kinds.emplace_back(depth, node.classifierKind());
    for (const PbtMClassTree* child : node.subtrees())
        if (child != nullptr)
            CollectKinds(*child, depth + 1, kinds);
}

TEST_F(TreeTrainingTest, ParametersStartWithTheirDefaultsAndDescribeThemselves)
{
    PbtClassTreeParams fresh;
    EXPECT_EQ(fresh.numToTrain, 500);
    // The bootstrapping count is derived from numToTrain; for 500 it is 505.
    EXPECT_EQ(fresh.NumBootstrapping(), 505);
    EXPECT_EQ(fresh.deepestDepth, 1);
    EXPECT_FLOAT_EQ(fresh.fracToStop, 0.005f);
    EXPECT_EQ(fresh.sampleSetParams, nullptr);
    EXPECT_STREQ(fresh.outputDir, "");
    EXPECT_STREQ(
        fresh.getDescription(),
        "BoostedTreeParams:\n numToTrain=500\n deepestDepth=1\n cascaseLevels=0\n samplesToSave=0\n"
        " epsilon=0.100000\n relErrorToStop=0.010000\n fracToStop=0.005000\n"
        " TwoClassClassifier: AdaBoost\n");
    fresh.classifierKind = 1;
    fresh.classifierParams = &boost;
    // Kind 1 names RealBoost and appends the description of the classifier parameters.
    EXPECT_NE(std::string(fresh.getDescription())
                  .find(" TwoClassClassifier: RealBoost\nAdaBoostParams:\n"),
              std::string::npos);
    fresh.classifierKind = 3;
    // Kind 3 prints no two-class classifier line at all.
    EXPECT_EQ(std::string(fresh.getDescription()).find("TwoClassClassifier"), std::string::npos);
}

TEST_F(TreeTrainingTest, CopiesShareTheSetParametersAndTheTrainingStatus)
{
    PbtSampleSetParams setParams;
    params.sampleSetParams = &setParams;
    params.path = {1, 0};
    // A copy keeps the same parameter pointers and the same path.
    PbtClassTreeParams copy(params);
    EXPECT_EQ(copy.sampleSetParams, &setParams);
    EXPECT_EQ(copy.classifierParams, &boost);
    EXPECT_EQ(copy.path, params.path);
    // A failure on the copy shows on the original too. Resetting the original, though, leaves the
    // copy failed.
    copy.Fail("test failure");
    EXPECT_TRUE(params.Failed());
    params.ResetStatus();
    EXPECT_FALSE(params.Failed());
    EXPECT_TRUE(copy.Failed());
    // A 511-character name fits and a 512-character one is refused.
    EXPECT_FALSE(PbtSetText(copy.nodeName, std::string(512, 'x')));
    EXPECT_TRUE(PbtSetText(copy.nodeName, std::string(511, 'x')));
}

TEST_F(TreeTrainingTest, StoppingTestOnDepthActiveClassesAndNegligibleClasses)
{
    TableMSampleSet set;
    FillClasses(set, 3, 60);
    PbtSampleSetParams setParams;
    setParams._classMeanCounts = VectorZo<double>(3, 10.0);
    params.sampleSetParams = &setParams;
    params.deepestDepth = 2;
    PbtMClassTree tree;

    params.depth = 2;
    // At the deepest depth training stops whatever the classes look like.
    EXPECT_TRUE(tree.StopTraining(set, params, false));
    params.depth = 1;
    EXPECT_FALSE(tree.StopTraining(set, params, false));  // every fraction is 1

    struct Case
    {
        double frac1, frac2, mean1, meanBest;
        bool stops;
    };
    // Class 0 is the most probable (equal priors: the first). A class is negligible when both
    // its fraction and its count-weighted fraction are below 0.005.
    const Case cases[] = {
        {0.001, 0.001, 10, 10, true},
        {0.001, 0.006, 10, 10, false},
        {0.004, 0.001, 20, 10, false},  // 20 * 0.004 / 10 = 0.008
        {0.004, 0.001, 10, 20, true},
        {0.001, 0.001, 10, 0, true},  // no mean count of the best class: fractions alone
        {0.006, 0.001, 10, 0, false},
    };
    // Class 1's count-weighted fraction is mean1 * frac1 / meanBest. Training stops only when both
    // classes besides the best are negligible.
    for (const Case& c : cases) {
        set.setFracWeight(1, c.frac1);
        set.setFracWeight(2, c.frac2);
        setParams._classMeanCounts(1) = c.mean1;
        setParams._classMeanCounts(0) = c.meanBest;
        EXPECT_EQ(tree.StopTraining(set, params, false), c.stops)
            << c.frac1 << " " << c.frac2 << " " << c.mean1 << " " << c.meanBest;
    }
    // Without sample-set parameters the fractions decide alone.
    params.sampleSetParams = nullptr;
    // Without sample-set parameters there are no mean counts, so both fractions below 0.005 are
    // enough to stop.
    set.setFracWeight(1, 0.001);
    set.setFracWeight(2, 0.001);
    EXPECT_TRUE(tree.StopTraining(set, params, false));

    // With one active class left, checkActive stops.
    TableMSampleSet oneActive;
    std::vector<std::vector<int>> lists;
    auto rows = ClassRows(2, 60, lists);
    // Ten samples are too few for class 1 to count as active, which leaves one active class.
    lists[1].resize(10);
    oneActive.Fill(rows, 2, lists);
    ASSERT_EQ(oneActive.NumActiveClass(), 1);
    EXPECT_TRUE(tree.StopTraining(oneActive, params, true));
}

TEST_F(TreeTrainingTest, CodingSubsetSizesFollowTheBudgetAndRestoreTheActiveThreshold)
{
    struct Case
    {
        int classes, perClass, numToTrain, expected;
    };
    // Each case gives the number of samples the coding subset should keep per class: 2000 of 2100
    // for 4 classes, 200 of 210 for 100 classes, and the full budget of 100 for 3 classes.
    const Case cases[] = {{4, 2100, 2000, 2000}, {100, 210, 2000, 200}, {3, 300, 100, 100}};
    for (const Case& c : cases) {
        TableMSampleSet set;
        FillClasses(set, c.classes, c.perClass);
        PbtMClassTree tree;
        std::unique_ptr<PbtMSampleSet> coding(tree.CreateSubsetForCoding(set, c.numToTrain));
        for (int k = 0; k < c.classes; ++k)
            ASSERT_EQ(coding->getNum(k), c.expected) << c.classes << " classes";
        // The threshold for counting a class as active is 50 again after every call.
        EXPECT_EQ(gb_num_minsamples_tobeactive, 50);
    }
    // An inactive class keeps one sample.
    TableMSampleSet set;
    std::vector<std::vector<int>> lists;
    auto rows = ClassRows(3, 300, lists);
    // Twenty samples leave class 2 inactive; the subset keeps a single sample of it, and the other
    // two classes stay active.
    lists[2].resize(20);
    set.Fill(rows, 2, lists);
    PbtMClassTree tree;
    std::unique_ptr<PbtMSampleSet> coding(tree.CreateSubsetForCoding(set, 100));
    EXPECT_EQ(coding->getNum(0), 100);
    EXPECT_EQ(coding->getNum(2), 1);
    EXPECT_EQ(coding->NumActiveClass(), 2);
}

TEST_F(TreeTrainingTest, ThreeClassesWithoutSetParametersTrainAnOutputCodeRoot)
{
    InScratchDir scratch;
    TableMSampleSet set;
    TableSampleSet twoClass;
    FillClasses(set, 3, 120);
    PbtSetText(params.outputDir, Out(scratch, "out"));
    PbtMClassTree tree;
    testing::internal::CaptureStdout();
    // train returns 0 on success.
    ASSERT_EQ(tree.train(set, twoClass, params), 0.0f);
    const std::string printed = testing::internal::GetCapturedStdout();

    // Three classes give an output-code root (kind 3) with one subtree per class.
    EXPECT_EQ(tree.classifierKind(), 3);
    EXPECT_EQ(tree.subtrees().size(), 3u);
    EXPECT_TRUE(tree.probabilistic());
    const std::string log = ReadText(Out(scratch, "out/logfile.txt"));
    for (const char* line :
         {"TOP   Depth=0;\n", "sub-tree 0:\n", "TOP/0_2   Depth=1;\n",
          "Stopping: fraction weight small (time=",
          "Done Training.  Training error (deterministic)=0.30000  (time=",
          "Number of levels = 2\n", "Number of leaf nodes = 3\n", "Number of nodes = 4\n",
          " level 1 nodes =   3\n", "PBT training error (prob)=", "PBT training error (deter)="})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(printed.find("PBT training error (prob)="), std::string::npos);
    EXPECT_NE(printed.find("Done Training."), std::string::npos);
    // The separated classes reach their own leaves.
    int misclassified = 0;
    for (int c = 0; c < 3; ++c)
        for (int row : set.lists[static_cast<size_t>(c)]) {
            set.sample()->setRow(row);
            VectorZo<double> out;
            tree.classify(out, *set.sample());
            // The most probable class should be the row's own; fewer than 10 of the 360 rows may
            // miss.
            misclassified += out.GetIndex4Max() != c;
        }
    EXPECT_LT(misclassified, 10);

    PbtMClassTree loaded;
    ASSERT_EQ(loaded.loadFromFile(Out(scratch, "out/clf").c_str()), 1);
    // Reloading the saved model and saving it again gives the same bytes as the trained tree.
    EXPECT_EQ(SavedBytes(loaded), SavedBytes(tree));
}

TEST_F(TreeTrainingTest, TwoClassesGetAnAdaBoostRootAndDeeperNodesOutputCodesOnlyAtTheLastLevel)
{
    {
        InScratchDir scratch;
        TableMSampleSet set;
        TableSampleSet twoClass;
        FillClasses(set, 2, 120);
        PbtSetText(params.outputDir, Out(scratch, "two"));
        PbtMClassTree tree;
        ASSERT_EQ(tree.train(set, twoClass, params), 0.0f);
        // With two classes the root is a plain AdaBoost (kind 0), and the log names class 1 as the
        // pseudo positive and class 0 as the pseudo negative.
        EXPECT_EQ(tree.classifierKind(), 0);
        EXPECT_NE(ReadText(Out(scratch, "two/logfile.txt"))
                      .find("Pseudo positive :(1  )\nPseudo negative :(0 )\n"),
                  std::string::npos);
    }
    InScratchDir scratch;
    TableMSampleSet set;
    TableSampleSet twoClass;
    FillClasses(set, 4, 400);
    // With deepest depth 3, nodes exist only at depths 0 to 2, and every node above depth 2 is an
    // AdaBoost.
    params.deepestDepth = 3;
    params.numToTrain = 200;
    PbtSetText(params.outputDir, Out(scratch, "deep"));
    PbtMClassTree tree;
    ASSERT_EQ(tree.train(set, twoClass, params), 0.0f);
    std::vector<std::pair<int, int>> kinds;
    CollectKinds(tree, 0, kinds);
    for (const auto& [depth, kind] : kinds) {
        EXPECT_LT(depth, 3);
        if (depth < 2) {
            EXPECT_EQ(kind, 0) << "depth " << depth;
        }
    }
}

// A multi-class set over rows that takes sample-set parameters: it records what the tree
// hands it (the model file at every step, re-sampling through the tree in fixed-path mode).
class RecordingSet : public TableMSampleSet
{
public:
    // One call from the tree: its name, the folder it was given and the state of the disk and the
    // tree at that moment.
    struct Event
    {
        std::string what;
        std::string folder;
        bool folderExists = false;
        bool modelReadable = false;
        bool rootOnFixedPath = false;
    };

    RecordingSet(std::vector<Event>* events, const std::string* model)
        : m_events(events), m_model(model)
    {}
    RecordingSet(const RecordingSet& other) = default;
    PbtMSampleSet* copyOne() override { return new RecordingSet(*this); }
    // The base set is initialised first, so the recorded state is what the tree sees after a
    // re-sampling.
    void initialize(PbtSampleSetParams& params) override
    {
        TableMSampleSet::initialize(params);
        if (!recording)
            return;
        Record("initialize", params);
        // Re-sampling: the node's samples again, the rarest classes flagged as exhausted.
        DetermineBootstrapClass(1000);
    }
    // The base method is not called here; the call is only recorded.
    void CopyBootstrapMask(PbtSampleSetParams& params) override { Record("copy", params); }

    bool recording = false;

private:
    // Snapshots whether the folder exists, whether the model file on disk loads, and whether the
    // root tree is in fixed-path mode.
    void Record(const char* what, PbtSampleSetParams& params)
    {
        Event event;
        event.what = what;
        event.folder = params._folder != nullptr ? params._folder : "";
        event.folderExists = std::filesystem::is_directory(event.folder);
        PbtMClassTree probe;
        // A fresh tree is used for the probe, so loading it has no effect on the tree under
        // training.
        event.modelReadable = probe.loadFromFile(m_model->c_str()) == 1;
        auto* root = dynamic_cast<PbtMClassTree*>(params._classifier);
        event.rootOnFixedPath = root != nullptr && root->fixedPath();
        m_events->push_back(event);
    }

    std::vector<Event>* m_events;
    const std::string* m_model;
};

TEST_F(TreeTrainingTest,
       WithSetParametersTheModelIsCheckpointedAndDeeperNodesResampleThroughTheTree)
{
    InScratchDir scratch;
    // The tree built so far is checkpointed under the partial name; the model's own name
    // appears only when the training is complete.
    const std::string model = Out(scratch, "out/clf.part");
    std::vector<RecordingSet::Event> events;
    RecordingSet set(&events, &model);
    std::vector<std::vector<int>> lists;
    set.Fill(ClassRows(3, 120, lists), 2, lists);
    set.recording = true;
    TableSampleSet twoClass;
    PbtSampleSetParams setParams;
    params.sampleSetParams = &setParams;
    params.deepestDepth = 2;
    PbtSetText(params.outputDir, Out(scratch, "out"));
    PbtMClassTree tree;
    ASSERT_EQ(tree.train(set, twoClass, params), 0.0f);

    // A filled set is not initialised again, yet the tree is stored for re-sampling.
    EXPECT_EQ(setParams._classifier, &tree);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].what, "copy");
    // The first call copies the mask for the root, in the top working folder under the output
    // folder.
    EXPECT_EQ(events[0].folder, Out(scratch, "out/top"));
    int resampled = 0;
    for (const RecordingSet::Event& event : events) {
        EXPECT_TRUE(event.folderExists) << event.folder;
        // Every call, copy or initialize, must find a complete checkpoint under the partial name.
        EXPECT_TRUE(event.modelReadable) << event.what << " " << event.folder;
        if (event.what == "initialize") {
            ++resampled;
            EXPECT_TRUE(event.rootOnFixedPath);
        }
    }
    EXPECT_GT(resampled, 0);
    // After training only the complete model is left; the partial file is gone and fixed-path mode
    // is off.
    EXPECT_FALSE(std::filesystem::exists(model));
    PbtMClassTree saved;
    EXPECT_EQ(saved.loadFromFile(Out(scratch, "out/clf").c_str()), 1);
    EXPECT_FALSE(tree.fixedPath());
    EXPECT_NE(ReadText(Out(scratch, "out/logfile.txt")).find("Re-sampled  (time="),
              std::string::npos);
    // Working folders are removed with their nodes; the set's folder stays valid.
    EXPECT_FALSE(std::filesystem::exists(Out(scratch, "out/top")));
    // The working folders are removed, and the set's folder now points at the same text as
    // workingDir.
    EXPECT_STREQ(setParams._folder, params.workingDir);
}

// Model files are written through temporary names; a partial model is registered with the
// interrupt clean-up while it exists, and a complete save removes it.
TEST_F(TreeTrainingTest, ModelFilesGoThroughTemporariesAndAnInterruptRemovesThePartialModel)
{
    InScratchDir scratch;
    TableMSampleSet set;
    TableSampleSet twoClass;
    FillClasses(set, 3, 120);
    PbtSetText(params.outputDir, Out(scratch, "out"));
    PbtMClassTree tree;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tree.train(set, twoClass, params), 0.0f);
    testing::internal::GetCapturedStdout();
    const std::string model = Out(scratch, "out/clf");
    const std::string earlier = ReadText(model);
    ASSERT_FALSE(earlier.empty());
    // Sorted file names in the output folder, so two listings compare by content.
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(Out(scratch, "out")))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();
    // The child saves the partial model, then raises SIGTERM. The interrupt handler must remove
    // the partial file, report it and die by the signal. A failed save exits with 1, which does
    // not match the signal the test expects.
    EXPECT_EXIT(
        {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("training");
            if (!PbtSaveTreeModel(tree, params, false))
                _exit(1);
            raise(SIGTERM);
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM),
        "training interrupted \\(SIGTERM\\): removed the unfinished .*out/clf\\.part\n");
    EXPECT_EQ(names(), before);
    // The complete model from training is untouched by the interrupted child.
    EXPECT_EQ(ReadText(model), earlier);

    ASSERT_TRUE(PbtSaveTreeModel(tree, params, false));
    // A partial save writes the same bytes under the .part name.
    EXPECT_EQ(ReadText(model + ".part"), earlier);
    // A complete save leaves the complete model with the same bytes and removes the partial file,
    // so the folder lists as it did before.
    ASSERT_TRUE(PbtSaveTreeModel(tree, params, true));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(ReadText(model), earlier);
}

TEST_F(TreeTrainingTest, RefusedOrUnwritableOutputFailsTheTraining)
{
    InScratchDir scratch;
    TableMSampleSet set;
    TableSampleSet twoClass;
    FillClasses(set, 2, 60);
    // Each attempt trains a fresh tree into the given folder and expects the failure message on
    // stderr.
    const auto attempt = [&](const std::string& outputDir) {
        PbtMClassTree tree;
        PbtSetText(params.outputDir, outputDir);
        testing::internal::CaptureStderr();
        const float result = tree.train(set, twoClass, params);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("ERROR: tree training failed"), std::string::npos) << outputDir;
        return result;
    };
    // Empty, root and backslash paths are refused before anything is created in the scratch
    // folder.
    for (const char* refused : {"", "/", "//", "/./", "\\"})
        EXPECT_EQ(attempt(refused), kPbtTrainingFailed) << refused;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Dir().Path()));
    // A 505-character folder name is refused as well.
    EXPECT_EQ(attempt(std::string(505, 'd')), kPbtTrainingFailed);

    // An output folder that is a file.
    ASSERT_TRUE(WriteBytes(Out(scratch, "file"), {1, 2, 3}));
    EXPECT_EQ(attempt(Out(scratch, "file")), kPbtTrainingFailed);
    // The file given as the output folder keeps its 3 bytes.
    EXPECT_EQ(ReadBytes(Out(scratch, "file")).size(), 3u);

    // A model path that cannot be written: no model is passed off as the result.
    std::filesystem::create_directories(Out(scratch, "blocked/clf/inside"));
    EXPECT_EQ(attempt(Out(scratch, "blocked")), kPbtTrainingFailed);
    EXPECT_NE(ReadText(Out(scratch, "blocked/logfile.txt"))
                  .find("ERROR: tree training failed: cannot save the model"),
              std::string::npos);

    // Without node-classifier parameters nothing is trained.
    params.classifierParams = nullptr;
    // With no node-classifier parameters the training fails too.
    EXPECT_EQ(attempt(Out(scratch, "noparams")), kPbtTrainingFailed);
}

TEST_F(TreeTrainingTest, InformationGainOfAGoodSplit)
{
    InScratchDir scratch;
    TableMSampleSet set;
    TableSampleSet twoClass;
    FillClasses(set, 2, 120);
    PbtSetText(params.outputDir, Out(scratch, "out"));
    PbtMClassTree tree;
    ASSERT_EQ(tree.train(set, twoClass, params), 0.0f);
    double gain = -1, entropy = -1;
    // The return value is the gain divided by the branch entropy, which the test checks against
    // the two values written through the pointers.
    const double ratio = tree.InformationGain(set, &gain, &entropy);
    // Minus the branches' class entropy: near 0 for a split that separates well (the training
    // error is about 7 %), and the branch sizes are near even.
    EXPECT_LE(gain, 0.0);
    EXPECT_GT(gain, -0.4);
    // Near-even branch sizes give a branch entropy close to 1.
    EXPECT_NEAR(entropy, 1.0, 0.05);
    EXPECT_NEAR(ratio, gain / entropy, 1e-12);
}

}  // namespace
