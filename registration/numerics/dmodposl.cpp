// Solve with the revised modified Cholesky factor, applying the recorded exchanges on the way.
#include <utility>

#include "registration/rgl_numerics.h"

void RGL_dmodposl(double** a, const unsigned int n, double* b, const unsigned int* ipvt)
{
    for (unsigned i = 0; i < n; ++i) {
        if (ipvt[i] != i)
            std::swap(b[i], b[ipvt[i]]);
        double sum = 0.0;
        for (unsigned k = 0; k < i; ++k)
            sum += a[i][k] * b[k];
        b[i] = (b[i] - sum) / a[i][i];
    }
    for (unsigned k = n; k-- > 0;) {
        b[k] /= a[k][k];
        for (unsigned i = 0; i < k; ++i)
            b[i] -= b[k] * a[k][i];
        if (ipvt[k] != k)
            std::swap(b[k], b[ipvt[k]]);
    }
}
