#include "quadrel/grid_match.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "quadrel/orientation.h"
#include "vol3d/vol3dquery.h"

namespace {

double columnLength(const double map[3][4], int k)
{
    return std::sqrt(map[0][k] * map[0][k] + map[1][k] * map[1][k] + map[2][k] * map[2][k]);
}

// The world position of voxel (i, j, k).
void worldOf(const double map[3][4], const double voxel[3], double world[3])
{
    for (int row = 0; row < 3; ++row)
        world[row] =
            map[row][0] * voxel[0] + map[row][1] * voxel[1] + map[row][2] * voxel[2] + map[row][3];
}

// The largest distance between where two maps of one set of dimensions put the corner voxels;
// two affine maps that agree at the corners agree everywhere between them.
double cornerDistance(const double a[3][4], const double b[3][4], const int dims[3])
{
    double largest = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        double voxel[3], pa[3], pb[3];
        for (int k = 0; k < 3; ++k)
            voxel[k] = (corner >> k) & 1 ? double(dims[k] - 1) : 0.0;
        worldOf(a, voxel, pa);
        worldOf(b, voxel, pb);
        const double d =
            std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                      (pa[2] - pb[2]) * (pa[2] - pb[2]));
        largest = std::max(largest, d);
    }
    return largest;
}

// A length in millimetres as a message gives it: to 0.0001 mm, without a "-0".
std::string millimetres(double value)
{
    double rounded = std::round(value * 1e4) / 1e4;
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
    if (grid.placed)
        text << " of " << millimetres(columnLength(grid.map, 0)) << " x "
             << millimetres(columnLength(grid.map, 1)) << " x "
             << millimetres(columnLength(grid.map, 2)) << " mm";
    return text.str();
}

bool dimensionsFit(const PlacedGrid& onto, const PlacedGrid& other, const AxisRearrangement& r)
{
    for (int k = 0; k < 3; ++k)
        if (other.dims[r.from[k]] != onto.dims[k])
            return false;
    return true;
}

// How a map that puts the voxels of one set of dimensions elsewhere than `onto` differs from it,
// by what a reader would tell first: the voxel sizes, the angle of the axes, else the shift.
std::string differenceOf(const double map[3][4], const PlacedGrid& onto, double tolerance)
{
    double angle = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double a = columnLength(map, k), b = columnLength(onto.map, k);
        const double span = double(std::max(onto.dims[k] - 1, 1));
        if (std::fabs(a - b) * span > tolerance / 2.0)
            return "their voxel sizes differ";
        const double cosine =
            (map[0][k] * onto.map[0][k] + map[1][k] * onto.map[1][k] + map[2][k] * onto.map[2][k]) /
            (a * b);
        angle = std::max(angle, std::acos(std::min(1.0, std::max(-1.0, cosine))));
    }
    double extent = 0.0;
    for (int k = 0; k < 3; ++k)
        extent += columnLength(onto.map, k) * double(std::max(onto.dims[k] - 1, 0));
    std::ostringstream text;
    if (angle * extent > tolerance / 2.0) {
        text.precision(3);
        text << "their axes differ by an angle of " << angle * 180.0 / M_PI << " degrees";
        return text.str();
    }
    text << "one lies (" << millimetres(map[0][3] - onto.map[0][3]) << ", "
         << millimetres(map[1][3] - onto.map[1][3]) << ", "
         << millimetres(map[2][3] - onto.map[2][3]) << ") mm from the other";
    return text.str();
}

}  // namespace

bool placedGridOf(const std::string& name, PlacedGrid& grid)
{
    Vol3DQuery query;
    if (!query.query(name))
        return false;
    const int dims[3] = {query.dimX, query.dimY, query.dimZ};
    const float res[3] = {query.resX, query.resY, query.resZ};
    std::copy(dims, dims + 3, grid.dims);
    double stored[3][4];
    grid.placed = storedGridToWorld(query.geometry, res, dims, stored);
    if (!grid.placed)
        return true;
    // Only Analyze and NIfTI-1 readers undo a mirrored axis.
    const bool mirrors = query.headerType == KERV::Analyze75 || query.headerType == KERV::Nifti1;
    const AxisRearrangement mirrored =
        mirrors ? mirroredOnReading(query.geometry, res) : AxisRearrangement();
    rearrangedMap(stored, mirrored, dims, grid.map);
    grid.slack = placementSlack(query.geometry, dims, stored);
    return true;
}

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
    match.found = fitted && best <= tolerance;
    if (!fitted)
        match.difference = "they hold other numbers of voxels";
    else if (!match.found)
        match.difference = differenceOf(bestMap, onto, tolerance);
    return match;
}

bool putOnGridOf(Vol3DBase& volume, const GridRole& own, const Vol3DBase& onto,
                 const GridRole& target)
{
    PlacedGrid ontoGrid, ownGrid;
    if (!placedGridOf(target.name, ontoGrid) || !placedGridOf(own.name, ownGrid))
        return false;
    const GridMatch match = matchGrid(ontoGrid, ownGrid);
    if (!match.found) {
        std::cerr << "error: " << own.role << " " << own.name << " (" << gridText(ownGrid)
                  << ") and " << target.role << " " << target.name << " (" << gridText(ontoGrid)
                  << ") lie on different grids as their headers place "
                  << "them: " << match.difference << std::endl;
        return false;
    }
    if (!rearrange(volume, match.rearrangement))
        return false;
    volume.resx = onto.resx;
    volume.resy = onto.resy;
    volume.resz = onto.resz;
    volume.geometry = onto.geometry;
    return true;
}
