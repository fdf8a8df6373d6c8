/*
 * Learns a per-bin response over one feature. preparForTrain lays out bins over the feature's
 * value range, stores each sample's bin once and then fills weighted positive and negative
 * histograms from the current weights. train smooths the histograms, turns each bin into a clamped
 * positive-class probability, sums the expected error and finally stores half the log-odds per
 * bin. h reads that response for a value. A degenerate learner, whose feature has no spread or no
 * valid layout, answers 0 and trains to error 0.5.
 */
#include "pbt/PbtRealWeak.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSet.h"

// Starts non-degenerate and unprepared, so the first train lays out the bins.
PbtRealWeak::PbtRealWeak() : _degenerate(0), _prepared(false) {}

PbtRealWeak::PbtRealWeak(const PbtRealWeak& other) : PbtRealWeak()
{
    *this = other;
}

PbtRealWeak& PbtRealWeak::operator=(const PbtRealWeak& other)
{
    if (this == &other)
        return *this;
    // Bin indices are not copied. ReleaseTraining frees this object's own, so its next train
    // prepares again.
    _response = other._response;
    _fid = other._fid;
    _degenerate = other._degenerate;
    ReleaseTraining();
    return *this;
}

PbtRealWeak::~PbtRealWeak() = default;

void PbtRealWeak::ReleaseTraining()
{
    _bins.FreeIndices();
    _prepared = false;
}

PbtClassifier* PbtRealWeak::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtRealWeak::create() const
{
    return new PbtRealWeak();
}

void PbtRealWeak::save(std::ostream& out)
{
    // Record layout: the fid record, one flag byte, then the response's own record.
    _fid.save(out);
    PbtRecordWriter(out).Byte(_degenerate);
    _response >> out;
}

void PbtRealWeak::load(std::istream& in)
{
    // Every field is read into a local and committed only after the flag, the response and the
    // finiteness check pass, so a failed load leaves the learner unchanged.
    PbtFid fid;
    fid.load(in);
    PbtRecordReader reader(in, "PbtRealWeak");
    uint8_t degenerate;
    if (!reader.Byte(degenerate))
        return;
    RF response;
    response << in;
    if (!reader.Ok())
        return;
    if (!response.AllFinite()) {
        reader.Fail("a response bin or bin edge is not a finite number");
        return;
    }
    _fid = fid;
    _degenerate = degenerate;
    _response = response;
    ReleaseTraining();
}

float PbtRealWeak::classify(PbtSample&)
{
    assert(false);
    return 0.0f;
}

float PbtRealWeak::classify(float)
{
    assert(false);
    return 0.0f;
}

float PbtRealWeak::h(float value)
{
    // A degenerate learner votes 0, so it adds nothing to H and gives a weight factor of 1 in
    // boosting.
    if (_degenerate)
        return 0.0f;
    return static_cast<float>(_response.pdf(value));
}

float PbtRealWeak::h(PbtSample& sample)
{
    // With a table attached this is a lookup by the fid's linear index; otherwise the sample
    // computes the feature.
    return h(sample.getFeature(_fid));
}

void PbtRealWeak::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    fids.push_back(_fid);
}

const char* PbtRealWeak::getDescription()
{
    return _fid._name;
}

void PbtRealWeak::preparForTrain(PbtSampleSet& set, PbtClassifierParams& baseParams, float& meanPos,
                                 float& meanNeg, float& prior)
{
    // A degenerate learner stays degenerate: nothing is recomputed and the outputs keep whatever
    // the caller passed in.
    if (_degenerate)
        return;
    PbtRealWeakParams& params = static_cast<PbtRealWeakParams&>(baseParams);
    const int nPos = set.getNum(true);
    const int nNeg = set.getNum(false);
    const VectorZo<double>& wPos = set.getWeights(true);
    const VectorZo<double>& wNeg = set.getWeights(false);
    // Share of the weight held by positives; for example, sums of 0.3 and 0.7 give 0.3.
    prior = static_cast<float>(wPos.Sum() / (wNeg.Sum() + wPos.Sum()));
    // The bin layout and each sample's bin index depend only on feature values. They are computed
    // on the first call and reused while the weights change between boosting rounds.
    if (!_prepared) {
        assert(params.featureIndex>=0 && params.featureIndex<set.getNumFeatures());
        const float* pos = set.getFeatures(true)[params.featureIndex];
        const float* neg = set.getFeatures(false)[params.featureIndex];
        _fid = params.fid;
        double lo = 0, hi = 0;
        PbtFeatureBins::ValueRange(pos, nPos, neg, nNeg, lo, hi);
        // The learner becomes degenerate when all values are equal, when hi is not above lo (which
        // also covers NaN), or when the layout is refused.
        if (!(hi > lo) || !_bins.Layout(lo, hi, params.numBins, "PbtRealWeak")) {
            _degenerate = 1;
            return;
        }
        const int8_t* _indsPos = _bins.indsPos.get();
        const int8_t* _indsNeg = _bins.indsNeg.get();
        assert(_indsPos==0 && _indsNeg==0);
        _bins.StoreIndices(pos, nPos, neg, nNeg);
        _prepared = true;
    }
    double totalPos, totalNeg;
    // Refilled on every call, because the weights change between rounds.
    _bins.Fill(true, wPos, nullptr, false, totalPos);
    _bins.Fill(false, wNeg, nullptr, false, totalNeg);
    meanPos = static_cast<float>(_bins.histPos.GetMean());
    meanNeg = static_cast<float>(_bins.histNeg.GetMean());
}

float PbtRealWeak::train(PbtSampleSet& set, PbtClassifierParams& params)
{
    if (set.getNum(true) <= 0 || set.getNum(false) <= 0) {
        std::fprintf(stderr,
                     "PbtRealWeak: training needs positive and negative samples (pos=%i neg=%i)\n",
                     set.getNum(true), set.getNum(false));
        return 0.5f;
    }
    float meanPos = 0, meanNeg = 0, prior = 0;
    preparForTrain(set, params, meanPos, meanNeg, prior);
    if (_degenerate)
        return 0.5f;
    RF& histPos = _bins.histPos;
    RF& histNeg = _bins.histNeg;
    VectorZo<double> kernel(5);
    // The taps sum to 2.5, so dividing by 2.5 gives 0.1, 0.2, 0.4, 0.2, 0.1. These sum to 1, so
    // smoothing keeps the histogram mass.
    const double taps[5] = {0.25, 0.5, 1, 0.5, 0.25};
    for (int k = 0; k < 5; ++k)
        kernel(k) = taps[k] / 2.5;
    histPos.Smooth(kernel);
    histNeg.Smooth(kernel);

    const double x1 = histPos.Min();
    const double xEnd = histPos.Max();
    const double d = histPos.Delta();
    _response.Set(x1, xEnd, d);
    float err = 0;
    for (float x = static_cast<float>(x1); x <= xEnd; x += d) {
        // a is the prior-weighted positive density and o the total, so a/o is the positive
        // posterior in this bin. For example, prior 0.5 with densities 0.3 and 0.1 gives 0.75.
        const double a = prior * histPos.pdf(x);
        const double o = (1 - prior) * histNeg.pdf(x) + a;
        double t;
        if (o > 0) {
            t = a / o;
        } else {
            const double d1 = std::fabs(x - meanPos);
            const double d2 = std::fabs(x - meanNeg);
            t = std::fabs(d1 - d2) > d ? (d1 < d2 ? 0.6 : 0.4) : 0.5;
        }
        // Clamped to 0.05..0.95, so no bin is fully certain.
        t = t < 0.05 ? 0.05 : (t > 0.95 ? 0.95 : t);
        _response.SetOneBin(x, t);
        const double r = _response.pdf(x);
        // Expected weighted error: positive mass times (1 - r) plus negative mass times r.
        err += static_cast<float>(prior * (1 - r) * histPos.pdf(x));
        err += static_cast<float>((1 - prior) * r * histNeg.pdf(x));
    }
    // A second pass, run after the error is summed, turns probabilities into half log-odds. The
    // clamp keeps the log finite; for example, 0.95 becomes 0.5*ln 19, about 1.47.
    for (float x = static_cast<float>(x1); x <= xEnd; x += d) {
        double p = _response.pdf(x);
        p = p < 0.00001 ? 0.00001 : (p > 0.99999 ? 0.99999 : p);
        _response.SetOneBin(x, 0.5 * std::log(p / (1 - p)));
    }
    return err;
}
