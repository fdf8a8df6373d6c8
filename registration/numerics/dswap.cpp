// Exchange of two vectors.
#include <utility>

#include "registration/rgl_numerics.h"

void RGL_dswap(const unsigned int n, double* x, double* y)
{
    for (unsigned i = 0; i < n; ++i)
        std::swap(x[i], y[i]);
}
