// Installing a ready voxel buffer into a volume (rotations, and readers that grow their buffer
// as data arrives).
#pragma once

// Internal header: volume_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_VOLUME_INTERNALS
#error "internal header of the volume library: use its public headers instead"
#endif

#include "vol3d/vol3d.h"

namespace vol3d_detail {

template <class T>
struct BufferAccess
{
    // Releases the volume's buffer and installs `buffer` (from new T[capacity]) with its geometry.
    static void install(Vol3D<T>& volume, T* buffer, int capacity, const int dims[3],
                        const float res[3])
    {
        delete[] volume.data_;
        volume.data_ = buffer;
        volume.capacity_ = capacity;
        volume.dimx = dims[0];
        volume.dimy = dims[1];
        volume.dimz = dims[2];
        volume.resx = res[0];
        volume.resy = res[1];
        volume.resz = res[2];
    }
};

}  // namespace vol3d_detail
