// Multi-class GentleBoost weak learner: per active class a piecewise-constant response over
// the bins of one feature.
#ifndef PBT_PBTMGENTALWEAK_H
#define PBT_PBTMGENTALWEAK_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <vector>

#include "Public/RF.h"
#include "pbt/PbtClassifier.h"
#include "pbt/PbtMGentalWeakParams.h"
#include "pbt/PbtMfFuncion.h"

class PbtMSampleSet;

// One centred response per active class for a value of its feature.
class PbtMGentalWeak : public PbtClassifier
{
public:
    PbtMGentalWeak() = default;
    PbtMGentalWeak(const PbtMGentalWeak& other);
    PbtMGentalWeak& operator=(const PbtMGentalWeak& other);
    ~PbtMGentalWeak() override = default;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;  // not offered: 0
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;  // not offered (assertion)
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override;

    // Fits one response per active class on the parameters' feature; returns the weighted
    // training error.
    virtual float train(PbtMSampleSet& set, PbtClassifierParams& params);
    using PbtClassifier::h;
    virtual void h(VectorZo<double>& out, PbtSample& sample);
    virtual void h(VectorZo<double>& out, float x);
    virtual int Classified(float x);
    virtual int ClassifiedIndex(int bin);
    virtual void ClearTrainingData();

    void preparForTrain(PbtMSampleSet& set, PbtClassifierParams& params);
    void FitClassK(int activeClass);
    int NumSamples() const;
    int NumFunctions() const { return static_cast<int>(_functions.size()); }
    const PbtFid& fid() const { return _fid; }
    std::vector<PbtMfFuncion>& functions() { return _functions; }

private:
    PbtFid _fid;
    std::vector<PbtMfFuncion> _functions;
    RF _classHistogram;
    RF _restHistogram;
};

#endif
