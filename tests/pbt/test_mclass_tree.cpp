// The multi-class probabilistic boosting tree: its record in both layouts, the node kinds,
// probabilistic, deterministic and fixed-path classification, node counts and routing.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtMEcoc.h"
#include "pbt/PbtMGentalBoost.h"
#include "pbt/PbtRealBoost.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

using Dist = std::vector<float>;

// A GentleBoost record over feature 0 whose class probabilities are `at0` for the value 0
// and `at1` for the value 1 (each response the logarithm of its probability; the softmax
// gives the probabilities back). Other values get equal probabilities.
Packer GentleRecord(const Dist& at0, const Dist& at1)
{
    // Each function carries two responses, the logs of at0[i] and at1[i]. The record ends with n
    // as both the active-class and the class count, the same pair that bareGentle writes.
    const int32_t zeros[6] = {};
    const int n = static_cast<int>(at0.size());
    Packer p;
    p.f32(0.f).i32(1).append(FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0)).i32(n);
    for (int i = 0; i < n; ++i)
        p.i16(static_cast<int16_t>(i))
            .i16(static_cast<int16_t>(i))
            .i32(1)
            .i32(2)
            .f64(std::log(static_cast<double>(at0[static_cast<size_t>(i)])))
            .f64(std::log(static_cast<double>(at1[static_cast<size_t>(i)])))
            .i32(2)
            .f64(0.0)
            .f64(1.0);
    return p.i32(n).i32(n);
}

Packer PriorRecord(const Dist& prior)
{
    Packer p;
    // The first word acts as a row count: 1 for a stored distribution, 0 when it is empty. It is
    // followed by the number of entries and the floats.
    p.i32(prior.empty() ? 0 : 1).i32(static_cast<int32_t>(prior.size()));
    for (float v : prior)
        p.f32(v);
    return p;
}

// A Layout A node: kind, optional classifier record, distribution, subtree slots.
Packer NodeA(int kind, const std::optional<Packer>& classifier, const Dist& prior,
             const std::vector<std::optional<Packer>>& subtrees)
{
    Packer p;
    // A kind word, then a byte telling whether a classifier record follows.
    p.i32(kind).u8(classifier ? 1 : 0);
    if (classifier)
        p.append(*classifier);
    p.append(PriorRecord(prior)).i32(static_cast<int32_t>(subtrees.size()));
    for (const std::optional<Packer>& s : subtrees) {
        // Each slot is a presence byte, followed by the subtree's record when present.
        p.u8(s ? 1 : 0);
        if (s)
            p.append(*s);
    }
    return p;
}

Packer LeafA(const Dist& prior)
{
    return NodeA(0, std::nullopt, prior, {});
}

// A Layout B node: two ignored words, kind, optional classifier, two optional children and
// the distribution last.
Packer NodeB(int kind, const std::optional<Packer>& classifier, const std::optional<Packer>& first,
             const std::optional<Packer>& second, const Dist& prior)
{
    Packer p;
    // 77 and -1 fill the two words that the loader skips. Here the distribution comes after the
    // children, unlike in Layout A.
    p.i32(77).i32(-1).i32(kind).u8(classifier ? 1 : 0);
    if (classifier)
        p.append(*classifier);
    for (const std::optional<Packer>* child : {&first, &second}) {
        p.u8(*child ? 1 : 0);
        if (*child)
            p.append(**child);
    }
    return p.append(PriorRecord(prior));
}

// The distribution d stored as float, as a double vector.
std::vector<double> AsDouble(const Dist& d)
{
    return std::vector<double>(d.begin(), d.end());
}

std::vector<double> Normalised(std::vector<double> v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    for (double& x : v)
        x /= sum;
    return v;
}

std::vector<double> Mix(const std::vector<std::pair<double, Dist>>& parts)
{
    // A weighted sum of three-class distributions, normalised to 1: the result that probabilistic
    // mode is expected to give.
    std::vector<double> out(3, 0.0);
    for (const auto& [w, d] : parts)
        for (size_t j = 0; j < 3; ++j)
            out[j] += w * d[j];
    return Normalised(out);
}

class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }

    bool Load(PbtMClassTree& tree, const Packer& bytes)
    {
        std::istringstream in(bytes.str());
        return tree.loadFromStream(in, "fixture");
    }
    std::vector<double> Classify(PbtMClassTree& tree, float value)
    {
        // A one-row sample whose feature 0 is the given value. An empty output gives an empty
        // vector.
        TableSample sample(std::make_shared<const Rows>(Rows{{value}}), 1);
        VectorZo<double> out;
        tree.classify(out, sample);
        std::vector<double> values;
        for (int i = 0; i < out.size(); ++i)
            values.push_back(out(i));
        return values;
    }

    // A, B and C favour classes 0, 1 and 2 and serve as leaves; D is the inner nodes' stored
    // distribution. P and Q are the node classifier's answers at values 0 and 1: P's best branch
    // is 0, and Q's is 1.
    const Dist A{0.7f, 0.2f, 0.1f}, B{0.1f, 0.8f, 0.1f}, C{0.2f, 0.2f, 0.6f}, D{0.3f, 0.3f, 0.4f};
    const Dist P{0.5f, 0.42f, 0.08f}, Q{0.1f, 0.8f, 0.1f};
};

void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, double tolerance = 1e-7)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

}  // namespace

TEST_F(TreeTest, LeafRootGivesItsDistributionUnnormalised)
{
    PbtMClassTree tree;
    // The 0.2 entries are returned as stored, not scaled to 1/3. Switching to probabilistic
    // returns the old false and changes nothing, and a lone leaf is not a valid tree.
    ASSERT_TRUE(Load(tree, LeafA({0.2f, 0.2f, 0.2f})));
    ExpectNear(Classify(tree, 0), {0.2, 0.2, 0.2});
    EXPECT_FALSE(tree.setProbabilistic(true));
    ExpectNear(Classify(tree, 0), {0.2, 0.2, 0.2});
    EXPECT_FALSE(tree.IsValid());
}

TEST_F(TreeTest, ProbabilisticModeMixesNearBranchesAndStoredDistributionsOfFarOnes)
{
    // Branch 2 is far (0.08 < 0.5 - 0.1): its inner node is not descended.
    PbtMClassTree tree;
    const Packer inner2 = NodeA(2, GentleRecord({1, 0.001f, 0.001f}, {1, 0.001f, 0.001f}), D,
                                {LeafA(A), LeafA(B), LeafA(C)});
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), LeafA(B), inner2})));
    EXPECT_TRUE(tree.IsValid());
    // Deterministic: branch 0's leaf.
    ExpectNear(Classify(tree, 0), AsDouble(A));
    // Returns the old value, false. The weights 0.5, 0.42 and 0.08 of the mix below sum to 1,
    // giving 0.416, 0.46 and 0.124.
    EXPECT_FALSE(tree.setProbabilistic(true));
    // 0.42 >= 0.4 is near: both leaves; branch 2 stands by its stored D.
    ExpectNear(Classify(tree, 0), Mix({{0.5, A}, {0.42, B}, {0.08, D}}));
    // Returns the previous value, now true.
    EXPECT_TRUE(tree.setProbabilistic(false));
}

TEST_F(TreeTest, NearInnerBranchIsDescended)
{
    // Branch 1 is near and inner: its own classification (mixing its leaves) stands for it.
    PbtMClassTree tree;
    const Packer inner1 = NodeA(2, GentleRecord({0.25f, 0.25f, 0.5f}, {0.25f, 0.25f, 0.5f}), D,
                                {LeafA(A), LeafA(B), LeafA(C)});
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), inner1, LeafA(C)})));
    tree.setProbabilistic(true);
    // Inside branch 1 the answers 0.25, 0.25, 0.5 leave branches 0 and 1 far from 0.5. They still
    // count, through their leaves' own distributions, since a far branch stands by what it stores.
    const std::vector<double> below = Mix({{0.25, A}, {0.25, B}, {0.5, C}});
    std::vector<double> expected(3);
    for (size_t j = 0; j < 3; ++j)
        expected[j] = 0.5 * A[j] + 0.42 * below[j] + 0.08 * C[j];
    ExpectNear(Classify(tree, 0), Normalised(expected));
}

TEST_F(TreeTest, BranchOfProbabilityZeroContributesNothing)
{
    // An output code over one bit that is certainly 0: probabilities exactly (1, 0).
    gb_classifier_version = 1;
    Packer ecoc;
    // format, 1 bit classifier (type byte, AdaBoost at probability 0), 2 words (0, 1),
    // 2 active classes of 2, 1 bit, probability decoding, ids (0, 1).
    ecoc.u8(1).i32(1).u8(0).f32(300.f).i32(0).i32(2).i32(0).i32(1).i32(2).i32(2).i32(1).i32(0);
    ecoc.i32(1).i32(2).i32(0).i32(1);
    PbtMClassTree tree;
    ASSERT_TRUE(Load(tree, NodeA(3, ecoc, D, {LeafA(A), LeafA(B)})));
    tree.setProbabilistic(true);
    // Branch 1's weight of 0 drops B entirely, leaving only A, normalised.
    ExpectNear(Classify(tree, 0), Normalised(AsDouble(A)));
}

TEST_F(TreeTest, TiesFollowTheLowerBranchAndMissingSlotsGiveTheNodeDistribution)
{
    PbtMClassTree tree;
    // Value 5 lies outside the responses' bins: equal probabilities, branch 0 wins.
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord(P, Q), D, {std::nullopt, LeafA(B), LeafA(C)})));
    // At value 5 all branches tie, and branch 0 wins. Its slot is empty, so the node's D comes
    // back.
    ExpectNear(Classify(tree, 5), AsDouble(D));  // slot 0 is null
    ExpectNear(Classify(tree, 1), AsDouble(B));
    tree.setProbabilistic(true);
    // In probabilistic mode the empty slot 0 stands by D, with weight 0.5.
    ExpectNear(Classify(tree, 0), Mix({{0.5, D}, {0.42, B}, {0.08, C}}));

    // A classifier answering three branches at a node of two slots: the third counts as null.
    PbtMClassTree shortTree;
    ASSERT_TRUE(Load(shortTree, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), LeafA(B)})));
    shortTree.setProbabilistic(true);
    // The third answer, 0.08, has no slot and stands by D.
    ExpectNear(Classify(shortTree, 0), Mix({{0.5, A}, {0.42, B}, {0.08, D}}));
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    PbtMClassTree thirdBest;
    ASSERT_TRUE(
        Load(thirdBest, NodeA(2, GentleRecord({0.1f, 0.1f, 0.8f}, Q), D, {LeafA(A), LeafA(B)})));
    // The best answer here, 0.8, names branch 2, which has no slot, so D comes back.
    ExpectNear(Classify(thirdBest, 0), AsDouble(D));
}

TEST_F(TreeTest, EveryNodeKindSavesInTheWrittenLayoutAndLoadsBack)
{
    const int32_t zeros[6] = {};
    Packer stump = FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0);
    stump.u8(0).u8(1).f32(0.5f).f32(1.f);
    const Packer ada = Packer().f32(0.5f).i32(1).u8(1).append(stump).f32(1.f);
    const Packer real = Packer()
                            .f32(0.f)
                            .i32(1)
                            .append(FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0))
                            .u8(0)
                            .i32(1)
                            .i32(2)
                            .f64(-1.0)
                            .f64(1.0)
                            .i32(2)
                            .f64(0.0)
                            .f64(1.0);
    gb_classifier_version = 1;
    const Packer ecoc = Packer()
                            .u8(1)
                            .i32(1)
                            .u8(0)
                            .append(ada)
                            .i32(2)
                            .i32(0)
                            .i32(1)
                            .i32(2)
                            .i32(2)
                            .i32(1)
                            .i32(0)
                            .i32(1)
                            .i32(2)
                            .i32(0)
                            .i32(1);
    const Packer gentle = GentleRecord({0.6f, 0.4f}, {0.4f, 0.6f});
    const Packer classifiers[4] = {ada, real, gentle, ecoc};
    const Dist two{0.25f, 0.75f};
    // Kinds 0 to 3 pair with AdaBoost, RealBoost, GentleBoost and output codes, in the order of
    // the classifiers array.
    for (int kind = 0; kind < 4; ++kind) {
        const Packer bytes =
            NodeA(kind, classifiers[kind], two, {LeafA({1.f, 0.f}), LeafA({0.f, 1.f})});
        PbtMClassTree tree;
        ASSERT_TRUE(Load(tree, bytes)) << kind;
        // Saving must reproduce the loaded bytes exactly for every kind.
        EXPECT_EQ(SavedBytes(tree), bytes.str()) << kind;
        EXPECT_EQ(tree.classifierKind(), kind);
        // The fresh classifier for the node's kind must have the same dynamic type as the loaded
        // one.
        std::unique_ptr<PbtClassifier> fresh(tree.create2orMClassClassifier());
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(typeid(*fresh), typeid(*tree.nodeClassifier())) << kind;
        // Value 1 goes to branch 1 for every kind here.
        ExpectNear(Classify(tree, 1), {0.0, 1.0});
        std::vector<PbtFid> fids;
        tree.getAllLearnedFids(fids);
        EXPECT_GE(fids.size(), 1u);
    }
    // Kinds outside 0..3 create no classifier.
    EXPECT_EQ(PbtTreeClassifier::CreateNodeClassifier(4), nullptr);
    EXPECT_EQ(PbtTreeClassifier::CreateNodeClassifier(-1), nullptr);
}

TEST_F(TreeTest, OlderLayoutLoadsWithTheSwitchAndGivesTwoSlotsToEveryNode)
{
    // With the switch at 0, loading reads the older layout.
    gb_mtree_flag = 0;
    const Packer bytes = NodeB(2, GentleRecord({0.6f, 0.4f}, {0.4f, 0.6f}),
                               NodeB(0, std::nullopt, std::nullopt, std::nullopt, {1.f, 0.f}),
                               std::nullopt, {0.25f, 0.75f});
    PbtMClassTree tree;
    ASSERT_TRUE(Load(tree, bytes));
    // The root gets two slots, the second empty as written; the leaf child also gets two slots.
    ASSERT_EQ(tree.subtrees().size(), 2u);
    ASSERT_NE(tree.subtrees()[0], nullptr);
    EXPECT_EQ(tree.subtrees()[1], nullptr);
    EXPECT_EQ(tree.subtrees()[0]->subtrees().size(), 2u);
    ExpectNear(Classify(tree, 0), {1.0, 0.0});
    ExpectNear(Classify(tree, 1), {0.25, 0.75});  // null slot 1: the node's distribution

    // Saved with the switch at 0 it is still the current layout.
    const Packer current =
        NodeA(2, GentleRecord({0.6f, 0.4f}, {0.4f, 0.6f}), {0.25f, 0.75f},
              {NodeA(0, std::nullopt, {1.f, 0.f}, {std::nullopt, std::nullopt}), std::nullopt});
    // Saving writes the current layout, with the leaf's two empty slots spelled out.
    EXPECT_EQ(SavedBytes(tree), current.str());

    // The current layout read with the switch at 0 is refused.
    PbtMClassTree wrong;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Load(wrong, current));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(TreeTest, SavedTreeClassifiesWithFloatDistributions)
{
    ScratchDir dir;
    PbtMClassTree tree;
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), LeafA(B), LeafA(C)})));
    tree.setProbabilistic(true);
    const std::string path = dir.File("clf");
    // Both file calls return 1 on success. The answers match exactly because the distributions are
    // float on both sides.
    ASSERT_EQ(tree.saveToFile(path.c_str()), 1);
    PbtMClassTree loaded;
    ASSERT_EQ(loaded.loadFromFile(path.c_str()), 1);
    loaded.setProbabilistic(true);
    for (float v : {0.f, 1.f, 5.f})
        EXPECT_EQ(Classify(loaded, v), Classify(tree, v));

    // A missing stage model leaves an empty tree, which answers an empty vector.
    PbtMClassTree empty;
    // A path that was never written returns 0 and leaves the tree empty.
    EXPECT_EQ(empty.loadFromFile(dir.File("clf7").c_str()), 0);
    EXPECT_TRUE(Classify(empty, 0).empty());
}

TEST_F(TreeTest, BrokenRecordsAreRefused)
{
    struct Case
    {
        const char* what;
        Packer bytes;
    };
    // The cases are: unknown kind 7 on a node with a classifier; a record cut 5 bytes short; 1000
    // subtree slots with nothing after; a distribution of 2 rows by 3; a two-class leaf under a
    // three-class node; and one byte past a full record.
    const Case cases[] = {
        {"unknown kind", NodeA(7, Packer().f32(0).i32(0), A, {})},
        {"truncated",
         [&] {
             Packer p = NodeA(2, GentleRecord(P, Q), D, {LeafA(A)});
             p.bytes.resize(p.bytes.size() - 5);
             return p;
         }()},
        {"subtrees beyond the file", Packer().i32(0).u8(0).append(PriorRecord(A)).i32(1000)},
        {"distribution not a row", Packer().i32(0).u8(0).i32(2).i32(3)},
        {"subtree of another size", NodeA(0, std::nullopt, A, {LeafA({1.f, 0.f})})},
        {"trailing bytes", LeafA(A).u8(0)},
    };
    for (const Case& k : cases) {
        PbtMClassTree tree;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(tree, k.bytes)) << k.what;
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty()) << k.what;
        // The trailing byte is only found after the whole tree has loaded, so that case is not
        // expected to leave an empty node.
        if (std::string(k.what) != "trailing bytes") {
            EXPECT_EQ(tree.nodeClassifier(), nullptr) << k.what;
            EXPECT_EQ(tree.prior().size(), 0) << k.what;
        }
    }
    // A leaf's kind is not looked at.
    PbtMClassTree leaf;
    EXPECT_TRUE(Load(leaf, NodeA(9, std::nullopt, A, {})));
}

TEST_F(TreeTest, ProbabilisticSwitchReturnsThePreviousRootValue)
{
    PbtMClassTree tree;
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), LeafA(B), LeafA(C)})));
    EXPECT_FALSE(tree.setProbabilistic(true));
    // The switch reaches the subtrees, and a second call returns the root's value, which is now
    // true.
    EXPECT_TRUE(tree.subtrees()[1]->probabilistic());
    EXPECT_TRUE(tree.setProbabilistic(true));
}

TEST_F(TreeTest, FixedPathFollowsTheListFromItsEnd)
{
    // Path root -> branch 1 -> branch 0, listed in reverse: the root takes the last element.
    PbtMClassTree tree;
    const Packer inner1 = NodeA(2, GentleRecord(P, Q), B, {LeafA(A), LeafA(B), LeafA(C)});
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), inner1, LeafA(C)})));
    TableSample toOne(std::make_shared<const Rows>(Rows{{1.f}}), 1);
    TableSample toZero(std::make_shared<const Rows>(Rows{{0.f}}), 1);

    LinkList<int> none;
    // With an empty path no branch is fixed, and the fixed-path classify asserts.
    tree.fixPath(none);
    EXPECT_FALSE(tree.fixedPath());
    EXPECT_DEATH(tree.classify(toOne), "false");

    LinkList<int> path;
    path.Insert(0);
    path.Insert(1);
    // Inserting 0 then 1 makes the root take 1 and its branch-1 child take 0. fixPath empties the
    // list as it hands out the elements.
    tree.fixPath(path);
    EXPECT_EQ(path.Num(), 0);
    EXPECT_TRUE(tree.fixedPath());
    EXPECT_EQ(tree.fixedBranch(), 1);
    EXPECT_EQ(tree.subtrees()[1]->fixedBranch(), 0);
    // Value 1 takes branch 1 at the root, then branch 1 again: off the path.
    EXPECT_EQ(tree.classify(toOne), 0.f);
    // Value 0 leaves the path at the root, through branch 0.
    EXPECT_EQ(tree.classify(toZero), 0.f);
    VectorZo<double> out;
    // classifyFixed also returns 0 for a sample off the path, and it fills out with B.
    EXPECT_EQ(tree.classifyFixed(out, toOne), 0.f);
    ExpectNear({out(0), out(1), out(2)}, AsDouble(B));
    // freePath clears the fixed branches all the way down the tree.
    tree.freePath();
    EXPECT_FALSE(tree.subtrees()[1]->fixedPath());

    // A one-step path accepts what reaches branch 1.
    LinkList<int> one;
    one.Insert(1);
    tree.fixPath(one);
    // With only the root fixed at 1, value 1 reaches branch 1 and is accepted; value 0 is not.
    EXPECT_EQ(tree.classify(toOne), 1.f);
    EXPECT_EQ(tree.classify(toZero), 0.f);
    tree.freePath();

    // A path through a null slot stops there.
    PbtMClassTree gappy;
    ASSERT_TRUE(Load(gappy, NodeA(2, GentleRecord(P, Q), D, {LeafA(A), std::nullopt, LeafA(C)})));
    LinkList<int> through;
    through.Insert(0);
    through.Insert(1);
    gappy.fixPath(through);
    // The walk stops at the empty slot 1, so the element for the next level stays in the list.
    EXPECT_EQ(through.Num(), 1);
    // A sample reaching branch 1 is accepted even though that slot is empty.
    EXPECT_EQ(gappy.classify(toOne), 1.f);
}

TEST_F(TreeTest, NodeCounts)
{
    PbtMClassTree tree;
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord({0.6f, 0.4f}, {0.4f, 0.6f}), {0.5f, 0.5f},
                                 {LeafA({1.f, 0.f}), LeafA({0.f, 1.f})})));
    int levels, nodes, leaves;
    // getNodeCount returns a new[] array of node counts per level, which the caller frees: one
    // root, two leaves, and 0 past the last level.
    int* counts = tree.getNodeCount(levels, nodes, leaves);
    EXPECT_EQ(levels, 2);
    EXPECT_EQ(nodes, 3);
    EXPECT_EQ(leaves, 2);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[2], 0);
    delete[] counts;

    // A chain deeper than the count array: counted, nothing written past it.
    Packer chain = LeafA({});
    for (int i = 0; i < 150; ++i)
        chain = NodeA(0, Packer().f32(0.f).i32(0), {}, {chain});
    PbtMClassTree deep;
    ASSERT_TRUE(Load(deep, chain));
    counts = deep.getNodeCount(levels, nodes, leaves);
    EXPECT_EQ(levels, 151);
    // Levels count the full 151, while the node total stops at kMaxLevels.
    EXPECT_EQ(nodes, PbtMClassTree::kMaxLevels);
    EXPECT_EQ(leaves, 1);
    delete[] counts;
}

TEST_F(TreeTest, RoutingASetByTheMostProbableBranch)
{
    gb_num_minsamples_tobeactive = 1;
    // Rows hold the values 0, 1, 5, 1, 0, split into class 0 (rows 0-2) and class 1 (rows 3-4).
    auto rows = std::make_shared<Rows>(Rows{{0.f}, {1.f}, {5.f}, {1.f}, {0.f}});
    TableMSampleSet set;
    set.Fill(rows, 1, {{0, 1, 2}, {3, 4}});
    set.DetermineBootstrapClass(3);
    PbtMClassTree tree;
    ASSERT_TRUE(Load(tree, NodeA(2, GentleRecord({0.6f, 0.4f}, {0.4f, 0.6f}), {0.5f, 0.5f},
                                 {LeafA({1.f, 0.f}), LeafA({0.f, 1.f})})));
    std::vector<int> branches;
    // Value 0 picks branch 0 (0.6) and value 1 picks branch 1. Value 5 lies outside the bins, ties
    // and goes to branch 0; classifyAll returns 2 here.
    EXPECT_EQ(tree.classifyAll(set, branches), 2);
    EXPECT_EQ(branches, (std::vector<int>{0, 1, 0, 1, 0}));
    std::vector<PbtMSampleSet*> subsets;
    tree.classfyToAllSub(&set, subsets, nullptr);
    ASSERT_EQ(subsets.size(), 2u);
    auto* first = static_cast<TableMSampleSet*>(subsets[0]);
    // Branch 0 receives rows 0 and 2 of class 0 and row 4 of class 1. Class 1, with one sample
    // there, is expected to need bootstrap after DetermineBootstrapClass(3).
    EXPECT_EQ(first->lists[0], (std::vector<int>{0, 2}));
    EXPECT_EQ(first->lists[1], (std::vector<int>{4}));
    EXPECT_TRUE(first->ClassNeedsBootstrap(1));
    // The subsets are new objects that the caller deletes.
    for (PbtMSampleSet* s : subsets)
        delete s;
}

// A node classifier answers one probability per class it names, and each answer is a branch
// of the node: counts beyond the node's classes and subtree slots, which only the file's
// numbers would back, are refused before any answer is sized by them.
TEST_F(TreeTest, NodeClassifierClassCountsAreBoundedByTheNode)
{
    // GentleBoost without weak learners: nothing else in its record bounds its counts.
    const auto bareGentle = [](int32_t active, int32_t classes) {
        // A float, zero weak learners, then the active-class and class counts.
        return Packer().f32(0.f).i32(0).i32(active).i32(classes);
    };
    const int32_t zeros[6] = {};
    Packer stump = FidRecord('T', "table feature 0", zeros, 0, 0, 0, 0, 0, 0);
    stump.u8(0).u8(1).f32(0.5f).f32(1.f);
    const Packer ada = Packer().f32(0.5f).i32(1).u8(1).append(stump).f32(1.f);
    // Output codes over one bit with the words 0 and 1 of two active classes.
    const auto ecoc = [&ada](int32_t classes) {
        // The class count is the only word that varies between these records.
        return Packer()
            .u8(1)
            .i32(1)
            .u8(0)
            .append(ada)
            .i32(2)
            .i32(0)
            .i32(1)
            .i32(2)
            .i32(classes)
            .i32(1)
            .i32(0)
            .i32(1)
            .i32(2)
            .i32(0)
            .i32(1);
    };
    struct Case
    {
        const char* what;
        Packer bytes;
        bool layoutA, loads;
    };
    // The accepted counts stay within D's three entries or the node's slots: 3 against D, and 4
    // with four slots. 4 with three entries and two slots is refused, as are the huge counts.
    const std::vector<Case> cases = {
        {"active classes of the distribution", NodeA(2, bareGentle(3, 3), D, {}), true, true},
        {"classes of the subtree slots",
         NodeA(2, bareGentle(4, 4), D, {LeafA(A), LeafA(B), LeafA(C), std::nullopt}), true, true},
        {"millions of active classes", NodeA(2, bareGentle(5000000, 5000000), D, {}), true, false},
        {"millions of classes", NodeA(2, bareGentle(2, 5000000), D, {LeafA(A), LeafA(B)}), true,
         false},
        {"one class more than classes and slots",
         NodeA(2, bareGentle(4, 4), D, {LeafA(A), LeafA(B)}), true, false},
        {"output codes of the distribution", NodeA(3, ecoc(3), D, {LeafA(A), LeafA(B)}), true,
         true},
        {"output codes of a billion classes", NodeA(3, ecoc(1 << 30), D, {LeafA(A), LeafA(B)}),
         true, false},
        {"older layout, classes of the distribution",
         NodeB(2, bareGentle(3, 3), std::nullopt, std::nullopt, D), false, true},
        {"older layout, millions of active classes",
         NodeB(2, bareGentle(3000000, 3000000), std::nullopt, std::nullopt, D), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets between cases so that each case sets its own layout switch and version.
        ResetProcessStateForTests();
        gb_classifier_version = 1;
        gb_mtree_flag = c.layoutA ? 1 : 0;
        PbtMClassTree tree;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Load(tree, c.bytes), c.loads);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.loads) {
            EXPECT_EQ(err, "");
            EXPECT_NE(tree.nodeClassifier(), nullptr);
        } else {
            // Refused records name the cause on stderr and keep no classifier.
            EXPECT_NE(err.find("PbtMClassTree record: node classifier names more classes than "
                               "the node has classes or subtrees"),
                      std::string::npos)
                << err;
            EXPECT_EQ(tree.nodeClassifier(), nullptr);
        }
    }
}
