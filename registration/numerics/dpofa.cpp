// Cholesky factorisation A = L * L^T on the lower triangle.
#include <cmath>

#include "registration/rgl_numerics.h"

unsigned int RGL_dpofa(double** a, const unsigned int n)
{
    for (unsigned j = 0; j < n; ++j) {
        double* row_j = a[j];
        double s = 0.0;
        for (unsigned k = 0; k < j; ++k) {
            const double t = (row_j[k] - RGL_ddot(k, a[k], row_j)) / a[k][k];
            row_j[k] = t;
            s += t * t;
        }
        s = row_j[j] - s;
        // Not positive (zero and NaN included): the matrix is not positive definite.
        if (!(s > 0.0))
            return j;
        row_j[j] = std::sqrt(s);
    }
    return n;
}
