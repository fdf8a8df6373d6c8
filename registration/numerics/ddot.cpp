// Dot product summed in index order.
#include "registration/rgl_numerics.h"

double RGL_ddot(const unsigned int n, const double* x, const double* y)
{
    double sum = 0.0;
    for (unsigned i = 0; i < n; ++i)
        sum += x[i] * y[i];
    return sum;
}
