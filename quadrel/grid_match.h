// Files read together on one grid: the atlas labels on the atlas brain's, a mask on the subject's,
// each placed in the world by its own header.
#ifndef QUADREL_GRID_MATCH_H
#define QUADREL_GRID_MATCH_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <string>

#include "vol3d/vol3d.h"

// Where the voxels of a file lie as the volume library reads them (an axis its header stores
// mirrored read the other way round), by the rule readers of the file's format follow
// (storedGridToWorld): the transform that places the grid, or the Analyze orientation and
// originator.
struct PlacedGrid
{
    int dims[3] = {0, 0, 0};
    double map[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};  // voxel index -> world mm
    double slack = 0.0;   // mm within which its header's precision places a voxel
    RoundingTurn turn;    // the turn its quaternion form's rounding leaves open
    bool placed = false;  // false: the header's placement could not be computed
};

// The grid of the file `name` (read before, so its header is known good); false when it can no
// longer be probed.
bool placedGridOf(const std::string& name, PlacedGrid& grid);

// The grid a header gives: its dimensions, voxel sizes and geometry as the volume library reads
// them, `mirrors` for a format whose readers undo a mirrored axis (Analyze, NIfTI-1).
PlacedGrid placedGridOf(const int dims[3], const float res[3], const VolumeGeometry& geometry,
                        bool mirrors);

// Whether the grid `other` is the grid `onto` up to a permutation or reversal of its axes: no
// corner voxel a tenth of a voxel apart (sameGridTolerance) once each is turned within what its
// quaternion's rounding allows (fitRoundingTurns); the rearrangement that puts its voxels on
// `onto` (the identity first among equals), or how the two differ ("their voxel sizes differ",
// "their axes differ by an angle of 4 degrees", "one lies (2, 0, 0) mm from the other").
struct GridMatch
{
    bool found = false;
    AxisRearrangement rearrangement;
    std::string difference;
};
GridMatch matchGrid(const PlacedGrid& onto, const PlacedGrid& other);

// A volume read from one file and the volume whose grid it must lie on: the name and the role
// each goes by in a refusal ("the atlas labels", "the atlas brain").
struct GridRole
{
    std::string name;
    std::string role;
};

// The line that refuses `own` (of the grid `ownGrid`) on the grid of `target` for `difference`.
std::string gridRefusal(const GridRole& own, const PlacedGrid& ownGrid, const GridRole& target,
                        const PlacedGrid& ontoGrid, const std::string& difference);

// Puts `volume`, read from `own.name`, on the grid of `onto` (read from `target.name`) as their
// headers place them: rearranged when it is that grid up to a permutation or reversal of axes
// (its voxel sizes and geometry then those of `onto`), left as it is when the grids are one.
// Otherwise false after one line on standard error that names both files and how their
// placements differ.
bool putOnGridOf(Vol3DBase& volume, const GridRole& own, const Vol3DBase& onto,
                 const GridRole& target);

#endif
