// What a scanner adds to the anatomy of a sample subject: a smooth multiplicative bias field
// and noise.
#ifndef TOOLS_SAMPLE_ATLAS_INTENSITY_MODEL_H
#define TOOLS_SAMPLE_ATLAS_INTENSITY_MODEL_H

#include <vector>

#include "tools/sample_atlas/lattice_field.h"
#include "tools/sample_atlas/sample_grid.h"

// 1 + amplitude * n, n smoothed noise (lattice `spacingMm`, kernel `sigmaMm`) over the grid's
// box scaled to a largest magnitude of 1: a gain between 1 - amplitude and 1 + amplitude.
LatticeField smoothBiasField(const Grid& grid, double spacingMm, double sigmaMm, double amplitude,
                             SampleRandom& random);

// Multiplies every voxel by the field at its centre.
void applyBias(const Grid& grid, std::vector<float>& values, const LatticeField& bias);

// Adds a normal deviate of standard deviation `sigma` to every voxel above 0 (one draw per such
// voxel in storage order); a result below 0 becomes 0, as a skull-stripped brain keeps no
// negative values. Background voxels (0) stay 0.
void addNoise(std::vector<float>& values, double sigma, SampleRandom& random);

// Mean of the voxels above 0 (0 when there are none).
double meanAboveZero(const std::vector<float>& values);

#endif
