// Real-valued weak learner of RealBoost: half the log-odds of the positive class per bin of
// one feature.
#ifndef PBT_PBTREALWEAK_H
#define PBT_PBTREALWEAK_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "Public/RF.h"
#include "pbt/PbtClassifier.h"
#include "pbt/PbtFeatureBins.h"
#include "pbt/PbtRealWeakParams.h"

// Binned response over one feature, learned from smoothed weighted class histograms.
class PbtRealWeak : public PbtClassifier
{
public:
    PbtRealWeak();
    // Copies response, feature and degenerate flag; the copy is unprepared.
    PbtRealWeak(const PbtRealWeak& other);
    PbtRealWeak& operator=(const PbtRealWeak& other);
    ~PbtRealWeak() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    // Learns the response on the set's current weights; returns the training error (0.5 for
    // a degenerate learner).
    float train(PbtSampleSet& set, PbtClassifierParams& params) override;
    // The learner gives no probability (assertions).
    float classify(PbtSample& sample) override;
    float classify(float value) override;
    using PbtClassifier::classify;
    float h(PbtSample& sample) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override;

    virtual float h(float value);

    // The histogram step of training; outputs are not written for a degenerate learner.
    void preparForTrain(PbtSampleSet& set, PbtClassifierParams& params, float& meanPos,
                        float& meanNeg, float& prior);

    bool degenerate() const { return _degenerate != 0; }
    const PbtFid& fid() const { return _fid; }
    const RF& response() const { return _response; }
    bool prepared() const { return _prepared; }

private:
    void ReleaseTraining();

    RF _response;
    uint8_t _degenerate;
    PbtFid _fid;
    bool _prepared;
    PbtFeatureBins _bins;  // _histPos, _histNeg, _indsPos, _indsNeg
};

#endif
