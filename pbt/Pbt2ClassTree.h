// Two-class probabilistic boosting tree: a boosted two-class classifier per inner node, a left
// subtree for the negative side and a right one for the positive side, samples near 0.5
// going to both.
#ifndef PBT_PBT2CLASSTREE_H
#define PBT_PBT2CLASSTREE_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <memory>
#include <vector>

#include "pbt/PbtTreeClassifier.h"

class PbtClassTreeParams;
class PbtSampleSet;

// One node: a leaf answers its positive share _prior; an inner node always has both children
// and mixes them for classifier outputs within _epsilon of 0.5. The model record holds _prior,
// _epsilon, the node-classifier kind (AdaBoost or RealBoost), the classifier and the children.
class Pbt2ClassTree : public PbtTreeClassifier
{
public:
    Pbt2ClassTree();
    ~Pbt2ClassTree() override;

    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    // Reads a node into this (empty) node; a broken record, a node-classifier kind other than
    // 0 or 1, or an inner node without both children leaves it as it was.
    void load(std::istream& in) override;
    // Trains the whole tree into params.outputDir (params must be a PbtClassTreeParams);
    // returns 0, or kPbtTrainingFailed when a folder or the model could not be written or the
    // output folder was refused.
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    using PbtTreeClassifier::classify;
    // Probability that the sample is positive.
    float classify(PbtSample& sample) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override { return "Pbt2ClassTree"; }
    // Consumes branch indices (0 left, 1 right) from the end of the path, this node first.
    void fixPath(std::vector<int>& path) override;
    void freePath() override;
    bool setProbabilistic(bool on) override;

    // 0 < e < 0.5 (assertion); passed down to the children.
    virtual void setEpsilon(float e);
    // Nodes per level (an array of kPbtNodeCountLevels the caller frees with delete[]).
    virtual int* getNodeCount(int& levels, int& nodes, int& leaves);
    virtual int getNodeCountRel(int* counts, int& leaves);
    // Fixed-path mode only: the share of the sample that follows the path to its end.
    virtual float classifyFixed(PbtSample& sample);
    // Two new sets (owned by the caller) for the children: every sample with keep 1 on its
    // side, samples within _epsilon of 0.5 on both sides weighted by the classifier's answer.
    virtual void classifyToLeftAndRight(PbtSampleSet* set, PbtSampleSet*& left,
                                        PbtSampleSet*& right, char* logPath);
    // Trains this node and its subtrees; returns the node's error or the children's mean.
    virtual float doTraining(PbtSampleSet& set, PbtClassTreeParams& params);

    Pbt2ClassTree* left() const { return _left; }
    Pbt2ClassTree* right() const { return _right; }
    float prior() const { return _prior; }
    float epsilon() const { return _epsilon; }

protected:
    Pbt2ClassTree* _left;
    Pbt2ClassTree* _right;
    float _prior;
    float _epsilon;

private:
    // Replaces this node's contents by another node's (which is left empty).
    void TakeFrom(Pbt2ClassTree& other);
    // Trains one child on its set and deletes the set.
    float TrainChild(Pbt2ClassTree*& child, std::unique_ptr<PbtSampleSet> childSet,
                     PbtClassTreeParams& params, const char* suffix, int branch);
};

#endif
