// y = k * x + y.
#include "registration/rgl_numerics.h"

void RGL_daxpy(const unsigned int n, const double k, const double* x, double* y)
{
    for (unsigned i = 0; i < n; ++i)
        y[i] = k * x[i] + y[i];
}
