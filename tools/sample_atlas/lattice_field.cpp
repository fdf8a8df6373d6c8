/*
 * Builds and samples smooth random fields on node lattices. smoothedNoise fills a lattice padded
 * by the kernel radius with normal deviates, blurs it with three one-dimensional Gaussian passes,
 * rescales it and copies the inner nodes into a LatticeField whose node (0, 0, 0) sits at the
 * box's low corner. LatticeField::at clamps a millimetre point to the node range and interpolates
 * trilinearly, while largestMagnitude and scale let callers normalise the field. The voxel and
 * millimetre helpers measure voxel centres from the grid's centre.
 */
#include "tools/sample_atlas/lattice_field.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<double> gaussianKernel(double sigmaNodes)
{
    // The kernel is cut at three standard deviations, rounded up: sigma 1.5 nodes gives radius
    // ceil(4.5) = 5, so 11 taps.
    const int radius = static_cast<int>(std::ceil(3.0 * sigmaNodes));
    std::vector<double> kernel(2 * radius + 1);
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-0.5 * (i * i) / (sigmaNodes * sigmaNodes));
        sum += kernel[i + radius];
    }
    // Weights are normalised to sum to 1, so a constant field passes through a pass unchanged.
    for (double& k : kernel)
        k /= sum;
    return kernel;
}

// Convolves the lattice along one axis; nodes beyond the lattice count as 0 (the margin keeps
// them away from the nodes that are kept).
void smoothAxis(const Grid& g, std::vector<double>& values, int axis,
                const std::vector<double>& kernel)
{
    const int n[3] = {g.nx, g.ny, g.nz};
    const int64_t stride[3] = {1, g.nx, int64_t(g.nx) * g.ny};
    const int radius = static_cast<int>(kernel.size() / 2);
    // Each line is copied out first because its results are written back in place; reading values
    // directly would mix already smoothed nodes into later sums.
    std::vector<double> line(n[axis]);
    // a and b are the two other axes, and each pair (i, j) selects one line along the smoothed
    // axis.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    for (int j = 0; j < n[b]; ++j)
        for (int i = 0; i < n[a]; ++i) {
            const int64_t base = i * stride[a] + j * stride[b];
            for (int t = 0; t < n[axis]; ++t)
                line[t] = values[base + t * stride[axis]];
            for (int t = 0; t < n[axis]; ++t) {
                double sum = 0.0;
                for (int k = -radius; k <= radius; ++k) {
                    const int s = t + k;
                    if (s >= 0 && s < n[axis])
                        sum += kernel[k + radius] * line[s];
                }
                values[base + t * stride[axis]] = sum;
            }
        }
}

// The variance of a weighted sum of independent unit deviates is the sum of the squared weights,
// which is why this sum sets the rescaling after the three passes.
double squaredSum(const std::vector<double>& kernel)
{
    double sum = 0.0;
    for (double k : kernel)
        sum += k * k;
    return sum;
}

}  // namespace

LatticeField::LatticeField(const Grid& lattice, const PointMm& origin, std::vector<double> values)
    : lattice_(lattice), origin_(origin), values_(std::move(values))
{}

double LatticeField::at(const PointMm& p) const
{
    const int n[3] = {lattice_.nx, lattice_.ny, lattice_.nz};
    std::array<double, 3> v;
    for (int a = 0; a < 3; ++a)
        v[a] = std::min(std::max((p[a] - origin_[a]) / lattice_.voxel, 0.0), double(n[a] - 1));
    return interpolateTrilinear(lattice_, values_, v);
}

double LatticeField::largestMagnitude() const
{
    double largest = 0.0;
    for (double v : values_)
        largest = std::max(largest, std::fabs(v));
    return largest;
}

void LatticeField::scale(double factor)
{
    for (double& v : values_)
        v *= factor;
}

LatticeField smoothedNoise(const PointMm& low, const PointMm& high, double spacingMm,
                           double sigmaMm, SampleRandom& random)
{
    const std::vector<double> kernel = gaussianKernel(sigmaMm / spacingMm);
    // The margin equals the kernel radius, so every kept node sees its full kernel over drawn
    // noise rather than the zeros beyond the lattice.
    const int margin = static_cast<int>(kernel.size() / 2);
    int inner[3];
    for (int a = 0; a < 3; ++a)
        inner[a] = static_cast<int>(std::ceil((high[a] - low[a]) / spacingMm - 1e-9)) + 1;
    Grid padded;
    padded.nx = inner[0] + 2 * margin;
    padded.ny = inner[1] + 2 * margin;
    padded.nz = inner[2] + 2 * margin;
    padded.voxel = spacingMm;
    std::vector<double> noise(padded.count());
    for (double& v : noise)
        v = random.normal();
    for (int axis = 0; axis < 3; ++axis)
        smoothAxis(padded, noise, axis, kernel);
    // Each pass shrinks the standard deviation by the root of the kernel's squared sum.
    const double unit = 1.0 / std::pow(squaredSum(kernel), 1.5);

    Grid lattice;
    lattice.nx = inner[0];
    lattice.ny = inner[1];
    lattice.nz = inner[2];
    lattice.voxel = spacingMm;
    std::vector<double> values(lattice.count());
    for (int z = 0; z < lattice.nz; ++z)
        for (int y = 0; y < lattice.ny; ++y)
            for (int x = 0; x < lattice.nx; ++x)
                values[lattice.index(x, y, z)] =
                    unit * noise[padded.index(x + margin, y + margin, z + margin)];
    return LatticeField(lattice, low, std::move(values));
}

PointMm voxelToMm(const Grid& grid, double x, double y, double z)
{
    // Index (n − 1) / 2 maps to 0 mm: with nx = 5 and 2 mm voxels, x = 0 lies at −4 mm. mmToVoxel
    // is the exact inverse.
    return {grid.voxel * (x - (grid.nx - 1) / 2.0), grid.voxel * (y - (grid.ny - 1) / 2.0),
            grid.voxel * (z - (grid.nz - 1) / 2.0)};
}

PointMm mmToVoxel(const Grid& grid, const PointMm& p)
{
    return {p[0] / grid.voxel + (grid.nx - 1) / 2.0, p[1] / grid.voxel + (grid.ny - 1) / 2.0,
            p[2] / grid.voxel + (grid.nz - 1) / 2.0};
}

void gridBoxMm(const Grid& grid, PointMm& low, PointMm& high)
{
    low = voxelToMm(grid, 0, 0, 0);
    high = voxelToMm(grid, grid.nx - 1, grid.ny - 1, grid.nz - 1);
}
