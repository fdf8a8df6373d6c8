// Halving the resolution of the sample atlas: brain averaged, labels by weighted vote.
#ifndef TOOLS_SAMPLE_ATLAS_DOWNSAMPLE_H
#define TOOLS_SAMPLE_ATLAS_DOWNSAMPLE_H

#include <cstdint>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"

// Output voxel (i, j, k) is centred on input voxel (2i, 2j, 2k), so an odd-sized grid keeps
// its centre (and midline) on a voxel; dimensions become (n - 1) / 2 + 1 and the voxel size
// doubles. Weights are 1/4, 1/2, 1/4 per axis over the 3x3x3 neighbourhood (renormalised at
// the edges).
Grid halvedGrid(const Grid& fine);

// The brain: weighted mean, rounded to the nearest integer for 16-bit brains.
std::vector<uint16_t> halveBrain(const Grid& fine, const std::vector<uint16_t>& brain);
std::vector<float> halveBrain(const Grid& fine, const std::vector<float>& brain);

// The labels: where the halved brain is non-zero, the non-zero label of largest total weight
// in the neighbourhood (ties to the smaller label); 0 elsewhere.
std::vector<uint8_t> halveLabels(const Grid& fine, const std::vector<uint8_t>& labels,
                                 const std::vector<uint16_t>& halvedBrain);

// The labels by plain vote: the label (0 included) of largest total weight in the
// neighbourhood, ties to the smaller label. A few structures in a sea of background keep their
// size instead of growing into it.
std::vector<uint8_t> halveLabelsByVote(const Grid& fine, const std::vector<uint8_t>& labels);

#endif
