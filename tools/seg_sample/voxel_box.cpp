/*
 * Builds, bounds and adjusts inclusive voxel boxes on a Grid. labelledBox finds the extent of the
 * non-zero labels, and grownBox pads a box by a margin clipped to the grid. oddBox makes every
 * size odd, and VoxelBox::grid turns the final box into a Grid for the cropped volume.
 */
#include "tools/seg_sample/voxel_box.h"

#include <algorithm>

Grid VoxelBox::grid(double voxel) const
{
    Grid g;
    // For an empty box, the Grid's dimensions stay as default-constructed rather than taking zero
    // or negative sizes.
    if (!empty()) {
        g.nx = size(0);
        g.ny = size(1);
        g.nz = size(2);
    }
    g.voxel = voxel;
    return g;
}

VoxelBox wholeBox(const Grid& grid)
{
    VoxelBox box;
    box.high = {grid.nx - 1, grid.ny - 1, grid.nz - 1};
    return box;
}

VoxelBox labelledBox(const Grid& grid, const std::vector<uint8_t>& labels)
{
    VoxelBox box;
    // Low starts at the grid size and high at -1, so the box stays empty when no voxel is
    // labelled.
    box.low = {grid.nx, grid.ny, grid.nz};
    box.high = {-1, -1, -1};
    for (int z = 0; z < grid.nz; ++z)
        for (int y = 0; y < grid.ny; ++y)
            for (int x = 0; x < grid.nx; ++x) {
                if (labels[grid.index(x, y, z)] == 0)
                    continue;
                const int p[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) {
                    box.low[a] = std::min(box.low[a], p[a]);
                    box.high[a] = std::max(box.high[a], p[a]);
                }
            }
    return box;
}

VoxelBox grownBox(const VoxelBox& box, int voxels, const Grid& grid)
{
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    VoxelBox out;
    for (int a = 0; a < 3; ++a) {
        out.low[a] = std::max(box.low[a] - voxels, 0);
        out.high[a] = std::min(box.high[a] + voxels, n[a] - 1);
    }
    return out;
}

VoxelBox oddBox(const VoxelBox& box, const Grid& grid)
{
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    VoxelBox out = box;
    for (int a = 0; a < 3; ++a) {
        // For example, low 3 and high 6 is size 4, so high becomes 7 when the grid has room,
        // giving size 5.
        if (out.size(a) % 2 == 1)
            continue;
        // Shrinking is the last resort, used when the box spans a whole even axis: 0..7 of 8
        // becomes 0..6.
        if (out.high[a] + 1 < n[a])
            ++out.high[a];
        else if (out.low[a] > 0)
            --out.low[a];
        else
            --out.high[a];
    }
    return out;
}
