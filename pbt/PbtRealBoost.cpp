/*
 * Boosts one-feature binned learners. train fills the set's feature table, then in each round
 * trains one candidate learner per feature on the current weights, keeps a copy of the
 * lowest-error candidate and reweights the samples by that candidate's response. H sums the kept
 * learners' responses, and classify maps H minus the threshold through a logistic function. The
 * enforce methods move that threshold to meet a false-rate target. The candidates live across
 * rounds, so each lays out its bins only once, and the set's own weights are put back before the
 * final test.
 */
#include "pbt/PbtRealBoost.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

#include "Public/StopWatch.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtThresholdMove.h"

PbtRealBoost::PbtRealBoost(const PbtRealBoost& other) : PbtRealBoost()
{
    *this = other;
}

PbtRealBoost& PbtRealBoost::operator=(const PbtRealBoost& other)
{
    if (this == &other)
        return *this;
    // The old learners are deleted before the copies are appended, so this object ends up owning
    // only copies of the other's learners.
    free();
    AppendCopies(_weakClassifiers, other._weakClassifiers);
    _threshold = other._threshold;
    return *this;
}

PbtRealBoost::~PbtRealBoost()
{
    free();
}

PbtClassifier* PbtRealBoost::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtRealBoost::create() const
{
    return new PbtRealBoost();
}

void PbtRealBoost::free()
{
    DeleteAll(_weakClassifiers);
}

void PbtRealBoost::save(std::ostream& out)
{
    // Record layout: the threshold, the learner count, then each learner's own record, in the
    // order load reads them back.
    PbtRecordWriter writer(out);
    writer.Float(_threshold);
    writer.Int32(static_cast<int32_t>(_weakClassifiers.size()));
    for (PbtRealWeak* weak : _weakClassifiers)
        weak->save(out);
}

void PbtRealBoost::load(std::istream& in)
{
    // Nothing is changed unless the threshold, the count and every learner record are read. On any
    // failure the classifier keeps its previous learners and threshold.
    PbtRecordReader reader(in, "PbtRealBoost");
    float threshold;
    int32_t n;
    // Smallest learner record: fid, flag, an empty response (8) and its 20-byte tail.
    if (!reader.Float(threshold, "threshold") || !reader.Int32(n) ||
        !reader.Count(n, PbtFid::kRecordSize + 1 + 8 + 20, INT32_MAX, "weak learners"))
        return;
    std::vector<std::unique_ptr<PbtRealWeak>> weak;
    if (!LoadRecords(in, reader, n, weak, [] { return new PbtRealWeak(); }))
        return;
    AdoptAll(_weakClassifiers, weak);
    _threshold = threshold;
}

float PbtRealBoost::H(PbtSample& sample)
{
    float sum = 0;
    for (PbtRealWeak* weak : _weakClassifiers)
        sum += weak->h(sample);
    return sum;
}

float PbtRealBoost::classify(PbtSample& sample)
{
    const float difference = H(sample) - _threshold;
    // Each learner answers half a log-odds, so 2*(H - threshold) is a log-odds and this is its
    // probability. A difference of 0 gives 0.5, and a difference of 1 gives 1/(1+e^-2), about
    // 0.88.
    return static_cast<float>(1.0 / (1.0 + std::exp(-2.0 * difference)));
}

void PbtRealBoost::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    for (PbtRealWeak* weak : _weakClassifiers)
        weak->getAllLearnedFids(fids);
}

void PbtRealBoost::updateWeights(PbtSampleSet& set, PbtRealWeak* weak, int k)
{
    assert(weak != 0);
    // Rows k of the two tables hold feature k for each side's samples, indexed like the weights. A
    // positive that the learner scores high loses weight, and a negative scored high gains weight.
    // For a learner trained here |h| stays below about 5.8, because train clamps the
    // probabilities, so every factor is positive. getSubset then keeps every sample and only
    // multiplies and renormalizes the weights.
    VectorZo<double> factorsPos(set.getNum(true), 0.0);
    VectorZo<double> factorsNeg(set.getNum(false), 0.0);
    const float* pos = set.getFeatures(true)[k];
    const float* neg = set.getFeatures(false)[k];
    for (int i = 0; i < factorsPos.size(); ++i)
        factorsPos(i) = std::exp(-weak->h(pos[i]));
    for (int i = 0; i < factorsNeg.size(); ++i)
        factorsNeg(i) = std::exp(weak->h(neg[i]));
    set.getSubset(factorsPos, factorsNeg);
}

float PbtRealBoost::train(PbtSampleSet& set, PbtClassifierParams& baseParams)
{
    // The params must really be PbtRealBoostParams; the static cast does not check.
    PbtRealBoostParams& params = static_cast<PbtRealBoostParams&>(baseParams);
    StopWatch total(true);
    // Earlier learners are dropped even when train returns early below.
    free();
    if (set.getNum(true) <= 0 || set.getNum(false) <= 0) {
        std::fprintf(stderr,
                     "RealBoost: training needs positive and negative samples (pos=%i neg=%i)\n",
                     set.getNum(true), set.getNum(false));
        // 0.5 is the chance-level error, returned with no learner trained.
        return 0.5f;
    }
    // Each round's updateWeights changes the weights. These copies are put back after the rounds,
    // so the caller and the final test see the set's own weights.
    const VectorZo<double> keptPos = set.getWeights(true);
    const VectorZo<double> keptNeg = set.getWeights(false);
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    const int numFeatures = set.getNumFeatures();
    StopWatch step(true);
    // Fills the table that the candidates read through getFeatures; freeAllFeatures releases it at
    // the end of train.
    set.calculateAllFeatures();
    std::vector<std::unique_ptr<PbtRealWeak>> candidates;
    // One candidate per feature, indexed like the table rows and the fids. A candidate keeps its
    // bin layout between rounds, so only the first round lays out bins and later rounds only
    // refill histograms.
    for (int j = 0; j < numFeatures; ++j)
        candidates.push_back(std::make_unique<PbtRealWeak>());
    PbtLogf(params.logFile, "  Training %s with count:  pos=%i  neg=%i  (prep time=%.3fs)\n",
            "RealBoost", set.getNum(true), set.getNum(false), static_cast<float>(step.Elapsed()));
    PbtRealWeakParams weakParams;
    weakParams.numBins = 30;
    if (candidates.empty() && params.numWeak > 0)
        std::fprintf(stderr, "RealBoost: the set offers no feature to train on\n");

    for (int i = 0; i < params.numWeak && !candidates.empty(); ++i) {
        // Only a strictly smaller error replaces the choice, so ties keep the lowest feature
        // index.
        float best = 1.0f;
        int chosen = 0;
        step.Reset();
        step.Start();
        for (int j = 0; j < numFeatures; ++j) {
            weakParams.fid = fids[static_cast<size_t>(j)];
            weakParams.featureIndex = j;
            const float e = candidates[static_cast<size_t>(j)]->train(set, weakParams);
            if (e < best) {
                best = e;
                chosen = j;
            }
        }
        PbtRealWeak* weak = candidates[static_cast<size_t>(chosen)].get();
        // The weights are updated with the candidate itself. The stored learner is a copy holding
        // only response, fid and flag, while the candidate stays prepared for the next round.
        updateWeights(set, weak, chosen);
        AppendOwned(_weakClassifiers,
                    std::unique_ptr<PbtRealWeak>(static_cast<PbtRealWeak*>(weak->copyOne())));
        if (params.verbose)
            PbtLogf(params.logFile, "  i=%2d  best=%5d e=%.3f %s (time=%.3fs)\n", i, chosen, best,
                    weak->getDescription(), static_cast<float>(step.Elapsed()));
        // Stops once the best error is near 0, with nothing left to learn, or near 0.5, where no
        // feature beats chance. The learner of this round has already been kept.
        if (best < 0.005f || best > 0.495f)
            break;
    }
    set.getWeights(true) = keptPos;
    set.getWeights(false) = keptNeg;
    float falsePos, falseNeg, error = 0.5f;
    // Measured with the restored weights, so the returned error reflects the set as the caller
    // gave it.
    test(set, falsePos, falseNeg, error, true);
    PbtLogf(params.logFile, "  %s training error=%f  fp=%f  fn=%f (time=%.3fs)\n", "RealBoost",
            error, falsePos, falseNeg, static_cast<float>(total.Elapsed()));
    set.freeAllFeatures();
    return error;
}

void PbtRealBoost::enforceMaxFalseNeg(PbtSampleSet& set, float fraction)
{
    // The threshold is compared with H, not with the probability, so the lambda gives H to the
    // threshold search. The side flag is true here and false in enforceMaxFalsePos.
    _threshold =
        MoveThresholdForFalseRate(set, true, fraction, [this](PbtSample& s) { return H(s); });
}

void PbtRealBoost::enforceMaxFalsePos(PbtSampleSet& set, float fraction)
{
    _threshold =
        MoveThresholdForFalseRate(set, false, fraction, [this](PbtSample& s) { return H(s); });
}
