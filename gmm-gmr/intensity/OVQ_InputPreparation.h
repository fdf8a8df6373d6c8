// Input preparation that the segmentation driver runs on every subject volume: intensity
// normalisation against the model's template (methods 1, 2 and 3) and the 3-D Canny edge map
// that region competition uses. The driver's class derives from this one and offers these
// static functions under its own name.
#ifndef GMMGMR_INTENSITY_OVQ_INPUTPREPARATION_H
#define GMMGMR_INTENSITY_OVQ_INPUTPREPARATION_H

#include "Public/HeapMatrix.h"
#include "Public/RF.h"
#include "Public/mcPoint.h"

// Stateless normalisations and edge map of the segmentation driver. Each normalisation
// rewrites the input volume in place onto the template's 0 .. 255 scale.
class OVQ_InputPreparation
{
public:
    // Method 1: a line with intercept through the per-structure mean intensities (labels of
    // the input, read at the same coordinates; label 0 pinned to the origin at half weight),
    // then the fixed mapping (v - 520) / 5.5 with flag, (v - 400) / 5 without.
    static void FitIntensityFunctionOVQ40(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                                          HeapMatrix3D<short>& labels, bool flag);
    // Method 2: the ratio of the highest bins of fixed-range histograms inside the box (labels
    // are not read).
    static void FitIntensityFunctionBWH(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                                        HeapMatrix3D<short>& labels, const Rect3D<int>& box);
    // Method 3: a gain through the origin fitted to the means of the labels above 0.
    static void FitIntensityFunctionIBSR(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                                         HeapMatrix3D<short>& labels);
    // Centre of the highest bin (the lowest on ties) plus half a bin.
    static double Search4TypicalBin(const RF& histogram);
    // edges = min(255, 50 x Canny strength at sigma 1) of the volume, truncated to bytes.
    static void Compute3DCanny(HeapMatrix3D<unsigned char>& edges,
                               HeapMatrix3D<unsigned char>& volume);
};

#endif
