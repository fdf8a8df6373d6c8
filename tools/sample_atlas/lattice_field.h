// Smooth random scalar fields in millimetres: white noise on a regular lattice of nodes,
// smoothed by a Gaussian and read anywhere by trilinear interpolation.
#ifndef TOOLS_SAMPLE_ATLAS_LATTICE_FIELD_H
#define TOOLS_SAMPLE_ATLAS_LATTICE_FIELD_H

#include <array>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"
#include "tools/sample_atlas/sample_random.h"

typedef std::array<double, 3> PointMm;

// A scalar field given at the nodes of a lattice (node (0, 0, 0) at `origin`, spacing
// `lattice.voxel` millimetres); between nodes trilinear, beyond the outer nodes the border value.
class LatticeField
{
public:
    LatticeField() = default;
    LatticeField(const Grid& lattice, const PointMm& origin, std::vector<double> values);

    double at(const PointMm& p) const;
    const Grid& lattice() const { return lattice_; }
    // Largest absolute node value.
    double largestMagnitude() const;
    void scale(double factor);
    const std::vector<double>& values() const { return values_; }

private:
    Grid lattice_;
    PointMm origin_{};
    std::vector<double> values_;
};

// Gaussian-smoothed white noise covering the box [low, high] (millimetres): standard normal
// deviates are drawn (x fastest, then y, then z) on a lattice that reaches three standard
// deviations of the kernel beyond the box, so the field is stationary inside it; the kernel has
// standard deviation `sigmaMm` and is cut at three of them; the nodes outside the box's
// lattice are then dropped. The result has unit standard deviation in expectation.
LatticeField smoothedNoise(const PointMm& low, const PointMm& high, double spacingMm,
                           double sigmaMm, SampleRandom& random);

// Millimetre position of a voxel's centre, measured from the centre of its grid (so the grids
// of one template at 1 mm and at 2 mm share their coordinates), and back.
PointMm voxelToMm(const Grid& grid, double x, double y, double z);
PointMm mmToVoxel(const Grid& grid, const PointMm& p);
// The box of voxel centres of a grid, in the coordinates above.
void gridBoxMm(const Grid& grid, PointMm& low, PointMm& high);

#endif
