/*
 * Holds one class's per-feature distributions in an owned array that only SetNumFeatures resizes.
 */
#include "pbt/PbtClassHistogram.h"

#include <cassert>
#include <new>

#include "Public/Allocation.h"

PbtClassHistogram::PbtClassHistogram()
    : _p_histogram(nullptr), _numHistograms(0), _weightSamples(0.0)
{}

PbtClassHistogram::~PbtClassHistogram()
{
    Free();
}

// Also zeroes the class weight, so a resize or destruction loses it too.
void PbtClassHistogram::Free()
{
    delete[] _p_histogram;
    _p_histogram = nullptr;
    _numHistograms = 0;
    _weightSamples = 0.0;
}

void PbtClassHistogram::SetNumFeatures(int n)
{
    if (n == _numHistograms)
        return;
    // The old distributions are released before the new array is made, so none of their contents
    // carry over.
    Free();
    if (n <= 0)
        return;
    _p_histogram = allocation::NewArray<RF>(n);
    _numHistograms = n;
}

RF& PbtClassHistogram::FeatureHistogram(int feature)
{
    assert(feature>=0 && feature<_numHistograms);
    return _p_histogram[feature];
}
