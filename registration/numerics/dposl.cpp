// Solve of L * L^T * x = b with the factor of RGL_dpofa.
#include "registration/rgl_numerics.h"

void RGL_dposl(double** a, const unsigned int n, double* b)
{
    for (unsigned k = 0; k < n; ++k)
        b[k] = (b[k] - RGL_ddot(k, a[k], b)) / a[k][k];
    for (unsigned k = n; k-- > 0;) {
        b[k] /= a[k][k];
        RGL_daxpy(k, -b[k], a[k], b);
    }
}
