/*
 * Decides whether two volumes lie on the same voxel grid as their headers place them, and which
 * axis rearrangement carries one onto the other. A PlacedGrid holds dimensions and a 3×4
 * voxel-to-world map whose column k is the step along axis k and whose column 3 is the origin,
 * with the placement's slack and rounding turn. matchGrid tries each rearrangement whose
 * dimensions fit, keeps the one whose corners lie nearest and accepts it within a tolerance built
 * from both grids' slacks; otherwise differenceOf words the difference. putOnGridOf reads both
 * headers by name, prints gridRefusal on a mismatch, and otherwise rearranges the volume and gives
 * it the target's resolution and geometry.
 */
#include "quadrel/grid_match.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "quadrel/orientation.h"
#include "vol3d/vol3dquery.h"

namespace {

// The voxel size along axis k in mm; e.g. a column (0, 0, 2) gives 2.
double columnLength(const double map[3][4], int k)
{
    return std::sqrt(map[0][k] * map[0][k] + map[1][k] * map[1][k] + map[2][k] * map[2][k]);
}

// A length in millimetres as a message gives it: to 0.0001 mm, without a "-0".
std::string millimetres(double value)
{
    double rounded = std::round(value * 1e4) / 1e4;
    // -0.0 compares equal to 0.0, so this replaces a negative zero: -0.00001 rounds to -0 and
    // prints as "0".
    if (rounded == 0.0)
        rounded = 0.0;
    std::ostringstream text;
    text << rounded;
    return text.str();
}

// "10 x 9 x 8 voxels of 1 x 1 x 2 mm"
std::string gridText(const PlacedGrid& grid)
{
    std::ostringstream text;
    text << grid.dims[0] << " x " << grid.dims[1] << " x " << grid.dims[2] << " voxels";
    // An unplaced grid has no map, so only its voxel counts are given.
    if (grid.placed)
        text << " of " << millimetres(columnLength(grid.map, 0)) << " x "
             << millimetres(columnLength(grid.map, 1)) << " x "
             << millimetres(columnLength(grid.map, 2)) << " mm";
    return text.str();
}

// The other grid's axis r.from[k] must hold as many voxels as onto's axis k. Example: onto 10 x 9
// x 8 and other 8 x 9 x 10 fit the rearrangement that swaps x and z.
bool dimensionsFit(const PlacedGrid& onto, const PlacedGrid& other, const AxisRearrangement& r)
{
    for (int k = 0; k < 3; ++k)
        if (other.dims[r.from[k]] != onto.dims[k])
            return false;
    return true;
}

// The largest angle (radians) between the axes of two maps.
double axisAngle(const double map[3][4], const double otherMap[3][4])
{
    double angle = 0.0;
    for (int k = 0; k < 3; ++k) {
        // The cosine is clamped to [-1, 1] before acos, since rounding can push it just past 1 and
        // acos would then give NaN.
        const double cosine =
            (map[0][k] * otherMap[0][k] + map[1][k] * otherMap[1][k] + map[2][k] * otherMap[2][k]) /
            (columnLength(map, k) * columnLength(otherMap, k));
        angle = std::max(angle, std::acos(std::min(1.0, std::max(-1.0, cosine))));
    }
    return angle;
}

// How a map that puts the voxels of one set of dimensions elsewhere than `onto` differs from it,
// by what a reader would tell first: the voxel sizes, the angle of the axes beyond the turn
// `allowed` (radians) their rounding explains, else the shift.
std::string differenceOf(const double map[3][4], const PlacedGrid& onto, double allowed,
                         double tolerance)
{
    for (int k = 0; k < 3; ++k) {
        // At least 1 so a one-voxel axis is still compared. A size difference builds up over the
        // span: 1 mm against 1.001 mm over 100 voxels (span 99) moves the far voxel 0.099 mm,
        // compared with half the tolerance.
        const double span = double(std::max(onto.dims[k] - 1, 1));
        if (std::fabs(columnLength(map, k) - columnLength(onto.map, k)) * span > tolerance / 2.0)
            return "their voxel sizes differ";
    }
    double extent = 0.0;
    // The summed axis lengths; the angle beyond `allowed` times this extent estimates how far the
    // farthest corner moves.
    for (int k = 0; k < 3; ++k)
        extent += columnLength(onto.map, k) * double(std::max(onto.dims[k] - 1, 0));
    const double angle = axisAngle(map, onto.map);
    std::ostringstream text;
    if ((angle - allowed) * extent > tolerance / 2.0) {
        text.precision(3);
        text << "their axes differ by an angle of " << angle * 180.0 / M_PI << " degrees";
        return text.str();
    }
    // Reached only when sizes and angles agree: the origins' difference, component by component.
    text << "one lies (" << millimetres(map[0][3] - onto.map[0][3]) << ", "
         << millimetres(map[1][3] - onto.map[1][3]) << ", "
         << millimetres(map[2][3] - onto.map[2][3]) << ") mm from the other";
    return text.str();
}

}  // namespace

// When storedGridToWorld fails the grid comes back with placed false and its other fields as
// default-constructed. `mirrors` makes the map follow the axis flips the reader applies on
// loading.
PlacedGrid placedGridOf(const int dims[3], const float res[3], const VolumeGeometry& geometry,
                        bool mirrors)
{
    PlacedGrid grid;
    std::copy(dims, dims + 3, grid.dims);
    double stored[3][4];
    grid.placed = storedGridToWorld(geometry, res, dims, stored);
    if (!grid.placed)
        return grid;
    const AxisRearrangement mirrored =
        mirrors ? mirroredOnReading(geometry, res) : AxisRearrangement();
    rearrangedMap(stored, mirrored, dims, grid.map);
    grid.slack = placementSlack(geometry, dims, stored);
    grid.turn = roundingTurnOf(geometry);
    return grid;
}

bool placedGridOf(const std::string& name, PlacedGrid& grid)
{
    Vol3DQuery query;
    if (!query.query(name))
        return false;
    const int dims[3] = {query.dimX, query.dimY, query.dimZ};
    const float res[3] = {query.resX, query.resY, query.resZ};
    // Only Analyze and NIfTI-1 readers undo a mirrored axis.
    grid = placedGridOf(dims, res, query.geometry,
                        query.headerType == KERV::Analyze75 || query.headerType == KERV::Nifti1);
    return true;
}

// The tolerance is computed once from both grids. The strict comparison keeps the first of equally
// near rearrangements.
GridMatch matchGrid(const PlacedGrid& onto, const PlacedGrid& other)
{
    GridMatch match;
    const double tolerance = sameGridTolerance(onto.slack, onto.map, other.slack, other.map);
    bool fitted = false;
    double best = 0.0;
    double bestMap[3][4] = {};
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        if (!dimensionsFit(onto, other, r))
            continue;
        // With either grid unplaced the decision is made at the first rearrangement that fits,
        // found only when it is the identity.
        if (!onto.placed || !other.placed) {
            // Without placements only the identity can be told: the voxels as they lie.
            match.found = r.isIdentity();
            if (!match.found)
                match.difference = "they hold other numbers of voxels";
            return match;
        }
        double map[3][4];
        rearrangedMap(other.map, r, other.dims, map);
        const double distance = cornerDistance(map, onto.map, onto.dims);
        if (fitted && distance >= best)
            continue;
        fitted = true;
        best = distance;
        match.rearrangement = r;
        std::copy(&map[0][0], &map[0][0] + 12, &bestMap[0][0]);
    }
    // No rearrangement gives matching voxel counts on every axis.
    if (!fitted) {
        match.difference = "they hold other numbers of voxels";
        return match;
    }
    // Rounding turns move corners by far less than a voxel: they never change which
    // rearrangement lies nearest, only whether it is the same grid.
    match.found =
        distanceBeyondRounding(onto.map, onto.turn, bestMap, other.turn, onto.dims) <= tolerance;
    if (!match.found)
        match.difference =
            differenceOf(bestMap, onto, onto.turn.angle + other.turn.angle, tolerance);
    return match;
}

std::string gridRefusal(const GridRole& own, const PlacedGrid& ownGrid, const GridRole& target,
                        const PlacedGrid& ontoGrid, const std::string& difference)
{
    return "error: " + own.role + " " + own.name + " (" + gridText(ownGrid) + ") and " +
           target.role + " " + target.name + " (" + gridText(ontoGrid) +
           ") lie on different grids as their headers place them: " + difference;
}

// Both headers are read again from the roles' file names, so target.name must name the file `onto`
// came from; an unreadable header returns false here with no message of this code. On a refusal
// the volume is left unchanged.
bool putOnGridOf(Vol3DBase& volume, const GridRole& own, const Vol3DBase& onto,
                 const GridRole& target)
{
    PlacedGrid ontoGrid, ownGrid;
    if (!placedGridOf(target.name, ontoGrid) || !placedGridOf(own.name, ownGrid))
        return false;
    const GridMatch match = matchGrid(ontoGrid, ownGrid);
    if (!match.found) {
        std::cerr << gridRefusal(own, ownGrid, target, ontoGrid, match.difference) << std::endl;
        return false;
    }
    if (!rearrange(volume, match.rearrangement))
        return false;
    // After the voxels are rearranged, the volume takes the target's resolution and geometry, so
    // it carries the target's placement.
    volume.resx = onto.resx;
    volume.resy = onto.resy;
    volume.resz = onto.resz;
    volume.geometry = onto.geometry;
    return true;
}
