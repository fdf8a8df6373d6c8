/*
 * Builds a weighted histogram of one side's scores, then scans its cumulative shares on a 0.01
 * grid for the threshold that bounds that side's false rate.
 */
#include "pbt/PbtThresholdMove.h"

#include "Public/RF.h"
#include "pbt/PbtSampleSet.h"

float MoveThresholdForFalseRate(PbtSampleSet& set, bool falseNeg, float fraction,
                                const std::function<float(PbtSample&)>& score)
{
    RF histogram;
    histogram.Set(-50, 50, 0.01);
    set.resetSampleIterator();
    while (set.hasNextSample()) {
        const bool positive = set.nextSample();
        // falseNeg true keeps only the positives and false only the negatives.
        if (positive != falseNeg)
            continue;
        PbtSample* sample = set.getSample();
        histogram.AddOneBin(score(*sample), set.getWeight());
    }
    histogram.PrepareMultiSampling(false);
    // Running sums taken once in bin order: the same values the cumulative lookup sums up.
    histogram.SetCdf2();
    const float start = static_cast<float>(histogram.Min());
    const float end = static_cast<float>(histogram.Max());
    const float step = 0.01f;
    if (falseNeg) {
        float t = end;
        // If no grid value qualifies, the scan ends one step below the minimum, so the result can
        // lie outside the scored range.
        while (!(start > t) && !(fraction > histogram.cdf2(t)))
            t -= step;
        return t;
    }
    float t = start;
    // Example: with fraction 0.05, 6% of negative weight above 1.19 and 3% above 1.20, the upward
    // scan returns 1.20.
    while (t <= end && !(1 - histogram.cdf2(t) < fraction))
        t += step;
    return t;
}
