// RealBoost: a sum of real-valued weak learners turned into a probability by a logistic
// function; node kind 1 of the trees.
#ifndef PBT_PBTREALBOOST_H
#define PBT_PBTREALBOOST_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <vector>

#include "pbt/PbtClassifier.h"
#include "pbt/PbtRealBoostParams.h"
#include "pbt/PbtRealWeak.h"

// Real AdaBoost over one-feature binned responses.
class PbtRealBoost : public PbtClassifier
{
public:
    PbtRealBoost() = default;
    PbtRealBoost(const PbtRealBoost& other);
    PbtRealBoost& operator=(const PbtRealBoost& other);
    ~PbtRealBoost() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    void enforceMaxFalseNeg(PbtSampleSet& set, float fraction) override;
    void enforceMaxFalsePos(PbtSampleSet& set, float fraction) override;
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override { return "RealBoost"; }

    virtual int numWeak() { return static_cast<int>(_weakClassifiers.size()); }
    virtual float H(PbtSample& sample);
    // Multiplies each sample weight by exp(-/+ response) of the chosen learner on feature k.
    virtual void updateWeights(PbtSampleSet& set, PbtRealWeak* weak, int k);
    virtual void free();

    float threshold() const { return _threshold; }

private:
    std::vector<PbtRealWeak*> _weakClassifiers;
    float _threshold = 0.0f;
};

#endif
