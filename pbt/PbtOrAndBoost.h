// OR and AND boosting: a disjunction or conjunction of decision stumps grown greedily, used
// as a composite weak classifier of AdaBoost.
#ifndef PBT_PBTORANDBOOST_H
#define PBT_PBTORANDBOOST_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <vector>

#include "pbt/PbtAdaWeak.h"
#include "pbt/PbtClassifier.h"

// One design with mirrored rules: kAnd false gives PbtOrBoost (positive as soon as one stump
// says so), kAnd true gives PbtAndBoost (positive only when every stump says so).
template <bool kAnd>
class PbtStumpCombination : public PbtClassifier
{
public:
    PbtStumpCombination() = default;
    PbtStumpCombination(const PbtStumpCombination& other);
    PbtStumpCombination& operator=(const PbtStumpCombination& other);
    ~PbtStumpCombination() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    int ClassifierType() const override { return kAnd ? 3 : 2; }
    // Grows the combination up to the parameters' maxCombined stumps; returns its weighted
    // error. The set's weights are not changed.
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    float h_intraining(PbtSampleSet& set, int label, int index) override;
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;
    void classify(PbtSample& sample, VectorZo<double>& out) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override { return kAnd ? "AndBoost" : "OrBoost"; }

    virtual int numWeak() { return static_cast<int>(_weakClassifiers.size()); }
    virtual float H(PbtSample& sample);
    // Brings the state vectors up to date after `stump` (feature row `row`) joined; no sample
    // weight changes.
    virtual void updateWeights(PbtSampleSet& set, PbtAdaWeak* stump, int row,
                               VectorZo<short>& statePos, VectorZo<short>& stateNeg);
    virtual void free();

    float threshold() const { return _threshold; }

private:
    // The combined answer given each stump's answer in turn.
    template <class Answer>
    float Combine(Answer answer);

    std::vector<PbtClassifier*> _weakClassifiers;
    std::vector<float> _weights;
    float _threshold = 0.0f;
};

using PbtOrBoost = PbtStumpCombination<false>;
using PbtAndBoost = PbtStumpCombination<true>;

extern template class PbtStumpCombination<false>;
extern template class PbtStumpCombination<true>;

#endif
