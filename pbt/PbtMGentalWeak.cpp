/*
 * Fits and evaluates a multi-class weak learner on one feature. Each active class gets a
 * PbtMfFuncion response, learned from 30-bin weighted histograms of that class against all other
 * classes. Training first runs preparForTrain, which binds each function to the set's feature
 * values and weights and bins every sample. It then runs FitClassK per class, measures the
 * weighted error of the per-bin winning class, and drops the training references. h evaluates
 * every function at one feature value and centres the responses on their mean.
 */
#include "pbt/PbtMGentalWeak.h"

#include <cassert>
#include <cmath>
#include <istream>
#include <ostream>

#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSample.h"

PbtMGentalWeak::PbtMGentalWeak(const PbtMGentalWeak& other) : PbtMGentalWeak()
{
    *this = other;
}

PbtMGentalWeak& PbtMGentalWeak::operator=(const PbtMGentalWeak& other)
{
    if (this == &other)
        return *this;
    // The histograms are not copied, because preparForTrain sets them up anew before they are
    // used.
    PbtClassifier::operator=(other);
    _fid = other._fid;
    _functions.resize(other._functions.size());
    for (size_t i = 0; i < _functions.size(); ++i)
        _functions[i] = other._functions[i];
    return *this;
}

PbtClassifier* PbtMGentalWeak::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtMGentalWeak::create() const
{
    return new PbtMGentalWeak();
}

void PbtMGentalWeak::save(std::ostream& out)
{
    _fid.save(out);
    PbtRecordWriter(out).Int32(static_cast<int32_t>(_functions.size()));
    for (PbtMfFuncion& function : _functions)
        function.save(out);
}

void PbtMGentalWeak::load(std::istream& in)
{
    PbtFid fid;
    fid.load(in);
    // The feature id is read before the reader is made. The functions are read into a local vector
    // and replace the members only when all of them pass the checks.
    PbtRecordReader reader(in, "PbtMGentalWeak");
    int32_t m;
    // The count is capped at INT16_MAX because each function stores its active class in an
    // int16_t.
    if (!reader.Int32(m) ||
        !reader.Count(m, PbtMfFuncion::kMinRecordSize, INT16_MAX, "response functions"))
        return;
    std::vector<PbtMfFuncion> functions(static_cast<size_t>(m));
    for (PbtMfFuncion& function : functions) {
        function.load(in);
        if (!reader.Ok())
            return;
        // A function answers for its active class: an index into the response vector.
        if (function._activeClass < 0 || function._activeClass >= m)
            return static_cast<void>(reader.Fail("active class outside the functions"));
    }
    _fid = fid;
    _functions = std::move(functions);
}

float PbtMGentalWeak::train(PbtSampleSet&, PbtClassifierParams&)
{
    return 0.0f;
}

float PbtMGentalWeak::classify(PbtSample&)
{
    assert(false);
    return 0.0f;
}

void PbtMGentalWeak::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    fids.push_back(_fid);
}

const char* PbtMGentalWeak::getDescription()
{
    return _fid._name;
}

int PbtMGentalWeak::NumSamples() const
{
    int total = 0;
    for (const PbtMfFuncion& function : _functions)
        total += function.NumSamples();
    return total;
}

void PbtMGentalWeak::preparForTrain(PbtMSampleSet& set, PbtClassifierParams& baseParams)
{
    PbtMGentalWeakParams& params = static_cast<PbtMGentalWeakParams&>(baseParams);
    // The function at index i answers for active class i.
    _functions.resize(static_cast<size_t>(set.NumActiveClass()));
    _fid = params.fid;
    const int k = params.featureIndex;
    const float lo = static_cast<float>(set.GetMinFeature(k));
    const float hi = static_cast<float>(set.GetMaxFeature(k));
    _restHistogram.SetConservative(lo, hi, 30);
    _classHistogram.SetConservative(lo, hi, 30);
    const int last = _classHistogram.GetCount() - 1;
    for (int i = 0; i < set.NumActiveClass(); ++i) {
        PbtMfFuncion& function = _functions[static_cast<size_t>(i)];
        function._activeClass = static_cast<int16_t>(i);
        function._classId = static_cast<int16_t>(set.IdClass(i));
        function.SetNumSamples(set.getNumActive(i));
        // The functions point into the set's feature values and weights, so the set must stay
        // alive until ClearTrainingData.
        function._featureValues = set.GetFeaturePointer(i, k);
        function._weights = &set.getWeightsActive(i);
        for (int j = 0; j < function.NumSamples(); ++j) {
            // Clamping puts values outside the histogram range into an end bin; for example, an
            // index of -1 becomes 0.
            const int bin = _classHistogram.GetIndex(function._featureValues[j]);
            function._binIndices(j) = bin < 0 ? 0 : (bin > last ? last : bin);
        }
    }
}

void PbtMGentalWeak::FitClassK(int activeClass)
{
    // Per-bin sums added in function and sample order, as the histograms take them.
    const int bins = _classHistogram.GetCount();
    std::vector<double> classSums(static_cast<size_t>(bins), 0.0),
        restSums(static_cast<size_t>(bins), 0.0);
    // Samples of class activeClass fill the class sums and those of every other class fill the
    // rest sums, each at twice its weight.
    for (size_t i = 0; i < _functions.size(); ++i) {
        PbtMfFuncion& function = _functions[i];
        std::vector<double>& sums = static_cast<int>(i) == activeClass ? classSums : restSums;
        for (int j = 0; j < function.NumSamples(); ++j)
            sums[static_cast<size_t>(function._binIndices(j))] += 2 * function._weights->Data(j);
    }
    _classHistogram.InitValue(0.0);
    _restHistogram.InitValue(0.0);
    // After the histograms are zeroed, each bin's sum is written in at that bin's own value.
    for (int b = 0; b < bins; ++b) {
        _classHistogram.SetOneBin(_classHistogram.GetValue(b), classSums[static_cast<size_t>(b)]);
        _restHistogram.SetOneBin(_restHistogram.GetValue(b), restSums[static_cast<size_t>(b)]);
    }
    // Only this class's function learns here; the others keep what they learned on their own turn.
    _functions[static_cast<size_t>(activeClass)].Learn(_classHistogram, _restHistogram);
}

float PbtMGentalWeak::train(PbtMSampleSet& set, PbtClassifierParams& params)
{
    preparForTrain(set, params);
    for (int a = 0; a < static_cast<int>(_functions.size()); ++a)
        FitClassK(a);
    double error = 0;
    // A sample counts as an error when, in its bin, the first function with the largest response
    // belongs to another class.
    for (size_t a = 0; a < _functions.size(); ++a) {
        PbtMfFuncion& function = _functions[a];
        for (int j = 0; j < function.NumSamples(); ++j)
            if (ClassifiedIndex(function._binIndices(j)) != static_cast<int>(a))
                error += function._weights->Data(j);
    }
    // Drops the references into the set, so the learner no longer depends on it.
    ClearTrainingData();
    return static_cast<float>(error);
}

void PbtMGentalWeak::h(VectorZo<double>& out, float x)
{
    const int n = static_cast<int>(_functions.size());
    out.SetRowVector(n);
    // Any slot that no function fills stays at -2 before centring.
    out.InitValue(-2.0);
    double sum = 0;
    for (PbtMfFuncion& function : _functions) {
        const double value = function.h(x);
        if (function._activeClass >= 0 && function._activeClass < n)
            out(function._activeClass) = value;
        sum += value;
    }
    // For example, values (3, 1, -1) have mean 1 and give (2, 0, -2); the responses sum to 0 when
    // every slot is filled exactly once.
    for (int i = 0; i < n; ++i)
        out(i) -= sum / n;
}

void PbtMGentalWeak::h(VectorZo<double>& out, PbtSample& sample)
{
    h(out, sample.getFeature(_fid));
}

namespace {

// The active class of the first function whose value is the largest; -1 without functions.
template <class Value>
int FirstLargest(std::vector<PbtMfFuncion>& functions, Value value)
{
    // The strict comparison keeps the first of equal values, and a NaN value is never chosen.
    double best = -1e50;
    int chosen = -1;
    for (PbtMfFuncion& function : functions) {
        const double v = value(function);
        if (v > best) {
            best = v;
            chosen = function.IdActiveClass();
        }
    }
    return chosen;
}

}  // namespace

int PbtMGentalWeak::Classified(float x)
{
    return FirstLargest(_functions, [x](PbtMfFuncion& f) { return f.h(x); });
}

// Makes the same choice as Classified, but from each function's value at a training bin rather
// than at a feature value.
int PbtMGentalWeak::ClassifiedIndex(int bin)
{
    return FirstLargest(_functions, [bin](PbtMfFuncion& f) { return f.h_index(bin); });
}

void PbtMGentalWeak::ClearTrainingData()
{
    for (PbtMfFuncion& function : _functions)
        function.ClearTrainingData();
}
