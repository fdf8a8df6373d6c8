// Deformations that carry an atlas onto a sample subject: an affine map plus a smooth random
// displacement field (smoothed noise, so outside any polynomial family), and the carrying of
// brain intensities (trilinear) and labels (nearest neighbour) through them.
#ifndef TOOLS_SAMPLE_ATLAS_DEFORMATION_H
#define TOOLS_SAMPLE_ATLAS_DEFORMATION_H

#include <array>
#include <cstdint>
#include <vector>

#include "tools/sample_atlas/lattice_field.h"
#include "tools/sample_atlas/sample_grid.h"

typedef std::array<std::array<double, 3>, 3> Matrix3;

// Rotation about x, then y, then z (degrees) applied after scaling along x, y, z.
Matrix3 rotationScaleMatrix(const std::array<double, 3>& rotationDegrees,
                            const std::array<double, 3>& scale);

// p -> linear * p + shift, in millimetres.
struct AffineMm
{
    Matrix3 linear{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    PointMm shift{};
    PointMm apply(const PointMm& p) const;
};

// Three smooth random components in millimetres.
struct DisplacementField
{
    std::array<LatticeField, 3> component;
    PointMm at(const PointMm& p) const;
};

// Smoothed noise per component (drawn x, then y, then z from `random`) on a lattice of
// `spacingMm` over the grid's box, scaled together so that the longest displacement vector of
// the lattice is `longestMm` long.
DisplacementField smoothRandomDisplacement(const Grid& grid, double spacingMm, double sigmaMm,
                                           double longestMm, SampleRandom& random);

// Where a subject point comes from in the atlas: affine(p + displacement(p)).
struct SampleDeformation
{
    AffineMm affine;
    DisplacementField displacement;
    PointMm atlasPointOf(const PointMm& subject) const;
};

// The atlas (on `grid`) carried onto the subject on the same grid: each subject voxel takes the
// atlas value at its deformed position, trilinear for intensities and nearest neighbour for
// labels; positions outside the atlas grid give 0.
std::vector<float> carryTrilinear(const Grid& grid, const std::vector<float>& atlas,
                                  const SampleDeformation& deformation);
std::vector<uint8_t> carryNearest(const Grid& grid, const std::vector<uint8_t>& atlas,
                                  const SampleDeformation& deformation);

// The same for the voxels of a box of the grid only (inclusive bounds `low` .. `high` per
// axis, within the grid), stored x fastest: equal to carrying onto the whole grid and keeping
// the box, at the cost of the box.
std::vector<float> carryTrilinearInBox(const Grid& grid, const std::vector<float>& atlas,
                                       const SampleDeformation& deformation,
                                       const std::array<int, 3>& low,
                                       const std::array<int, 3>& high);
std::vector<uint8_t> carryNearestInBox(const Grid& grid, const std::vector<uint8_t>& atlas,
                                       const SampleDeformation& deformation,
                                       const std::array<int, 3>& low,
                                       const std::array<int, 3>& high);

#endif
