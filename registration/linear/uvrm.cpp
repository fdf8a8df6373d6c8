// Reverse transformation matrix with its derivatives, for cost evaluations that sample the
// reslice volume and interpolate the standard volume.
#include <algorithm>
#include <array>
#include <cassert>

#include "registration/rgl_errors.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_numerics.h"

namespace {

using Mat4 = std::array<std::array<double, 4>, 4>;

// Most parameters a spatial model has.
constexpr unsigned int kMaxParameters = 16;

// Row-by-column product c = a b, indexed [row][column].
Mat4 product(const Mat4& a, const Mat4& b)
{
    Mat4 c;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[j][k] * b[k][i];
            c[j][i] = sum;
        }
    return c;
}

// Matrix of first derivatives by parameter k, taken from def[row][column][k].
Mat4 first_derivative(double*** d, unsigned int k)
{
    Mat4 m;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            m[j][i] = d[j][i][k];
    return m;
}

// Matrix of second derivatives by parameters k and l; only l <= k is read below.
Mat4 second_derivative(double**** dd, unsigned int k, unsigned int l)
{
    Mat4 m;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            m[j][i] = dd[j][i][k][l];
    return m;
}

// Inverse of ef by RGL_gael on a copy; false when ef is singular.
bool invert(double** ef, Mat4& r)
{
    Mat4 copy;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            copy[j][i] = ef[j][i];
    // RGL_gael works in place on these row pointers, so on success the copy holds the inverse and
    // ef is left untouched.
    double* rows[4] = {copy[0].data(), copy[1].data(), copy[2].data(), copy[3].data()};
    if (RGL_gael(rows) != 0)
        return false;
    r = copy;
    return true;
}

// Divisors that turn reverse coefficients (reslice side, rows) and coordinates (standard side,
// columns) into cubic-voxel units: voxel size over the smallest voxel size of that volume.
void cubic_divisors(const RGL_Key_info* stats, double divisor[4])
{
    // Example: sizes 2, 1, 1 give the divisors 2, 1, 1 and 1 for the homogeneous entry.
    const double m = std::min(std::min(stats->x_size, stats->y_size), stats->z_size);
    divisor[0] = stats->x_size / m;
    divisor[1] = stats->y_size / m;
    divisor[2] = stats->z_size / m;
    divisor[3] = 1.0;
}

}  // namespace

// Returns RGL_SINGULAR_GAEL_ERROR without touching er, der or eer when ef cannot be inverted,
// otherwise 0. Only the lower triangle l <= k of eer is written. parameters may not exceed
// kMaxParameters, the size of the local derivative arrays.
RGL_Error RGL_uvrm(const unsigned int parameters, double** ef, double** er, double*** def,
                   double*** der, double**** eef, double**** eer, const RGL_Boolean zooming,
                   const RGL_Key_info* pixel1_stats, const RGL_Key_info* pixel2_stats)
{
    assert(parameters <= kMaxParameters);
    Mat4 r;
    if (!invert(ef, r))
        return RGL_SINGULAR_GAEL_ERROR;

    // d(E^-1) = -R D_k R;  d2(E^-1) = R (D_l R D_k + D_k R D_l - F_kl) R.
    std::array<Mat4, kMaxParameters> d, dr;
    std::array<Mat4, kMaxParameters> rk;
    for (unsigned int k = 0; k < parameters; ++k) {
        d[k] = first_derivative(def, k);
        // D_k R is kept so that the second derivatives can form D_l R D_k from it without
        // recomputing.
        dr[k] = product(d[k], r);
        // First derivative of the inverse, -R D_k R.
        const Mat4 rdr = product(product(r, d[k]), r);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                rk[k][j][i] = -rdr[j][i];
    }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            er[j][i] = r[j][i];
            for (unsigned int k = 0; k < parameters; ++k)
                der[j][i][k] = rk[k][j][i];
        }
    // Only l <= k is formed, the Hessian being symmetric in k and l.
    for (unsigned int k = 0; k < parameters; ++k)
        for (unsigned int l = 0; l <= k; ++l) {
            const Mat4 lk = product(dr[l], d[k]);
            const Mat4 kl = product(dr[k], d[l]);
            const Mat4 f = second_derivative(eef, k, l);
            Mat4 inner;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    inner[j][i] = lk[j][i] + kl[j][i] - f[j][i];
            const Mat4 rkl = product(product(r, inner), r);
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    eer[j][i][k][l] = rkl[j][i];
        }

    // Row j is divided by the reslice divisor and column i by the standard divisor. Example:
    // reslice voxels of 2, 1, 1 halve row 0 of er and of its derivatives.
    if (zooming) {
        double reslice_divisor[4], standard_divisor[4];
        cubic_divisors(pixel2_stats, reslice_divisor);
        cubic_divisors(pixel1_stats, standard_divisor);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                er[j][i] = er[j][i] / reslice_divisor[j] / standard_divisor[i];
                for (unsigned int k = 0; k < parameters; ++k) {
                    der[j][i][k] = der[j][i][k] / reslice_divisor[j] / standard_divisor[i];
                    for (unsigned int l = 0; l <= k; ++l)
                        eer[j][i][k][l] =
                            eer[j][i][k][l] / reslice_divisor[j] / standard_divisor[i];
                }
            }
    }

    // Homogeneous normalisation by w = er[3][3] (quotient rule), the entry [3][3] last.
    const double w = er[3][3];
    // Derivatives of w. The loop skips [3][3] and that entry is reset only afterwards, so w, w1
    // and w2 stay the values from before normalisation.
    double w1[kMaxParameters];
    double w2[kMaxParameters][kMaxParameters];
    for (unsigned int k = 0; k < parameters; ++k) {
        w1[k] = der[3][3][k];
        for (unsigned int l = 0; l <= k; ++l)
            w2[k][l] = eer[3][3][k][l];
    }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            if (j == 3 && i == 3)
                continue;
            // er is normalised first because the quotient rule below uses e/w. Example: e = 4, w =
            // 2, de = 1, dw = 1 give er = 2 and der = (1 - 2) / 2 = -0.5. The second derivatives
            // then reuse the updated der.
            er[j][i] = er[j][i] / w;
            for (unsigned int k = 0; k < parameters; ++k)
                der[j][i][k] = (der[j][i][k] - er[j][i] * w1[k]) / w;
            for (unsigned int k = 0; k < parameters; ++k)
                for (unsigned int l = 0; l <= k; ++l)
                    eer[j][i][k][l] = (eer[j][i][k][l] - er[j][i] * w2[k][l] -
                                       der[j][i][l] * w1[k] - der[j][i][k] * w1[l]) /
                                      w;
        }
    // After normalisation the entry is 1 and has zero derivatives.
    er[3][3] = 1.0;
    for (unsigned int k = 0; k < parameters; ++k) {
        der[3][3][k] = 0.0;
        for (unsigned int l = 0; l <= k; ++l)
            eer[3][3][k][l] = 0.0;
    }
    return 0;
}
