// Model record, classification, fixed-path mode and node counts of the two-class tree.
#include "pbt/Pbt2ClassTree.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <istream>
#include <ostream>

#include "pbt/PbtNodeCount.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtTreeTraining.h"

Pbt2ClassTree::Pbt2ClassTree() : _left(nullptr), _right(nullptr), _prior(0.5f), _epsilon(0.1f)
{
    _classifierKind = 0;
    _probabilistic = true;
}

Pbt2ClassTree::~Pbt2ClassTree()
{
    delete _left;
    delete _right;
}

PbtClassifier* Pbt2ClassTree::create() const
{
    return new Pbt2ClassTree();
}

// ---- model record ----

void Pbt2ClassTree::save(std::ostream& out)
{
    // Writes the record depth first in the order load reads it: prior, epsilon, classifier kind, a
    // presence byte and then the classifier's own record, then for the left child and then the
    // right a presence byte followed by that child's record.
    PbtRecordWriter writer(out);
    writer.Float(_prior);
    writer.Float(_epsilon);
    writer.Int32(_classifierKind);
    writer.Byte(_classifier != nullptr ? 1 : 0);
    if (_classifier != nullptr)
        _classifier->save(out);
    for (Pbt2ClassTree* child : {_left, _right}) {
        writer.Byte(child != nullptr ? 1 : 0);
        if (child != nullptr)
            child->save(out);
    }
}

void Pbt2ClassTree::load(std::istream& in)
{
    PbtRecordNesting nesting;
    PbtRecordReader reader(in, "Pbt2ClassTree");
    if (!nesting.Allowed(reader))
        return;
    // Reading goes into a local node and is taken over only at the end, so a read that fails
    // leaves this node as it was, and the local node's destructor deletes any children already
    // read.
    Pbt2ClassTree node;
    uint8_t hasClassifier;
    if (!reader.Float(node._prior, "prior") || !reader.Float(node._epsilon, "epsilon") ||
        !reader.Int32(node._classifierKind) || !reader.Byte(hasClassifier))
        return;
    if (hasClassifier != 0) {
        // A two-class node holds AdaBoost or RealBoost only.
        if (node._classifierKind != 0 && node._classifierKind != 1) {
            char message[64];
            std::snprintf(message, sizeof message, "unknown node classifier kind %d",
                          static_cast<int>(node._classifierKind));
            reader.Fail(message);
            return;
        }
        node._classifier = node.create2orMClassClassifier();
        node._classifier->load(in);
        if (!reader.Ok())
            return;
    }
    for (Pbt2ClassTree** child : {&node._left, &node._right}) {
        uint8_t present;
        if (!reader.Byte(present))
            return;
        if (present != 0) {
            *child = new Pbt2ClassTree();
            (*child)->load(in);
            if (!reader.Ok())
                return;
        }
    }
    // classify and the setters reach both children of any node that has a classifier without
    // checking them for null, so a record that breaks this is refused.
    if (node._classifier != nullptr && (node._left == nullptr || node._right == nullptr)) {
        reader.Fail("inner node without both children");
        return;
    }
    TakeFrom(node);
}

// Frees this node's classifier and children, takes over other's pointers and nulls them in other,
// so other's destructor deletes nothing twice; prior, epsilon and kind are copied.
void Pbt2ClassTree::TakeFrom(Pbt2ClassTree& other)
{
    delete _classifier;
    delete _left;
    delete _right;
    _classifier = other._classifier;
    _left = other._left;
    _right = other._right;
    other._classifier = nullptr;
    other._left = other._right = nullptr;
    _prior = other._prior;
    _epsilon = other._epsilon;
    _classifierKind = other._classifierKind;
}

// ---- classification ----

float Pbt2ClassTree::classify(PbtSample& sample)
{
    // A leaf gives its prior. In hard mode a score of 0.5 or more goes right. In probabilistic
    // mode a score outside 0.5 ± epsilon follows one branch, and inside it both branches are
    // blended: with epsilon 0.1 and b = 0.55, the result is 0.55 · right + 0.45 · left.
    if (_fixPath)
        return classifyFixed(sample);
    if (_classifier == nullptr)
        return _prior;
    const float b = _classifier->classify(sample);
    if (!_probabilistic)
        return b >= 0.5f ? _right->classify(sample) : _left->classify(sample);
    if (b >= 0.5f + _epsilon)
        return _right->classify(sample);
    if (b <= 0.5f - _epsilon)
        return _left->classify(sample);
    const double right = _right->classify(sample);
    const double left = _left->classify(sample);
    return static_cast<float>(b * right + (1.0 - b) * left);
}

// The share of the result that comes from the branch fixed at each node: a leaf gives 1, and a
// score that excludes the fixed branch gives 0. With b = 0.55 inside the band and the right branch
// fixed, the result is 0.55 times the right child's value.
float Pbt2ClassTree::classifyFixed(PbtSample& sample)
{
    assert(_fixPath);
    if (_classifier == nullptr)
        return 1.0f;
    const float b = _classifier->classify(sample);
    const bool toRight = _fixedBranch == 1;
    if (!_probabilistic) {
        if ((b >= 0.5f) != toRight)
            return 0.0f;
        return toRight ? _right->classifyFixed(sample) : _left->classifyFixed(sample);
    }
    if (b >= 0.5f + _epsilon)
        return toRight ? _right->classifyFixed(sample) : 0.0f;
    if (b <= 0.5f - _epsilon)
        return toRight ? 0.0f : _left->classifyFixed(sample);
    return toRight ? b * _right->classifyFixed(sample) : (1 - b) * _left->classifyFixed(sample);
}

// Consumes the path from its back: the last element picks the branch at this node (1 right, 0
// left), and the rest goes down. Path {0, 1} turns right here, then left, and must reach a leaf
// when it is empty.
void Pbt2ClassTree::fixPath(std::vector<int>& path)
{
    _fixPath = true;
    if (path.empty()) {
        assert(_classifier==0);
        return;
    }
    assert(_classifier!=0);
    _fixedBranch = path.back();
    path.pop_back();
    if (_fixedBranch == 1)
        _right->fixPath(path);
    else if (_fixedBranch == 0)
        _left->fixPath(path);
    else
        assert(false);
}

// Clears fixed-path mode on every node, leaves included, so classify blends or splits again.
void Pbt2ClassTree::freePath()
{
    _fixPath = false;
    if (_left != nullptr)
        _left->freePath();
    if (_right != nullptr)
        _right->freePath();
}

// Returns this node's previous setting; the new one reaches every node below an inner node, leaves
// included.
bool Pbt2ClassTree::setProbabilistic(bool on)
{
    const bool previous = _probabilistic;
    _probabilistic = on;
    if (_classifier != nullptr) {
        _left->setProbabilistic(on);
        _right->setProbabilistic(on);
    }
    return previous;
}

void Pbt2ClassTree::setEpsilon(float e)
{
    _epsilon = e;
    // The range is checked only after the value is stored; epsilon must lie strictly between 0 and
    // 0.5 so that the band 0.5 ± epsilon stays inside (0, 1).
    assert(_epsilon>0 && _epsilon<.5);
    if (_classifier != nullptr) {
        _left->setEpsilon(e);
        _right->setEpsilon(e);
    }
}

// Collects the classifier's fids first, then the left subtree's, then the right's; leaves add
// none.
void Pbt2ClassTree::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    if (_classifier == nullptr)
        return;
    _classifier->getAllLearnedFids(fids);
    _left->getAllLearnedFids(fids);
    _right->getAllLearnedFids(fids);
}

// ---- node counts ----

int* Pbt2ClassTree::getNodeCount(int& levels, int& nodes, int& leaves)
{
    return PbtNodeCount(kPbtNodeCountLevels, levels, nodes, leaves,
                        [this](int* counts, int& found) { return getNodeCountRel(counts, found); });
}

int Pbt2ClassTree::getNodeCountRel(int* counts, int& leaves)
{
    // Children are handed to the level count in the order left, then right.
    return PbtCountLevels(*this, counts, kPbtNodeCountLevels, leaves, [](Pbt2ClassTree& node) {
        return std::array<Pbt2ClassTree*, 2>{node._left, node._right};
    });
}
