// Normalisation methods 1, 2 and 3 of the segmentation driver.
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"

#include <cstdio>

#include "gmm-gmr/intensity/IntensityFitTools.h"

using namespace intensity_fit;

namespace {

// The structures of a label-mean table that hold voxels, as fit rows.
struct FitRows
{
    std::vector<double> meanT, meanI, weight;
};
FitRows RowsWithVoxels(const LabelMeans& m)
{
    FitRows rows;
    for (size_t l = 0; l < m.count.size(); ++l)
        if (m.count[l] > 0) {
            rows.meanT.push_back(m.meanT[l]);
            rows.meanI.push_back(m.meanI[l]);
            // Rows follow label order, and the weights are count / 100, so a label with 250 voxels
            // weighs 2.5.
            rows.weight.push_back(m.count[l] / 100);
        }
    return rows;
}

// Methods 1 and 3 read template and input at the label voxels' coordinates.
bool VolumesCoverLabels(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                        HeapMatrix3D<short>& labels, const char* method)
{
    // Covers compares only sizes, because template and input are read at each label voxel's own
    // coordinates.
    if (Covers(templ, labels) && Covers(input, labels))
        return true;
    std::printf(
        "%s: the label volume is larger than the template or the input; nothing is normalised\n",
        method);
    return false;
}

}  // namespace

void OVQ_InputPreparation::FitIntensityFunctionOVQ40(HeapMatrix3D<short>& templ,
                                                     HeapMatrix3D<short>& input,
                                                     HeapMatrix3D<short>& labels, bool flag)
{
    if (!VolumesCoverLabels(templ, input, labels, "FitIntensityFunctionOVQ40"))
        return;
    LabelMeans m = MeansPerLabel(templ, input, labels, 0);
    // The background enters as a point at the origin with half its weight.
    if (!m.count.empty()) {
        m.meanT[0] = 0;
        m.meanI[0] = 0;
        m.count[0] = m.count[0] / 2;
    }
    const FitRows rows = RowsWithVoxels(m);
    std::vector<std::vector<double>> x;
    // Each row is {1, meanI}, so w[0] is the intercept and w[1] the slope from input means to
    // template means.
    for (double meanI : rows.meanI)
        x.push_back({1.0, meanI});
    std::vector<double> w = WeightedLeastSquares(x, rows.meanT, rows.weight);
    // With no labelled voxels the fit returns an empty vector; both coefficients then default to
    // 0, which maps every voxel to 0.
    const double w0 = w.empty() ? 0.0 : w[0];
    const double w1 = w.empty() ? 0.0 : w[1];
    MapVoxels(input, [&](short v) { return SaturateToShort(v * w1 + w0); });
    // Example: a fitted 1070 gives (1070 - 520) / 5.5 = 100 with flag, and a fitted 900 gives (900
    // - 400) / 5 = 100 without it.
    if (flag)
        MapVoxels(input,
                  [](short v) { return ClampToByteScale(static_cast<int>((v - 520) / 5.5)); });
    else
        MapVoxels(input, [](short v) { return ClampToByteScale((v - 400) / 5); });
}

void OVQ_InputPreparation::FitIntensityFunctionBWH(HeapMatrix3D<short>& templ,
                                                   HeapMatrix3D<short>& input,
                                                   HeapMatrix3D<short>& labels,
                                                   const Rect3D<int>& box)
{
    (void)labels;
    RF histT;
    RF histI;
    if (!BoxFitsVolumes(box, templ, input, "FitIntensityFunctionBWH"))
        return;
    histT.Set(20, 450, 2);
    // Both histograms take the same settings, so their typical bins lie on one scale.
    histI.Set(20, 450, 2);
    ForEachInBox(box, [&](int z, int y, int x) {
        histT.AddOneBin(templ(z, y, x), 1);
        histI.AddOneBin(input(z, y, x), 1);
    });
    SmoothSkewed(histT);
    SmoothSkewed(histI);
    // Example: typical bins of 300 and 150 give a ratio of 2; input 100 becomes 200, and input 200
    // is clamped to 255.
    const double ratio = Search4TypicalBin(histT) / Search4TypicalBin(histI);
    MapVoxels(input, [&](short v) { return ClampToByteScale(v * ratio); });
}

void OVQ_InputPreparation::FitIntensityFunctionIBSR(HeapMatrix3D<short>& templ,
                                                    HeapMatrix3D<short>& input,
                                                    HeapMatrix3D<short>& labels)
{
    if (!VolumesCoverLabels(templ, input, labels, "FitIntensityFunctionIBSR"))
        return;
    // minLabel 1 leaves label 0 out of the fit.
    const FitRows rows = RowsWithVoxels(MeansPerLabel(templ, input, labels, 1));
    // x holds the input means and y the template means, so s carries input intensities onto the
    // template's scale.
    const double s = FitGain(rows.meanI, rows.meanT, rows.weight);
    MapVoxels(input, [&](short v) { return ClampToByteScale(v * s); });
}

double OVQ_InputPreparation::Search4TypicalBin(const RF& histogram)
{
    int best = 0;
    for (int i = 1; i < histogram.GetCount(); ++i)
        if (HistogramBin(histogram, i) > HistogramBin(histogram, best))
            best = i;
    // Example: Min 20, Delta 2 and best 10 give 20 + 20 + 1 = 41.
    return histogram.Min() + best * histogram.Delta() + histogram.Delta() / 2;
}
