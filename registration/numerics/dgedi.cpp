// Inverse from the LU factors of RGL_dgefa (a[j] is column j).
#include "registration/rgl_numerics.h"

void RGL_dgedi(double** a, const unsigned int n, const unsigned int* ipvt, double* work)
{
    if (n == 0)
        return;
    // Inverse of U in place, column by column.
    for (unsigned k = 0; k < n; ++k) {
        a[k][k] = 1.0 / a[k][k];
        RGL_dscal(k, -a[k][k], a[k]);
        for (unsigned j = k + 1; j < n; ++j) {
            const double t = a[j][k];
            a[j][k] = 0.0;
            RGL_daxpy(k + 1, t, a[k], a[j]);
        }
    }
    // Inverse(U) * inverse(L), undoing the row exchanges as column exchanges.
    for (unsigned k = n - 1; k-- > 0;) {
        for (unsigned i = k + 1; i < n; ++i) {
            work[i] = a[k][i];
            a[k][i] = 0.0;
        }
        for (unsigned j = k + 1; j < n; ++j)
            RGL_daxpy(n, work[j], a[j], a[k]);
        if (ipvt[k] != k)
            RGL_dswap(n, a[k], a[ipvt[k]]);
    }
}
