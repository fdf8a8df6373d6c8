/*
 * Trains and runs a multi-class GentleBoost. Each round trains one PbtMGentalWeak candidate per
 * feature on the current sample weights. It keeps a copy of the candidate with the least weighted
 * error, then scales each sample's weight by exp of minus the response for its own class.
 * Classification sums the kept learners' per-class responses in H and turns them into
 * probabilities with a shifted softmax. The classifier owns its weak learners: free deletes them,
 * and copying, loading and training replace them.
 */
#include "pbt/PbtMGentalBoost.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

#include "Public/StopWatch.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSample.h"

namespace {

// Bounds exponents to [-100, 100], so exp stays finite and never becomes exactly 0, both in the
// softmax and in the weight update.
double Clamp100(double v)
{
    return v < -100 ? -100 : (v > 100 ? 100 : v);
}

}  // namespace

PbtMGentalBoost::PbtMGentalBoost(const PbtMGentalBoost& other) : PbtMGentalBoost()
{
    *this = other;
}

PbtMGentalBoost& PbtMGentalBoost::operator=(const PbtMGentalBoost& other)
{
    // The check is required because free() would otherwise delete the learners that are about to
    // be copied.
    if (this == &other)
        return *this;
    free();
    AppendCopies(_weakClassifiers, other._weakClassifiers);
    _reserved = other._reserved;
    _numClasses = other._numClasses;
    _numActiveClasses = other._numActiveClasses;
    return *this;
}

PbtMGentalBoost::~PbtMGentalBoost()
{
    free();
}

PbtClassifier* PbtMGentalBoost::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtMGentalBoost::create() const
{
    return new PbtMGentalBoost();
}

void PbtMGentalBoost::free()
{
    DeleteAll(_weakClassifiers);
}

void PbtMGentalBoost::save(std::ostream& out)
{
    PbtRecordWriter writer(out);
    writer.Float(_reserved);
    writer.Int32(static_cast<int32_t>(_weakClassifiers.size()));
    for (PbtMGentalWeak* weak : _weakClassifiers)
        weak->save(out);
    writer.Int32(_numActiveClasses);
    writer.Int32(_numClasses);
}

void PbtMGentalBoost::load(std::istream& in)
{
    PbtRecordReader reader(in, "PbtMGentalBoost");
    // Everything is read into locals and committed only at the end, so a failed read leaves the
    // classifier as it was.
    float reserved;
    int32_t n;
    if (!reader.Float(reserved, "reserved") || !reader.Int32(n) ||
        !reader.Count(n, PbtFid::kRecordSize + 4, INT32_MAX, "weak learners"))
        return;
    std::vector<std::unique_ptr<PbtMGentalWeak>> weak;
    if (!LoadRecords(in, reader, n, weak, [] { return new PbtMGentalWeak(); }))
        return;
    int32_t numActive, numClasses;
    if (!reader.Int32(numActive) || !reader.Int32(numClasses))
        return;
    // Every weak learner answers one response per active class.
    if (numActive < 0 || numClasses < numActive)
        return static_cast<void>(reader.Fail("class counts out of order"));
    // This runs after the class counts are read, because the learners come before those counts in
    // the record.
    for (std::unique_ptr<PbtMGentalWeak>& w : weak)
        if (w->NumFunctions() != numActive)
            return static_cast<void>(
                reader.Fail("weak learner responses disagree with the active classes"));
    AdoptAll(_weakClassifiers, weak);
    _reserved = reserved;
    _numActiveClasses = numActive;
    _numClasses = numClasses;
}

float PbtMGentalBoost::classify(PbtSample&)
{
    assert(false);
    return 0.0f;
}

void PbtMGentalBoost::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    for (PbtMGentalWeak* weak : _weakClassifiers)
        weak->getAllLearnedFids(fids);
}

void PbtMGentalBoost::H(PbtSample& sample, VectorZo<double>& r)
{
    // There is one slot per active class, starting at 0, so with no learners the result stays all
    // zeros. A learner that answers a different count only adds to the slots both share.
    r.SetRowVector(_numActiveClasses);
    r.InitValue(0.0);
    VectorZo<double> response;
    for (PbtMGentalWeak* weak : _weakClassifiers) {
        weak->h(response, sample);
        for (int i = 0; i < r.size() && i < response.size(); ++i)
            r(i) += response(i);
    }
}

void PbtMGentalBoost::classify(PbtSample& sample, VectorZo<double>& p)
{
    H(sample, p);
    if (p.size() == 0)
        return;
    // Subtracting the largest score keeps exp at most 1. For example, H = (2, 0, -1) becomes
    // exp(0, -2, -3) = (1, 0.135, 0.050), which normalises to about (0.844, 0.114, 0.042).
    const double largest = p.GetMax();
    for (int i = 0; i < p.size(); ++i)
        p(i) = std::exp(Clamp100(p(i) - largest));
    p.NormalizeToOne();
}

void PbtMGentalBoost::updateWeights(PbtMSampleSet& set, PbtClassifier* weakClassifier, int k)
{
    PbtMGentalWeak* weak = static_cast<PbtMGentalWeak*>(weakClassifier);
    assert(weak != 0);
    VectorZo<double> r;
    int classId, index;
    set.resetSampleIterator();
    while (set.nextSample(classId, index)) {
        // Samples of inactive classes are skipped and keep their weight until the normalisation.
        const int a = set.IdActiveClass(classId);
        if (a < 0)
            continue;
        // Only the response for the sample's own class counts. A response of 0.5 scales its weight
        // by about 0.61, and a response of -0.5 by about 1.65.
        weak->h(r, set.GetFeature(a, k, index));
        const double v = a < r.size() ? Clamp100(r(a)) : 0.0;
        set.getWeight() *= std::exp(-v);
    }
    set.normalizeWeights();
}

double PbtMGentalBoost::test(PbtMSampleSet& set, VectorZo<double>& err)
{
    return TestPerActiveClass(set, set.NumActiveClass(), err);
}

double PbtMGentalBoost::train(PbtMSampleSet& set, PbtClassifierParams& baseParams)
{
    PbtGentalBoostParams& params = static_cast<PbtGentalBoostParams&>(baseParams);
    StopWatch total(true);
    free();
    const int rounds = params.numWeak;
    std::vector<PbtFid> fids;
    set.getAllFeatureIds(fids);
    const int numFeatures = set.getNumFeatures();
    StopWatch step(true);
    set.calculateAllFeatures();
    // The weights are saved here and restored after the rounds, so the final test and the caller
    // see the weights as they were before reweighting.
    set.BackupAllTheWeights();
    // The candidates are retrained every round, so the chosen one is copied into the ensemble
    // before it is overwritten.
    std::vector<std::unique_ptr<PbtMGentalWeak>> candidates;
    for (int j = 0; j < numFeatures; ++j)
        candidates.push_back(std::make_unique<PbtMGentalWeak>());

    std::string line = PbtFormat("  Training (prep time=%.3fs) %s with class counts:",
                                 static_cast<float>(step.Elapsed()), "MGentalBoost");
    PbtClassifier::appendToLog(params.logFile, line.c_str());
    for (int i = 0; i < set.NumActiveClass(); ++i)
        PbtLogf(params.logFile, "%d--%d ", set.IdClass(i), set.getNumActive(i));
    PbtLogf(params.logFile, "\n");

    PbtMGentalWeakParams weakParams;
    weakParams.spare = static_cast<uint8_t>(params.spare & 0xff);
    _numClasses = set.NumClass();
    _numActiveClasses = set.NumActiveClass();
    if (candidates.empty() && rounds > 0)
        std::fprintf(stderr, "MGentalBoost: the set offers no feature to train on\n");

    // With no feature the loop does not run and no learner is kept, but the class counts are still
    // set.
    for (int i = 0; i < rounds && !candidates.empty(); ++i) {
        // Because the start is 1 and the comparison is strict, the first feature wins ties, and
        // feature 0 is taken when no error is below 1.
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
        PbtMGentalWeak* weak = candidates[static_cast<size_t>(chosen)].get();
        updateWeights(set, weak, chosen);
        AppendOwned(_weakClassifiers,
                    std::unique_ptr<PbtMGentalWeak>(static_cast<PbtMGentalWeak*>(weak->copyOne())));
        if (params.verbose)
            PbtLogf(params.logFile, "  i=%2d  best=%5d e=%.3f %s (time=%.3fs)\n", i, chosen, best,
                    weak->getDescription(), static_cast<float>(step.Elapsed()));
        // Training stops once the best error is 0.02 or less, or is NaN; that round's learner has
        // already been kept.
        if (!(best > 0.02f))
            break;
    }
    set.RestoreAllTheWeights();
    VectorZo<double> classErr;
    const double err = test(set, classErr);
    PbtLogf(params.logFile, " time=%f, training error=%f  \n", total.Elapsed(), err);
    for (int i = 0; i < set.NumActiveClass(); ++i)
        if (set.getNumActive(i) > 0)
            PbtLogf(params.logFile, "class=%d, training error=%f  \n", set.IdClass(i), classErr(i));
    // Releases the features precomputed by calculateAllFeatures.
    set.freeAllFeatures();
    return err;
}
