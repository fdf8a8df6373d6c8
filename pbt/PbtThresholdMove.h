// Moving the decision threshold of a boosted classifier to bound its false rate on one side.
#ifndef PBT_PBTTHRESHOLDMOVE_H
#define PBT_PBTTHRESHOLDMOVE_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <functional>

class PbtSample;
class PbtSampleSet;

// Histograms the score of one side's samples (weighted) over -50 .. 50 in steps of 0.01.
// For the positives (falseNeg true) returns the highest grid value at which the share of
// positive weight scoring at or below it falls under `fraction`, scanning down from the top;
// for the negatives the lowest grid value at which the share above it falls under `fraction`.
float MoveThresholdForFalseRate(PbtSampleSet& set, bool falseNeg, float fraction,
                                const std::function<float(PbtSample&)>& score);

#endif
