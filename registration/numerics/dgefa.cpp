// LU factorisation with partial pivoting; a[j] is column j of the factored matrix.
#include <utility>

#include "registration/rgl_numerics.h"

unsigned int RGL_dgefa(double** a, const unsigned int n, unsigned int* ipvt)
{
    if (n == 0)
        return 0xFFFFFFFFu;
    unsigned info = n;
    for (unsigned k = 0; k + 1 < n; ++k) {
        double* col_k = a[k];
        const unsigned pivot = RGL_idamax(n - k, col_k + k) + k;
        ipvt[k] = pivot;
        // A zero pivot column is already triangular: note it and go on.
        if (col_k[pivot] == 0.0) {
            info = k;
            continue;
        }
        if (pivot != k)
            std::swap(col_k[pivot], col_k[k]);
        // Multipliers, negated, below the diagonal.
        RGL_dscal(n - k - 1, -1.0 / col_k[k], col_k + k + 1);
        // Row elimination in the remaining columns, with the same row exchange.
        for (unsigned j = k + 1; j < n; ++j) {
            double* col_j = a[j];
            const double t = col_j[pivot];
            if (pivot != k) {
                col_j[pivot] = col_j[k];
                col_j[k] = t;
            }
            RGL_daxpy(n - k - 1, t, col_k + k + 1, col_j + k + 1);
        }
    }
    ipvt[n - 1] = n - 1;
    if (a[n - 1][n - 1] == 0.0)
        info = n - 1;
    return info;
}
