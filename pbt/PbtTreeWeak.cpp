/*
 * Implements a weak classifier that is a small binary tree of stumps. Each node trains one stump
 * per feature and keeps the one with the lowest error, then trains two children on the samples
 * that stump sends each way, until the depth limit or a zero error. Training works on the sample
 * set's positive and negative weights: it zeroes the other side's weights for each child and puts
 * the saved weights back at the end. classify and h_intraining walk one path from the root and
 * answer with the sign of the last trained stump on it. save writes the depth, a stump flag, the
 * stump and the children, which load reads back in the same order.
 */
#include "pbt/PbtTreeWeak.h"

#include <cassert>
#include <istream>
#include <memory>
#include <ostream>

#include "pbt/PbtAdaWeakParams.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtStumpBank.h"

PbtTreeWeak::PbtTreeWeak() : _depth(0), _stump(nullptr) {}

// Starts from the empty state of the default constructor, so that operator= can free it without
// touching uninitialized pointers.
PbtTreeWeak::PbtTreeWeak(const PbtTreeWeak& other) : PbtTreeWeak()
{
    *this = other;
}

PbtTreeWeak& PbtTreeWeak::operator=(const PbtTreeWeak& other)
{
    if (this == &other)
        return *this;
    free();
    // A source without a stump leaves this node emptied, with no stump and no children.
    if (other._stump == nullptr)
        return *this;
    _stump = static_cast<PbtAdaWeak*>(other._stump->copyOne());
    AppendCopies(_children, other._children);
    _depth = other._depth;
    return *this;
}

PbtTreeWeak::~PbtTreeWeak()
{
    free();
}

PbtClassifier* PbtTreeWeak::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtTreeWeak::create() const
{
    return new PbtTreeWeak();
}

void PbtTreeWeak::free()
{
    delete _stump;
    _stump = nullptr;
    DeleteAll(_children);
}

void PbtTreeWeak::save(std::ostream& out)
{
    PbtRecordWriter writer(out);
    writer.Int32(_depth);
    // The byte flag tells load whether a stump record follows, so an untrained node is written as
    // its depth, a 0 flag and a zero child count.
    writer.Byte(_stump != nullptr ? 1 : 0);
    if (_stump != nullptr)
        _stump->save(out);
    writer.Int32(static_cast<int32_t>(_children.size()));
    for (PbtTreeWeak* child : _children) {
        // A missing child is written as an untrained one.
        PbtTreeWeak empty;
        (child != nullptr ? child : &empty)->save(out);
    }
}

void PbtTreeWeak::load(std::istream& in)
{
    PbtRecordNesting nesting;
    PbtRecordReader reader(in, "PbtTreeWeak");
    if (!nesting.Allowed(reader))
        return;
    // Everything is read into locals first and the members are replaced only after the last read,
    // so a load that stops at the depth, flag, count or children leaves the current tree
    // unchanged.
    int32_t depth;
    uint8_t hasStump;
    if (!reader.Int32(depth) || !reader.Byte(hasStump))
        return;
    std::unique_ptr<PbtAdaWeak> stump;
    if (hasStump != 0) {
        stump.reset(new PbtAdaWeak());
        stump->load(in);
    }
    int32_t n;
    if (!reader.Int32(n) || !reader.Count(n, 9, kMaxChildren, "children"))
        return;
    std::vector<std::unique_ptr<PbtTreeWeak>> children;
    if (!LoadRecords(in, reader, n, children, [] { return new PbtTreeWeak(); }))
        return;
    free();
    _depth = depth;
    _stump = stump.release();
    AdoptAll(_children, children);
}

float PbtTreeWeak::classify(PbtSample& sample)
{
    // An untrained node answers 0 (negative).
    if (_stump == nullptr)
        return 0.0f;
    const float x = _stump->h(sample);
    // With fewer than two children this node is a leaf, and the stump's sign is the answer: 1 for
    // x >= 0, 0 otherwise.
    if (_children.size() < 2)
        return x >= 0 ? 1.0f : 0.0f;
    PbtTreeWeak* child = _children[x >= 0 ? 1 : 0];
    // A child left untrained, because no sample weight reached it, also ends the walk here with
    // this stump's sign.
    if (child == nullptr || child->_stump == nullptr)
        return x >= 0 ? 1.0f : 0.0f;
    return child->classify(sample);
}

void PbtTreeWeak::classify(PbtSample& sample, VectorZo<double>& out)
{
    if (_stump == nullptr)
        return;
    _stump->classify(sample, out);
}

float PbtTreeWeak::h_intraining(PbtSampleSet& set, int label, int index)
{
    // The walk is the same as in classify, but the answers are +1 or -1 rather than 1 or 0.
    if (_stump == nullptr)
        return 0.0f;
    const float x = _stump->h_intraining(set, label, index);
    if (_children.size() < 2)
        return x >= 0 ? 1.0f : -1.0f;
    PbtTreeWeak* child = _children[x >= 0 ? 1 : 0];
    if (child == nullptr || child->_stump == nullptr)
        return x >= 0 ? 1.0f : -1.0f;
    return child->h_intraining(set, label, index);
}

void PbtTreeWeak::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    if (_stump != nullptr)
        _stump->getAllLearnedFids(fids);
    for (PbtTreeWeak* child : _children)
        if (child != nullptr)
            child->getAllLearnedFids(fids);
}

const char* PbtTreeWeak::getDescription()
{
    return "WeakTree";
}

// Both overloads do nothing, since training here changes the set's weights only for a while and
// then restores them.
void PbtTreeWeak::updateWeights(PbtSampleSet&, PbtAdaWeak*, int, float) {}

void PbtTreeWeak::updateWeights(PbtSampleSet&, PbtAdaWeak*, int, VectorZo<short>&, VectorZo<short>&)
{}

float PbtTreeWeak::train(PbtSampleSet& set, PbtClassifierParams& params)
{
    free();
    // The weights are saved by value so that each side, and the caller, get them back unchanged
    // after the children zero parts of them.
    const VectorZo<double> keptPos = set.getWeights(true);
    const VectorZo<double> keptNeg = set.getWeights(false);
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    const int numFeatures = set.getNumFeatures();

    // New candidates per node, or the training's shared ones, which give the same results.
    PbtStumpBank* bank = static_cast<PbtAdaWeakParams&>(params).stumpBank;
    // Candidates made here die with owned, and a bank's candidates stay with the bank, so in both
    // cases the winner is copied out before it is kept.
    std::vector<std::unique_ptr<PbtAdaWeak>> owned;
    std::vector<PbtAdaWeak*> candidates;
    if (bank != nullptr) {
        candidates = bank->Candidates(numFeatures);
    } else {
        for (int j = 0; j < numFeatures; ++j) {
            owned.push_back(std::make_unique<PbtAdaWeak>());
            candidates.push_back(owned.back().get());
        }
    }
    PbtAdaWeakParams stumpParams;
    // Only the base-class part of params is copied. params must really be a PbtAdaWeakParams,
    // because the casts here are not checked. Each stump is trained with 30 bins and maxCombined
    // 0.
    static_cast<PbtClassifierParams&>(stumpParams) = params;
    stumpParams.numBins = 30;
    stumpParams.maxCombined = 0;

    float bestError = 1.0f;
    int best = 0;
    // Strict < keeps the first feature among equal errors. If every error is 1 or above, feature 0
    // is kept.
    for (int j = 0; j < numFeatures; ++j) {
        stumpParams.featureIndex = j;
        if (j < static_cast<int>(fids.size()))
            stumpParams.fid = fids[static_cast<size_t>(j)];
        const float e = candidates[static_cast<size_t>(j)]->train(set, stumpParams);
        if (e < bestError) {
            bestError = e;
            best = j;
        }
    }
    // With no features the node stays without a stump and reports error 1.
    if (candidates.empty())
        return bestError;
    _stump = static_cast<PbtAdaWeak*>(candidates[static_cast<size_t>(best)]->copyOne());
    owned.clear();

    const int depthLimit = static_cast<PbtAdaWeakParams&>(params).treeDepth;
    // A node splits only while _depth + 1 is below treeDepth and its stump still makes errors.
    // With treeDepth 3, nodes at depths 0 and 1 split and nodes at depth 2 are leaves, so a path
    // holds at most three stumps; a treeDepth of 1 or less gives a single stump.
    if (!(_depth + 1 < depthLimit && bestError > 0))
        return bestError;
    _children = {new PbtTreeWeak(), new PbtTreeWeak()};
    TrainSide(0, set, params, keptPos, keptNeg);
    TrainSide(1, set, params, keptPos, keptNeg);
    // Both sides have overwritten the set's weights, so the saved copies are put back.
    set.getWeights(true) = keptPos;
    set.getWeights(false) = keptNeg;
    // Inner nodes report their own stump's error. Only the root calls test(..., true) on the set
    // and returns the error it yields.
    if (_depth != 0)
        return bestError;
    float falsePos, falseNeg, error = 0.5f;
    test(set, falsePos, falseNeg, error, true);
    return error;
}

void PbtTreeWeak::TrainSide(int side, PbtSampleSet& set, PbtClassifierParams& params,
                            const VectorZo<double>& keptPos, const VectorZo<double>& keptNeg)
{
    VectorZo<double>& wPos = set.getWeights(true);
    VectorZo<double>& wNeg = set.getWeights(false);
    // Each side starts from the saved weights, so side 1 sees neither side 0's zeros nor what side
    // 0's subtree did to the weights.
    wPos = keptPos;
    wNeg = keptNeg;
    // Side 1 keeps the samples the stump answers >= 0, side 0 the others.
    auto onOtherSide = [&](int label, int i) {
        // Example: for side 0, a sample the stump scores 0.3 gives true (>= 0 is true, side == 1
        // is false), so its weight is zeroed.
        return (_stump->h_intraining(set, label, i) >= 0) != (side == 1);
    };
    for (int i = 0; i < wPos.size(); ++i)
        if (onOtherSide(1, i))
            wPos(i) = 0;
    for (int i = 0; i < wNeg.size(); ++i)
        if (onOtherSide(0, i))
            wNeg(i) = 0;
    // With no weight left on this side, or a NaN sum, the child gets no stump, and classify and
    // h_intraining stop at this node's sign.
    if (!(wPos.Sum() + wNeg.Sum() > 0))
        return;
    PbtTreeWeak* child = _children[static_cast<size_t>(side)];
    // The depth is set before train(), whose free() leaves _depth as it is.
    child->_depth = _depth + 1;
    child->train(set, params);
}
