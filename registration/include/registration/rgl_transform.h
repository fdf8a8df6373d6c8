// Transform files of the registration library: ".rgl" records holding one linear (affine or
// perspective) transformation and ".warp" files holding a polynomial warp, each with the
// descriptions of the standard and the reslice volume. Files are written little-endian;
// readers also take the other byte order (told by the standard file's `bits` > 65535).
#pragma once

#include <cstddef>
#include <cstdint>

#include "registration/rgl_types.h"

// Size of the text fields of the records (names and comment): at most 127 characters + NUL.
constexpr size_t RGL_RECORD_TEXT_SIZE = 128;
constexpr size_t RGL_RECORD_RESERVED_SIZE = 116;

// Linear transformation of a ".rgl" file (728 bytes on disk). (u, v, w, 1) * e maps a standard
// position, measured in units of the smallest standard voxel size, to the reslice volume in
// its voxel units; row 3 holds the constant terms, column 3 the perspective part.
struct RGL_Rgl16
{
    double e[4][4];
    char s_file[RGL_RECORD_TEXT_SIZE];
    RGL_Key_info s;
    char r_file[RGL_RECORD_TEXT_SIZE];
    RGL_Key_info r;
    char comment[RGL_RECORD_TEXT_SIZE];
    uint64_t s_hash;
    uint64_t r_hash;
    uint16_t s_volume;
    uint16_t r_volume;
    char reserved[RGL_RECORD_RESERVED_SIZE];
};

// Header of a ".warp" file (616 bytes on disk), followed by `coord` rows of `coeffp` doubles
// (rows x', y' and, in 3-D, z'; terms in the order of RGL_warp3D / RGL_warp2D).
struct RGL_Warp
{
    uint32_t order;
    uint32_t coeffp;
    uint32_t coord;
    char s_file[RGL_RECORD_TEXT_SIZE];
    RGL_Key_info s;
    char r_file[RGL_RECORD_TEXT_SIZE];
    RGL_Key_info r;
    char comment[RGL_RECORD_TEXT_SIZE];
    uint64_t s_hash;
    uint64_t r_hash;
    uint16_t s_volume;
    uint16_t r_volume;
    char reserved[RGL_RECORD_RESERVED_SIZE];
};

// Writes `rgl1` as a 728-byte ".rgl" record with its matrix replaced by e[0..3][0..3].
// `zooming` 0 divides each of rows 0-2 by (voxel size / smallest standard voxel size) where
// the two differ by more than 0.0001. `ow` allows replacing an existing file.
RGL_Error RGL_write_rgl16(const char* filename, RGL_Boolean ow, double** e, RGL_Boolean zooming,
                          const RGL_Rgl16* rgl1);

// Reads a current (728-byte) or old (696-byte) ".rgl" file, or a first-order ".warp" file,
// into `rgl1`.
RGL_Error RGL_read_rgl16(const char* filename, RGL_Rgl16* rgl1);

// Writes the warp header `rgl1` and rgl1->coord rows of rgl1->coeffp coefficients from `e`.
RGL_Error RGL_write_rglw(const char* filename, RGL_Boolean ow, double** e, const RGL_Warp* rgl1);

// Reads a ".warp" file (current or old 168-parameter) or a ".rgl" file (current or old, as a
// first-order 3-D warp): fills `rgl1` and returns the coefficient rows (RGL_matrix2(coeffp,
// coord), freed with RGL_free_2), or null with *error set.
double** RGL_read_rglw(const char* filename, RGL_Warp* rgl1, RGL_Error* error);
