/*
 * Provides 1-based arrays that keep one spare element in front, and on them a cyclic Jacobi
 * eigen-solver and a Golub-Reinsch singular value decomposition. The Matrix<> wrappers copy
 * 0-based data into those arrays, run the solver and copy the results back out. A failed
 * allocation or a singular value that does not converge ends the process through nrerror, while
 * jacobi and the LU routines report trouble through their return values. The SVD runs in a fixed
 * order: bidiagonal reduction, building V from the row reflectors, building U in place in a, then
 * QR diagonalisation, with rv1 and anorm carried between the steps. LUdcmp factors in place and
 * records pivot rows in indx, which LUbksb, the determinant and the inverse must read unchanged.
 */
#include "Public/mcDecompose.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Public/Allocation.h"

// ---------------------------------------------------------------------------------------------
// Error exit and 1-based allocation
// ---------------------------------------------------------------------------------------------

void nrerror(const char* msg)
{
    std::fprintf(stderr, "Numerical run-time error...\n");
    std::fprintf(stderr, "%s\n", msg);
    std::fprintf(stderr, "...now exiting to system...\n");
    // Callers rely on this never returning, so no caller checks for a null pointer or a failed
    // result after a failure here.
    std::exit(1);
}

namespace {
// count elements of E from the C heap, or the process ends with the given message. A count
// that is not positive (bounds given the wrong way round) is a failure as well.
template <class E>
E* AllocateOrExit(int64_t count, const char* failure)
{
    // The second test rejects counts whose byte size would overflow size_t; e.g. a vector [1..0]
    // gives count 0 - 1 + 2 = 1 and passes, while [3..1] gives 0 and [5..2] gives -1, and both end
    // the process.
    if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(E))
        nrerror(failure);
    return static_cast<E*>(allocation::CheckedMalloc(static_cast<size_t>(count), sizeof(E)));
}

// A vector [nl..nh]: nh - nl + 2 elements, the first one spare, so v[nl] is the second.
template <class E>
E* AllocateVector(int32_t nl, int32_t nh, const char* failure)
{
    // Widening to int64_t before subtracting keeps nh - nl + 2 from overflowing int32 at extreme
    // bounds.
    E* base = AllocateOrExit<E>(int64_t(nh) - nl + 2, failure);
    // Offsetting by 1 - nl puts v[nl] on base[1]; e.g. nl = 0 gives v = base + 1, so v[0] is
    // base[1] and base[0] stays spare.
    return base + 1 - nl;
}

template <class E>
void FreeVector(E* v, int32_t nl)
{
    // Undoes the 1 - nl offset to reach the pointer the allocator returned, so nl must equal the
    // value given at allocation.
    std::free(v + nl - 1);
}

// Row pointers m[nrl..nrh] into one block of rows x cols + 1 elements (the first spare).
template <class E>
E** AllocateMatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch)
{
    const int64_t rows = int64_t(nrh) - nrl + 1;
    const int64_t cols = int64_t(nch) - ncl + 1;
    // The row-pointer array has rows + 1 entries, the first spare, shifted so that m[nrl] is its
    // second entry.
    E** m = AllocateOrExit<E*>(rows + 1, "allocation failure 1 in matrix()") + 1 - nrl;
    // All elements share one block, and m[nrl][ncl] is that block's second element.
    m[nrl] = AllocateOrExit<E>(rows * cols + 1, "allocation failure 2 in matrix()") + 1 - ncl;
    // Each row starts cols elements after the previous one, so the block is row-major; e.g. rows
    // 1..2 and cols 1..3 give m[2] = m[1] + 3.
    for (int32_t i = nrl + 1; i <= nrh; ++i)
        m[i] = m[i - 1] + cols;
    return m;
}

template <class E>
void FreeMatrix(E** m, int32_t nrl, int32_t ncl)
{
    // The element block is freed first because its address is read through m[nrl]; freeing the
    // pointer array first would leave that read in freed memory.
    std::free(m[nrl] + ncl - 1);
    std::free(m + nrl - 1);
}
}  // namespace

// vector_nrutil and dvector both allocate doubles and differ only in their failure message.
double* vector_nrutil(int32_t nl, int32_t nh)
{
    return AllocateVector<double>(nl, nh, "allocation failure in vector()");
}
int* ivector(int32_t nl, int32_t nh)
{
    return AllocateVector<int>(nl, nh, "allocation failure in ivector()");
}
unsigned char* cvector(int32_t nl, int32_t nh)
{
    return AllocateVector<unsigned char>(nl, nh, "allocation failure in cvector()");
}
uint32_t* lvector(int32_t nl, int32_t nh)
{
    return AllocateVector<uint32_t>(nl, nh, "allocation failure in lvector()");
}
double* dvector(int32_t nl, int32_t nh)
{
    return AllocateVector<double>(nl, nh, "allocation failure in dvector()");
}

// matrix and dmatrix make the same double allocation, and both report a failure as matrix().
double** matrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch)
{
    return AllocateMatrix<double>(nrl, nrh, ncl, nch);
}
double** dmatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch)
{
    return AllocateMatrix<double>(nrl, nrh, ncl, nch);
}
int** imatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch)
{
    return AllocateMatrix<int>(nrl, nrh, ncl, nch);
}

// Only row pointers are allocated, and each points into a's existing rows, so the result shares
// a's storage and is released with free_submatrix.
double** submatrix(double** a, int32_t oldrl, int32_t oldrh, int32_t oldcl, int32_t /*oldch*/,
                   int32_t newrl, int32_t newcl)
{
    const int64_t rows = int64_t(oldrh) - oldrl + 1;
    double** m = AllocateOrExit<double*>(rows + 1, "allocation failure in submatrix()") + 1 - newrl;
    for (int32_t i = oldrl, j = newrl; i <= oldrh; ++i, ++j)
        m[j] = a[i] + oldcl - newcl;
    return m;
}

// Wraps storage the caller owns: only the pointer array is allocated, and free_convert_matrix
// releases only that.
double** convert_matrix(double* a, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch)
{
    const int64_t rows = int64_t(nrh) - nrl + 1;
    const int64_t cols = int64_t(nch) - ncl + 1;
    double** m =
        AllocateOrExit<double*>(rows + 1, "allocation failure in convert_matrix()") + 1 - nrl;
    // a - ncl makes m[nrl][ncl] equal to a[0], so here there is no spare element in front of the
    // data.
    m[nrl] = a - ncl;
    for (int32_t i = nrl + 1; i <= nrh; ++i)
        m[i] = m[i - 1] + cols;
    return m;
}

// Three allocations: the row pointers, rows x cols column pointers, and one rows x cols x deps
// data block, each with a spare element in front.
double*** f3tensor(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch, int32_t ndl, int32_t ndh)
{
    const int64_t rows = int64_t(nrh) - nrl + 1;
    const int64_t cols = int64_t(nch) - ncl + 1;
    const int64_t deps = int64_t(ndh) - ndl + 1;
    double*** t =
        AllocateOrExit<double**>(rows + 1, "allocation failure 1 in f3tensor()") + 1 - nrl;
    t[nrl] =
        AllocateOrExit<double*>(rows * cols + 1, "allocation failure 2 in f3tensor()") + 1 - ncl;
    // The data block, arranged so that t[nrl][ncl][ndl] is its second element.
    t[nrl][ncl] =
        AllocateOrExit<double>(rows * cols * deps + 1, "allocation failure 3 in f3tensor()") + 1 -
        ndl;
    // The column pointers of the first row step through the data block by deps elements.
    for (int32_t j = ncl + 1; j <= nch; ++j)
        t[nrl][j] = t[nrl][j - 1] + deps;
    for (int32_t i = nrl + 1; i <= nrh; ++i) {
        // Row i's column pointers follow row i-1's by cols slots, and its data follows by cols *
        // deps elements; e.g. cols 2 and deps 3 give t[i][ncl] = t[i-1][ncl] + 6.
        t[i] = t[i - 1] + cols;
        t[i][ncl] = t[i - 1][ncl] + cols * deps;
        for (int32_t j = ncl + 1; j <= nch; ++j)
            t[i][j] = t[i][j - 1] + deps;
    }
    return t;
}

void free_vector(double* v, int32_t nl, int32_t /*nh*/)
{
    FreeVector(v, nl);
}
void free_ivector(int* v, int32_t nl, int32_t /*nh*/)
{
    FreeVector(v, nl);
}
void free_cvector(unsigned char* v, int32_t nl, int32_t /*nh*/)
{
    FreeVector(v, nl);
}
void free_lvector(uint32_t* v, int32_t nl, int32_t /*nh*/)
{
    FreeVector(v, nl);
}
void free_dvector(double* v, int32_t nl, int32_t /*nh*/)
{
    FreeVector(v, nl);
}
void free_matrix(double** m, int32_t nrl, int32_t /*nrh*/, int32_t ncl, int32_t /*nch*/)
{
    FreeMatrix(m, nrl, ncl);
}
void free_dmatrix(double** m, int32_t nrl, int32_t /*nrh*/, int32_t ncl, int32_t /*nch*/)
{
    FreeMatrix(m, nrl, ncl);
}
void free_imatrix(int** m, int32_t nrl, int32_t /*nrh*/, int32_t ncl, int32_t /*nch*/)
{
    FreeMatrix(m, nrl, ncl);
}
void free_submatrix(double** b, int32_t nrl, int32_t /*nrh*/, int32_t /*ncl*/, int32_t /*nch*/)
{
    // Only the pointer array was allocated; the rows belong to the matrix that was passed to
    // submatrix.
    std::free(b + nrl - 1);
}
void free_convert_matrix(double** b, int32_t nrl, int32_t /*nrh*/, int32_t /*ncl*/, int32_t /*nch*/)
{
    std::free(b + nrl - 1);
}
void free_f3tensor(double*** t, int32_t nrl, int32_t /*nrh*/, int32_t ncl, int32_t /*nch*/,
                   int32_t ndl, int32_t /*ndh*/)
{
    // The inner blocks are reached through t, so they are freed before the arrays that point to
    // them.
    std::free(t[nrl][ncl] + ndl - 1);
    std::free(t[nrl] + ncl - 1);
    std::free(t + nrl - 1);
}

// ---------------------------------------------------------------------------------------------
// Jacobi eigenvalue method
// ---------------------------------------------------------------------------------------------

namespace {
// One sweep visits each upper off-diagonal pair once; this bounds the sweep loop in jacobi.
const int kJacobiMaxSweeps = 50;

// One plane rotation with sine s and tau = s / (1 + cos), applied to an element pair.
struct PlaneRotation
{
    double s;
    double tau;

    // Equal to (c g - s h, s g + c h) with c = cos, because g s tau = g (1 - c). It is written as
    // a correction added to the old value.
    void Apply(double& first, double& second) const
    {
        const double g = first;
        const double h = second;
        first = g - s * (h + g * tau);
        second = h + s * (g - h * tau);
    }
};

void SetIdentity(double** v, int n)
{
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
            v[p][q] = p == q ? 1.0 : 0.0;
}

// Sum of |a[p][q]| over the strict upper triangle, in row order.
double UpperTriangleSum(double** a, int n)
{
    double sm = 0.0;
    for (int p = 1; p <= n - 1; ++p)
        for (int q = p + 1; q <= n; ++q)
            sm += std::fabs(a[p][q]);
    return sm;
}

// Tangent of the rotation angle that annihilates a[p][q]; g = 100 |a[p][q]|.
double RotationTangent(double apq, double h, double g)
{
    // When |h| swamps g = 100 |apq|, theta is huge, and t is taken as 1 / (2 theta) = apq / h so
    // that theta * theta is never formed and cannot overflow.
    if (std::fabs(h) + g == std::fabs(h))
        return apq / h;
    const double theta = 0.5 * h / apq;
    // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45 degrees; e.g.
    // theta = 0 (equal diagonal entries) gives t = 1.
    double t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
    if (theta < 0.0)
        t = -t;
    return t;
}

// Annihilates a[p][q] (p < q): moves the diagonal estimate d and accumulator z, rotates the
// rest of rows/columns p and q of the upper triangle and columns p and q of v.
void JacobiRotate(double** a, int n, int p, int q, double* d, double* z, double** v)
{
    const double g = 100.0 * std::fabs(a[p][q]);
    const double t = RotationTangent(a[p][q], d[q] - d[p], g);
    // c and s come from t through the identity 1 + t^2 = 1 / c^2.
    const double c = 1.0 / std::sqrt(1 + t * t);
    const double s = t * c;
    const PlaneRotation rotation{s, s / (1.0 + c)};
    // h = t a[p][q] is how far each eigenvalue estimate moves: d[p] drops and d[q] rises by it. z
    // collects these moves for the end-of-sweep update in jacobi.
    const double h = t * a[p][q];
    z[p] -= h;
    z[q] += h;
    d[p] -= h;
    d[q] += h;
    // Set to exactly zero rather than rotated, because the rotation was chosen to annihilate this
    // element.
    a[p][q] = 0.0;
    // Only the upper triangle is kept, so the three loops split j by where it lies relative to p
    // and q. For j < p both elements sit in columns, for p < j < q row p pairs with column q, and
    // for j > q rows p and q are used.
    for (int j = 1; j <= p - 1; ++j)
        rotation.Apply(a[j][p], a[j][q]);
    for (int j = p + 1; j <= q - 1; ++j)
        rotation.Apply(a[p][j], a[j][q]);
    for (int j = q + 1; j <= n; ++j)
        rotation.Apply(a[p][j], a[q][j]);
    // Columns p and q of v accumulate the product of all rotations, so v ends holding the
    // eigenvectors as columns.
    for (int j = 1; j <= n; ++j)
        rotation.Apply(v[j][p], v[j][q]);
}

// True when a[p][q] is negligible beside both diagonal estimates (g = 100 |a[p][q]|).
bool NegligibleBesideDiagonal(double g, double dp, double dq)
{
    return std::fabs(dp) + g == std::fabs(dp) && std::fabs(dq) + g == std::fabs(dq);
}
}  // namespace

int jacobi(double** a, int n, double* d, double** v, int* nrot)
{
    // b holds the diagonal as it stood at the start of the sweep, z the moves made during the
    // sweep, and d their running sum.
    double* b = vector_nrutil(1, n);
    double* z = vector_nrutil(1, n);
    SetIdentity(v, n);
    for (int p = 1; p <= n; ++p) {
        b[p] = d[p] = a[p][p];
        z[p] = 0.0;
    }
    *nrot = 0;
    int converged = 0;
    for (int sweep = 1; sweep <= kJacobiMaxSweeps && !converged; ++sweep) {
        const double sm = UpperTriangleSum(a, n);
        // Only an exactly zero sum counts as converged; after sweep 4, negligible elements are set
        // to zero outright, which lets the sum reach zero.
        if (sm == 0.0) {
            converged = 1;
            break;
        }
        // In the first three sweeps only elements above 0.2 sm / n^2 are rotated; e.g. n = 3 and
        // sm = 9 give a threshold of 0.2. From sweep 4 on, any nonzero element is rotated.
        const double threshold = sweep < 4 ? 0.2 * sm / (n * n) : 0.0;
        for (int p = 1; p <= n - 1; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                const double g = 100.0 * std::fabs(a[p][q]);
                // g = 100 |a[p][q]| vanishes beside both |d[p]| and |d[q]| in floating point, so
                // the element is dropped without a rotation.
                if (sweep > 4 && NegligibleBesideDiagonal(g, d[p], d[q])) {
                    a[p][q] = 0.0;
                } else if (std::fabs(a[p][q]) > threshold) {
                    JacobiRotate(a, n, p, q, d, z, v);
                    ++*nrot;
                }
            }
        }
        // The moves collected in z are folded into b once per sweep, and d is reset from b, so
        // rounding from many small updates of d does not carry into later sweeps.
        for (int p = 1; p <= n; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    // After 50 sweeps without convergence, d and v keep the current estimates and the caller
    // receives 0.
    if (!converged)
        std::fprintf(stderr, "jacobi():  Too many iterations!\n");
    free_vector(z, 1, n);
    free_vector(b, 1, n);
    return converged;
}

// ---------------------------------------------------------------------------------------------
// Singular value decomposition (Golub-Reinsch)
// ---------------------------------------------------------------------------------------------

namespace {
const int kSvdMaxIterations = 30;

// |a| with the sign of b (b = 0 counts as positive).
double WithSignOf(double a, double b)
{
    // e.g. WithSignOf(3, -0.5) = -3 and WithSignOf(-3, 0) = 3.
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// sqrt(a^2 + b^2) without destructive underflow or overflow.
double Hypotenuse(double a, double b)
{
    const double at = std::fabs(a);
    const double bt = std::fabs(b);
    // Divides by the larger magnitude so that the squared ratio is at most 1; e.g. (3, 4) gives 4
    // * sqrt(1 + 0.5625) = 5.
    if (at > bt) {
        const double ct = bt / at;
        return at * std::sqrt(1.0 + ct * ct);
    }
    if (bt != 0.0) {
        const double ct = at / bt;
        return bt * std::sqrt(1.0 + ct * ct);
    }
    return 0.0;
}

// True when x vanishes beside the norm of the bidiagonal form.
bool NegligibleBeside(double x, double anorm)
{
    // Adding |x| leaves anorm unchanged in floating point: a relative test with no tolerance
    // constant.
    return std::fabs(x) + anorm == anorm;
}

// Householder transformation zeroing column i below the diagonal; returns g (w[i] = scale g).
double ReduceColumn(double** a, int m, int n, int i, double& scale)
{
    double g = 0.0;
    double s = 0.0;
    scale = 0.0;
    for (int k = i; k <= m; ++k)
        scale += std::fabs(a[k][i]);
    // An all-zero column needs no reflection: a stays as it is and w[i] becomes 0.
    if (scale == 0.0)
        return g;
    // Dividing by the column's 1-norm keeps the sum of squares from overflowing or underflowing.
    for (int k = i; k <= m; ++k) {
        a[k][i] /= scale;
        s += a[k][i] * a[k][i];
    }
    double f = a[i][i];
    // g takes the sign opposite to f, so f - g adds magnitudes without cancellation; e.g. column
    // (3, 4) scales by 7, giving g = -5/7 and w[i] = 7 g = -5.
    g = -WithSignOf(std::sqrt(s), f);
    // h = f g - s equals -|u|^2 / 2 for the vector u that column i now holds, and it normalises
    // the reflection.
    const double h = f * g - s;
    a[i][i] = f - g;
    if (i != n) {
        for (int j = i + 1; j <= n; ++j) {
            s = 0.0;
            for (int k = i; k <= m; ++k)
                s += a[k][i] * a[k][j];
            f = s / h;
            for (int k = i; k <= m; ++k)
                a[k][j] += f * a[k][i];
        }
    }
    // Column i is restored to its original magnitude because AccumulateLeftTransforms later
    // rebuilds U from it.
    for (int k = i; k <= m; ++k)
        a[k][i] *= scale;
    return g;
}

// Householder transformation zeroing row i right of the superdiagonal; returns g (the next
// superdiagonal element is scale g). rv1[i+1..n] receives the scaled row.
double ReduceRow(double** a, int m, int n, int i, double* rv1, double& scale)
{
    const int l = i + 1;
    double g = 0.0;
    double s = 0.0;
    scale = 0.0;
    for (int k = l; k <= n; ++k)
        scale += std::fabs(a[i][k]);
    if (scale == 0.0)
        return g;
    for (int k = l; k <= n; ++k) {
        a[i][k] /= scale;
        s += a[i][k] * a[i][k];
    }
    const double f = a[i][l];
    g = -WithSignOf(std::sqrt(s), f);
    const double h = f * g - s;
    a[i][l] = f - g;
    // rv1[l..n] is scratch for u / h here; ReduceToBidiagonal overwrites rv1[i+1] on the next pass
    // before reading it as a superdiagonal element.
    for (int k = l; k <= n; ++k)
        rv1[k] = a[i][k] / h;
    if (i != m) {
        for (int j = l; j <= m; ++j) {
            s = 0.0;
            for (int k = l; k <= n; ++k)
                s += a[j][k] * a[i][k];
            for (int k = l; k <= n; ++k)
                a[j][k] += s * rv1[k];
        }
    }
    for (int k = l; k <= n; ++k)
        a[i][k] *= scale;
    return g;
}

// Bidiagonal form: diagonal in w, superdiagonal in rv1 (rv1[1] = 0); returns its norm.
double ReduceToBidiagonal(double** a, int m, int n, double* w, double* rv1)
{
    double g = 0.0;
    double scale = 0.0;
    double anorm = 0.0;
    for (int i = 1; i <= n; ++i) {
        // rv1[i] takes scale * g from the previous row reduction; on the first pass both are 0, so
        // rv1[1] = 0, which FindSplit depends on.
        rv1[i] = scale * g;
        g = ReduceColumn(a, m, n, i, scale);
        w[i] = scale * g;
        if (i != n) {
            g = ReduceRow(a, m, n, i, rv1, scale);
        } else {
            // The last column has nothing to the right of its diagonal, so no row reduction is
            // made and the next rv1 entry would be 0.
            g = 0.0;
            scale = 0.0;
        }
        // anorm is the largest |w[i]| + |rv1[i]|, the yardstick for every negligibility test in
        // Diagonalise.
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
    return anorm;
}

// Builds V from the row transformations stored in a.
void AccumulateRightTransforms(double** a, int n, double* rv1, double** v)
{
    // Works from the last row upward, so each row's reflection is applied on top of those from
    // later rows already in v.
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            const int l = i + 1;
            // rv1[l] is the superdiagonal element ReduceRow produced for row i; zero means no
            // reflection was stored there.
            const double g = rv1[l];
            if (g != 0.0) {
                // Double division avoids a possible underflow.
                for (int j = l; j <= n; ++j)
                    v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j <= n; ++j) {
                    double s = 0.0;
                    for (int k = l; k <= n; ++k)
                        s += a[i][k] * v[k][j];
                    for (int k = l; k <= n; ++k)
                        v[k][j] += s * v[k][i];
                }
            }
            // Row and column i off the diagonal are cleared once used, leaving identity entries
            // there for the rows that come before.
            for (int j = l; j <= n; ++j)
                v[i][j] = v[j][i] = 0.0;
        }
        v[i][i] = 1.0;
    }
}

// Builds U in a from the column transformations stored there.
void AccumulateLeftTransforms(double** a, int m, int n, double* w)
{
    for (int i = n; i >= 1; --i) {
        const int l = i + 1;
        double g = w[i];
        // The row reflectors are no longer needed, since V has already been built from them, so
        // row i right of the diagonal is cleared.
        if (i < n)
            for (int j = l; j <= n; ++j)
                a[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            if (i != n) {
                for (int j = l; j <= n; ++j) {
                    double s = 0.0;
                    for (int k = l; k <= m; ++k)
                        s += a[k][i] * a[k][j];
                    // Uses a[i][i] = f - g from ReduceColumn together with g = 1 / w[i] to rebuild
                    // the reflection's factor without the h of that step.
                    const double f = (s / a[i][i]) * g;
                    for (int k = i; k <= m; ++k)
                        a[k][j] += f * a[k][i];
                }
            }
            for (int j = i; j <= m; ++j)
                a[j][i] *= g;
        } else {
            // A zero singular value leaves a zero column, apart from the 1 added to the diagonal
            // below.
            for (int j = i; j <= m; ++j)
                a[j][i] = 0.0;
        }
        // Adds the identity's diagonal element to finish column i of U.
        ++a[i][i];
    }
}

// Rotates columns first and second of the rows 1..count of x by (c, s).
void RotateColumns(double** x, int count, int first, int second, double c, double s)
{
    for (int j = 1; j <= count; ++j) {
        const double y = x[j][first];
        const double z = x[j][second];
        x[j][first] = y * c + z * s;
        x[j][second] = z * c - y * s;
    }
}

// Zeroes the superdiagonal rv1[l..k] when the diagonal element w[l-1] is negligible.
void CancelSuperdiagonal(double** a, int m, int l, int k, double* w, double* rv1, double anorm)
{
    const int nm = l - 1;
    double s = 1.0;
    for (int i = l; i <= k; ++i) {
        // f is the element still to be cancelled: rv1 scaled by the running product of each
        // rotation's -sine, starting from s = 1.
        const double f = s * rv1[i];
        if (NegligibleBeside(f, anorm))
            continue;
        const double g = w[i];
        double h = Hypotenuse(f, g);
        // w[i] becomes the hypotenuse of (f, w[i]), and the matching rotation is applied to
        // columns l-1 and i of U in a.
        w[i] = h;
        h = 1.0 / h;
        const double c = g * h;
        s = -f * h;
        RotateColumns(a, m, nm, i, c, s);
    }
}

// One implicit-shift QR step on the block l..k of the bidiagonal form.
void ShiftedQRStep(double** a, int m, int n, int l, int k, double* w, double* rv1, double** v)
{
    double x = w[l];
    double y = w[k - 1];
    double z = w[k];
    double g = rv1[k - 1];
    double h = rv1[k];
    // The shift comes from the trailing 2x2 block (diagonal y and z, superdiagonal g and h); f and
    // the later x seed the first rotation.
    double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    g = Hypotenuse(f, 1.0);
    // f + WithSignOf(g, f) adds two values of equal sign, so the denominator does not cancel.
    f = ((x - z) * (x + z) + h * ((y / (f + WithSignOf(g, f))) - h)) / x;
    double c = 1.0;
    double s = 1.0;
    // Chases the bulge down the block: each j rotates columns j and j+1 of v from the right and
    // then those columns of U from the left, updating w and rv1 along the way.
    for (int j = l; j <= k - 1; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Hypotenuse(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        RotateColumns(v, n, j, i, c, s);
        z = Hypotenuse(f, h);
        w[j] = z;
        // When z is 0 the angle is arbitrary, and the previous c and s are kept.
        if (z != 0.0) {
            z = 1.0 / z;
            c = f * z;
            s = h * z;
        }
        f = (c * g) + (s * y);
        x = (c * y) - (s * g);
        RotateColumns(a, m, j, i, c, s);
    }
    // rv1[l] is the split element FindSplit found negligible; rv1[k] and w[k] take the last values
    // carried out of the loop.
    rv1[l] = 0.0;
    rv1[k] = f;
    w[k] = x;
}

// Start of the block ending at k that splits off: the first l (downwards) whose superdiagonal
// element is negligible (superdiagonalZero true), or whose diagonal neighbour w[l-1] is
// negligible (false). rv1[1] is always 0, so the search ends at l = 1 at the latest.
int FindSplit(int k, const double* w, const double* rv1, double anorm, bool& superdiagonalZero)
{
    for (int l = k; l >= 1; --l) {
        // rv1 is tested before w[l-1], so at l = 1 the zero rv1[1] returns before w[0], which lies
        // outside the form, is read.
        if (NegligibleBeside(rv1[l], anorm)) {
            superdiagonalZero = true;
            return l;
        }
        if (NegligibleBeside(w[l - 1], anorm)) {
            superdiagonalZero = false;
            return l;
        }
    }
    superdiagonalZero = true;
    return 1;
}

// Diagonalises the bidiagonal form, singular value k from n down to 1.
void Diagonalise(double** a, int m, int n, double* w, double* rv1, double** v, double anorm)
{
    // k moves down because each singular value settling at the bottom of the block shrinks the
    // block that remains.
    for (int k = n; k >= 1; --k) {
        for (int its = 1; its <= kSvdMaxIterations; ++its) {
            bool superdiagonalZero = true;
            const int l = FindSplit(k, w, rv1, anorm, superdiagonalZero);
            if (!superdiagonalZero)
                CancelSuperdiagonal(a, m, l, k, w, rv1, anorm);
            // l == k means a 1x1 block, so w[k] is final; a negative value is flipped together
            // with column k of V, which keeps U diag(w) V^T unchanged.
            if (l == k) {
                if (w[k] < 0.0) {
                    w[k] = -w[k];
                    for (int j = 1; j <= n; ++j)
                        v[j][k] = -v[j][k];
                }
                break;
            }
            // The last permitted iteration ends the process before a further QR step is taken.
            if (its == kSvdMaxIterations)
                nrerror("No convergence in 30 SVDCMP iterations");
            ShiftedQRStep(a, m, n, l, k, w, rv1, v);
        }
    }
}
}  // namespace

void svdcmp(double** a, int m, int n, double* w, double** v)
{
    if (m < n)
        nrerror("SVDCMP: You must augment A with extra zero rows");
    double* rv1 = vector_nrutil(1, n);
    const double anorm = ReduceToBidiagonal(a, m, n, w, rv1);
    // V must be built before U, because AccumulateLeftTransforms clears the row reflectors stored
    // in a.
    AccumulateRightTransforms(a, n, rv1, v);
    AccumulateLeftTransforms(a, m, n, w);
    Diagonalise(a, m, n, w, rv1, v, anorm);
    free_vector(rv1, 1, n);
}

int ComputeSVD(Matrix<double>& U, VectorZo<double>& W, Matrix<double>& V, const Matrix<double>& A)
{
    const int m = A.rows();
    const int n = A.cols();
    // Checked here so that svdcmp's process exit is never reached for this case; U, W and V stay
    // as they were.
    if (m < n)
        return 0;
    // Allocated from index 0, but only rows and columns from 1 on are used, so row 0 and column 0
    // stay idle.
    double** a = dmatrix(0, m, 0, n);
    double* w = vector_nrutil(0, n);
    double** v = dmatrix(0, n, 0, n);
    // Entry (i, j) goes to a[i+1][j+1] to match the 1-based indexing of svdcmp.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            a[i + 1][j + 1] = A.Data(i, j);
    svdcmp(a, m, n, w, v);
    U.SetDimension(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            U(i, j) = a[i + 1][j + 1];
    // W is shaped 1 x n; column j of U and of V belongs to the singular value W(j).
    W.SetRowVector(n);
    for (int j = 0; j < n; ++j)
        W(j) = w[j + 1];
    V.SetDimension(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            V(i, j) = v[i + 1][j + 1];
    // Freed with the same lower bounds of 0 that were used to allocate them.
    free_dmatrix(v, 0, n, 0, n);
    free_vector(w, 0, n);
    free_dmatrix(a, 0, m, 0, n);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// LU decomposition, determinant and inverse
// ---------------------------------------------------------------------------------------------

namespace {
// Takes the place of a zero pivot so that the divisions in LUdcmp and LUbksb stay finite.
const double kTinyPivot = 1e-20;

// 1 / (largest |a(i, j)|) of every row; false (message on stderr) when a row is all zero.
bool RowScales(const Matrix<double>& a, int n, std::vector<double>& scale)
{
    scale.assign(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(a.Data(i, j)));
        if (big == 0.0) {
            std::fprintf(stderr, "Singular matrix in routine LUDCMP\n");
            return false;
        }
        // Implicit pivoting weights each row by 1 / its largest entry, so rows compare as if
        // scaled to a maximum of 1; e.g. row (2, -8) gets 0.125.
        scale[static_cast<size_t>(i)] = 1.0 / big;
    }
    return true;
}

// a(i, j) minus the sum of a(i, k) a(k, j) over k < kEnd.
double ReducedElement(Matrix<double>& a, int i, int j, int kEnd)
{
    // The Crout update: subtracts the products of the finished parts of row i and column j.
    double sum = a(i, j);
    for (int k = 0; k < kEnd; ++k)
        sum -= a(i, k) * a(k, j);
    return sum;
}

void SwapRows(Matrix<double>& a, int r1, int r2, int n)
{
    for (int k = 0; k < n; ++k)
        std::swap(a(r1, k), a(r2, k));
}
}  // namespace

template <>
int LUdcmp<double>(Matrix<double>& a, Matrix<double>& indx, double& d)
{
    const int n = a.rows();
    // d is reset to 1 even when the call fails.
    d = 1.0;
    // A non-square a returns -1 without writing anything to stderr.
    if (a.cols() != n)
        return -1;  // only square matrices decompose
    std::vector<double> scale;
    if (!RowScales(a, n, scale))
        return -1;
    // indx(0, j) holds the row swapped with row j, stored as a double.
    indx.SetDimension(1, n);
    for (int j = 0; j < n; ++j) {
        // The upper part of column j uses only rows above j, which earlier columns have already
        // finished.
        for (int i = 0; i < j; ++i)
            a(i, j) = ReducedElement(a, i, j, i);
        double big = 0.0;
        int pivotRow = j;
        // Rows from j down get the not-yet-divided lower part, and the largest scaled magnitude
        // picks the pivot.
        for (int i = j; i < n; ++i) {
            const double sum = ReducedElement(a, i, j, j);
            a(i, j) = sum;
            const double merit = scale[static_cast<size_t>(i)] * std::fabs(sum);
            // With big starting at 0, an all-zero column still picks a row, namely the last one.
            if (merit >= big) {  // a later row wins a tie
                big = merit;
                pivotRow = i;
            }
        }
        // Whole rows are swapped, so the L multipliers already stored move with them, and d flips
        // for the determinant's sign.
        if (pivotRow != j) {
            SwapRows(a, pivotRow, j, n);
            d = -d;
            // Row j's scale is never read again, so only the moved row's scale has to be kept.
            scale[static_cast<size_t>(pivotRow)] = scale[static_cast<size_t>(j)];
        }
        indx(0, j) = pivotRow;
        if (a(j, j) == 0.0)
            a(j, j) = kTinyPivot;
        // Dividing by the pivot turns the lower part into L's multipliers; L's unit diagonal is
        // never stored.
        if (j != n - 1)
            for (int i = j + 1; i < n; ++i)
                a(i, j) /= a(j, j);
    }
    return 0;
}

template <>
void LUbksb<double>(Matrix<double>& a, Matrix<double>& indx, Matrix<double>& b)
{
    const int n = a.rows();
    assert(b.rows() >= n && b.cols() >= 1 && indx.cols() >= n);
    // Stays -1 while leading entries of b are zero, so the forward pass skips sums it knows are
    // zero.
    int firstNonZero = -1;
    for (int i = 0; i < n; ++i) {
        // Applies the recorded swaps in order, moving b(i) into row ip while taking the value that
        // belongs in row i.
        const int ip = static_cast<int>(indx(0, i));
        double sum = b(ip, 0);
        b(ip, 0) = b(i, 0);
        if (firstNonZero >= 0) {
            for (int j = firstNonZero; j <= i - 1; ++j)
                sum -= a(i, j) * b(j, 0);
        } else if (sum != 0.0) {
            firstNonZero = i;
        }
        b(i, 0) = sum;
    }
    // Back substitution through U, whose diagonal is the pivot, or 1e-20 where the pivot was zero.
    for (int i = n - 1; i >= 0; --i) {
        double sum = b(i, 0);
        for (int j = i + 1; j < n; ++j)
            sum -= a(i, j) * b(j, 0);
        b(i, 0) = sum / a(i, i);
    }
}

double DeterminantMagnitude(const Matrix<double>& a)
{
    // Decomposes a copy, so a is left unchanged.
    Matrix<double> lu(a);
    Matrix<double> indx;
    double det = 1.0;
    if (LUdcmp<double>(lu, indx, det) != 0)
        return 0.0;
    // det starts as the swap parity and then takes the U diagonal; e.g. [[0, 2], [3, 0]] needs one
    // swap, giving -1 * 3 * 2 = -6, returned as 6.
    for (int j = 0; j < lu.rows(); ++j)
        det *= lu(j, j);
    return std::fabs(det);
}

bool InverseByLU(const Matrix<double>& a, Matrix<double>& out)
{
    const int n = a.rows();
    // out is sized first, so a failed inversion still yields a zero matrix with a's dimensions.
    out.SetDimension(a.rows(), a.cols());
    Matrix<double> lu(a);
    Matrix<double> indx;
    double parity = 1.0;
    if (LUdcmp<double>(lu, indx, parity) != 0) {
        out.InitValue(0.0);
        return false;
    }
    Matrix<double> column(n, 1);
    // Solving against unit vector e_i gives column i of the inverse, reusing a single
    // factorisation for all n columns.
    for (int i = 0; i < n; ++i) {
        column.InitValue(0.0);
        column(i, 0) = 1.0;
        LUbksb<double>(lu, indx, column);
        for (int j = 0; j < n; ++j)
            out(j, i) = column(j, 0);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Eigen-decomposition of Matrix<float>
// ---------------------------------------------------------------------------------------------

template <>
void Eigen<float>(Matrix<float>& A, Matrix<float>& values, Matrix<float>& vectors)
{
    // A non-square A returns before any allocation, leaving values and vectors unchanged.
    const int n = A.rows();
    if (A.cols() != n)
        return;
    // Runs in double; results are narrowed to float only when copied out.
    double** a = dmatrix(1, n, 1, n);
    double* d = vector_nrutil(1, n);
    double** v = dmatrix(1, n, 1, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i + 1][j + 1] = A.Data(i, j);
    int nrot = 0;
    jacobi(a, n, d, v, &nrot);  // a non-converged result is used as it stands
    values.SetDimension(n, 1);
    vectors.SetDimension(n, n);
    for (int i = 0; i < n; ++i) {
        values(i, 0) = static_cast<float>(d[i + 1]);
        for (int j = 0; j < n; ++j)
            vectors(i, j) = static_cast<float>(v[i + 1][j + 1]);
    }
    free_dmatrix(v, 1, n, 1, n);
    free_vector(d, 1, n);
    free_dmatrix(a, 1, n, 1, n);
}

// Returns |det| only, so the determinant's sign cannot be read from this.
template <>
double Matrix<double>::Det() const
{
    return DeterminantMagnitude(*this);
}

// Returns false with out zeroed when a is non-square or has a zero row.
template <>
bool Matrix<double>::Inv(Matrix<double>& out) const
{
    return InverseByLU(*this, out);
}
