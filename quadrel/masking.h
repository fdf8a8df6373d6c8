// Masking of the subject brain (and of the atlas brain) into the 16-bit volumes the
// registration reads, on one intensity scale, and the selection of the cerebrum labels.
#ifndef QUADREL_MASKING_H
#define QUADREL_MASKING_H

#include "vol3d/vol3d.h"

// Fills `out` with the input's voxels inside the mask, mapped onto the common intensity scale
// (intensity_scale.h); an empty mask is first made from the input's non-zero voxels. False
// after a message for a volume that does not hold numbers, a mask of other dimensions, or a
// brain without a voxel above 0.
bool maskData(Vol3D<unsigned short>& out, Vol3DBase* in, Vol3D<unsigned char>& mask, int verbosity);

// Mask 255 where the input is not 0 (NaN included), else 0.
template <class T>
bool threshold(Vol3D<unsigned char>& mask, Vol3D<T>& in);

// The 16-bit value a voxel value x becomes: x times `factor`, rounded to the nearest integer
// and limited to 65535; a value not above 0 or not finite gives 0.
unsigned short scaledToUint16(double x, double factor);

// Input voxels inside the mask as scaledToUint16 maps them; voxels outside the mask give 0.
template <class T>
bool scaleToUint16Masked(Vol3D<unsigned short>& out, const Vol3D<T>& in,
                         const Vol3D<unsigned char>& mask, double factor);

// Zeroes the voxels of vol where the mask is 0; false (nothing changed) when dimensions differ.
template <class T>
bool applyMask(Vol3D<T>& vol, Vol3D<unsigned char>& mask);

// out = 255 on the cerebrum labels (1, 2, 5, 6, 15, 16), 0 elsewhere.
void selectCerebrum(Vol3D<unsigned char>& out, Vol3D<unsigned char>& labels);

// True when the volume holds plain numbers; otherwise false after the message
// "error: unable to process type <name> (<file>)".
bool holdsNumbers(const Vol3DBase& volume);

// Gives `out` the dimensions of `like`, and on success its voxel sizes, description and geometry.
bool sizeLike(Vol3DBase& out, const Vol3DBase& like);

#endif
