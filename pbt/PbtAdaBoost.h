// Discrete AdaBoost: weighted vote of weak classifiers turned into a probability; node kind 0
// of the trees and the per-bit classifier of the output codes.
#ifndef PBT_PBTADABOOST_H
#define PBT_PBTADABOOST_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <vector>

#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassifier.h"

// Ordered weak classifiers with one weight each and a threshold. The model record follows
// gb_adaboost_version (non-zero: entries carry a type byte; 0: stumps only).
class PbtAdaBoost : public PbtClassifier
{
public:
    PbtAdaBoost() = default;
    PbtAdaBoost(const PbtAdaBoost& other);
    PbtAdaBoost& operator=(const PbtAdaBoost& other);
    ~PbtAdaBoost() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    // Trains on the set's current weights (left as they were); returns the weighted error.
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    void enforceMaxFalseNeg(PbtSampleSet& set, float fraction) override;
    void enforceMaxFalsePos(PbtSampleSet& set, float fraction) override;
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;
    void classify(PbtSample& sample, VectorZo<double>& out) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override { return "AdaBoost"; }

    virtual int numWeak() { return static_cast<int>(_weakClassifiers.size()); }
    // Sum of the weights of the weak classifiers voting positive.
    virtual float H(PbtSample& sample);
    // Appends the weight for error e (< 0.5) and reweights the set.
    virtual void updateWeights(PbtSampleSet& set, PbtClassifier* classifier, int index, float e);
    virtual void free();
    // Stumps only: another child marks the stream failed, since the layout cannot carry it.
    virtual void saveVersion0(std::ostream& out);
    virtual void loadVersion0(std::istream& in);

    float threshold() const { return _threshold; }
    const std::vector<float>& weights() const { return _weights; }
    const std::vector<PbtClassifier*>& weakClassifiers() const { return _weakClassifiers; }

private:
    void LoadEntries(std::istream& in, bool typed);

    std::vector<PbtClassifier*> _weakClassifiers;
    std::vector<float> _weights;
    float _threshold = 0.0f;
};

#endif
