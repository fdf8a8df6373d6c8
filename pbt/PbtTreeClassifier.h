// Base of the probabilistic boosting trees: the node classifier, the classification modes
// and the factory of node classifiers by kind.
#ifndef PBT_PBTTREECLASSIFIER_H
#define PBT_PBTTREECLASSIFIER_H

#include <cstdint>
#include <vector>

#include "pbt/PbtClassifier.h"

// Abstract tree node. Node-classifier kinds: 0 PbtAdaBoost, 1 PbtRealBoost, 2 PbtMGentalBoost,
// 3 PbtMEcoc.
class PbtTreeClassifier : public PbtClassifier
{
public:
    static constexpr int kNumKinds = 4;

    PbtTreeClassifier() = default;
    PbtTreeClassifier(const PbtTreeClassifier&) = delete;
    PbtTreeClassifier& operator=(const PbtTreeClassifier&) = delete;
    ~PbtTreeClassifier() override;

    virtual void fixPath(std::vector<int>& path);
    virtual void freePath() = 0;
    // A new, untrained classifier of kind _classifierKind (null for an unknown kind), owned by
    // the caller; the node keeps its own.
    virtual PbtClassifier* create2orMClassClassifier();
    // Sets the mode in the whole tree; returns this node's previous value.
    virtual bool setProbabilistic(bool on) = 0;

    // A new node classifier of a kind, or null for a kind outside 0 .. 3.
    static PbtClassifier* CreateNodeClassifier(int kind);

    PbtClassifier* nodeClassifier() const { return _classifier; }
    int classifierKind() const { return _classifierKind; }
    bool probabilistic() const { return _probabilistic; }
    bool fixedPath() const { return _fixPath; }
    int fixedBranch() const { return _fixedBranch; }

protected:
    PbtClassifier* _classifier = nullptr;  // null makes the node a leaf; owned
    bool _probabilistic = false;
    bool _fixPath = false;
    int32_t _fixedBranch = 0;
    int32_t _classifierKind = 0;  // set by reading or training the node
};

#endif
