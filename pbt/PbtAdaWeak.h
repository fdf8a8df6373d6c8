// Decision stump: thresholds one feature and answers +1 (positive side) or -1.
#ifndef PBT_PBTADAWEAK_H
#define PBT_PBTADAWEAK_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "pbt/PbtAdaWeakParams.h"
#include "pbt/PbtClassifier.h"
#include "pbt/PbtFeatureBins.h"

// Stump on one feature with a threshold, a polarity and an error-derived weight. Training
// keeps the feature's bin layout and per-sample bins across boosting iterations.
class PbtAdaWeak : public PbtClassifier
{
public:
    static constexpr int kRecordSize = 153;

    PbtAdaWeak();
    // Copies feature, flags, threshold, alpha and feature row; the copy is unprepared.
    PbtAdaWeak(const PbtAdaWeak& other);
    PbtAdaWeak& operator=(const PbtAdaWeak& other);
    ~PbtAdaWeak() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    int ClassifierType() const override { return 1; }
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    float h_intraining(PbtSampleSet& set, int label, int index) override;
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;  // no probability (assertion)
    float h(PbtSample& sample) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override;

    // Training variants of OR and AND boosting: state vectors mark the samples the
    // combination built so far accepts (> 0) or rejects.
    virtual float train_or(PbtSampleSet& set, PbtClassifierParams& params,
                           const VectorZo<short>& statePos, const VectorZo<short>& stateNeg);
    virtual float train_and(PbtSampleSet& set, PbtClassifierParams& params,
                            const VectorZo<short>& statePos, const VectorZo<short>& stateNeg);
    virtual float h(float value);
    // Back to unprepared, without index arrays.
    virtual void Clear();
    virtual float train_scan_or(float meanPos, float meanNeg, float prior);
    virtual float train_scan_and(float meanPos, float meanNeg, float prior);

    const PbtFid& fid() const { return _fid; }
    bool degenerate() const { return _degenerate; }
    bool polarity() const { return _polarity; }
    float threshold() const { return _threshold; }
    float alpha() const { return _alpha; }
    bool prepared() const { return _prepared; }

private:
    enum class Mode { Plain, Or, And };
    // Preparation of the three trainings; false when the stump is (or became) degenerate or
    // the set cannot be trained on.
    bool Prepare(PbtSampleSet& set, PbtClassifierParams& params, Mode mode,
                 const VectorZo<short>* statePos, const VectorZo<short>* stateNeg, float& meanPos,
                 float& meanNeg, float& prior);
    float Scan(Mode mode, float meanPos, float meanNeg, float prior);
    float TrainAs(Mode mode, PbtSampleSet& set, PbtClassifierParams& params,
                  const VectorZo<short>* statePos, const VectorZo<short>* stateNeg);

    PbtFid _fid;
    bool _degenerate;
    bool _polarity;
    float _threshold;
    float _alpha;
    bool _prepared;
    PbtFeatureBins _bins;  // _histPos, _histNeg, _indsPos, _indsNeg
    float _openPos;
    float _openNeg;
    int32_t _featureIndex;
};

#endif
