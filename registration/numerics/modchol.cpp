// Revised modified Cholesky factorisation: plain Cholesky steps with diagonal pivoting while the
// matrix looks safely positive definite, then steps that raise each pivot as far as lower
// Gerschgorin bounds require. Result: P * (A + E) * P^T = L * L^T in the lower triangle, E a
// non-negative diagonal, P the exchanges recorded in ipvt (one per step).
#include <algorithm>
#include <cmath>
#include <utility>

#include "registration/rgl_numerics.h"

namespace {

constexpr double kMu = 0.1;

struct Tolerances
{
    double tau;    // cube root of the machine epsilon
    double floor;  // smallest pivot allowed: tau^2 times the largest |diagonal| on entry
};

// Exchanges rows and columns j < p of the symmetric matrix held in the lower triangle.
void exchange(double** a, unsigned n, unsigned j, unsigned p)
{
    std::swap(a[j][j], a[p][p]);
    for (unsigned l = 0; l < j; ++l)
        std::swap(a[j][l], a[p][l]);
    for (unsigned l = p + 1; l < n; ++l)
        std::swap(a[l][j], a[l][p]);
    for (unsigned l = j + 1; l < p; ++l)
        std::swap(a[l][j], a[p][l]);
}

void exchange_and_record(double** a, unsigned n, unsigned j, unsigned p, unsigned* ipvt)
{
    ipvt[j] = p;
    if (p != j)
        exchange(a, n, j, p);
}

// One column of the factor and the update of the remaining block.
void cholesky_step(double** a, unsigned n, unsigned j)
{
    a[j][j] = std::sqrt(a[j][j]);
    for (unsigned i = j + 1; i < n; ++i)
        a[i][j] /= a[j][j];
    for (unsigned i = j + 1; i < n; ++i)
        for (unsigned k = j + 1; k <= i; ++k)
            a[i][k] -= a[i][j] * a[k][j];
}

// Lower Gerschgorin bounds of the block of rows and columns j ... n-1.
void gerschgorin_bounds(double** a, unsigned n, unsigned j, double* g)
{
    for (unsigned i = j; i < n; ++i) {
        double bound = a[i][i];
        for (unsigned k = j; k < i; ++k)
            bound -= std::fabs(a[i][k]);
        for (unsigned k = i + 1; k < n; ++k)
            bound -= std::fabs(a[k][i]);
        g[i] = bound;
    }
}

// The final 2x2 block: raise both diagonal entries so that its smaller eigenvalue is safely
// positive, then factor it.
void factor_last_two(double** a, unsigned n, const Tolerances& tol, double deltaprev)
{
    const double p = a[n - 2][n - 2];
    const double q = a[n - 1][n - 2];
    const double r = a[n - 1][n - 1];
    const double h = std::sqrt(4.0 * q * q + (p - r) * (p - r));
    const double lambdalo = (p + r - h) * 0.5;
    const double lambdahi = (p + r + h) * 0.5;
    const double wanted = std::max(tol.floor, (lambdahi - lambdalo) * tol.tau / (1.0 - tol.tau));
    const double delta = std::max({0.0, wanted - lambdalo, deltaprev});
    if (delta > 0.0) {
        a[n - 2][n - 2] += delta;
        a[n - 1][n - 1] += delta;
    }
    a[n - 2][n - 2] = std::sqrt(a[n - 2][n - 2]);
    a[n - 1][n - 2] = q / a[n - 2][n - 2];
    a[n - 1][n - 1] = std::sqrt(a[n - 1][n - 1] - a[n - 1][n - 2] * a[n - 1][n - 2]);
}

// The modifying phase, from step j on; returns 1.
unsigned modifying_phase(double** a, unsigned n, unsigned j, unsigned* ipvt, double* g,
                         const Tolerances& tol)
{
    if (j == n - 1) {
        ipvt[n - 1] = n - 1;
        a[n - 1][n - 1] =
            std::sqrt(std::max(tol.floor, -a[n - 1][n - 1] * tol.tau / (1.0 - tol.tau)));
        return 1;
    }
    gerschgorin_bounds(a, n, j, g);
    double deltaprev = 0.0;
    for (; j + 2 < n; ++j) {
        // The bounds keep their places when rows are exchanged.
        const unsigned pivot = static_cast<unsigned>(std::max_element(g + j, g + n) - g);
        exchange_and_record(a, n, j, pivot, ipvt);
        double normj = 0.0;
        for (unsigned i = j + 1; i < n; ++i)
            normj += std::fabs(a[i][j]);
        const double delta = std::max({0.0, std::max(tol.floor, normj) - a[j][j], deltaprev});
        if (delta > 0.0) {
            a[j][j] += delta;
            deltaprev = delta;
        }
        if (a[j][j] != normj) {
            const double shrink = 1.0 - normj / a[j][j];
            for (unsigned i = j + 1; i < n; ++i)
                g[i] += std::fabs(a[i][j]) * shrink;
        }
        cholesky_step(a, n, j);
    }
    ipvt[n - 2] = n - 2;
    ipvt[n - 1] = n - 1;
    factor_last_two(a, n, tol, deltaprev);
    return 1;
}

}  // namespace

unsigned int RGL_modchol(double** a, const unsigned int n, unsigned int* ipvt, double* g)
{
    if (n == 0)
        return 0;
    Tolerances tol;
    tol.tau = std::pow(2.220446049250313e-16, 0.3333333333333333);
    double gamma = 0.0;
    for (unsigned i = 0; i < n; ++i)
        gamma = std::max(gamma, std::fabs(a[i][i]));
    tol.floor = tol.tau * tol.tau * gamma;

    for (unsigned j = 0; j < n; ++j) {
        unsigned pivot = j;
        double largest = a[j][j];
        double smallest = a[j][j];
        for (unsigned i = j + 1; i < n; ++i) {
            if (a[i][i] > largest) {
                largest = a[i][i];
                pivot = i;
            }
            smallest = std::min(smallest, a[i][i]);
        }
        if (tol.floor > largest || smallest < -kMu * largest)
            return modifying_phase(a, n, j, ipvt, g, tol);

        exchange_and_record(a, n, j, pivot, ipvt);
        if (j + 1 < n) {
            double lookahead = a[j + 1][j + 1] - a[j + 1][j] * a[j + 1][j] / a[j][j];
            for (unsigned i = j + 2; i < n; ++i)
                lookahead = std::min(lookahead, a[i][i] - a[i][j] * a[i][j] / a[j][j]);
            if (lookahead < -kMu * gamma) {
                // The modifying phase picks and records its own pivot for this step; taking
                // back this step's exchange first keeps ipvt equal to the permutation that is
                // actually applied to the factor (one exchange per step).
                if (pivot != j)
                    exchange(a, n, j, pivot);
                ipvt[j] = j;
                return modifying_phase(a, n, j, ipvt, g, tol);
            }
        }
        cholesky_step(a, n, j);
    }
    return 0;
}
