// The fixed-shape kinds of RF, RF3D, and the constrained resampling of an RF.
#include "Public/RF.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kPi = 3.141592653589793;

int TruncateToInt(double x) { return ElementFromDouble<int32_t>(x); }

// The nearest integer to t, a tie going to the lower one.
int NearestLowerOnTie(double t)
{
    const double up = std::ceil(t);
    const double down = std::floor(t);
    return TruncateToInt(std::fabs(up - t) >= std::fabs(down - t) ? down : up);
}

}  // namespace

RF_uniform::RF_uniform(double x1, double x2, double delta) { RF_uniform::Set(x1, x2, delta); }

void RF_uniform::Set(double x1, double x2, double delta)
{
    mean = (x1 + x2) / 2;
    range = x2 - x1;
    this->delta = delta;
    this->x1 = x1;
    count = TruncateToInt((x2 - x1) / delta + 1);
    bins.SetRowVector(count);
    bins.InitValue(1.0);
    PrepareMultiSampling(false);
}

RF_gaussian::RF_gaussian(double mean, double sigma, double delta)
{
    RF_gaussian::Set(mean, sigma, delta);
}

void RF_gaussian::Set(double mean, double sigma, double delta)
{
    this->mean = mean;
    this->sigma = sigma;
    this->delta = delta;
    count = TruncateToInt(6 * sigma / delta + 1);
    x1 = mean - delta * static_cast<double>((static_cast<int64_t>(count) - 1) / 2);
    if (count <= 0)
        return;
    bins.SetRowVector(count);
    for (int i = 0; i < count; ++i) {
        const double x = i * delta + x1;
        bins(i) = std::exp(-(x - mean) * (x - mean) / (2 * sigma * sigma)) * 1 / (sigma * kSqrt2Pi);
    }
    PrepareMultiSampling(false);
}

RF_possion::RF_possion(double lambda) { RF_possion::Set(lambda); }

void RF_possion::Set(double lambda)
{
    this->lambda = lambda;
    x1 = 0.0;
    delta = 1.0;
    count = TruncateToInt(2000 / lambda);
    bins.SetRowVector(count);
    double factorial = 1.0;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            factorial *= i;
        bins(i) = std::pow(lambda, i) / (std::exp(lambda) * factorial);
    }
    PrepareMultiSampling(false);
}

RF_pose::RF_pose(double sigma, double delta) { RF_pose::Set(sigma, delta); }

// Bin i has the shape of the angle i * delta - pi but is addressed from x1 = 0.
void RF_pose::Set(double sigma, double delta)
{
    static const double kCentres[5] = {-kPi, -kPi / 2, 0.0, kPi / 2, kPi};
    x1 = 0.0;
    this->delta = delta;
    this->sigma = sigma;
    count = TruncateToInt(6.283185307179586 / delta);
    bins.SetRowVector(count);
    for (int i = 0; i < count; ++i) {
        const double a = i * delta - kPi;
        double value = 0.0;
        for (double c : kCentres)
            value += std::exp(-(a - c) * (a - c) / (2 * sigma * sigma)) * 0.25 / (sigma * kSqrt2Pi);
        bins(i) = value;
    }
}

void RF::SampleRfWithConstraints(const RF& src, const std::vector<int>& fixedBins)
{
    RF::operator=(src);
    const int n = NumBins();
    std::vector<bool> fixed(n, false);
    for (int index : fixedBins)
        if (index >= 0 && index < n)
            fixed[index] = true;
    if (std::all_of(fixed.begin(), fixed.end(), [](bool f) { return f; }))
        return;

    RF_uniform spread;
    double value = 1.0;  // mass left for the free bins
    for (int i = 0; i < n; ++i) {
        if (fixed[i])
            value -= bins(i);
        else
            bins(i) = 0.0;
    }
    assert(value >= 0.0);
    for (int i = 0; value > 0.001 && i < n; ++i) {
        if (fixed[i])
            continue;
        spread.Set(0, value, 0.001);
        bins(i) = spread.SamplingOnce();
        value -= bins(i);
    }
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

void RF3D::Set(double x1, double x2, double dx, double y1, double y2, double dy, double z1,
               double z2, double dz)
{
    this->x1 = x1;
    this->dx = dx;
    const int dim1 = TruncateToInt(std::floor((x2 - x1) / dx) + 1);
    assert(dim1>0);
    this->y1 = y1;
    this->dy = dy;
    const int dim2 = TruncateToInt(std::floor((y2 - y1) / dy) + 1);
    assert(dim2>0);
    this->z1 = z1;
    this->dz = dz;
    const int dim3 = TruncateToInt(std::floor((z2 - z1) / dz) + 1);
    assert(dim3>0);
    cells.SetDimension(dim1, dim2, dim3);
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
                while (t * tableStep < s && t < tableSize)
                    samplingTable(t++) = cells.GetIndex(i, j, k);
            }
}
