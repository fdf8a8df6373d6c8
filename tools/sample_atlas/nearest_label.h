// Exact Euclidean nearest-source search on a voxel grid (the feature transform), used to give
// every brain voxel the structure of its nearest labelled voxel.
#ifndef TOOLS_SAMPLE_ATLAS_NEAREST_LABEL_H
#define TOOLS_SAMPLE_ATLAS_NEAREST_LABEL_H

#include <cstdint>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"

// For every voxel, the index of the nearest voxel whose `isSource` is non-zero (Euclidean
// distance on the cubic grid; ties go to a fixed choice of the separable passes), or -1 when
// there is no source. A source is its own nearest source.
std::vector<int64_t> nearestSource(const Grid& grid, const std::vector<uint8_t>& isSource);

#endif
