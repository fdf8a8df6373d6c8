// Tree weak learner: a small decision tree of stumps used as AdaBoost's weak classifier.
#ifndef PBT_PBTTREEWEAK_H
#define PBT_PBTTREEWEAK_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <vector>

#include "pbt/PbtAdaWeak.h"
#include "pbt/PbtClassifier.h"

// A stump per node; child 0 takes the samples the stump answers -1, child 1 the others.
class PbtTreeWeak : public PbtClassifier
{
public:
    static constexpr int kMaxChildren = 2;

    PbtTreeWeak();
    PbtTreeWeak(const PbtTreeWeak& other);
    PbtTreeWeak& operator=(const PbtTreeWeak& other);
    ~PbtTreeWeak() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    int ClassifierType() const override { return 5; }
    // Trains this node (depth limit: the parameters' treeDepth); the set's weights are the
    // same afterwards.
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    float h_intraining(PbtSampleSet& set, int label, int index) override;
    using PbtClassifier::classify;
    // 1 (positive) or 0.
    float classify(PbtSample& sample) override;
    // Not offered with a stump (assertion); without one the vector stays unchanged.
    void classify(PbtSample& sample, VectorZo<double>& out) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override;

    // They exist so that the tree can stand where other weak classifiers stand.
    virtual void updateWeights(PbtSampleSet& set, PbtAdaWeak* stump, int index, float error);
    virtual void updateWeights(PbtSampleSet& set, PbtAdaWeak* stump, int index,
                               VectorZo<short>& statePos, VectorZo<short>& stateNeg);
    virtual void free();

    int depth() const { return _depth; }
    PbtAdaWeak* stump() const { return _stump; }
    const std::vector<PbtTreeWeak*>& children() const { return _children; }

private:
    // Trains the child of one side on the samples the stump puts there.
    void TrainSide(int side, PbtSampleSet& set, PbtClassifierParams& params,
                   const VectorZo<double>& keptPos, const VectorZo<double>& keptNeg);

    int32_t _depth;
    PbtAdaWeak* _stump;
    std::vector<PbtTreeWeak*> _children;
};

#endif
