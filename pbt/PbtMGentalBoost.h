// Multi-class GentleBoost: summed multi-class weak responses turned into class probabilities
// by a softmax; node kind 2 of the trees.
#ifndef PBT_PBTMGENTALBOOST_H
#define PBT_PBTMGENTALBOOST_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <vector>

#include "pbt/PbtClassifier.h"
#include "pbt/PbtGentalBoostParams.h"
#include "pbt/PbtMGentalWeak.h"

// Boosted multi-class classifier; classify(sample, p) gives one probability per active class.
class PbtMGentalBoost : public PbtClassifier
{
public:
    PbtMGentalBoost() = default;
    PbtMGentalBoost(const PbtMGentalBoost& other);
    PbtMGentalBoost& operator=(const PbtMGentalBoost& other);
    ~PbtMGentalBoost() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;  // not offered (assertion)
    void classify(PbtSample& sample, VectorZo<double>& p) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override { return "MGentalBoost"; }

    using PbtClassifier::train;
    virtual void H(PbtSample& sample, VectorZo<double>& r);
    // params is a PbtGentalBoostParams; returns the weighted training error.
    virtual double train(PbtMSampleSet& set, PbtClassifierParams& params);
    using PbtClassifier::test;
    virtual double test(PbtMSampleSet& set, VectorZo<double>& err);
    virtual int numWeak() { return static_cast<int>(_weakClassifiers.size()); }
    virtual void free();
    virtual void updateWeights(PbtMSampleSet& set, PbtClassifier* weak, int k);

    int NumActiveClass() const { return _numActiveClasses; }
    int NumClass() const { return _numClasses; }

private:
    std::vector<PbtMGentalWeak*> _weakClassifiers;
    float _reserved = 0.0f;
    int32_t _numClasses = 0;
    int32_t _numActiveClasses = 0;
};

#endif
