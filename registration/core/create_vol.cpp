// Arrays of 16-bit voxels (RGL_create_vol1 ... RGL_create_vol9) and their release.
#include "registration/rgl_alloc.h"
#include "core/nested_array.h"

// Dimensions reach allocate_rectangular innermost first, so the last argument sizes the top table.
// A product above 4294967295 returns null. A zero dimension returns a table of null entries with
// no voxels.
RGL_Pixels* RGL_create_vol1(const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 1>({a});
}

// RGL_create_vol2(b, a) gives a table of a row pointers into one block of a * b voxels, indexed
// [row][column] with the column below b.
RGL_Pixels** RGL_create_vol2(const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 2>({b, a});
}

// For volume[z][y][x] pass (x_dim, y_dim, z_dim). RGL_create_vol3(4, 3, 2) builds a top table of 2
// plane pointers, a table of 6 row pointers with row i at voxel 4 * i, and one block of 24 voxels,
// so volume[1][2][3] is voxel 4 * (1 * 3 + 2) + 3 = 23.
RGL_Pixels*** RGL_create_vol3(const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 3>({c, b, a});
}

// Each argument beyond the third adds one pointer table on top. Entry i of that table points at
// entry i * (previous argument) of the table below.
RGL_Pixels**** RGL_create_vol4(const unsigned int d, const unsigned int c, const unsigned int b,
                               const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 4>({d, c, b, a});
}

RGL_Pixels***** RGL_create_vol5(const unsigned int e, const unsigned int d, const unsigned int c,
                                const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 5>({e, d, c, b, a});
}

RGL_Pixels****** RGL_create_vol6(const unsigned int f, const unsigned int e, const unsigned int d,
                                 const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 6>({f, e, d, c, b, a});
}

RGL_Pixels******* RGL_create_vol7(const unsigned int g, const unsigned int f, const unsigned int e,
                                  const unsigned int d, const unsigned int c, const unsigned int b,
                                  const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 7>({g, f, e, d, c, b, a});
}

RGL_Pixels******** RGL_create_vol8(const unsigned int h, const unsigned int g, const unsigned int f,
                                   const unsigned int e, const unsigned int d, const unsigned int c,
                                   const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 8>({h, g, f, e, d, c, b, a});
}

// The product of all nine dimensions is checked in 64 bits before anything is allocated, so a
// refused size allocates nothing.
RGL_Pixels********* RGL_create_vol9(const unsigned int i, const unsigned int h,
                                    const unsigned int g, const unsigned int f,
                                    const unsigned int e, const unsigned int d,
                                    const unsigned int c, const unsigned int b,
                                    const unsigned int a)
{
    return rgl_detail::allocate_rectangular<RGL_Pixels, 9>({i, h, g, f, e, d, c, b, a});
}

// Each RGL_free_volN must have the same N as the create call. release follows entry 0 of each
// table down to the voxel block, frees the lowest level first, and stops at a null pointer or a
// null entry 0, so a zero-dimension array frees its top table only.
void RGL_free_vol1(RGL_Pixels* pixels)
{
    rgl_detail::release<RGL_Pixels, 1>(pixels);
}

void RGL_free_vol2(RGL_Pixels** pixels)
{
    rgl_detail::release<RGL_Pixels, 2>(pixels);
}

void RGL_free_vol3(RGL_Pixels*** pixels)
{
    rgl_detail::release<RGL_Pixels, 3>(pixels);
}

void RGL_free_vol4(RGL_Pixels**** pixels)
{
    rgl_detail::release<RGL_Pixels, 4>(pixels);
}

void RGL_free_vol5(RGL_Pixels***** pixels)
{
    rgl_detail::release<RGL_Pixels, 5>(pixels);
}

void RGL_free_vol6(RGL_Pixels****** pixels)
{
    rgl_detail::release<RGL_Pixels, 6>(pixels);
}

void RGL_free_vol7(RGL_Pixels******* pixels)
{
    rgl_detail::release<RGL_Pixels, 7>(pixels);
}

void RGL_free_vol8(RGL_Pixels******** pixels)
{
    rgl_detail::release<RGL_Pixels, 8>(pixels);
}

void RGL_free_vol9(RGL_Pixels********* pixels)
{
    rgl_detail::release<RGL_Pixels, 9>(pixels);
}
