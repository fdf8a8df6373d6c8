// One orientation for the registration: the subject's voxel axes rearranged (permuted and
// read backwards, without interpolation) to lie along the atlas's, when both say how their
// axes lie in the world.
#ifndef QUADREL_ORIENTATION_H
#define QUADREL_ORIENTATION_H

#include "vol3d/vol3d.h"

// For each atlas axis the subject axis whose world direction is closest to it, read backwards
// when it points the other way: the rearrangement with the largest sum of cosines between the
// paired (and possibly reversed) axes. The identity when either grid is not placed in the world (Analyze
// files, NIfTI files whose codes are 0): voxel axes are then taken as they are.
AxisRearrangement axesOntoAtlas(const Vol3DBase& subject, const Vol3DBase& atlas);

// Rearranges a volume of numbers in place (voxel sizes and geometry follow); false after a
// message when the volume holds no numbers or memory runs out.
bool rearrange(Vol3DBase& volume, const AxisRearrangement& rearrangement);

#endif
