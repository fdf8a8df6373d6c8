// Pieces shared by the intensity normalisations: histogram access and smoothing, the weighted
// least-squares fits, box loops and the conversions that keep results inside 16 bits or the
// 0 .. 255 scale.
#ifndef GMMGMR_INTENSITY_INTENSITYFITTOOLS_H
#define GMMGMR_INTENSITY_INTENSITYFITTOOLS_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/RF.h"
#include "Public/mcPoint.h"

namespace intensity_fit {

// Value of bin i (0 outside the histogram).
double HistogramBin(const RF& rf, int i);
// Smoothed bin q = 0.25 bin q+1 + 0.25 bin q + 0.5 bin q-1, renormalised to sum 1.
void SmoothSkewed(RF& rf);
// Sum of all bins.
double BinSum(const RF& rf);

// Weighted least squares (X^T W X)^-1 X^T W Y with W = diag(weights): one coefficient per
// column of x (rows are the fitted points). A singular system gives zeros.
std::vector<double> WeightedLeastSquares(const std::vector<std::vector<double>>& x,
                                         const std::vector<double>& y,
                                         const std::vector<double>& weights);
// y = gain * x through the origin.
double FitGain(const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& weights);

// True when the inclusive box lies inside the volume.
bool BoxInside(const Rect3D<int>& box, const HeapMatrix3D<short>& volume);
// True when the box lies inside both volumes; otherwise says so for the method named.
bool BoxFitsVolumes(const Rect3D<int>& box, const HeapMatrix3D<short>& templ,
                    const HeapMatrix3D<short>& input, const char* method);
// True when a volume has exactly the box's depth, height and width.
template <class T>
bool HasBoxSize(const HeapMatrix3D<T>& volume, const Rect3D<int>& box)
{
    return volume.Depth() == box.depth() && volume.Height() == box.height() &&
           volume.Width() == box.width();
}
// True when big reaches at least as far as small along every axis.
template <class A, class B>
bool Covers(const HeapMatrix3D<A>& big, const HeapMatrix3D<B>& small)
{
    return big.Depth() >= small.Depth() && big.Height() >= small.Height() &&
           big.Width() >= small.Width();
}

// Calls f(z, y, x) over the box: z from front to back, y from top to bottom, x from left to right.
template <class F>
void ForEachInBox(const Rect3D<int>& box, F f)
{
    for (int z = box.front(); z <= box.back(); ++z)
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                f(z, y, x);
}
// Calls f(z, y, x) over every voxel of a volume.
template <class T, class F>
void ForEachVoxel(const HeapMatrix3D<T>& volume, F f)
{
    for (int z = 0; z < volume.Depth(); ++z)
        for (int y = 0; y < volume.Height(); ++y)
            for (int x = 0; x < volume.Width(); ++x)
                f(z, y, x);
}
// Rewrites every voxel v of a volume as map(v).
template <class F>
void MapVoxels(HeapMatrix3D<short>& volume, F map)
{
    ForEachVoxel(volume, [&](int z, int y, int x) { volume(z, y, x) = map(volume(z, y, x)); });
}

// Running minimum and maximum of the values a filter accepts, from the given start values.
struct ValueRange
{
    int min;
    int max;
};
template <class Accept>
ValueRange RangeInBox(HeapMatrix3D<short>& volume, const Rect3D<int>& box, ValueRange start,
                      Accept accept)
{
    ValueRange r = start;
    ForEachInBox(box, [&](int z, int y, int x) {
        const int v = volume(z, y, x);
        if (!accept(v))
            return;
        if (v < r.min)
            r.min = v;
        if (v > r.max)
            r.max = v;
    });
    return r;
}

// Voxel count and mean template and input intensity of every label 0 .. largest label of
// labels, over the voxels whose label is at least minLabel; template and input are read at
// the label voxel's own coordinates (they must cover the label volume).
struct LabelMeans
{
    std::vector<double> count;
    std::vector<double> meanT;
    std::vector<double> meanI;
};
LabelMeans MeansPerLabel(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                         HeapMatrix3D<short>& labels, int minLabel);

// Truncated toward zero and kept within -32768 .. 32767 (NaN gives 0).
short SaturateToShort(double v);
// Truncated toward zero and kept within 0 .. 255 (NaN gives 0).
short ClampToByteScale(double v);
// The first of the two ranges that is positive, else 1: a divisor that is never 0.
double PositiveRange(double preferred, double fallback);

}  // namespace intensity_fit

#endif
