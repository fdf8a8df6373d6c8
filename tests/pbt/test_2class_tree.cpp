// The two-class probabilistic boosting tree: its record, mixing classification in the
// uncertain zone, fixed-path mode, node counts, the split of a set and training.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbt/Pbt2ClassTree.h"
#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Answers feature 0 of the sample as its probability.
class FeatureAsProbability : public PbtClassifier
{
public:
    // Creating a fresh instance is all this classifier supports; save and load write and read
    // nothing, so an inner node built from it adds no classifier bytes.
    PbtClassifier* create() const override { return new FeatureAsProbability(); }
    void save(std::ostream&) override {}
    void load(std::istream&) override {}
    using PbtClassifier::classify;
    // The probability is feature 0 ('T' kind, index 0), which for a TableSample is column 0 of its
    // current row. A test therefore places a sample inside or outside the uncertain zone just by
    // the value it stores.
    float classify(PbtSample& sample) override
    {
        PbtFid fid;
        fid._kind = 'T';
        fid._index = 0;
        return sample.getFeature(fid);
    }
    // Reports the one feature it reads; UncertainZoneMixesBothChildren expects a tree with one
    // such inner node and two leaves to gather exactly this one fid.
    void getAllLearnedFids(std::vector<PbtFid>& fids) override
    {
        PbtFid fid;
        fid._kind = 'T';
        fid._index = 0;
        fids.push_back(fid);
    }
};

// A tree whose nodes a test builds by hand.
class HandTree : public Pbt2ClassTree
{
public:
    // Only the prior is set and no classifier is attached, which the tests treat as a leaf; a
    // fresh tree with no classifier answers its default prior 0.5.
    static HandTree* Leaf(float prior)
    {
        auto* leaf = new HandTree();
        leaf->_prior = prior;
        return leaf;
    }
    // The node gets a FeatureAsProbability classifier and both children, so feature 0 of the
    // sample decides which way the sample goes.
    static HandTree* Inner(Pbt2ClassTree* left, Pbt2ClassTree* right)
    {
        auto* node = new HandTree();
        node->_classifier = new FeatureAsProbability();
        node->_left = left;
        node->_right = right;
        return node;
    }
};

class TwoClassTreeTest : public ::testing::Test
{
protected:
    // The reset runs both before and after each test, so every test starts from, and leaves
    // behind, the same reset process state.
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }

    // Probability of a tree for a sample whose feature 0 is b.
    static float At(Pbt2ClassTree& tree, float b)
    {
        // The table has one row holding b, and the sample's row starts at 0, so feature 0 reads b.
        TableSample sample(std::make_shared<const Rows>(Rows{{b}}), 1);
        return tree.classify(sample);
    }
};

TEST_F(TwoClassTreeTest, FreshTreeIsALeafOfOneHalf)
{
    Pbt2ClassTree tree;
    EXPECT_FLOAT_EQ(At(tree, 0.9f), 0.5f);
    EXPECT_TRUE(tree.probabilistic());
    EXPECT_FLOAT_EQ(tree.epsilon(), 0.1f);
    EXPECT_STREQ(tree.getDescription(), "Pbt2ClassTree");
    EXPECT_EQ(tree.copyOne(), nullptr);
    int levels, nodes, leaves;
    // The returned per-level count array is allocated with new[], so the caller frees it with
    // delete[].
    int* counts = tree.getNodeCount(levels, nodes, leaves);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(leaves, 1);
    delete[] counts;
}

TEST_F(TwoClassTreeTest, UncertainZoneMixesBothChildren)
{
    std::unique_ptr<HandTree> tree(HandTree::Inner(HandTree::Leaf(0.2f), HandTree::Leaf(0.9f)));
    // With the default epsilon 0.1 the uncertain zone is (0.4, 0.6). Inside it, 0.55 mixes the
    // children by the probability: 0.55 × 0.9 + 0.45 × 0.2 = 0.585. The edge values 0.6 and 0.4 go
    // wholly right or wholly left.
    EXPECT_FLOAT_EQ(At(*tree, 0.55f), static_cast<float>(0.55f * 0.9 + (1 - 0.55f) * 0.2));
    EXPECT_FLOAT_EQ(At(*tree, 0.6f), 0.9f);
    EXPECT_FLOAT_EQ(At(*tree, 0.4f), 0.2f);
    EXPECT_FLOAT_EQ(At(*tree, 0.45f), static_cast<float>(0.45f * 0.9 + (1 - 0.45f) * 0.2));
    // Turning probabilistic mode off reaches the children too. Then 0.5 goes wholly right and 0.45
    // wholly left, with no mixing.
    EXPECT_TRUE(tree->setProbabilistic(false));
    EXPECT_FALSE(tree->left()->probabilistic());
    EXPECT_FLOAT_EQ(At(*tree, 0.5f), 0.9f);
    EXPECT_FLOAT_EQ(At(*tree, 0.45f), 0.2f);

    int levels, nodes, leaves;
    int* counts = tree->getNodeCount(levels, nodes, leaves);
    EXPECT_EQ(levels, 2);
    EXPECT_EQ(nodes, 3);
    EXPECT_EQ(leaves, 2);
    // One node on level 0 (the root) and two on level 1 (the leaves).
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    delete[] counts;
    std::vector<PbtFid> fids;
    tree->getAllLearnedFids(fids);
    EXPECT_EQ(fids.size(), 1u);
}

TEST_F(TwoClassTreeTest, EpsilonReachesTheChildrenAndMustLieInsideTheOpenHalf)
{
    std::unique_ptr<HandTree> tree(HandTree::Inner(HandTree::Leaf(0.2f), HandTree::Leaf(0.9f)));
    // Epsilon 0.3 widens the zone to (0.2, 0.8), so 0.75 now mixes: 0.75 × 0.9 + 0.25 × 0.2 =
    // 0.725.
    tree->setEpsilon(0.3f);
    EXPECT_FLOAT_EQ(tree->right()->epsilon(), 0.3f);
    EXPECT_FLOAT_EQ(At(*tree, 0.75f), static_cast<float>(0.75f * 0.9 + (1 - 0.75f) * 0.2));
    // setEpsilon asserts that epsilon lies strictly between 0 and 0.5, so both bounds abort;
    // EXPECT_DEATH runs each call in a child process.
    EXPECT_DEATH(tree->setEpsilon(0.5f), "_epsilon>0 && _epsilon<.5");
    EXPECT_DEATH(tree->setEpsilon(0.0f), "_epsilon>0 && _epsilon<.5");
}

TEST_F(TwoClassTreeTest, FixedPathGivesTheShareThatFollowsIt)
{
    std::unique_ptr<HandTree> tree(HandTree::Inner(HandTree::Leaf(0.2f), HandTree::Leaf(0.9f)));
    std::vector<int> right = {1};
    // fixPath consumes the branch list and leaves it empty; 1 names the right child and 0 the
    // left.
    tree->fixPath(right);
    EXPECT_TRUE(right.empty());
    // With the path fixed, classify gives the share of the sample that follows it. 0.7 goes wholly
    // right (1), 0.3 not at all (0), and 0.55 sends 0.55 right; non-probabilistic mode turns this
    // into 1 or 0.
    EXPECT_FLOAT_EQ(At(*tree, 0.7f), 1.0f);
    EXPECT_FLOAT_EQ(At(*tree, 0.3f), 0.0f);
    EXPECT_FLOAT_EQ(At(*tree, 0.55f), 0.55f);
    tree->setProbabilistic(false);
    EXPECT_FLOAT_EQ(At(*tree, 0.55f), 1.0f);
    EXPECT_FLOAT_EQ(At(*tree, 0.45f), 0.0f);
    tree->setProbabilistic(true);
    tree->freePath();
    std::vector<int> left = {0};
    tree->fixPath(left);
    // Along the left path, 0.55 sends 1 − 0.55 = 0.45 and 0.7 sends nothing.
    EXPECT_FLOAT_EQ(At(*tree, 0.55f), 0.45f);
    EXPECT_FLOAT_EQ(At(*tree, 0.7f), 0.0f);
    tree->freePath();
    EXPECT_FALSE(tree->fixedPath());
    EXPECT_FLOAT_EQ(At(*tree, 0.7f), 0.9f);

    // An empty path stops at an inner node and a two-step path runs past a leaf, each tripping its
    // assertion. Branch 2 is neither child and hits assert(false).
    std::vector<int> tooShort;
    EXPECT_DEATH(tree->fixPath(tooShort), "_classifier==0");
    std::vector<int> tooLong = {1, 1};
    EXPECT_DEATH(tree->fixPath(tooLong), "_classifier!=0");
    std::vector<int> badBranch = {2};
    EXPECT_DEATH(tree->fixPath(badBranch), "false");
}

TEST_F(TwoClassTreeTest, RecordOfALeafAndRefusedRecords)
{
    std::unique_ptr<HandTree> leaf(HandTree::Leaf(0.25f));
    leaf->setEpsilon(0.2f);
    Packer expected;
    // A leaf's record holds prior 0.25 and epsilon 0.2, then an int and three bytes that are all
    // zero for a leaf.
    expected.f32(0.25f).f32(0.2f).i32(0).u8(0).u8(0).u8(0);
    EXPECT_EQ(SavedBytes(*leaf), expected.str());

    // Kinds other than AdaBoost and RealBoost, and an inner node without both children,
    // cannot be read; the node stays as it was.
    PbtAdaBoost boost;
    const std::string boostBytes = SavedBytes(boost);
    Packer outputCodes;
    // The int 3 is a classifier kind other than the two readable ones.
    outputCodes.f32(0.3f).f32(0.1f).i32(3).u8(1);
    // The orphan has flag byte 1 and a full AdaBoost record, then two zero bytes, which the
    // comment above calls an inner node without both children.
    Packer orphan;
    orphan.f32(0.3f).f32(0.1f).i32(0).u8(1);
    for (char c : boostBytes)
        orphan.u8(static_cast<uint8_t>(c));
    orphan.u8(0).u8(0);
    // Each refused load fails the stream and leaves no classifier and the default prior 0.5.
    // Stderr is captured only to keep the message out of the output.
    for (const Packer* broken : {&outputCodes, &orphan}) {
        Pbt2ClassTree tree;
        std::istringstream in(broken->str());
        testing::internal::CaptureStderr();
        tree.load(in);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(tree.nodeClassifier(), nullptr);
        EXPECT_FLOAT_EQ(tree.prior(), 0.5f);
    }
}

TEST_F(TwoClassTreeTest, SplitSendsUncertainSamplesToBothSidesWithTheirShares)
{
    std::vector<int> pos, neg;
    // Epsilon 0.1 sorts these values: 0.9 goes right, 0.1 and 0.3 go left, and 0.55 and 0.45 lie
    // in (0.4, 0.6) and go to both sides.
    auto rows = OneFeatureRows({0.9f, 0.55f}, {0.1f, 0.45f, 0.3f}, pos, neg);
    TableSampleSet set;
    set.Fill(rows, 1, pos, neg);
    std::unique_ptr<HandTree> tree(HandTree::Inner(HandTree::Leaf(0.2f), HandTree::Leaf(0.9f)));
    PbtSampleSet* left = nullptr;
    PbtSampleSet* right = nullptr;
    testing::internal::CaptureStdout();
    // The call allocates both new sets, and the test owns them from the next line on; stdout is
    // captured to check the logged counts.
    tree->classifyToLeftAndRight(&set, left, right, nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    std::unique_ptr<PbtSampleSet> l(left), r(right);
    EXPECT_EQ(static_cast<TableSampleSet*>(left)->pos, std::vector<int>({pos[1]}));
    EXPECT_EQ(static_cast<TableSampleSet*>(left)->neg, neg);
    EXPECT_EQ(static_cast<TableSampleSet*>(right)->pos, pos);
    EXPECT_EQ(static_cast<TableSampleSet*>(right)->neg, std::vector<int>({neg[1]}));
    // Left gets pos 0.55 and all three negatives; right gets both positives and neg 0.45. That
    // gives counts 1, 3, 2, 1.
    EXPECT_NE(log.find("Counts:  pos->left=1  neg->left=3  pos->right=2  neg->right=1\n"),
              std::string::npos)
        << log;
    // Each positive weighs 0.25, and their right shares are 1 and 0.55, averaging 0.775. Each
    // negative weighs 1/6; only 0.45 goes right, with share 0.45, so 0.45 / 3 = 0.15.
    EXPECT_NE(log.find("Probs:   pos->right=0.77500   neg->right=0.15000  (time="),
              std::string::npos)
        << log;
    // The uncertain sample keeps its weight times its share on each side.
    const double posShare = 1 - 0.55f, negShare = 1 - 0.45f;
    // The left side holds pos 0.55 with share 0.45, negatives 0.1 and 0.3 wholly, and 0.45 with
    // share 0.55. Its weights are renormalised by this total.
    const double leftTotal = 0.25 * posShare + (1.0 / 6) * (2 + negShare);
    // The left set keeps its lists in order, so negative index 1 is the 0.45 sample.
    EXPECT_NEAR(left->getWeights(true)(0), 0.25 * posShare / leftTotal, 1e-6);
    EXPECT_NEAR(left->getWeights(false)(1), negShare / 6 / leftTotal, 1e-6);
}

TEST_F(TwoClassTreeTest, TrainsOnCloudsAndCascadeLevelsMakeLeftLeaves)
{
    // The working directory moves into the scratch folder for this test, so files written by
    // relative path land there.
    InScratchDir scratch;
    // 300 samples per class, four features of which two are informative, separation 2.5, seed 11.
    const Clouds clouds = GaussianClouds(300, 300, 4, 2, 2.5, 11);
    TableSampleSet set;
    set.Fill(clouds.rows, 4, clouds.pos, clouds.neg);
    PbtAdaBoostParams boost;
    boost.numWeak = 5;
    PbtClassTreeParams params;
    params.classifierParams = &boost;
    params.numToTrain = 150;
    params.deepestDepth = 3;
    // Two cascade levels are expected to make the left child a leaf on the first two levels, as
    // checked below at the root and at its right child.
    params.cascaseLevels = 2;
    PbtSetText(params.outputDir, scratch.Dir().File("out"));
    Pbt2ClassTree tree;
    testing::internal::CaptureStdout();
    // A return of 0 is taken as success; the printed summary is captured to check its
    // training-error line.
    ASSERT_EQ(tree.train(set, params), 0.0f);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("PBT training error (deter)="), std::string::npos);

    const std::string log = ReadText(scratch.Dir().File("out/logfile.txt"));
    for (const char* line :
         {"TOP   Depth=0;\n", "Prior=0.50000  Counts: pos=   300 neg=   300  ",
          "Enforced Cascade (time=", "Counts:  pos->left=", "Total node train time: ",
          "Stopping: maximum depth (time=", "TOP/R/R   Depth=2;\n",
          "Done Training.  Training error (deterministic)="})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    ASSERT_NE(tree.left(), nullptr);
    EXPECT_EQ(tree.left()->nodeClassifier(), nullptr);
    ASSERT_NE(tree.right(), nullptr);
    ASSERT_NE(tree.right()->nodeClassifier(), nullptr);
    // The right child's left child is also a leaf, which is the second cascade level.
    EXPECT_EQ(tree.right()->left()->nodeClassifier(), nullptr);

    float falsePos, falseNeg, error;
    tree.test(set, falsePos, falseNeg, error, false);
    EXPECT_LT(error, 0.15f);

    Pbt2ClassTree loaded;
    // Training wrote the model to out/clf. Loading it returns 1 and must rebuild the same bytes
    // and the same probabilities.
    ASSERT_EQ(loaded.loadFromFile(scratch.Dir().File("out/clf").c_str()), 1);
    EXPECT_EQ(SavedBytes(loaded), SavedBytes(tree));
    for (int row = 0; row < 20; ++row) {
        // The set's own sample object is reused, so setting its row changes what both trees read.
        set.sample()->setRow(row);
        EXPECT_FLOAT_EQ(loaded.classify(*set.sample()), tree.classify(*set.sample()));
    }
}

TEST_F(TwoClassTreeTest, WellClassifiedAndEmptySetsStopAsLeaves)
{
    InScratchDir scratch;
    PbtAdaBoostParams boost;
    PbtClassTreeParams params;
    params.classifierParams = &boost;
    params.deepestDepth = 2;
    PbtSetText(params.logFile, scratch.Dir().File("log.txt"));

    std::vector<int> pos, neg;
    auto rows = OneFeatureRows({0.9f, 0.8f}, {0.1f, 0.2f}, pos, neg);
    TableSampleSet set;
    // Prior 0.995 on separable rows makes the root already well classified, so it stops as a leaf
    // and keeps that prior.
    set.Fill(rows, 1, pos, neg, 0.995f);
    Pbt2ClassTree tree;
    // The expected 0.00995 equals 2 × 0.995 × 0.005.
    EXPECT_NEAR(tree.doTraining(set, params), 0.00995f, 1e-5);
    EXPECT_EQ(tree.nodeClassifier(), nullptr);
    EXPECT_FLOAT_EQ(tree.prior(), 0.995f);
    EXPECT_NE(ReadText(scratch.Dir().File("log.txt")).find("Stopping: well classified (time="),
              std::string::npos);

    // A branch that received no samples keeps the share it was given.
    set.getSubset(VectorZo<double>(2, 0.0), VectorZo<double>(2, 0.0));
    // All-zero keep vectors empty both lists, so this tree trains on no samples.
    Pbt2ClassTree empty;
    empty.doTraining(set, params);
    EXPECT_EQ(empty.nodeClassifier(), nullptr);
    EXPECT_FLOAT_EQ(empty.prior(), 0.5f);
}

}  // namespace
