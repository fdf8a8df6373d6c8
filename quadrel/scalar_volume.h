// Dispatch on the voxel type of a volume that holds plain numbers.
#ifndef QUADREL_SCALAR_VOLUME_H
#define QUADREL_SCALAR_VOLUME_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <type_traits>

#include "vol3d/vol3d.h"

// True for the type codes of volumes of numbers: 8-, 16- and 32-bit integers, float, double.
inline bool isScalarType(int code)
{
    return code >= 0 && code <= 7;
}

// Vol3D<T>, const when the volume seen through the base is.
template <class T, class Volume>
using TypedVolume = std::conditional_t<std::is_const<Volume>::value, const Vol3D<T>, Vol3D<T>>;

// Calls visit(Vol3D<T>&) with the volume as its own voxel type and returns its result; false
// for a volume that does not hold plain numbers.
template <class Volume, class Visit>
bool visitScalar(Volume& volume, Visit&& visit)
{
#define QUADREL_VISIT(T) visit(static_cast<TypedVolume<T, Volume>&>(volume))
    switch (volume.duffTypeID()) {
    case 0: return QUADREL_VISIT(unsigned char);
    case 1: return QUADREL_VISIT(signed char);
    case 2: return QUADREL_VISIT(unsigned short);
    case 3: return QUADREL_VISIT(short);
    case 4: return QUADREL_VISIT(unsigned int);
    case 5: return QUADREL_VISIT(int);
    case 6: return QUADREL_VISIT(float);
    case 7: return QUADREL_VISIT(double);
    default: return false;
    }
#undef QUADREL_VISIT
}

#endif
