// Boxes of voxels on a grid and the cropping of volumes to them.
#ifndef TOOLS_SEG_SAMPLE_VOXEL_BOX_H
#define TOOLS_SEG_SAMPLE_VOXEL_BOX_H

#include <array>
#include <cstdint>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"

// Inclusive voxel bounds along x, y and z; empty when a high bound is below its low bound.
struct VoxelBox
{
    std::array<int, 3> low{{0, 0, 0}};
    std::array<int, 3> high{{-1, -1, -1}};

    bool empty() const { return high[0] < low[0] || high[1] < low[1] || high[2] < low[2]; }
    int size(int axis) const { return high[axis] - low[axis] + 1; }
    // A grid of the box's dimensions with the given voxel size.
    Grid grid(double voxel) const;
    bool operator==(const VoxelBox& other) const { return low == other.low && high == other.high; }
};

// The whole grid.
VoxelBox wholeBox(const Grid& grid);

// The smallest box holding every non-zero voxel; empty when there is none.
VoxelBox labelledBox(const Grid& grid, const std::vector<uint8_t>& labels);

// The box grown by `voxels` on every side and clipped to the grid.
VoxelBox grownBox(const VoxelBox& box, int voxels, const Grid& grid);

// The box with an odd number of voxels along every axis, grown by one at its high side (at its
// low side when the high side is at the grid's edge; shrunk at its high side when it spans an
// even grid). Halving then keeps the centre of the box on a voxel.
VoxelBox oddBox(const VoxelBox& box, const Grid& grid);

// The voxels of `values` (on `grid`) inside the box, x fastest, then y, then z. The box lies
// within the grid.
template <class T>
std::vector<T> cropValues(const Grid& grid, const std::vector<T>& values, const VoxelBox& box)
{
    std::vector<T> out;
    out.reserve(static_cast<size_t>(box.grid(1.0).count()));
    for (int z = box.low[2]; z <= box.high[2]; ++z)
        for (int y = box.low[1]; y <= box.high[1]; ++y)
            for (int x = box.low[0]; x <= box.high[0]; ++x)
                out.push_back(values[grid.index(x, y, z)]);
    return out;
}

#endif
