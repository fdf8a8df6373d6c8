// Intensity normalisations of the training-data preparation (methods 0 and 4 and their
// variants) and the model directory's settings file. The training-preparation class derives
// from this one and offers these static functions under its own name; the segmentation driver
// also calls methods 0 and 4 through it.
#ifndef GMMGMR_INTENSITY_SULCI_INPUTPREPARATION_H
#define GMMGMR_INTENSITY_SULCI_INPUTPREPARATION_H

#include "Public/HeapMatrix.h"
#include "Public/RF.h"
#include "Public/mcPoint.h"

// Stateless normalisations against a template volume; each rewrites the input in place. The
// box is the model's sub-volume in the coordinates of the full-size template and input.
class Sulci_InputPreparation
{
public:
    // Writes text to directory/setting.txt, replacing the file when overwrite is true and
    // appending otherwise; a file that can't be opened is silently skipped.
    static void AppendSettingFile(const char* directory, const char* text, bool overwrite);

    // Method 0: the ratio of the typical values of template and input histograms inside the
    // box, then the template's range mapped onto 0 .. 255. With a setting directory the
    // template's range and "IntensityType: 4" are appended to its settings.
    static void FitIntensityFunction(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                                     const Rect3D<int>& box, const char* settingDirectory);
    // Method 4: gain and contrast fits of the per-structure means and spreads, the template's
    // statistics from its own labels, the input's from its labels; both label volumes have
    // the box's size. Falls back to method 0 when fewer than 2 structures can be fitted, a
    // template label is larger than every input label, or the gain fit is singular.
    static void FitIntensityFunctionBasedOnStructures3(
        HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input, const Rect3D<int>& box,
        HeapMatrix3D<short>& labels, HeapMatrix3D<unsigned char>& templateLabels,
        RF** distributions, double* spread, bool contrast, const char* settingDirectory);
    // Typical value by the peak walk: the highest-valued peak above 0.01, moving on to lower
    // bins only while each next peak is higher and within 7 bins; bin value plus half a bin.
    static double Search4TypicalBin(const RF& histogram);

    // The input's box range stretched onto the template's (flag) or onto 0 .. 255; values read
    // as unsigned 16 bits. inverseRatio, when given, gets 1 / ratio (0 for no ratio).
    static void FitIntensityFunction2(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                                      const Rect3D<int>& box, double* inverseRatio, bool flag,
                                      const char* settingDirectory);
    // Gain and contrast fits with statistics of the input labels only, read at the same
    // coordinates; method 0 with one structure or less.
    static void FitIntensityFunctionBasedOnStructures(HeapMatrix3D<short>& templ,
                                                      HeapMatrix3D<short>& input,
                                                      const Rect3D<int>& box,
                                                      HeapMatrix3D<short>& labels,
                                                      const char* settingDirectory);
    // As the previous one with the template's statistics from its own labels; needs 4
    // structures, else method 0.
    static void FitIntensityFunctionBasedOnStructures2(HeapMatrix3D<short>& templ,
                                                       HeapMatrix3D<short>& input,
                                                       const Rect3D<int>& box,
                                                       HeapMatrix3D<short>& labels,
                                                       HeapMatrix3D<unsigned char>& templateLabels,
                                                       const char* settingDirectory);
};

#endif
