// Bin layout of one feature over a two-class set and the weighted per-class histograms on it,
// shared by the stump and the real-valued weak learner.
#ifndef PBT_PBTFEATUREBINS_H
#define PBT_PBTFEATUREBINS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <memory>

#include "Public/Matrix.h"
#include "Public/RF.h"

// Histograms of the positives and negatives on common bins, and the bin of every training
// sample stored in one signed byte.
class PbtFeatureBins
{
public:
    static constexpr int kMaxBins = 128;  // bins a signed-byte index can address

    PbtFeatureBins() = default;
    PbtFeatureBins(const PbtFeatureBins&) = delete;
    PbtFeatureBins& operator=(const PbtFeatureBins&) = delete;

    // Smallest and largest value, starting from the first positive value, then the other
    // positives, then the negatives; false when both rows are empty.
    static bool ValueRange(const float* pos, int numPos, const float* neg, int numNeg, double& lo,
                           double& hi);
    // Both histograms over lo .. hi widened by one interval on each side (RF::SetConservative);
    // false, with a message naming `who`, when the bins do not fit the byte indices.
    bool Layout(double lo, double hi, int numBins, const char* who);
    // Stores the bin of every value (the arrays are reused when present). Exhausted memory is
    // fatal: "ERROR: out of mem (WeakClf)" and exit status 1.
    void StoreIndices(const float* pos, int numPos, const float* neg, int numNeg);
    bool HasIndices() const { return indsPos != nullptr || indsNeg != nullptr; }
    void FreeIndices();

    // Rebuilds one side's histogram from the sample weights and normalises it. With a state
    // vector, the samples it marks as decided (state > 0 when skipPositiveState, else
    // state <= 0) are left out and their weight is returned. `total` receives the sum of all
    // the weights, added in index order (the value of weights.Sum()).
    double Fill(bool positive, const VectorZo<double>& weights, const VectorZo<short>* state,
                bool skipPositiveState, double& total);

    RF histPos;
    RF histNeg;
    std::unique_ptr<int8_t[]> indsPos;
    std::unique_ptr<int8_t[]> indsNeg;
    int numPos = 0;
    int numNeg = 0;
};

#endif
