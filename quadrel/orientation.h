// One orientation for the registration: the subject's voxel axes rearranged (permuted and
// read backwards, without interpolation) to lie along the atlas's, when both say how their
// axes lie in the world.
#ifndef QUADREL_ORIENTATION_H
#define QUADREL_ORIENTATION_H

#include <string>

#include "vol3d/vol3d.h"

// For each atlas axis the subject axis whose world direction is closest to it, read backwards
// when it points the other way: the rearrangement with the largest sum of cosines between the
// paired (and possibly reversed) axes. The identity when either grid is not placed in the world (Analyze
// files, NIfTI files whose codes are 0): voxel axes are then taken as they are.
AxisRearrangement axesOntoAtlas(const Vol3DBase& subject, const Vol3DBase& atlas);

// Rearranges a volume of numbers in place (voxel sizes and geometry follow); false after a
// message when the volume holds no numbers or memory runs out.
bool rearrange(Vol3DBase& volume, const AxisRearrangement& rearrangement);

// A volume's grid as its file stores it: the voxel sizes with their signs, the placement as
// the header states it (an Analyze pair's none: NIfTI-1 codes 0), and the axes the reader
// mirrored to place the grid.
struct StoredGrid
{
    float res[3] = {1.0f, 1.0f, 1.0f};
    VolumeGeometry geometry;
    AxisRearrangement mirrored;
};

// The stored grid of the volume file `name`; false after a message when its header can't be
// read.
bool readStoredGrid(const std::string& name, StoredGrid& grid);

// Puts a volume on the grid the reader gave a file of `grid` (same dimensions) back in that
// file's stored voxel order, with its voxel sizes (magnitudes where a transform places the grid,
// as the reader takes them) and its placement, so that every voxel lies where the file's voxel
// lies in any viewer. False after a message when memory runs out.
bool ontoStoredGrid(Vol3DBase& volume, const StoredGrid& grid);

#endif
