// Per-class feature histograms of a multi-class set, used by the split search.
#ifndef PBT_PBTCLASSHISTOGRAM_H
#define PBT_PBTCLASSHISTOGRAM_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "Public/RF.h"

// One binned distribution per feature for one class, and the class's weight in the search.
class PbtClassHistogram
{
public:
    PbtClassHistogram();
    PbtClassHistogram(const PbtClassHistogram&) = delete;
    PbtClassHistogram& operator=(const PbtClassHistogram&) = delete;
    virtual ~PbtClassHistogram();

    void Free();
    // Nothing when n is the current count; otherwise n new distributions (none for n <= 0).
    void SetNumFeatures(int n);
    int NumFeatures() const { return _numHistograms; }
    RF& FeatureHistogram(int feature);
    double& WeightSamples() { return _weightSamples; }

private:
    RF* _p_histogram;
    int32_t _numHistograms;
    double _weightSamples;
};

#endif
