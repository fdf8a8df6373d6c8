// Rectangular arrays of float (RGL_matrix1f ... RGL_matrix7f) and their release.
#include "registration/rgl_alloc.h"
#include "core/nested_array.h"

// Float counterpart of RGL_matrixN: arguments are innermost first, so the last one sizes the top
// table, and a product above 4294967295 gives null.
float* RGL_matrix1f(const unsigned int a)
{
    return rgl_detail::allocate_rectangular<float, 1>({a});
}

float** RGL_matrix2f(const unsigned int b, const unsigned int a)
{
    // RGL_matrix2f(4, 2) gives two row pointers, at 0 and 4 floats into one 8-float block. The
    // values are left as malloc returns them.
    return rgl_detail::allocate_rectangular<float, 2>({b, a});
}

float*** RGL_matrix3f(const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<float, 3>({c, b, a});
}

float**** RGL_matrix4f(const unsigned int d, const unsigned int c, const unsigned int b,
                       const unsigned int a)
{
    // A zero among the arguments gives a top table of a null entries (one entry when a is zero)
    // and no floats.
    return rgl_detail::allocate_rectangular<float, 4>({d, c, b, a});
}

float***** RGL_matrix5f(const unsigned int e, const unsigned int d, const unsigned int c,
                        const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<float, 5>({e, d, c, b, a});
}

float****** RGL_matrix6f(const unsigned int f, const unsigned int e, const unsigned int d,
                         const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_rectangular<float, 6>({f, e, d, c, b, a});
}

float******* RGL_matrix7f(const unsigned int g, const unsigned int f, const unsigned int e,
                          const unsigned int d, const unsigned int c, const unsigned int b,
                          const unsigned int a)
{
    return rgl_detail::allocate_rectangular<float, 7>({g, f, e, d, c, b, a});
}

// RGL_free_Nf frees downward from entry 0 of the top table, so it needs the same N as the
// allocation and an entry 0 that still points where it was built. Null is ignored.
void RGL_free_1f(float* pixels)
{
    rgl_detail::release<float, 1>(pixels);
}

void RGL_free_2f(float** pixels)
{
    rgl_detail::release<float, 2>(pixels);
}

void RGL_free_3f(float*** pixels)
{
    rgl_detail::release<float, 3>(pixels);
}

void RGL_free_4f(float**** pixels)
{
    rgl_detail::release<float, 4>(pixels);
}

void RGL_free_5f(float***** pixels)
{
    rgl_detail::release<float, 5>(pixels);
}

void RGL_free_6f(float****** pixels)
{
    rgl_detail::release<float, 6>(pixels);
}

void RGL_free_7f(float******* pixels)
{
    rgl_detail::release<float, 7>(pixels);
}
