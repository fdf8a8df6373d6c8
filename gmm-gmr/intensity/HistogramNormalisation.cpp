// Histogram- and range-based normalisations of the training preparation (method 0 and the
// plain range mapping), the peak walk and the settings file they write to.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Public/ModelSettingsFile.h"
#include "features/TypicalBin.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "gmm-gmr/intensity/Sulci_InputPreparation.h"
#include "pbt/PbtSwitches.h"

using namespace intensity_fit;

namespace {

// Histograms start this far above the lowest positive intensity: the darkest tissue does not
// decide the typical value.
const int kHistogramOffset = 20;
// Bins below this share are cleared by the trimming step.
const double kTrimShare = 0.05;

// Clears bin 0 when it holds less than the trimming share; when that bin holds the recorded
// maximum (a single-bin histogram) the maximum drops to the value below it. Renormalises.
void TrimLowestBin(RF& histogram, int& recordedMax)
{
    if (HistogramBin(histogram, 0) < kTrimShare) {
        histogram.SetOneBin(histogram.GetValue(0), 0.0);
        if (histogram.GetIndex(recordedMax) == 0)
            recordedMax = static_cast<int>(histogram.GetValue(-1));
    }
    histogram.normalize();
}

// Positive intensities of the box, range from [65535, -65535].
ValueRange PositiveRangeInBox(HeapMatrix3D<short>& volume, const Rect3D<int>& box)
{
    return RangeInBox(volume, box, {65535, -65535}, [](int v) { return v > 0; });
}

}  // namespace

void Sulci_InputPreparation::AppendSettingFile(const char* directory, const char* text,
                                               bool overwrite)
{
    if (text != nullptr)
        WriteSettingText(directory, text, overwrite);
}

double Sulci_InputPreparation::Search4TypicalBin(const RF& histogram)
{
    // The voxel sample's peak walk; it only reads the histogram.
    return SearchTypicalBinPeakWalk(const_cast<RF&>(histogram));
}

void Sulci_InputPreparation::FitIntensityFunction(HeapMatrix3D<short>& templ,
                                                  HeapMatrix3D<short>& input,
                                                  const Rect3D<int>& box,
                                                  const char* settingDirectory)
{
    RF histI;
    RF histT;
    if (!BoxFitsVolumes(box, templ, input, "FitIntensityFunction"))
        return;
    const ValueRange rangeI = PositiveRangeInBox(input, box);
    const ValueRange rangeT = PositiveRangeInBox(templ, box);
    const int minI = rangeI.min;
    int maxI = rangeI.max;
    const int minT = rangeT.min;
    int maxT = rangeT.max;

    double ratio = 1.0;
    if (maxI >= minI + kHistogramOffset && maxT >= minT + kHistogramOffset) {
        histI.Set(minI + kHistogramOffset, maxI, 1);
        histT.Set(minT + kHistogramOffset, maxT, 1);
        ForEachInBox(box, [&](int z, int y, int x) {
            histI.AddOneBin(input(z, y, x), 1);
            histT.AddOneBin(templ(z, y, x), 1);
        });
        SmoothSkewed(histT);
        SmoothSkewed(histI);
        TrimLowestBin(histT, maxT);
        TrimLowestBin(histI, maxI);
        ratio = Search4TypicalBin(histT) / Search4TypicalBin(histI);
    } else {
        std::printf(
            "FitIntensityFunction: the intensities of the box span too little for histograms; "
            "the ranges alone are matched\n");
    }

    const double rangeOut = PositiveRange(maxT - minT, maxI - minI);
    MapVoxels(input,
              [&](short v) { return ClampToByteScale((v - minI) * ratio * 255 / rangeOut); });

    if (settingDirectory != nullptr) {
        // The type written is 4: a model directory prepared this way is normalised by method 4.
        WriteSettingText(settingDirectory,
                         IntensityRangeLine(minT, maxT) + SettingLine(kKeyIntensityType, {4}) +
                             SettingLine(kKeyClassifierVersion, {gb_classifier_version}),
                         false);
    }
}

void Sulci_InputPreparation::FitIntensityFunction2(HeapMatrix3D<short>& templ,
                                                   HeapMatrix3D<short>& input,
                                                   const Rect3D<int>& box, double* inverseRatio,
                                                   bool flag, const char* settingDirectory)
{
    (void)settingDirectory;
    if (!BoxFitsVolumes(box, templ, input, "FitIntensityFunction2"))
        return;
    auto unsignedValue = [](short v) { return static_cast<int>(static_cast<unsigned short>(v)); };
    auto rangeOf = [&](HeapMatrix3D<short>& volume) {
        ValueRange r{65535, -65535};
        ForEachInBox(box, [&](int z, int y, int x) {
            const int v = unsignedValue(volume(z, y, x));
            r.min = std::min(r.min, v);
            r.max = std::max(r.max, v);
        });
        return r;
    };
    const ValueRange rI = rangeOf(input);
    const ValueRange rT = rangeOf(templ);
    // A box of one value has no range: divide by 1 instead of 0.
    const double spanI = PositiveRange(rI.max - rI.min, 1);
    const double spanT = PositiveRange(rT.max - rT.min, 1);
    const double ratio = (rT.max - rT.min) / spanI;
    std::printf("max_template = %d,  min_template = %d\n", rT.max, rT.min);
    std::printf("max_source = %d,  min_source = %d\n", rI.max, rI.min);
    std::printf("ratio = %f\n", ratio);
    MapVoxels(input, [&](short v) {
        const int u = unsignedValue(v);
        return ClampToByteScale(flag ? (u - rI.min) * ratio * 255 / spanT
                                     : (u - rI.min) * 255.0 / spanI);
    });
    if (inverseRatio != nullptr)
        *inverseRatio = ratio > 0 ? 1 / ratio : 0;
}
