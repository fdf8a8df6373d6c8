/*
 * Stateless helpers for the intensity normalisations. Histogram bins are read through RF's pdf at
 * each bin's value. The weighted fit copies its points into Matrix objects and solves the normal
 * equations. The box and label loops feed per-label sums into those fits, and callers check a box
 * with BoxFitsVolumes before looping over it. The saturating conversions turn each fitted double
 * back into a voxel value.
 */
#include "gmm-gmr/intensity/IntensityFitTools.h"

#include <cmath>
#include <cstdio>

#include "Public/Matrix.h"

namespace intensity_fit {

double HistogramBin(const RF& rf, int i)
{
    // pdf reads without changing anything; RF only declares it non-const.
    return const_cast<RF&>(rf).pdf(rf.GetValue(i));
}

void SmoothSkewed(RF& rf)
{
    VectorZo<double> kernel(3);
    kernel(0) = 0.25;
    kernel(1) = 0.25;
    kernel(2) = 0.5;
    rf.Smooth(kernel);
}

double BinSum(const RF& rf)
{
    double sum = 0.0;
    for (int i = 0; i < rf.GetCount(); ++i)
        sum += HistogramBin(rf, i);
    return sum;
}

std::vector<double> WeightedLeastSquares(const std::vector<std::vector<double>>& x,
                                         const std::vector<double>& y,
                                         const std::vector<double>& weights)
{
    const int n = static_cast<int>(x.size());
    // Every row of x must hold at least c values, and y and weights at least n entries; the column
    // count comes from the first row alone.
    const int c = n > 0 ? static_cast<int>(x[0].size()) : 0;
    std::vector<double> coefficients(c, 0.0);
    if (n == 0 || c == 0)
        return coefficients;
    Matrix<double> X(n, c);
    Matrix<double> Y(n, 1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < c; ++j)
            X(i, j) = x[i][j];
        Y(i, 0) = y[i];
    }
    // Products with the diagonal W scale columns: the same numbers as the full product,
    // without an n x n matrix.
    auto timesW = [&](Matrix<double> m) {
        for (int r = 0; r < m.rows(); ++r)
            for (int k = 0; k < n; ++k)
                m(r, k) = m(r, k) * weights[k];
        return m;
    };
    const Matrix<double> Xt = X.T();
    const Matrix<double> normal = timesW(Xt) * X;
    Matrix<double> inverse;
    if (!normal.Inv(inverse))
        return coefficients;  // all zeros, as the inverse of a singular matrix is
    const Matrix<double> beta = timesW(inverse * Xt) * Y;
    for (int j = 0; j < c; ++j)
        coefficients[j] = beta.Data(j, 0);
    return coefficients;
}

double FitGain(const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& weights)
{
    std::vector<std::vector<double>> column(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        column[i] = {x[i]};
    // Without points WeightedLeastSquares returns an empty vector, and reading [0] of it would go
    // past its end.
    if (column.empty())
        return 0.0;
    return WeightedLeastSquares(column, y, weights)[0];
}

LabelMeans MeansPerLabel(HeapMatrix3D<short>& templ, HeapMatrix3D<short>& input,
                         HeapMatrix3D<short>& labels, int minLabel)
{
    LabelMeans m;
    // A label volume whose largest label is negative gives n <= 0 and empty tables.
    const int n = labels.size() > 0 ? labels.GetMax() + 1 : 0;
    if (n <= 0)
        return m;
    m.count.assign(n, 0.0);
    m.meanT.assign(n, 0.0);
    m.meanI.assign(n, 0.0);
    ForEachVoxel(labels, [&](int z, int y, int x) {
        const int l = labels(z, y, x);
        // The l < 0 test keeps a negative minLabel from indexing before the start of the tables.
        if (l < minLabel || l < 0)
            return;
        m.count[l] += 1;
        m.meanT[l] += templ(z, y, x);
        m.meanI[l] += input(z, y, x);
    });
    // A label with no counted voxels keeps means of 0.
    for (int l = 0; l < n; ++l)
        if (m.count[l] > 0) {
            m.meanT[l] = m.meanT[l] / m.count[l];
            m.meanI[l] = m.meanI[l] / m.count[l];
        }
    return m;
}

bool BoxInside(const Rect3D<int>& box, const HeapMatrix3D<short>& volume)
{
    // The bounds are inclusive, so the far corner must lie strictly below the volume's size; an
    // inverted box is rejected.
    return box.left() >= 0 && box.top() >= 0 && box.front() >= 0 && box.left() <= box.right() &&
           box.top() <= box.bottom() && box.front() <= box.back() && box.right() < volume.Width() &&
           box.bottom() < volume.Height() && box.back() < volume.Depth();
}

bool BoxFitsVolumes(const Rect3D<int>& box, const HeapMatrix3D<short>& templ,
                    const HeapMatrix3D<short>& input, const char* method)
{
    if (BoxInside(box, templ) && BoxInside(box, input))
        return true;
    std::printf("%s: the box does not lie inside the volumes; nothing is normalised\n", method);
    return false;
}

short SaturateToShort(double v)
{
    // NaN is tested first because every comparison with NaN is false, so it would otherwise reach
    // the cast. Example: 40000.2 gives 32767, -3.9 gives -3.
    if (std::isnan(v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<short>(v);
}

short ClampToByteScale(double v)
{
    // Example: 254.9 gives 254, and -0.5 gives 0.
    if (std::isnan(v) || v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<short>(v);
}

double PositiveRange(double preferred, double fallback)
{
    // Example: (0, 0) gives 1, and (-5, 30) gives 30.
    if (preferred > 0)
        return preferred;
    return fallback > 0 ? fallback : 1.0;
}

}  // namespace intensity_fit
