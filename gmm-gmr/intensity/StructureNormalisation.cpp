// Structure-based normalisations of the training preparation: a gain fitted to the mean
// intensities of corresponding structures of template and input, then a contrast factor fitted
// to their spreads, then the template's range mapped onto 0 .. 255. Method 4 and two variants.
//
// A structure with input voxels but no template voxels has no template statistics; it is left
// out of the fits. Whenever a fit can't be made, the histogram method 0 normalises instead, so
// that the input never leaves unnormalised.
#include <cmath>
#include <cstdio>
#include <vector>

#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "gmm-gmr/intensity/Sulci_InputPreparation.h"

using namespace intensity_fit;

namespace {

// Offset from a label voxel to the intensity voxel it describes.
struct Offset
{
    int z = 0, y = 0, x = 0;
};

const char* const kInvalidLabel = "Invalid label found! Please check the label image.\n";

// count[l] and sum[l] over the voxels of label l >= 0, the intensity read at the offset.
// False as soon as a label has no entry (count and sum are then incomplete).
template <class L>
bool SumPerLabel(HeapMatrix3D<L>& labels, HeapMatrix3D<short>& intensity, Offset o,
                 std::vector<double>& count, std::vector<double>& sum)
{
    const int n = static_cast<int>(count.size());
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                const int l = labels(z, y, x);
                if (l < 0)
                    continue;
                if (l >= n)
                    return false;
                count[l] += 1;
                sum[l] += intensity(z + o.z, y + o.y, x + o.x);
            }
    return true;
}

// Mean squared deviation of every label's intensities from centre(l), divided by count[l]
// where that is positive.
template <class L, class Centre>
std::vector<double> DeviationPerLabel(HeapMatrix3D<L>& labels, HeapMatrix3D<short>& intensity,
                                      Offset o, Centre centre, const std::vector<double>& count)
{
    const int n = static_cast<int>(count.size());
    std::vector<double> dev(n, 0.0);
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                const int l = labels(z, y, x);
                if (l < 0 || l >= n)
                    continue;
                const double d = intensity(z + o.z, y + o.y, x + o.x) - centre(l);
                dev[l] += d * d;
            }
    for (int l = 0; l < n; ++l)
        if (count[l] > 0)
            dev[l] /= count[l];
    return dev;
}

// Per-label statistics of template and input for the labels 0 .. K (K the largest input label).
struct StructureStats
{
    std::vector<double> countT, sumT, meanT, countI, sumI, meanI;
    std::vector<int> used;  // labels with voxels in both, in label order

    explicit StructureStats(int n)
        : countT(n, 0.0), sumT(n, 0.0), meanT(n, 0.0), countI(n, 0.0), sumI(n, 0.0), meanI(n, 0.0)
    {}

    // Means of the labels that have input voxels; those without template voxels are reported
    // and left out.
    void TakeStructures()
    {
        for (size_t l = 0; l < countI.size(); ++l) {
            if (countI[l] <= 0)
                continue;
            if (countT[l] <= 0) {
                std::printf("Structure %zu has no voxels in the template labels and is left out\n",
                            l);
                continue;
            }
            meanT[l] = sumT[l] / countT[l];
            meanI[l] = sumI[l] / countI[l];
            used.push_back(static_cast<int>(l));
        }
    }

    // Gain through the origin over the used labels.
    template <class X, class Y, class W>
    double Fit(X x, Y y, W w) const
    {
        std::vector<double> xs, ys, ws;
        for (int l : used) {
            xs.push_back(x(l));
            ys.push_back(y(l));
            ws.push_back(w(l));
        }
        return FitGain(xs, ys, ws);
    }

    // Gain from the input means to the template means; weights count / 100.
    double FitMeans(const std::vector<double>& count) const
    {
        return Fit([&](int l) { return meanI[l]; }, [&](int l) { return meanT[l]; },
                   [&](int l) { return count[l] / 100; });
    }

    // Contrast from the input spreads to the template spreads; weights count / 100.
    double FitSpreads(const std::vector<double>& devI, const std::vector<double>& devT,
                      const std::vector<double>& count) const
    {
        return Fit([&](int l) { return std::sqrt(devI[l]); },
                   [&](int l) { return std::sqrt(devT[l]); },
                   [&](int l) { return count[l] / 100; });
    }

    // Scales the input means by the gain and returns the count-weighted input mean.
    double ScaleInputMeans(double gain, const std::vector<double>& weightCount)
    {
        double weighted = 0.0;
        long long total = 0;
        for (int l : used) {
            meanI[l] *= gain;
            weighted += meanI[l] * static_cast<long long>(weightCount[l]);
            total += static_cast<long long>(weightCount[l]);
        }
        return weighted / total;
    }
};

bool UsableGain(double g)
{
    return g != 0.0 && !std::isnan(g);
}

// Every positive voxel times the gain, kept within 16 bits.
void ApplyGain(HeapMatrix3D<short>& input, double gain)
{
    MapVoxels(input, [&](short v) { return v > 0 ? SaturateToShort(v * gain) : v; });
}

// Template voxels 0 <= v < 2000 of the box, the range of the structure variants.
ValueRange VariantTemplateRange(HeapMatrix3D<short>& templ, const Rect3D<int>& box)
{
    return RangeInBox(templ, box, {19999, -19999}, [](int v) { return v >= 0 && v < 2000; });
}

// The template's variant range mapped onto 0 .. 255 (a range of one value divides by 1).
void MapTemplateRange(HeapMatrix3D<short>& input, const ValueRange& rT)
{
    const double range = PositiveRange(rT.max - rT.min, 1);
    MapVoxels(input, [&](short v) { return ClampToByteScale((v - rT.min) * 255 / range); });
}

// Contrast c about the mean m on the positive voxels.
void ApplyContrast(HeapMatrix3D<short>& input, double c, double m)
{
    MapVoxels(input, [&](short v) { return v > 0 ? SaturateToShort((v - m) * c + m + 0.5) : v; });
}

}  // namespace

void Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures3(
    HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input, const Rect3D<int>& box,
    HeapMatrix3D<short>& labels, HeapMatrix3D<unsigned char>& templateLabels, RF** distributions,
    double* spread, bool contrast, const char* settingDirectory)
{
    (void)distributions;
    auto fallback = [&]() { FitIntensityFunction(templ, input, box, settingDirectory); };
    if (!BoxFitsVolumes(box, templ, input, "FitIntensityFunctionBasedOnStructures3"))
        return;
    const ValueRange rT = RangeInBox(templ, box, {32767, -32767}, [](int v) { return v >= 0; });

    // Unsigned 16-bit data read as signed: halve into 0 .. 32767.
    bool negative = false;
    ForEachVoxel(input, [&](int z, int y, int x) { negative = negative || input(z, y, x) < 0; });
    if (negative)
        MapVoxels(input,
                  [](short v) { return static_cast<short>(static_cast<unsigned short>(v) >> 1); });

    if (!HasBoxSize(labels, box) || !HasBoxSize(templateLabels, box)) {
        std::printf(
            "FitIntensityFunctionBasedOnStructures3: the label volumes do not have the box's "
            "size\n");
        fallback();
        return;
    }
    const Offset o{box.front(), box.top(), box.left()};
    const int n = labels.size() > 0 ? labels.GetMax() + 1 : 0;
    StructureStats s(n > 0 ? n : 0);
    if (!SumPerLabel(templateLabels, templ, o, s.countT, s.sumT)) {
        std::printf("%s", kInvalidLabel);
        fallback();
        return;
    }
    SumPerLabel(labels, input, o, s.countI, s.sumI);
    s.TakeStructures();
    double totalT = 0.0;
    long long countT = 0;
    for (int l : s.used) {
        totalT += s.sumT[l];
        countT += static_cast<long long>(s.countT[l]);
    }
    const double gT = countT > 0 ? totalT / countT : 0.0;
    const std::vector<double> devT = DeviationPerLabel(
        templateLabels, templ, o, [gT](int) { return gT; }, s.countT);

    std::printf("num_structure_use_tonormalize = %d\n", static_cast<int>(s.used.size()));
    if (s.used.size() < 2) {
        fallback();
        return;
    }
    const double a = s.FitMeans(s.countI);
    if (!UsableGain(a)) {
        std::printf("FitIntensityFunctionBasedOnStructures3: the gain fit is singular\n");
        fallback();
        return;
    }
    const double gI = s.ScaleInputMeans(a, s.countI);
    std::printf("mx_a(0) = %f\n", a);
    ApplyGain(input, a);

    const std::vector<double> devI = DeviationPerLabel(
        labels, input, o, [gI](int) { return gI; }, s.countI);
    const double b = s.FitSpreads(devI, devT, s.countT);
    std::printf("mx_b(0) = %f\n", b);

    if (contrast) {
        MapVoxels(input, [&](short v) {
            if (v < 0) {
                std::printf("less\n");
                return v;
            }
            double t = (v - gI) * b + gI;
            if (b > 1)
                t += gI * (b - 1);
            return SaturateToShort(t + 0.5);
        });
    } else if (a > 0) {
        MapVoxels(input, [&](short v) { return v >= 1 ? SaturateToShort(v / a) : v; });
    }

    short minI = 0;
    short maxI = 0;
    input.GetMinMax(minI, maxI);
    std::printf("min_source = %d\n", minI);
    const double range = PositiveRange(rT.max - rT.min, maxI - minI);
    MapVoxels(input, [&](short v) { return ClampToByteScale((v - minI) * 255 / range); });

    if (spread != nullptr)
        *spread =
            (a * b <= 0 || maxI <= minI) ? 1.0 : 255.0 / (maxI - minI) * std::sqrt(devI[0]) / b;
}

void Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures(HeapMatrix3D<short>& templ,
                                                                   HeapMatrix3D<short>& input,
                                                                   const Rect3D<int>& box,
                                                                   HeapMatrix3D<short>& labels,
                                                                   const char* settingDirectory)
{
    auto fallback = [&]() { FitIntensityFunction(templ, input, box, settingDirectory); };
    if (!BoxFitsVolumes(box, templ, input, "FitIntensityFunctionBasedOnStructures"))
        return;
    const ValueRange rT = VariantTemplateRange(templ, box);
    if (!Covers(templ, labels) || !Covers(input, labels)) {
        std::printf(
            "FitIntensityFunctionBasedOnStructures: the label volume is larger than the volumes\n");
        fallback();
        return;
    }
    const Offset same;
    const int n = labels.size() > 0 ? labels.GetMax() + 1 : 0;
    StructureStats s(n > 0 ? n : 0);
    SumPerLabel(labels, templ, same, s.countT, s.sumT);
    SumPerLabel(labels, input, same, s.countI, s.sumI);
    s.TakeStructures();
    const std::vector<double> devT = DeviationPerLabel(
        labels, templ, same, [&](int l) { return s.meanT[l]; }, s.countT);
    if (s.used.size() <= 1) {
        fallback();
        return;
    }
    const double gain = s.FitMeans(s.countI);
    if (!UsableGain(gain)) {
        std::printf("FitIntensityFunctionBasedOnStructures: the gain fit is singular\n");
        fallback();
        return;
    }
    const double m = s.ScaleInputMeans(gain, s.countI);
    ApplyGain(input, gain);
    const std::vector<double> devI = DeviationPerLabel(
        labels, input, same, [&](int l) { return s.meanI[l]; }, s.countI);
    const double b = s.FitSpreads(devI, devT, s.countI);
    // The spreads were measured after the gain, so b is already the contrast factor.
    ApplyContrast(input, b, m);
    MapTemplateRange(input, rT);
}

void Sulci_InputPreparation::FitIntensityFunctionBasedOnStructures2(
    HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input, const Rect3D<int>& box,
    HeapMatrix3D<short>& labels, HeapMatrix3D<unsigned char>& templateLabels,
    const char* settingDirectory)
{
    auto fallback = [&]() { FitIntensityFunction(templ, input, box, settingDirectory); };
    if (!BoxFitsVolumes(box, templ, input, "FitIntensityFunctionBasedOnStructures2"))
        return;
    const ValueRange rT = VariantTemplateRange(templ, box);
    if (!Covers(templ, templateLabels) || !Covers(templ, labels) || !Covers(input, labels)) {
        std::printf(
            "FitIntensityFunctionBasedOnStructures2: a label volume is larger than the volumes\n");
        fallback();
        return;
    }
    const Offset same;
    const int n = labels.size() > 0 ? labels.GetMax() + 1 : 0;
    StructureStats s(n > 0 ? n : 0);
    if (!SumPerLabel(templateLabels, templ, same, s.countT, s.sumT)) {
        std::printf("%s", kInvalidLabel);
        fallback();
        return;
    }
    SumPerLabel(labels, input, same, s.countI, s.sumI);
    s.TakeStructures();
    const std::vector<double> devT = DeviationPerLabel(
        templateLabels, templ, same, [&](int l) { return s.meanT[l]; }, s.countT);
    const std::vector<double> devI = DeviationPerLabel(
        labels, input, same, [&](int l) { return s.meanI[l]; }, s.countI);
    if (s.used.size() <= 3) {
        fallback();
        return;
    }
    const double gain = s.FitMeans(s.countT);
    if (!UsableGain(gain)) {
        std::printf("FitIntensityFunctionBasedOnStructures2: the gain fit is singular\n");
        fallback();
        return;
    }
    const double m = s.ScaleInputMeans(gain, s.countI);
    ApplyGain(input, gain);
    // The spreads were measured before the gain: b / gain is the contrast of the scaled input.
    const double b = s.FitSpreads(devI, devT, s.countT);
    ApplyContrast(input, b / gain, m);
    MapTemplateRange(input, rT);
}
