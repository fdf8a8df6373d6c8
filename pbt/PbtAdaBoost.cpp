/*
 * Discrete AdaBoost over stumps and other weak learners. Training runs up to numWeak rounds, each
 * retraining every candidate on the set's current weights, keeping a copy of the one with lowest
 * error and reweighting the set through updateWeights, which also adds half of each round's weight
 * to the threshold. Classification sums the weights of the positive voters (H) and maps H minus
 * the threshold through a logistic curve. The record carries per-entry type bytes unless
 * gb_adaboost_version is 0. The cascade calls move only the threshold.
 */
#include "pbt/PbtAdaBoost.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

#include "Public/StopWatch.h"
#include "pbt/PbtAdaWeak.h"
#include "pbt/PbtAdaWeakParams.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtOrAndBoost.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtStumpBank.h"
#include "pbt/PbtSwitches.h"
#include "pbt/PbtThresholdMove.h"
#include "pbt/PbtTreeWeak.h"

namespace {

// A new weak classifier for a child type code, or null for an unknown code.
PbtClassifier* CreateWeakOfType(int code)
{
    // Type codes match ClassifierType as written by save. Code 4 nests another AdaBoost, so
    // loading can recurse.
    switch (code) {
    case 1: return new PbtAdaWeak();
    case 2: return new PbtOrBoost();
    case 3: return new PbtAndBoost();
    case 4: return new PbtAdaBoost();
    case 5: return new PbtTreeWeak();
    default: return nullptr;
    }
}

}  // namespace

PbtAdaBoost::PbtAdaBoost(const PbtAdaBoost& other) : PbtAdaBoost()
{
    *this = other;
}

PbtAdaBoost& PbtAdaBoost::operator=(const PbtAdaBoost& other)
{
    // The guard is needed because free() would otherwise delete the very classifiers about to be
    // copied.
    if (this == &other)
        return *this;
    free();
    AppendCopies(_weakClassifiers, other._weakClassifiers);
    _threshold = other._threshold;
    _weights = other._weights;
    return *this;
}

PbtAdaBoost::~PbtAdaBoost()
{
    free();
}

PbtClassifier* PbtAdaBoost::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtAdaBoost::create() const
{
    return new PbtAdaBoost();
}

void PbtAdaBoost::free()
{
    DeleteAll(_weakClassifiers);
}

// ---- model record ----

void PbtAdaBoost::save(std::ostream& out)
{
    if (gb_adaboost_version == 0) {
        saveVersion0(out);
        return;
    }
    PbtRecordWriter writer(out);
    // Layout: threshold, count, then per entry a type byte, the child's own record and its weight.
    // A missing weight is written as 0.
    writer.Float(_threshold);
    writer.Int32(static_cast<int32_t>(_weakClassifiers.size()));
    for (size_t i = 0; i < _weakClassifiers.size(); ++i) {
        writer.Byte(static_cast<uint8_t>(_weakClassifiers[i]->ClassifierType()));
        _weakClassifiers[i]->save(out);
        writer.Float(i < _weights.size() ? _weights[i] : 0.0f);
    }
}

void PbtAdaBoost::saveVersion0(std::ostream& out)
{
    // Every child is checked before anything is written, so a refused record leaves the stream
    // empty of this node, with failbit set.
    for (PbtClassifier* weak : _weakClassifiers)
        if (weak->ClassifierType() != 1) {
            std::fprintf(stderr,
                         "AdaBoost record version 0 holds decision stumps only, not kind %d\n",
                         weak->ClassifierType());
            out.setstate(std::ios::failbit);
            return;
        }
    PbtRecordWriter writer(out);
    writer.Float(_threshold);
    writer.Int32(static_cast<int32_t>(_weakClassifiers.size()));
    for (size_t i = 0; i < _weakClassifiers.size(); ++i) {
        _weakClassifiers[i]->save(out);
        writer.Float(i < _weights.size() ? _weights[i] : 0.0f);
    }
}

void PbtAdaBoost::load(std::istream& in)
{
    if (gb_adaboost_version == 0)
        loadVersion0(in);
    else
        LoadEntries(in, true);
}

void PbtAdaBoost::loadVersion0(std::istream& in)
{
    LoadEntries(in, false);
}

void PbtAdaBoost::LoadEntries(std::istream& in, bool typed)
{
    // Checked before reading because typed children can themselves be AdaBoost records.
    PbtRecordNesting nesting;
    PbtRecordReader reader(in, "PbtAdaBoost");
    if (!nesting.Allowed(reader))
        return;
    float threshold;
    int32_t n;
    // Smallest entry: type byte, an empty combination (8 bytes), weight; or stump and weight.
    const int64_t minEntry = typed ? 1 + 8 + 4 : PbtAdaWeak::kRecordSize + 4;
    if (!reader.Float(threshold, "threshold") || !reader.Int32(n) ||
        !reader.Count(n, minEntry, INT32_MAX, "weak classifiers"))
        return;
    // Entries go into temporaries and are adopted only after all of them have loaded. Any failure
    // leaves the classifier as it was.
    std::vector<std::unique_ptr<PbtClassifier>> weak;
    std::vector<float> weights;
    for (int32_t i = 0; i < n; ++i) {
        // Untyped records hold stumps only, so the code defaults to 1 (PbtAdaWeak).
        uint8_t code = 1;
        if (typed && !reader.Byte(code))
            return;
        std::unique_ptr<PbtClassifier> child(CreateWeakOfType(code));
        if (!child) {
            char message[64];
            std::snprintf(message, sizeof message, "unknown weak classifier type %d", code);
            reader.Fail(message);
            return;
        }
        child->load(in);
        float weight;
        if (!reader.Float(weight, "weight"))
            return;
        weak.push_back(std::move(child));
        weights.push_back(weight);
    }
    AdoptAll(_weakClassifiers, weak);
    _weights = weights;
    _threshold = threshold;
}

// ---- classification ----

float PbtAdaBoost::H(PbtSample& sample)
{
    // Weights beyond _weights count as 0. Only the sign of each weak answer matters, not its size.
    float sum = 0;
    for (size_t i = 0; i < _weakClassifiers.size(); ++i)
        if (_weakClassifiers[i]->h(sample) >= 0)
            sum += i < _weights.size() ? _weights[i] : 0.0f;
    return sum;
}

float PbtAdaBoost::classify(PbtSample& sample)
{
    const float difference = H(sample) - _threshold;
    const float doubled = 2 * difference;
    // The curve is 1/(1+exp(-4d)) with d = H - threshold. d=0 gives 0.5, and d=0.25 gives about
    // 0.731.
    return static_cast<float>(1.0 / (1.0 + std::exp(-2.0 * doubled)));
}

void PbtAdaBoost::classify(PbtSample& sample, VectorZo<double>& out)
{
    // A two-element row: index 1 is the positive probability, index 0 its complement.
    out.SetRowVector(2);
    out(1) = classify(sample);
    out(0) = 1 - out(1);
}

void PbtAdaBoost::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    for (PbtClassifier* weak : _weakClassifiers)
        weak->getAllLearnedFids(fids);
}

// ---- training ----

void PbtAdaBoost::updateWeights(PbtSampleSet& set, PbtClassifier* classifier, int, float e)
{
    assert(classifier != 0);
    assert(e < 0.5);
    // For example, e=0.2 gives beta=0.25 and alpha=ln 4 ≈ 1.386, and the threshold grows by 0.693.
    // With e=0, alpha is ln 100 ≈ 4.605.
    const float beta = e / (1 - e);
    const float alpha = e > 0 ? -std::log(beta) : static_cast<float>(std::log(100.0));
    _weights.push_back(alpha);
    _threshold += alpha / 2;
    VectorZo<double>& wPos = set.getWeights(true);
    VectorZo<double>& wNeg = set.getWeights(false);
    // Correctly classified samples shrink by beta, so after normalizing, the misclassified ones
    // carry more weight in the next round.
    for (int i = 0; i < wPos.size(); ++i)
        if (classifier->h_intraining(set, 1, i) >= 0)
            wPos(i) *= beta;
    for (int i = 0; i < wNeg.size(); ++i)
        if (classifier->h_intraining(set, 0, i) < 0)
            wNeg(i) *= beta;
    set.normalizeWeights();
}

float PbtAdaBoost::train(PbtSampleSet& set, PbtClassifierParams& baseParams)
{
    PbtAdaBoostParams& params = static_cast<PbtAdaBoostParams&>(baseParams);
    StopWatch total(true);
    StopWatch phase(true);
    // A second training starts from an empty ensemble as the first one does.
    free();
    _weights.clear();
    _threshold = 0;
    // Returns before features are computed, leaving an empty ensemble with threshold 0.
    if (set.getNum(true) <= 0 || set.getNum(false) <= 0) {
        std::fprintf(stderr,
                     "AdaBoost: training needs positive and negative samples (pos=%i neg=%i)\n",
                     set.getNum(true), set.getNum(false));
        return 0.5f;
    }
    // Copies of the incoming weights, restored after boosting so the caller's weights survive the
    // reweighting.
    const VectorZo<double> keptPos = set.getWeights(true);
    const VectorZo<double> keptNeg = set.getWeights(false);
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    const int numFeatures = set.getNumFeatures();
    phase.Reset();
    phase.Start();
    if (params.featuresReady < 1)
        set.calculateAllFeatures();

    std::vector<std::unique_ptr<PbtClassifier>> candidates;
    // Each feature gets its own stump candidate. OR and AND candidates are added per the params,
    // or a single tree weak learner replaces them all. Candidates persist across rounds, so their
    // bins are prepared only once.
    if (params.treeWeakDepth < 1) {
        for (int j = 0; j < numFeatures; ++j)
            candidates.push_back(std::make_unique<PbtAdaWeak>());
        if (params.numOrWeak > 1)
            candidates.push_back(std::make_unique<PbtOrBoost>());
        if (params.numAndWeak >= 2)
            candidates.push_back(std::make_unique<PbtAndBoost>());
    } else {
        candidates.push_back(std::make_unique<PbtTreeWeak>());
    }
    assert(candidates.size()>0);
    PbtAdaWeakParams weakParams;
    // Copies only the base-class fields of params into the weak params; the weak-specific fields
    // are set below.
    static_cast<PbtClassifierParams&>(weakParams) = params;
    weakParams.numBins = 30;
    weakParams.maxCombined =
        params.numOrWeak > params.numAndWeak ? params.numOrWeak : params.numAndWeak;
    weakParams.treeDepth = params.treeWeakDepth;
    PbtStumpBank bank;
    weakParams.stumpBank = &bank;

    PbtLogf(params.logFile, "  Training %s with count:  pos=%i  neg=%i  (prep time=%.3fs)\n",
            getDescription(), set.getNum(true), set.getNum(false),
            static_cast<float>(phase.Elapsed()));

    for (int i = 0; i < params.numWeak; ++i) {
        float bestError = 1.0f;
        int best = 0;
        phase.Reset();
        phase.Start();
        for (size_t j = 0; j < candidates.size(); ++j) {
            // featureIndex selects the candidate's column in the feature table. Candidates past
            // the fid list keep the last fid set.
            weakParams.featureIndex = static_cast<int>(j);
            if (j < fids.size())
                weakParams.fid = fids[j];
            const float e = candidates[j]->train(set, weakParams);
            if (e < bestError) {
                bestError = e;
                best = static_cast<int>(j);
            }
        }
        // A round whose best weak classifier is no better than chance would reverse the weight
        // update: the ensemble stops there instead.
        if (!(bestError < 0.5f)) {
            static_cast<void>(phase.Elapsed());
            break;
        }
        PbtClassifier* chosen = candidates[static_cast<size_t>(best)].get();
        updateWeights(set, chosen, best, bestError);
        // A copy is stored so the candidate can be retrained next round without changing the
        // ensemble.
        AppendOwned(_weakClassifiers, std::unique_ptr<PbtClassifier>(chosen->copyOne()));
        if (params.verbose)
            PbtLogf(params.logFile, "  i=%2d  best=%5d e=%.3f %s (time=%.3fs)\n", i, best,
                    bestError, chosen->getDescription(), static_cast<float>(phase.Elapsed()));
        // The ensemble also ends after a nearly perfect or nearly chance-level member, which is
        // still kept.
        if (bestError < 0.006f || bestError > 0.495f)
            break;
    }
    set.getWeights(true) = keptPos;
    set.getWeights(false) = keptNeg;
    float falsePos, falseNeg, error = 0.5f;
    // The error reported is measured on the restored weights, not the final round's weights.
    test(set, falsePos, falseNeg, error, true);
    PbtLogf(params.logFile, "  %s training error=%f  fp=%f  fn=%f (time=%.3fs)\n", getDescription(),
            error, falsePos, falseNeg, static_cast<float>(total.Elapsed()));
    if (params.featuresReady < 1)
        set.freeAllFeatures();
    return error;
}

void PbtAdaBoost::enforceMaxFalseNeg(PbtSampleSet& set, float fraction)
{
    // Only the threshold moves; weights and members are unchanged. H is passed in so the function
    // can rank samples by their vote sum.
    _threshold =
        MoveThresholdForFalseRate(set, true, fraction, [this](PbtSample& s) { return H(s); });
}

void PbtAdaBoost::enforceMaxFalsePos(PbtSampleSet& set, float fraction)
{
    _threshold =
        MoveThresholdForFalseRate(set, false, fraction, [this](PbtSample& s) { return H(s); });
}
