// The fixed-shape kinds of RF, RF3D, and the constrained resampling of an RF.
#include "Public/RF.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kPi = 3.141592653589793;

int TruncateToInt(double x)
{
    return ElementFromDouble<int32_t>(x);
}

// The nearest integer to t, a tie going to the lower one.
int NearestLowerOnTie(double t)
{
    // Ties go down: t = 2.5 is 0.5 from both 2 and 3 and gives 2, t = -1.5 gives -2, and t = 2.7
    // gives 3.
    const double up = std::ceil(t);
    const double down = std::floor(t);
    return TruncateToInt(std::fabs(up - t) >= std::fabs(down - t) ? down : up);
}

}  // namespace

RF_uniform::RF_uniform(double first, double last, double step)
{
    RF_uniform::Set(first, last, step);
}

void RF_uniform::Set(double first, double last, double step)
{
    mean = (first + last) / 2;
    range = last - first;
    delta = step;
    x1 = first;
    // One bin per value from first to last inclusive: first 0, last 1, step 0.25 gives 5 bins at
    // 0, 0.25, 0.5, 0.75 and 1, each of weight 1.
    count = TruncateToInt((last - first) / step + 1);
    bins.SetRowVector(count);
    bins.InitValue(1.0);
    PrepareMultiSampling(false);
}

RF_gaussian::RF_gaussian(double centre, double width, double step)
{
    RF_gaussian::Set(centre, width, step);
}

void RF_gaussian::Set(double centre, double width, double step)
{
    mean = centre;
    sigma = width;
    delta = step;
    // Width 1, step 0.5 gives 13 bins from centre - 3. Step 0.4 gives 16 bins, and (16 - 1) / 2 is
    // 7 in integer division, so the bins run from centre - 2.8 to centre + 3.2.
    count = TruncateToInt(6 * width / step + 1);
    x1 = centre - step * static_cast<double>((static_cast<int64_t>(count) - 1) / 2);
    // A non-positive count returns before the bins are resized, so the previous bins remain.
    if (count <= 0)
        return;
    bins.SetRowVector(count);
    for (int i = 0; i < count; ++i) {
        const double x = i * step + x1;
        bins(i) =
            std::exp(-(x - centre) * (x - centre) / (2 * width * width)) * 1 / (width * kSqrt2Pi);
    }
    PrepareMultiSampling(false);
}

RF_possion::RF_possion(double rate)
{
    RF_possion::Set(rate);
}

void RF_possion::Set(double rate)
{
    lambda = rate;
    x1 = 0.0;
    delta = 1.0;
    // Rate 4 gives 500 bins, for the values 0 .. 499.
    count = TruncateToInt(2000 / rate);
    bins.SetRowVector(count);
    // Bin i holds rate^i e^-rate / i!, with the factorial growing by one factor per bin.
    double factorial = 1.0;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            factorial *= i;
        bins(i) = std::pow(rate, i) / (std::exp(rate) * factorial);
    }
    PrepareMultiSampling(false);
}

RF_pose::RF_pose(double width, double step)
{
    RF_pose::Set(width, step);
}

// Bin i has the shape of the angle i * delta - pi but is addressed from x1 = 0.
void RF_pose::Set(double width, double step)
{
    // Modes sit at both -pi and pi, so each end of the angle range has one.
    static const double kCentres[5] = {-kPi, -kPi / 2, 0.0, kPi / 2, kPi};
    x1 = 0.0;
    delta = step;
    sigma = width;
    count = TruncateToInt(6.283185307179586 / step);
    bins.SetRowVector(count);
    for (int i = 0; i < count; ++i) {
        const double a = i * step - kPi;
        double value = 0.0;
        for (double c : kCentres)
            value += std::exp(-(a - c) * (a - c) / (2 * width * width)) * 0.25 / (width * kSqrt2Pi);
        bins(i) = value;
    }
}

void RF::SampleRfWithConstraints(const RF& src, const std::vector<int>& fixedBins)
{
    // Starts as a copy of src; when every bin is fixed, that copy is the result.
    RF::operator=(src);
    const int n = NumBins();
    std::vector<bool> fixed(n, false);
    for (int index : fixedBins)
        if (index >= 0 && index < n)
            fixed[index] = true;
    if (std::all_of(fixed.begin(), fixed.end(), [](bool f) { return f; }))
        return;

    // Constructing spread draws one number from the process-wide generator.
    RF_uniform spread;
    double value = 1.0;  // mass left for the free bins
    for (int i = 0; i < n; ++i) {
        // Fixed bins keep src's masses, which must total at most 1; free bins start at 0.
        if (fixed[i])
            value -= bins(i);
        else
            bins(i) = 0.0;
    }
    assert(value >= 0.0);
    // Free bins in turn draw from 0 .. the mass left, in steps of 0.001 (0.5 left gives 501
    // values). Once 0.001 or less remains, the later free bins stay 0.
    for (int i = 0; value > 0.001 && i < n; ++i) {
        if (fixed[i])
            continue;
        spread.Set(0, value, 0.001);
        bins(i) = spread.SamplingOnce();
        value -= bins(i);
    }
    // normalize then rescales the bins, which covers any mass the draws left unassigned.
    normalize();
}

RF3D::RF3D() : rand() {}

RF3D& RF3D::operator=(const RF3D& o)
{
    if (this == &o)
        return *this;
    cells = o.cells;
    x1 = o.x1;
    y1 = o.y1;
    z1 = o.z1;
    dx = o.dx;
    dy = o.dy;
    dz = o.dz;
    samplingTable = o.samplingTable;
    tableStep = o.tableStep;
    return *this;
}

void RF3D::Set(double xFirst, double xLast, double xStep, double yFirst, double yLast, double yStep,
               double zFirst, double zLast, double zStep)
{
    x1 = xFirst;
    dx = xStep;
    // Cells run from first to last inclusive on each axis: 0 .. 1 in steps of 0.25 gives 5.
    const int dim1 = TruncateToInt(std::floor((xLast - xFirst) / xStep) + 1);
    assert(dim1>0);
    y1 = yFirst;
    dy = yStep;
    const int dim2 = TruncateToInt(std::floor((yLast - yFirst) / yStep) + 1);
    assert(dim2>0);
    z1 = zFirst;
    dz = zStep;
    const int dim3 = TruncateToInt(std::floor((zLast - zFirst) / zStep) + 1);
    assert(dim3>0);
    cells.SetDimension(dim1, dim2, dim3);
    // Zeroed even when the shape is unchanged, because SetDimension then keeps the old cell
    // values.
    cells.InitValue(0.0);
}

void RF3D::GetIndex(int& i, int& j, int& k, double x, double y, double z)
{
    i = NearestLowerOnTie((x - x1) / dx);
    j = NearestLowerOnTie((y - y1) / dy);
    k = NearestLowerOnTie((z - z1) / dz);
}

double RF3D::pdf(double x, double y, double z)
{
    int i, j, k;
    GetIndex(i, j, k, x, y, z);
    return cells.Valid(i, j, k) ? cells(i, j, k) : 0.0;
}

bool RF3D::normalize()
{
    double s = 0.0;
    for (int i = 0; i < cells.Dim1(); ++i)
        for (int j = 0; j < cells.Dim2(); ++j)
            for (int k = 0; k < cells.Dim3(); ++k)
                s += cells(i, j, k);
    // !(s > 0) also catches a NaN sum; the cells are then left unchanged.
    if (!(s > 0.0))
        return false;
    for (int i = 0; i < cells.Dim1(); ++i)
        for (int j = 0; j < cells.Dim2(); ++j)
            for (int k = 0; k < cells.Dim3(); ++k)
                cells(i, j, k) = cells(i, j, k) / s;
    return true;
}

// Table entries after the last filled one stay 0.
void RF3D::SetCdf()
{
    tableStep = 1.0 / (10.0 * cells.size());
    samplingTable.SetRowVector(TruncateToInt(1.0 / tableStep) + 1);
    samplingTable.InitValue(0);
    normalize();
    const int tableSize = samplingTable.size();
    double s = 0.0;
    int t = 0;
    for (int i = 0; i < cells.Dim1(); ++i)
        for (int j = 0; j < cells.Dim2(); ++j)
            for (int k = 0; k < cells.Dim3(); ++k) {
                s += cells(i, j, k);
                // Entry t gets the flat index (i-j-k order) of the first cell whose running sum
                // exceeds t * tableStep, so empty cells get no entry. For example, masses 0.25 and
                // 0.75 with tableStep 0.05 map entries 0-4 to cell 0 and 5-19 to cell 1.
                while (t * tableStep < s && t < tableSize)
                    samplingTable(t++) = cells.GetIndex(i, j, k);
            }
}
