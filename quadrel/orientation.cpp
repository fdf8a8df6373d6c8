/*
 * Matches one volume's voxel axes to another's by world direction, reorders voxel data by such a
 * match, and puts a volume back onto a grid read from a file header. axisDirections turns each
 * volume's voxel-to-world map into unit axis vectors. axesOntoAtlas then scores every candidate
 * rearrangement by summing signed cosines between paired axes and keeps the highest. rearrange
 * applies a rearrangement through visitScalar, whatever the voxel type. readStoredGrid must run
 * before ontoStoredGrid: it records the header's sizes, geometry and mirroring rearrangement,
 * which ontoStoredGrid then applies to the volume.
 */
#include "quadrel/orientation.h"

#include <cmath>
#include <iostream>

#include "quadrel/scalar_volume.h"
#include "vol3d/flips.h"
#include "vol3d/vol3dquery.h"

namespace {

// Unit world directions of the three voxel axes (columns of the voxel-to-world map).
bool axisDirections(const Vol3DBase& volume, double directions[3][3])
{
    const float res[3] = {volume.resx, volume.resy, volume.resz};
    double map[3][4];
    if (!voxelToWorld(volume.geometry, res, map))
        return false;
    for (int axis = 0; axis < 3; ++axis) {
        // Each column is divided by its length, so the dot products in axesOntoAtlas are cosines
        // between -1 and 1.
        const double length = std::sqrt(map[0][axis] * map[0][axis] + map[1][axis] * map[1][axis] +
                                        map[2][axis] * map[2][axis]);
        for (int row = 0; row < 3; ++row)
            directions[axis][row] = map[row][axis] / length;
    }
    return true;
}

}  // namespace

AxisRearrangement axesOntoAtlas(const Vol3DBase& subject, const Vol3DBase& atlas)
{
    AxisRearrangement best;
    double s[3][3], a[3][3];
    // If either map cannot be built, best is returned as default-constructed.
    if (!axisDirections(subject, s) || !axisDirections(atlas, a))
        return best;
    double cosine[3][3];  // [atlas axis][subject axis]
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 3; ++m)
            cosine[k][m] = a[k][0] * s[m][0] + a[k][1] * s[m][1] + a[k][2] * s[m][2];
    // The rearrangement whose paired axes agree best (ties keep the earlier one, the identity
    // first).
    double bestSum = -4.0;
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k)
            sum += (r.reversed[k] ? -1.0 : 1.0) * cosine[k][r.from[k]];
        // The 1e-9 margin keeps rounding noise from replacing an earlier rearrangement with an
        // equal sum.
        if (sum > bestSum + 1e-9) {
            bestSum = sum;
            best = r;
        }
    }
    return best;
}

bool rearrange(Vol3DBase& volume, const AxisRearrangement& rearrangement)
{
    // The identity returns at once without visiting the voxel data.
    if (rearrangement.isIdentity())
        return true;
    const bool done =
        visitScalar(volume, [&](auto& typed) { return rearrangeAxes(typed, rearrangement); });
    if (!done)
        std::cerr << "unable to rearrange the voxel axes of " << volume.filename << std::endl;
    return done;
}

bool readStoredGrid(const std::string& name, StoredGrid& grid)
{
    Vol3DQuery query;
    if (!query.query(name)) {
        std::cerr << "unable to read the header of " << name << " again" << std::endl;
        return false;
    }
    grid.res[0] = query.resX;
    grid.res[1] = query.resY;
    grid.res[2] = query.resZ;
    grid.geometry = query.geometry;
    if (!grid.geometry.known) {
        // Placed as an Analyze header places it: by its voxel sizes alone (NIfTI-1 codes 0).
        grid.geometry.known = true;
        grid.geometry.xyztUnits = 2;  // millimetres
    }
    // Stored as a rearrangement, since ontoStoredGrid passes it straight to rearrange.
    grid.mirrored = mirroredOnReading(grid.geometry, grid.res);
    return true;
}

bool ontoStoredGrid(Vol3DBase& volume, const StoredGrid& grid)
{
    // The voxel data is reordered before the sizes and geometry are replaced, and on failure the
    // volume's geometry is left unchanged.
    if (!rearrange(volume, grid.mirrored))
        return false;
    const bool placed = hasPlacingTransform(grid.geometry);
    float* res[3] = {&volume.resx, &volume.resy, &volume.resz};
    for (int k = 0; k < 3; ++k)
        *res[k] = placed ? std::fabs(grid.res[k]) : grid.res[k];
    volume.geometry = grid.geometry;
    return true;
}
