// x = x * k.
#include "registration/rgl_numerics.h"

void RGL_dscal(const unsigned int n, const double k, double* x)
{
    // With n = 0 nothing is touched; RGL_dgedi calls this with k = 0 on its first column.
    for (unsigned i = 0; i < n; ++i)
        x[i] = x[i] * k;
}
