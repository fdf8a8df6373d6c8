/*
 * A node of the multi-class tree owns its node classifier and its subtrees through raw pointers;
 * the destructor frees the subtrees and TakeFrom replaces them. Loading fills a local node and
 * moves it into this one only after every read and check passes. Classification runs the node
 * classifier and then does one of three things: follows the most probable branch, mixes branches
 * weighted by their probabilities, or, after fixPath, follows one fixed branch per level.
 * classifyAll and classfyToAllSub route a training set through the node classifier into per-branch
 * subsets.
 */
#include "pbt/PbtMClassTree.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

#include "pbt/PbtMEcoc.h"
#include "pbt/PbtMGentalBoost.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtNodeCount.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSwitches.h"

namespace {

// The class distribution's record: int32 rows, int32 columns, then float32 elements.
void SavePrior(PbtRecordWriter& writer, const VectorZo<double>& prior)
{
    // An empty distribution is written as 0 x 0 whatever its shape, which fits LoadPrior's rule
    // that rows and columns are both zero or both positive.
    const bool empty = prior.size() == 0;
    writer.Int32(empty ? 0 : prior.rows());
    writer.Int32(empty ? 0 : prior.cols());
    for (int i = 0; i < prior.size(); ++i)
        writer.Float(static_cast<float>(prior.Data(i)));
}

bool LoadPrior(PbtRecordReader& reader, VectorZo<double>& prior)
{
    int32_t rows, cols;
    if (!reader.Int32(rows) || !reader.Int32(cols))
        return false;
    // Accepts only 0 x 0 or a single row: 1 x 5 passes, while 2 x 5 and 0 x 5 fail.
    if (rows < 0 || cols < 0 || (rows == 0) != (cols == 0) || rows > 1)
        return reader.Fail("class distribution is not a row vector");
    if (!reader.Count(cols, 4, INT32_MAX, "class distribution elements"))
        return false;
    prior.SetDimension(rows, cols);
    for (int i = 0; i < prior.size(); ++i) {
        float v;
        if (!reader.Float(v, "prior"))
            return false;
        prior(i) = v;
    }
    return true;
}

// Class count that a multi-class node classifier's record names (its active classes are among
// them); 0 for the two-class kinds.
int NodeClassifierClasses(const PbtClassifier* classifier)
{
    if (const auto* gentle = dynamic_cast<const PbtMGentalBoost*>(classifier))
        return gentle->NumClass();
    if (const auto* ecoc = dynamic_cast<const PbtMEcoc*>(classifier))
        return ecoc->NumClass();
    return 0;
}

// Each class a node classifier answers for is a branch of the node, and the node's record
// holds no more branches than classes or subtree slots; a larger count would only size the
// classifier's answers by a number taken from the file.
bool NodeClassifierFits(PbtRecordReader& reader, const PbtClassifier* classifier, int classes,
                        size_t slots)
{
    // Example: a node with 3 classes and 2 subtree slots allows a classifier that names up to 3
    // classes.
    const int64_t branches = std::max<int64_t>(classes, static_cast<int64_t>(slots));
    if (NodeClassifierClasses(classifier) > branches)
        return reader.Fail(
            "node classifier names more classes than the node has classes or "
            "subtrees");
    return true;
}

}  // namespace

PbtMClassTree::~PbtMClassTree()
{
    FreeAllSubtrees();
}

PbtClassifier* PbtMClassTree::create() const
{
    return new PbtMClassTree();
}

void PbtMClassTree::FreeAllSubtrees()
{
    for (PbtMClassTree* subtree : _subtrees)
        delete subtree;
    _subtrees.clear();
}

PbtMClassTree* PbtMClassTree::Subtree(int i) const
{
    // Negative or too-large indices give null, which callers treat like an empty slot.
    return i >= 0 && i < static_cast<int>(_subtrees.size()) ? _subtrees[static_cast<size_t>(i)]
                                                            : nullptr;
}

// ---- model record ----

void PbtMClassTree::save(std::ostream& out)
{
    PbtRecordWriter writer(out);
    // Record order: kind, classifier flag and record, distribution, subtree count, then for each
    // slot a presence byte and the subtree record; LoadLayoutA reads the same order.
    writer.Int32(_classifierKind);
    writer.Byte(_classifier != nullptr ? 1 : 0);
    if (_classifier != nullptr)
        _classifier->save(out);
    SavePrior(writer, _vc_prior);
    writer.Int32(static_cast<int32_t>(_subtrees.size()));
    for (PbtMClassTree* subtree : _subtrees) {
        writer.Byte(subtree != nullptr ? 1 : 0);
        if (subtree != nullptr)
            subtree->save(out);
    }
}

void PbtMClassTree::load(std::istream& in)
{
    // gb_mtree_flag only selects which layout is read; save always writes the layout that
    // LoadLayoutA reads.
    if (gb_mtree_flag != 0)
        LoadLayoutA(in);
    else
        LoadLayoutB(in);
}

bool PbtMClassTree::LoadNodeClassifier(std::istream& in, int32_t kind, PbtClassifier*& classifier)
{
    PbtRecordReader reader(in, "PbtMClassTree");
    // The new classifier is stored in the caller's pointer before its record is read; reader.Ok
    // then reports whether that nested read left the stream good.
    classifier = CreateNodeClassifier(kind);
    if (classifier == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "unknown node classifier kind %d",
                      static_cast<int>(kind));
        return reader.Fail(message);
    }
    classifier->load(in);
    return reader.Ok();
}

void PbtMClassTree::LoadLayoutA(std::istream& in)
{
    PbtRecordNesting nesting;
    PbtRecordReader reader(in, "PbtMClassTree");
    if (!nesting.Allowed(reader))
        return;
    // Everything is read into this local node, and TakeFrom moves it into this node only at the
    // very end.
    PbtMClassTree node;
    uint8_t hasClassifier;
    if (!reader.Int32(node._classifierKind) || !reader.Byte(hasClassifier))
        return;
    if (hasClassifier != 0 && !LoadNodeClassifier(in, node._classifierKind, node._classifier))
        return;
    int32_t n;
    if (!LoadPrior(reader, node._vc_prior) || !reader.Int32(n) ||
        !reader.Count(n, 1, INT32_MAX, "subtrees"))
        return;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t present;
        if (!reader.Byte(present))
            return;
        PbtMClassTree* subtree = nullptr;
        if (present != 0) {
            // The subtree belongs to node._subtrees before it loads, so an early return lets the
            // local node's destructor free it.
            auto made = std::make_unique<PbtMClassTree>();
            subtree = made.get();
            AppendOwned(node._subtrees, std::move(made));
            subtree->LoadLayoutA(in);
            // A failed child load ends this load too, because both readers work on the same
            // stream.
            if (!reader.Ok())
                return;
        } else {
            node._subtrees.push_back(nullptr);
        }
        // Every node of a tree has a distribution over the same classes.
        if (subtree != nullptr && subtree->_vc_prior.size() != node._vc_prior.size())
            return static_cast<void>(reader.Fail("subtree class distribution of another size"));
    }
    if (!NodeClassifierFits(reader, node._classifier, node._vc_prior.size(), node._subtrees.size()))
        return;
    TakeFrom(node);
}

void PbtMClassTree::LoadLayoutB(std::istream& in)
{
    PbtRecordNesting nesting;
    PbtRecordReader reader(in, "PbtMClassTree");
    if (!nesting.Allowed(reader))
        return;
    PbtMClassTree node;
    // The older layout starts with 8 bytes that are read and dropped.
    unsigned char ignored[8];
    uint8_t hasClassifier;
    if (!reader.Bytes(ignored, sizeof ignored) || !reader.Int32(node._classifierKind) ||
        !reader.Byte(hasClassifier))
        return;
    if (hasClassifier != 0 && !LoadNodeClassifier(in, node._classifierKind, node._classifier))
        return;
    // Layout B always has exactly two slots, and they are stored before the distribution, unlike
    // layout A.
    node._subtrees.assign(2, nullptr);
    for (int slot = 0; slot < 2; ++slot) {
        uint8_t present;
        if (!reader.Byte(present))
            return;
        if (present != 0) {
            // The subtree is stored straight into its slot, so the local node frees it if a later
            // read fails.
            node._subtrees[static_cast<size_t>(slot)] = new PbtMClassTree();
            node._subtrees[static_cast<size_t>(slot)]->LoadLayoutB(in);
            if (!reader.Ok())
                return;
        }
    }
    if (!LoadPrior(reader, node._vc_prior))
        return;
    for (PbtMClassTree* subtree : node._subtrees)
        if (subtree != nullptr && subtree->_vc_prior.size() != node._vc_prior.size())
            return static_cast<void>(reader.Fail("subtree class distribution of another size"));
    if (!NodeClassifierFits(reader, node._classifier, node._vc_prior.size(), node._subtrees.size()))
        return;
    TakeFrom(node);
}

void PbtMClassTree::TakeFrom(PbtMClassTree& other)
{
    // The node frees what it held before adopting the other node's classifier and subtrees; other
    // keeps its copy of the distribution and receives this node's now-empty subtree list.
    delete _classifier;
    FreeAllSubtrees();
    _classifier = other._classifier;
    other._classifier = nullptr;
    _classifierKind = other._classifierKind;
    _vc_prior = other._vc_prior;
    _subtrees.swap(other._subtrees);
}

// ---- classification ----

void PbtMClassTree::classify(VectorZo<double>& out, PbtSample& sample)
{
    if (_fixPath) {
        classifyFixed(out, sample);
        return;
    }
    // With no node classifier the node is a leaf and answers with its stored distribution.
    if (_classifier == nullptr) {
        out = _vc_prior;
        return;
    }
    VectorZo<double> probs;
    _classifier->classify(sample, probs);
    const int best = probs.GetIndex4Max();
    // Hard mode follows only the argmax branch; a missing subtree answers with this node's
    // distribution.
    if (!_probabilistic) {
        PbtMClassTree* subtree = Subtree(best);
        if (subtree != nullptr)
            subtree->classify(out, sample);
        else
            out = _vc_prior;
        return;
    }
    out.SetRowVector(_vc_prior.size());
    out.InitValue(0.0);
    if (best < 0)
        return;
    // Each branch with positive probability p adds p times a distribution. The best branch, and
    // any branch within 0.1 of it, descends into its subtree; other branches use the subtree's
    // stored distribution without classifying, and branches without a subtree use this node's.
    // Example: probabilities 0.55, 0.40, 0.05 give nearLimit 0.45, so only branch 0 descends.
    const double nearLimit = probs(best) - 0.1;
    VectorZo<double> descended;
    for (int i = 0; i < probs.size(); ++i) {
        const double p = probs(i);
        if (!(p > 0))
            continue;
        PbtMClassTree* subtree = Subtree(i);
        const VectorZo<double>* d = &_vc_prior;
        if (subtree != nullptr) {
            if (i == best || p >= nearLimit) {
                subtree->classify(descended, sample);
                d = &descended;
            } else {
                d = &subtree->_vc_prior;
            }
        }
        for (int j = 0; j < out.size() && j < d->size(); ++j)
            out(j) += p * d->Data(j);
    }
    // The weighted sum is normalized to 1; a zero sum is left as all zeros.
    const double sum = out.Sum();
    if (sum != 0)
        for (int j = 0; j < out.size(); ++j)
            out(j) /= sum;
}

float PbtMClassTree::classifyFixed(VectorZo<double>& out, PbtSample& sample)
{
    if (!_fixPath)
        return 1.0f;
    // Each node on the path overwrites out, so out ends as the distribution of the last node the
    // sample reached.
    out = _vc_prior;
    if (_classifier == nullptr)
        return 1.0f;
    VectorZo<double> probs;
    _classifier->classify(sample, probs);
    const int best = probs.GetIndex4Max();
    // A sample that leaves the fixed path scores 0 at the first node where its argmax differs.
    if (best != _fixedBranch)
        return 0.0f;
    PbtMClassTree* subtree = Subtree(best);
    return subtree != nullptr ? subtree->classifyFixed(out, sample) : 1.0f;
}

float PbtMClassTree::classify(PbtSample& sample)
{
    // Outside fixed-path mode the tree has no two-class answer.
    if (!_fixPath)
        assert(false);
    VectorZo<double> out;
    return classifyFixed(out, sample);
}

bool PbtMClassTree::setProbabilistic(bool on)
{
    const bool previous = _probabilistic;
    _probabilistic = on;
    // Propagation stops at a node without a classifier, so subtrees below such a node keep their
    // setting.
    if (_classifier != nullptr)
        for (PbtMClassTree* subtree : _subtrees)
            if (subtree != nullptr)
                subtree->setProbabilistic(on);
    return previous;
}

void PbtMClassTree::fixPath(LinkList<int>& path)
{
    int branch;
    // An empty path returns without changing this node's mode.
    if (!path.GetLast(branch))
        return;
    // Example: with the list 2, 0 (0 last), this node fixes branch 0 and passes the list 2 to
    // subtree 0, which fixes branch 2.
    _fixPath = true;
    _fixedBranch = branch;
    path.DeleteTheLast();
    // A branch without a subtree ends the path here, as a null slot does in classification.
    PbtMClassTree* subtree = Subtree(_fixedBranch);
    if (subtree != nullptr)
        subtree->fixPath(path);
}

void PbtMClassTree::freePath()
{
    _fixPath = false;
    for (PbtMClassTree* subtree : _subtrees)
        if (subtree != nullptr)
            subtree->freePath();
}

void PbtMClassTree::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    if (_classifier != nullptr)
        _classifier->getAllLearnedFids(fids);
    for (PbtMClassTree* subtree : _subtrees)
        if (subtree != nullptr)
            subtree->getAllLearnedFids(fids);
}

// ---- node counts ----

int* PbtMClassTree::getNodeCount(int& levels, int& nodes, int& leaves)
{
    return PbtNodeCount(kMaxLevels, levels, nodes, leaves,
                        [this](int* counts, int& found) { return getNodeCountRel(counts, found); });
}

int PbtMClassTree::getNodeCountRel(int* counts, int& leaves)
{
    return PbtCountLevels(
        *this, counts, kMaxLevels, leaves,
        [](PbtMClassTree& node) -> const std::vector<PbtMClassTree*>& { return node._subtrees; });
}

bool PbtMClassTree::IsValid() const
{
    // A node counts as valid once it has at least one subtree slot, even if every slot is null.
    return !_subtrees.empty();
}

// ---- routing a set ----

int PbtMClassTree::classifyAll(PbtMSampleSet& set, std::vector<int>& branches)
{
    // Entry i belongs to the i-th sample in iteration order; the return value is the length of the
    // last probability vector, or 0 for an empty set.
    assert(_classifier != 0);
    branches.assign(static_cast<size_t>(set.NumTotalSamples()), 0);
    VectorZo<double> probs;
    int classId, index;
    size_t i = 0;
    set.resetSampleIterator();
    // The size check keeps writes inside branches if the iterator yields more samples than
    // NumTotalSamples reported.
    while (set.nextSample(classId, index) && i < branches.size()) {
        _classifier->classify(*set.getSample(), probs);
        branches[i++] = probs.GetIndex4Max();
    }
    return probs.size();
}

void PbtMClassTree::classfyToAllSub(PbtMSampleSet* set, std::vector<PbtMSampleSet*>& subsets, char*)
{
    assert(_classifier != 0);
    std::vector<int> branches;
    const int n = classifyAll(*set, branches);
    // Each subset takes over the parent set's bootstrap flag.
    set->getSubset(subsets, branches, n);
    for (PbtMSampleSet* subset : subsets)
        if (subset != nullptr)
            subset->SetBootstrapFlag(set->GetBootstrapFlag());
}
