// Mirroring a volume along one axis and quarter turns about one axis.
#pragma once

#include "vol3d/vol3d.h"

// Mirror the voxels along one axis and negate that axis's voxel size; the geometry keeps every
// voxel's world position. Bit volumes move bits within their packed rows. flipdimY prints
// "flipdim y", flipdimZ "flipZ". Always true.
template <class T>
bool flipdimX(Vol3D<T>* volume);
template <class T>
bool flipdimY(Vol3D<T>* volume);
template <class T>
bool flipdimZ(Vol3D<T>* volume);

// Rearranges the voxel axes (AxisRearrangement); each voxel size follows its axis and the
// geometry keeps every voxel's world position. Instances: the types of numbers and rgb8. False
// when allocation failed or there was nothing to rearrange.
template <class T>
bool rearrangeAxes(Vol3D<T>& volume, const AxisRearrangement& rearrangement);

// Quarter turns about x, y or z for the integer and rgb8 voxel types; true when the volume
// received the rotated voxels, false when allocation failed or there was nothing to rotate.
template <class T>
bool rotPosXT(Vol3D<T>& volume);
template <class T>
bool rotNegXT(Vol3D<T>& volume);
template <class T>
bool rotPosYT(Vol3D<T>& volume);
template <class T>
bool rotNegYT(Vol3D<T>& volume);
template <class T>
bool rotPosZT(Vol3D<T>& volume);
template <class T>
bool rotNegZT(Vol3D<T>& volume);

// The same turns chosen by the volume's type id; false for null and for other voxel types.
bool rotPosX(Vol3DBase* volume);
bool rotNegX(Vol3DBase* volume);
bool rotPosY(Vol3DBase* volume);
bool rotNegY(Vol3DBase* volume);
bool rotPosZ(Vol3DBase* volume);
bool rotNegZ(Vol3DBase* volume);
