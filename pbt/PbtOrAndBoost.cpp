/*
 * Grows and evaluates a disjunction (OR) or conjunction (AND) of decision stumps. Each training
 * round trains one candidate stump per feature against per-sample state vectors, keeps the one
 * with the lowest error and updates the states. A copy of the winner is then appended. Training
 * stops at maxCombined, on a repeated pick, when the error does not drop, or when every positive
 * sample has state 1. Evaluation asks the stumps in order and stops at the first answer that
 * decides.
 */
#include "pbt/PbtOrAndBoost.h"

#include <cassert>
#include <istream>
#include <memory>
#include <ostream>

#include "Public/StopWatch.h"
#include "pbt/PbtAdaWeakParams.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSampleSet.h"

template <bool kAnd>
PbtStumpCombination<kAnd>::PbtStumpCombination(const PbtStumpCombination& other)
    : PbtStumpCombination()
{
    *this = other;
}

template <bool kAnd>
PbtStumpCombination<kAnd>& PbtStumpCombination<kAnd>::operator=(const PbtStumpCombination& other)
{
    // Without this guard, free() would delete the stumps about to be copied.
    if (this == &other)
        return *this;
    free();
    AppendCopies(_weakClassifiers, other._weakClassifiers);
    _threshold = other._threshold;
    // Records written by save hold only the threshold, the count and the stumps, not these
    // weights; load gives n zero weights instead.
    _weights = other._weights;
    return *this;
}

template <bool kAnd>
PbtStumpCombination<kAnd>::~PbtStumpCombination()
{
    free();
}

template <bool kAnd>
PbtClassifier* PbtStumpCombination<kAnd>::copyOne()
{
    return NewCopyOf(*this);
}

template <bool kAnd>
PbtClassifier* PbtStumpCombination<kAnd>::create() const
{
    return new PbtStumpCombination<kAnd>();
}

template <bool kAnd>
void PbtStumpCombination<kAnd>::free()
{
    DeleteAll(_weakClassifiers);
}

template <bool kAnd>
void PbtStumpCombination<kAnd>::save(std::ostream& out)
{
    PbtRecordWriter writer(out);
    writer.Float(_threshold);
    writer.Int32(static_cast<int32_t>(_weakClassifiers.size()));
    for (PbtClassifier* stump : _weakClassifiers)
        stump->save(out);
}

template <bool kAnd>
void PbtStumpCombination<kAnd>::load(std::istream& in)
{
    PbtRecordReader reader(in, kAnd ? "PbtAndBoost" : "PbtOrBoost");
    float threshold;
    int32_t n;
    if (!reader.Float(threshold, "threshold") || !reader.Int32(n) ||
        !reader.Count(n, PbtAdaWeak::kRecordSize, INT32_MAX, "stumps"))
        return;
    std::vector<std::unique_ptr<PbtClassifier>> stumps;
    // Stumps load into an owned list: on failure they are destroyed and this object keeps its old
    // stumps.
    if (!LoadRecords(in, reader, n, stumps, [] { return new PbtAdaWeak(); }))
        return;
    AdoptAll(_weakClassifiers, stumps);
    _threshold = threshold;
    _weights.assign(static_cast<size_t>(n), 0.0f);
}

template <bool kAnd>
template <class Answer>
float PbtStumpCombination<kAnd>::Combine(Answer answer)
{
    // OR: positive as soon as one stump answers >= 0; AND: negative as soon as one answers < 0.
    for (PbtClassifier* stump : _weakClassifiers) {
        // Example: under OR, answers -0.3 and then 0.2 return 1 at the second stump. An empty list
        // gives -1 under OR and 1 under AND.
        const bool positive = answer(stump) >= 0;
        if (positive != kAnd)
            return kAnd ? -1.0f : 1.0f;
    }
    return kAnd ? 1.0f : -1.0f;
}

template <bool kAnd>
float PbtStumpCombination<kAnd>::H(PbtSample& sample)
{
    return Combine([&](PbtClassifier* stump) { return stump->h(sample); });
}

template <bool kAnd>
float PbtStumpCombination<kAnd>::h_intraining(PbtSampleSet& set, int label, int index)
{
    return Combine([&](PbtClassifier* stump) { return stump->h_intraining(set, label, index); });
}

template <bool kAnd>
float PbtStumpCombination<kAnd>::classify(PbtSample& sample)
{
    // A positive H gives label 1, any other gives 0.
    return H(sample) >= 0 ? 1.0f : 0.0f;
}

template <bool kAnd>
void PbtStumpCombination<kAnd>::classify(PbtSample& sample, VectorZo<double>& out)
{
    out.SetRowVector(2);
    out(1) = classify(sample);
    out(0) = 1 - out(1);
}

template <bool kAnd>
void PbtStumpCombination<kAnd>::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    for (PbtClassifier* stump : _weakClassifiers)
        stump->getAllLearnedFids(fids);
}

template <bool kAnd>
void PbtStumpCombination<kAnd>::updateWeights(PbtSampleSet& set, PbtAdaWeak* stump, int row,
                                              VectorZo<short>& statePos, VectorZo<short>& stateNeg)
{
    assert(stump != 0);
    // OR accepts undecided samples the stump accepts; AND rejects accepted ones it rejects.
    auto update = [&](VectorZo<short>& state, const float* values) {
        for (int i = 0; i < state.size(); ++i) {
            const bool accepts = stump->h(values[i]) >= 0;
            if (!kAnd && state(i) <= 0 && accepts)
                state(i) = 1;
            else if (kAnd && state(i) > 0 && !accepts)
                state(i) = 0;
        }
    };
    // row is the chosen feature's index, so these are that feature's values for the positive and
    // negative samples.
    update(statePos, set.getFeatures(true)[row]);
    update(stateNeg, set.getFeatures(false)[row]);
}

template <bool kAnd>
float PbtStumpCombination<kAnd>::train(PbtSampleSet& set, PbtClassifierParams& baseParams)
{
    // The parameters must really be PbtAdaWeakParams.
    PbtAdaWeakParams& params = static_cast<PbtAdaWeakParams&>(baseParams);
    StopWatch step(true);
    free();
    const int maxCombined = params.maxCombined;
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    const int numFeatures = set.getNumFeatures();
    step.Reset();
    step.Start();
    std::vector<std::unique_ptr<PbtAdaWeak>> candidates;
    // One candidate per feature, retrained in place every round.
    for (int j = 0; j < numFeatures; ++j)
        candidates.push_back(std::make_unique<PbtAdaWeak>());
    assert(candidates.size()>0);
    PbtAdaWeakParams stumpParams;
    stumpParams.numBins = 30;

    // OR starts with nothing accepted, AND with everything accepted.
    const short initial = kAnd ? 1 : 0;
    VectorZo<short> statePos(set.getNum(true), initial);
    VectorZo<short> stateNeg(set.getNum(false), initial);
    float previousError = 1.0f;
    int lastChosen = -1;
    for (int i = 0; i < maxCombined; ++i) {
        float bestError = 1.0f;
        int best = 0;
        step.Reset();
        step.Start();
        for (int j = 0; j < numFeatures; ++j) {
            stumpParams.featureIndex = j;
            stumpParams.fid = fids[static_cast<size_t>(j)];
            PbtAdaWeak& candidate = *candidates[static_cast<size_t>(j)];
            const float e = kAnd ? candidate.train_and(set, stumpParams, statePos, stateNeg)
                                 : candidate.train_or(set, stumpParams, statePos, stateNeg);
            if (e < bestError) {
                bestError = e;
                best = j;
            }
        }
        // Stops when the same feature wins twice running, or when the error fails to drop
        // strictly: 0.2 followed by 0.2 ends training.
        if (best == lastChosen || !(bestError < previousError))
            break;
        previousError = bestError;
        PbtAdaWeak* chosen = candidates[static_cast<size_t>(best)].get();
        updateWeights(set, chosen, best, statePos, stateNeg);
        // A copy is kept because the candidate is retrained next round.
        AppendOwned(_weakClassifiers, std::unique_ptr<PbtClassifier>(chosen->copyOne()));
        if (params.verbose)
            PbtLogf(params.logFile,
                    kAnd ? "    and: i=%2d  best=%5d e=%.3f %s (time=%.3fs)\n"
                         : "    or: i=%2d  best=%5d e=%.3f %s (time=%.3fs)\n",
                    i, best, bestError, chosen->getDescription(),
                    static_cast<float>(step.Elapsed()));
        // Ends once every positive sample has state 1.
        if (statePos.Sum() == statePos.size())
            break;
        lastChosen = best;
    }
    // The returned error is whatever test reports, starting at 0.5.
    float falsePos, falseNeg, error = 0.5f;
    test(set, falsePos, falseNeg, error, true);
    return error;
}

// Explicit instantiations for the extern template declarations of the header.
template class PbtStumpCombination<false>;
template class PbtStumpCombination<true>;
