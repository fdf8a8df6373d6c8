// Rectangular arrays of double (RGL_matrix1 ... RGL_matrix7) and their release.
#include "registration/rgl_alloc.h"
#include "core/nested_array.h"

// Uses the same layout and limits as the voxel arrays. Arguments are given innermost first, and
// the doubles sit in one contiguous block below one pointer table per extra level. The result is
// null when the product of the arguments exceeds 4294967295.
double* RGL_matrix1(const unsigned int a)
{
    return rgl_detail::allocate_rectangular<double, 1>({a});
}

double** RGL_matrix2(const unsigned int b, const unsigned int a)
{
    // RGL_matrix2(3, 5) gives m[i][j] for i below 5 and j below 3, with m[i] at element 3 * i of a
    // 15-double block. The values come from malloc and start uninitialized.
    return rgl_detail::allocate_rectangular<double, 2>({b, a});
}

double*** RGL_matrix3(const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<double, 3>({c, b, a});
}

double**** RGL_matrix4(const unsigned int d, const unsigned int c, const unsigned int b,
                       const unsigned int a)
{
    return rgl_detail::allocate_rectangular<double, 4>({d, c, b, a});
}

double***** RGL_matrix5(const unsigned int e, const unsigned int d, const unsigned int c,
                        const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<double, 5>({e, d, c, b, a});
}

double****** RGL_matrix6(const unsigned int f, const unsigned int e, const unsigned int d,
                         const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<double, 6>({f, e, d, c, b, a});
}

double******* RGL_matrix7(const unsigned int g, const unsigned int f, const unsigned int e,
                          const unsigned int d, const unsigned int c, const unsigned int b,
                          const unsigned int a)
{
    // The seven arguments are multiplied in 64 bits and checked after each factor, so an
    // overflowing product is refused rather than wrapped.
    return rgl_detail::allocate_rectangular<double, 7>({g, f, e, d, c, b, a});
}

// Release with the RGL_free_N whose N matches the allocating RGL_matrixN. A null pointer is
// ignored, and an array with a zero dimension frees only its top table.
void RGL_free_1(double* pixels)
{
    rgl_detail::release<double, 1>(pixels);
}

void RGL_free_2(double** pixels)
{
    rgl_detail::release<double, 2>(pixels);
}

void RGL_free_3(double*** pixels)
{
    rgl_detail::release<double, 3>(pixels);
}

void RGL_free_4(double**** pixels)
{
    rgl_detail::release<double, 4>(pixels);
}

void RGL_free_5(double***** pixels)
{
    rgl_detail::release<double, 5>(pixels);
}

void RGL_free_6(double****** pixels)
{
    rgl_detail::release<double, 6>(pixels);
}

void RGL_free_7(double******* pixels)
{
    rgl_detail::release<double, 7>(pixels);
}
