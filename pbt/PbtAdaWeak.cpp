/*
 * Decision stump on one feature. Training bins both classes' values once, then on each call fills
 * weighted histograms and scans bin positions for the threshold and polarity with the lowest
 * prior-weighted error plus a density penalty. OR and AND modes take per-sample states, leave
 * settled samples out of the histograms and fold them back through the open fractions. Bin indices
 * persist until Clear, copying or loading drops them. A feature whose values cannot be binned
 * marks the stump degenerate, and every later training returns 0.5.
 */
#include "pbt/PbtAdaWeak.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSet.h"

PbtAdaWeak::PbtAdaWeak()
    : _degenerate(false),
      _polarity(false),
      _threshold(-1.0f),
      _alpha(-1.0f),
      _prepared(false),
      _openPos(1.0f),
      _openNeg(1.0f),
      _featureIndex(-1)
{}

PbtAdaWeak::PbtAdaWeak(const PbtAdaWeak& other) : PbtAdaWeak()
{
    *this = other;
}

PbtAdaWeak& PbtAdaWeak::operator=(const PbtAdaWeak& other)
{
    if (this == &other)
        return *this;
    _fid = other._fid;
    _degenerate = other._degenerate;
    _polarity = other._polarity;
    _threshold = other._threshold;
    _alpha = other._alpha;
    _featureIndex = other._featureIndex;
    // The model fields are copied, but bin indices are dropped, so a copy prepares again on its
    // next training.
    Clear();
    return *this;
}

PbtAdaWeak::~PbtAdaWeak() = default;

PbtClassifier* PbtAdaWeak::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtAdaWeak::create() const
{
    return new PbtAdaWeak();
}

void PbtAdaWeak::Clear()
{
    _bins.FreeIndices();
    _prepared = false;
}

void PbtAdaWeak::save(std::ostream& out)
{
    _fid.save(out);
    // A 10-byte tail: degenerate flag, polarity flag, then threshold and alpha as 4 bytes each.
    unsigned char tail[10] = {};
    tail[0] = _degenerate ? 1 : 0;
    tail[1] = _polarity ? 1 : 0;
    pbt_record::PutFloat(tail + 2, _threshold);
    pbt_record::PutFloat(tail + 6, _alpha);
    out.write(reinterpret_cast<const char*>(tail), sizeof tail);
}

void PbtAdaWeak::load(std::istream& in)
{
    PbtFid fid;
    fid.load(in);
    PbtRecordReader reader(in, "PbtAdaWeak");
    unsigned char tail[10];
    if (!reader.Bytes(tail, sizeof tail))
        return;
    const float threshold = pbt_record::GetFloat(tail + 2);
    const float alpha = pbt_record::GetFloat(tail + 6);
    // The fid and tail are read into locals and committed only when both floats are finite.
    // Otherwise the stump keeps its earlier values.
    if (!reader.Finite(threshold, "stump threshold") || !reader.Finite(alpha, "stump weight"))
        return;
    _fid = fid;
    _degenerate = tail[0] != 0;
    _polarity = tail[1] != 0;
    _threshold = threshold;
    _alpha = alpha;
    Clear();
}

float PbtAdaWeak::h(float value)
{
    // With threshold 2 and polarity true, 3 and 2 give +1. With polarity false, 2 gives +1 and 3
    // gives -1.
    if (_polarity)
        return value >= _threshold ? 1.0f : -1.0f;
    return value > _threshold ? -1.0f : 1.0f;
}

float PbtAdaWeak::h(PbtSample& sample)
{
    return h(sample.getFeature(_fid));
}

float PbtAdaWeak::h_intraining(PbtSampleSet& set, int label, int index)
{
    const bool positive = label == 1;
    assert(index>=0 && index<set.getNum(positive));
    // Reads the precomputed feature table at this stump's column instead of computing the feature
    // from the sample.
    return h(set.getFeatures(positive)[_featureIndex][index]);
}

float PbtAdaWeak::classify(PbtSample&)
{
    assert(false);
    return 0.0f;
}

void PbtAdaWeak::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    fids.push_back(_fid);
}

const char* PbtAdaWeak::getDescription()
{
    return _fid._name;
}

bool PbtAdaWeak::Prepare(PbtSampleSet& set, PbtClassifierParams& baseParams, Mode mode,
                         const VectorZo<short>* statePos, const VectorZo<short>* stateNeg,
                         float& meanPos, float& meanNeg, float& prior)
{
    // A degenerate stump skips all work, so the caller gets 0.5 from TrainAs.
    if (_degenerate)
        return false;
    PbtAdaWeakParams& params = static_cast<PbtAdaWeakParams&>(baseParams);
    if (mode == Mode::Plain) {
        // Plain mode sees every sample, so nothing is skipped and both open fractions are 1.
        _openPos = 1.0f;
        _openNeg = 1.0f;
    }
    const int nPos = set.getNum(true);
    const int nNeg = set.getNum(false);
    if (nPos <= 0 || nNeg <= 0) {
        std::fprintf(stderr,
                     "PbtAdaWeak: training needs positive and negative samples (pos=%i neg=%i)\n",
                     nPos, nNeg);
        return false;
    }
    const VectorZo<double>& wPos = set.getWeights(true);
    const VectorZo<double>& wNeg = set.getWeights(false);

    if (!_prepared) {
        _fid = params.fid;
        assert(_featureIndex>=0 && _featureIndex<set.getNumFeatures());
        const float* pos = set.getFeatures(true)[_featureIndex];
        const float* neg = set.getFeatures(false)[_featureIndex];
        double lo, hi;
        PbtFeatureBins::ValueRange(pos, nPos, neg, nNeg, lo, hi);
        // The range must be finite and not a single value before bins are laid out. Otherwise the
        // stump becomes degenerate for good.
        if (!(-1e99 < lo && lo < hi && hi < 1e99) ||
            !_bins.Layout(lo, hi, params.numBins, "PbtAdaWeak")) {
            _degenerate = true;
            return false;
        }
        if (mode == Mode::Plain) {
            const int8_t* _indsPos = _bins.indsPos.get();
            const int8_t* _indsNeg = _bins.indsNeg.get();
            assert(_indsPos==0 && _indsNeg==0);
        }
        // Bin indices are stored once per preparation. Later calls only refill the histograms with
        // new weights.
        _bins.StoreIndices(pos, nPos, neg, nNeg);
        _prepared = true;
    }

    const bool combined = mode != Mode::Plain;
    const bool skipAccepted = mode == Mode::Or;  // OR skips accepted samples, AND rejected ones
    double totalPos, totalNeg;
    const double skippedPos =
        _bins.Fill(true, wPos, combined ? statePos : nullptr, skipAccepted, totalPos);
    const double skippedNeg =
        _bins.Fill(false, wNeg, combined ? stateNeg : nullptr, skipAccepted, totalNeg);
    // The weight sums in single precision, as the prior and the open fractions take them.
    const float sumPos = static_cast<float>(totalPos);
    const float sumNeg = static_cast<float>(totalNeg);
    prior = sumPos / (sumPos + sumNeg);
    if (combined) {
        // The open fraction is the share of weight not skipped. For example, a sum of 10 with 4
        // skipped gives 1 - 4/10 = 0.6.
        _openPos = sumPos > 0 ? static_cast<float>(1 - skippedPos / sumPos)
                              : static_cast<float>(skippedPos);
        _openNeg = sumNeg > 0 ? static_cast<float>(1 - skippedNeg / sumNeg)
                              : static_cast<float>(skippedNeg);
    }
    meanPos = static_cast<float>(_bins.histPos.GetMean());
    meanNeg = static_cast<float>(_bins.histNeg.GetMean());
    return true;
}

float PbtAdaWeak::TrainAs(Mode mode, PbtSampleSet& set, PbtClassifierParams& params,
                          const VectorZo<short>* statePos, const VectorZo<short>* stateNeg)
{
    _featureIndex = static_cast<PbtAdaWeakParams&>(params).featureIndex;
    float meanPos, meanNeg, prior;
    if (!Prepare(set, params, mode, statePos, stateNeg, meanPos, meanNeg, prior))
        return 0.5f;
    return Scan(mode, meanPos, meanNeg, prior);
}

float PbtAdaWeak::train(PbtSampleSet& set, PbtClassifierParams& params)
{
    return TrainAs(Mode::Plain, set, params, nullptr, nullptr);
}

float PbtAdaWeak::train_or(PbtSampleSet& set, PbtClassifierParams& params,
                           const VectorZo<short>& statePos, const VectorZo<short>& stateNeg)
{
    return TrainAs(Mode::Or, set, params, &statePos, &stateNeg);
}

float PbtAdaWeak::train_and(PbtSampleSet& set, PbtClassifierParams& params,
                            const VectorZo<short>& statePos, const VectorZo<short>& stateNeg)
{
    return TrainAs(Mode::And, set, params, &statePos, &stateNeg);
}

float PbtAdaWeak::train_scan_or(float meanPos, float meanNeg, float prior)
{
    return Scan(Mode::Or, meanPos, meanNeg, prior);
}

float PbtAdaWeak::train_scan_and(float meanPos, float meanNeg, float prior)
{
    return Scan(Mode::And, meanPos, meanNeg, prior);
}

float PbtAdaWeak::Scan(Mode mode, float meanPos, float meanNeg, float prior)
{
    RF& histPos = _bins.histPos;
    RF& histNeg = _bins.histNeg;
    const double c = prior;
    // q is true when positives lie higher on average. It sets which side of the threshold the
    // error formula treats as positive.
    const bool q = meanPos > meanNeg;
    float bestCost = 1e10f;
    float bestError = 1e10f;
    // A scan decides from the histograms alone, whatever an earlier training left.
    float bestThreshold = -1.0f;
    bool bestPolarity = false;
    // Running sums taken once in bin order: the same values the cumulative lookup sums up.
    histPos.SetCdf2();
    histNeg.SetCdf2();
    const float width = static_cast<float>(histPos.Delta());
    const float end = static_cast<float>(histPos.Max());
    for (float s = static_cast<float>(histPos.Min()); s <= end; s = s + width) {
        const double cumPos = histPos.cdf2(s);
        const double cumNeg = histNeg.cdf2(s);
        double v;
        if (mode == Mode::And)
            v = _openNeg * (1 - cumNeg) * (1 - c) + (_openPos * cumPos + 1 - _openPos) * c;
        else
            v = (_openNeg * (1 - cumNeg) + 1 - _openNeg) * (1 - c) + _openPos * c * cumPos;
        float error = static_cast<float>(v);
        if (!q)
            error = 1 - error;
        // Penalizing density at s favours thresholds in sparse regions of both classes.
        const float penalty =
            static_cast<float>(0.1 * ((1 - c) * histNeg.pdf(s) + c * histPos.pdf(s)));
        // For example, a width of 0.3 puts the threshold 0.143 past s.
        const float threshold = static_cast<float>(s + width / 2.1);
        if (penalty + error < bestCost) {
            bestError = error;
            bestCost = penalty + error;
            bestThreshold = threshold;
            bestPolarity = q;
        }
        // Both polarities are tried at each position, and the smaller of error and 1 - error is
        // kept there.
        if (penalty + (1 - error) < bestCost) {
            bestError = 1 - error;
            bestCost = bestError + penalty;
            bestThreshold = threshold;
            bestPolarity = !q;
        }
    }
    _threshold = bestThreshold;
    _polarity = bestPolarity;
    const float e = bestError;
    assert(e <= 0.5);
    // For example, e=0.2 gives alpha=ln 4 ≈ 1.386. A perfect split (e=0) gets ln 10 ≈ 2.303.
    _alpha =
        e > 0 ? static_cast<float>(-std::log(e / (1 - e))) : static_cast<float>(std::log(10.0));
    return e;
}
