// Scalar types and the volume description shared by every part of the registration library.
#pragma once

#include <cstdint>

// Error code of every library routine: 0 is success, the defined values are listed in rgl_errors.h.
typedef int32_t RGL_Error;

// Flag: 0 is false, any other value true; routines that return one give 1 for true.
typedef int32_t RGL_Boolean;

// The only voxel type of the library's volumes. A volume is an RGL_Pixels*** indexed
// [z][y][x] over one contiguous block (x fastest), made by RGL_create_vol3.
typedef uint16_t RGL_Pixels;

// Description of a volume: bits per voxel, voxel counts and voxel sizes in millimetres.
struct RGL_Key_info
{
    uint32_t bits;
    uint32_t x_dim;
    uint32_t y_dim;
    uint32_t z_dim;
    double x_size;
    double y_size;
    double z_size;
};
