/*
 * Builds the shared binning of one feature. ValueRange finds the span of both classes' values,
 * Layout sets both histograms on it and StoreIndices records each sample's bin once. Fill then
 * rebuilds a class histogram from new weights at each boosting iteration without reading feature
 * values again. Fill reads only the byte indices, so StoreIndices must run after Layout and before
 * Fill.
 */
#include "pbt/PbtFeatureBins.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Public/Allocation.h"

namespace {

std::unique_ptr<int8_t[]> AllocateIndices(int n)
{
    // At least one element is made, so an empty side still gets an array and HasIndices turns
    // true.
    return std::unique_ptr<int8_t[]>(allocation::NewArray<int8_t>(n > 0 ? n : 1));
}

}  // namespace

bool PbtFeatureBins::ValueRange(const float* pos, int numPos, const float* neg, int numNeg,
                                double& lo, double& hi)
{
    // The range starts from an actual value rather than a sentinel, so a row of one value gives lo
    // equal to hi.
    if (numPos > 0)
        lo = hi = pos[0];
    else if (numNeg > 0)
        lo = hi = neg[0];
    else
        return false;
    for (int i = 0; i < numPos; ++i) {
        if (pos[i] < lo)
            lo = pos[i];
        if (pos[i] > hi)
            hi = pos[i];
    }
    for (int i = 0; i < numNeg; ++i) {
        if (neg[i] < lo)
            lo = neg[i];
        if (neg[i] > hi)
            hi = neg[i];
    }
    return true;
}

bool PbtFeatureBins::Layout(double lo, double hi, int numBins, const char* who)
{
    if (numBins < 1) {
        std::fprintf(stderr, "%s: %d histogram intervals\n", who, numBins);
        return false;
    }
    // Both histograms are changed before the count check, so on false they already hold the new
    // layout.
    histPos.SetConservative(lo, hi, numBins);
    histNeg.SetConservative(lo, hi, numBins);
    if (histPos.GetCount() > kMaxBins) {
        std::fprintf(stderr, "%s: %d bins do not fit the byte indices of at most %d bins\n", who,
                     histPos.GetCount(), kMaxBins);
        return false;
    }
    return true;
}

void PbtFeatureBins::StoreIndices(const float* pos, int nPos, const float* neg, int nNeg)
{
    // The arrays are reallocated only when missing or when the count changes; otherwise their
    // contents are overwritten.
    if (!indsPos || numPos != nPos)
        indsPos = AllocateIndices(nPos);
    if (!indsNeg || numNeg != nNeg)
        indsNeg = AllocateIndices(nNeg);
    numPos = nPos;
    numNeg = nNeg;
    for (int i = 0; i < nPos; ++i)
        indsPos[i] = static_cast<int8_t>(histPos.GetIndex(pos[i]));
    for (int i = 0; i < nNeg; ++i)
        indsNeg[i] = static_cast<int8_t>(histNeg.GetIndex(neg[i]));
}

void PbtFeatureBins::FreeIndices()
{
    indsPos.reset();
    indsNeg.reset();
    numPos = 0;
    numNeg = 0;
}

double PbtFeatureBins::Fill(bool positive, const VectorZo<double>& weights,
                            const VectorZo<short>* state, bool skipPositiveState, double& total)
{
    RF& histogram = positive ? histPos : histNeg;
    const int8_t* inds = positive ? indsPos.get() : indsNeg.get();
    const int n = positive ? numPos : numNeg;
    // Layout keeps the bins within what the byte indices address.
    const int bins = histogram.GetCount() < kMaxBins ? histogram.GetCount() : kMaxBins;
    double sums[kMaxBins] = {};
    double skipped = 0;
    total = 0;
    const int count = weights.size();
    for (int i = 0; i < count; ++i) {
        total += weights.Data(i);
        // Weights beyond the stored indices count in total but reach no bin and are not reported
        // as skipped. For example, 5 weights with 4 indices leave the fifth only in total.
        if (i >= n)
            continue;
        if (state != nullptr) {
            const short s = state->Data(i);
            if (skipPositiveState ? s > 0 : s <= 0) {
                skipped += weights.Data(i);
                continue;
            }
        }
        const int bin = inds[i];
        // Indices outside the layout are dropped the same way.
        if (bin >= 0 && bin < bins)
            sums[bin] += weights.Data(i);
    }
    histogram.InitValue(0.0);
    for (int b = 0; b < bins; ++b)
        histogram.SetOneBin(histogram.GetValue(b), sums[b]);
    histogram.normalize();
    return skipped;
}
