// One symmetric least-squares evaluation of the 12-parameter affine model at stride 1 on a
// 256 x 256 x 180 pair (forward cost, reverse matrix, reverse cost), against a plain loop
// written straight from the cost formulas. Reports nanoseconds per used sample per direction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "registration/rgl.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_reslice.h"

namespace {

// One volume holds 256 * 256 * 180 = 11,796,480 voxels.
constexpr unsigned int kX = 256, kY = 256, kZ = 180;
// Samples at or below this value are skipped, both here and in the library call.
constexpr RGL_Pixels kThreshold = 2000;
// Three output columns times four rows (x, y, z and the constant term) of the affine matrix.
constexpr unsigned int kEntries = 12;

// Matrix entries in parameter order: parameter k is e[k mod 4][k div 4].
int row_of(unsigned int a)
{
    // For example, parameter 5 is entry [1][1], and parameter 3 is entry [3][0]. Row 3 multiplies
    // the constant 1, so it is a translation.
    return static_cast<int>(a % 4);
}
int column_of(unsigned int a)
{
    return static_cast<int>(a / 4);
}

// ---------------------------------------------------------------------------------------------
// The plain loop: every formula evaluated as written, position derivatives held densely.

struct PlainResult
{
    double cost = 0.0;
    uint64_t count = 0;
    double gradient[kEntries] = {};
    double hessian[kEntries][kEntries] = {};
};

// Each sample of pixel5 above the threshold is mapped through es to a position in pixel2, which is
// interpolated there. The function returns the mean squared difference, plus its gradient and
// Hessian with respect to the parameters. The chain rule goes through des and ees, the first and
// second derivatives of each matrix entry.
PlainResult plain_least_squares(double** es, double*** des, double**** ees, RGL_Pixels*** pixel2,
                                const RGL_Key_info& stats2, RGL_Pixels*** pixel5,
                                const RGL_Key_info& stats5)
{
    double G[kEntries] = {};
    double H[kEntries][kEntries] = {};
    double sum = 0.0;
    uint64_t count = 0;
    // Positions are accepted only in [0, dim - 1], so that both interpolation corners exist.
    const double xm = stats2.x_dim - 1.0, ym = stats2.y_dim - 1.0, zm = stats2.z_dim - 1.0;
    const uint64_t plane = uint64_t(stats5.x_dim) * stats5.y_dim;
    const uint64_t total = plane * stats5.z_dim;
    const RGL_Pixels* samples = &pixel5[0][0][0];
    // The index is decoded as x = r % x_dim, y = (r % plane) / x_dim, z = r / plane. With x_dim =
    // 256 and plane = 65,536, r = 65,793 gives (1, 1, 1).
    for (uint64_t r = 0; r < total; ++r) {
        const RGL_Pixels pix3 = samples[r];
        if (pix3 <= kThreshold)
            continue;
        const double c[4] = {double(r % stats5.x_dim), double((r % plane) / stats5.x_dim),
                             double(r / plane), 1.0};
        double pos[3];
        for (int u = 0; u < 3; ++u)
            pos[u] = es[0][u] * c[0] + es[1][u] * c[1] + es[2][u] * c[2] + es[3][u];
        // The tests are written in negated form, so a NaN position is also skipped.
        if (!(pos[0] >= 0 && pos[0] <= xm) || !(pos[1] >= 0 && pos[1] <= ym) ||
            !(pos[2] >= 0 && pos[2] <= zm))
            continue;
        int lo[3], hi[3];
        double wlo[3], whi[3];
        const double maxes[3] = {xm, ym, zm};
        for (int u = 0; u < 3; ++u) {
            double down = std::floor(pos[u]), up = std::ceil(pos[u]);
            // An integer position has floor equal to ceil, so the pair is widened to keep two
            // distinct corners. At the upper edge it reaches down instead: pos = 255 with xm = 255
            // gives down 254, up 255, wlo 0 and whi 1.
            if (down == up) {
                if (pos[u] < maxes[u])
                    up = pos[u] + 1;
                else
                    down = pos[u] - 1;
            }
            lo[u] = int(down);
            hi[u] = int(up);
            wlo[u] = up - pos[u];
            whi[u] = pos[u] - down;
        }
        // a, b and cc weight the lower corner along x, y and z; d, e and f weight the upper one.
        // Each pair sums to 1.
        const double a = wlo[0], d = whi[0], b = wlo[1], e = whi[1], cc = wlo[2], f = whi[2];
        const double n0 = pixel2[lo[2]][lo[1]][lo[0]], n1 = pixel2[lo[2]][lo[1]][hi[0]];
        const double n2 = pixel2[lo[2]][hi[1]][lo[0]], n3 = pixel2[lo[2]][hi[1]][hi[0]];
        const double n4 = pixel2[hi[2]][lo[1]][lo[0]], n5 = pixel2[hi[2]][lo[1]][hi[0]];
        const double n6 = pixel2[hi[2]][hi[1]][lo[0]], n7 = pixel2[hi[2]][hi[1]][hi[0]];
        const double pix4 = n0 * a * b * cc + n1 * d * b * cc + n2 * a * e * cc + n3 * d * e * cc +
                            n4 * a * b * f + n5 * d * b * f + n6 * a * e * f + n7 * d * e * f;
        // These are the partial derivatives of the trilinear value along x, y and z.
        const double D[3] = {
            b * cc * (n1 - n0) + e * cc * (n3 - n2) + b * f * (n5 - n4) + e * f * (n7 - n6),
            a * cc * (n2 - n0) + d * cc * (n3 - n1) + a * f * (n6 - n4) + d * f * (n7 - n5),
            a * b * (n4 - n0) + d * b * (n5 - n1) + a * e * (n6 - n2) + d * e * (n7 - n3)};
        // The diagonal stays zero because the interpolation is linear along each axis alone; only
        // mixed second derivatives remain.
        double P[3][3] = {};
        P[0][1] = P[1][0] = cc * (n0 - n1 - n2 + n3) + f * (n4 - n5 - n6 + n7);
        P[0][2] = P[2][0] = b * (n0 - n1 - n4 + n5) + e * (n2 - n3 - n6 + n7);
        P[1][2] = P[2][1] = a * (n0 - n2 - n4 + n6) + d * (n1 - n3 - n5 + n7);
        const double delta = pix4 - pix3;
        double dpos[kEntries][3];
        double g[kEntries];
        for (unsigned int A = 0; A < kEntries; ++A) {
            g[A] = 0.0;
            for (int u = 0; u < 3; ++u) {
                // Entry A moves only output coordinate column_of(A), and by the input coordinate
                // of its row. For example, A = 4 (row 0, column 1) gives dpos[4][1] = x.
                dpos[A][u] = column_of(A) == u ? c[row_of(A)] : 0.0;
                g[A] += D[u] * dpos[A][u];
            }
            // The derivative of delta squared is 2 * delta times the derivative of delta.
            G[A] += 2 * delta * g[A];
        }
        for (unsigned int A = 0; A < kEntries; ++A)
            for (unsigned int B = 0; B <= A; ++B) {
                double mixed = 0.0;
                for (int u = 0; u < 3; ++u)
                    for (int w = 0; w < 3; ++w)
                        if (u != w)
                            mixed += P[u][w] * (dpos[A][u] * dpos[B][w]);
                // Only the lower triangle (B <= A) is accumulated; it is mirrored after averaging.
                H[A][B] += 2 * (g[A] * g[B] + delta * mixed);
            }
        sum += delta * delta;
        ++count;
    }
    PlainResult result;
    result.count = count;
    // With no usable sample, zeros are returned instead of dividing by zero.
    if (count == 0)
        return result;
    result.cost = sum / count;
    for (unsigned int A = 0; A < kEntries; ++A) {
        G[A] /= count;
        for (unsigned int B = 0; B <= A; ++B)
            H[A][B] = H[B][A] = H[A][B] / count;
    }
    // The chain rule to the parameters: the gradient is sum G_A dE_A/dp_j. The Hessian is H pushed
    // through des on both sides, plus G_A times the second entry derivatives in ees.
    for (unsigned int j = 0; j < kEntries; ++j) {
        for (unsigned int A = 0; A < kEntries; ++A)
            result.gradient[j] += G[A] * des[row_of(A)][column_of(A)][j];
        for (unsigned int l = 0; l <= j; ++l) {
            double s = 0.0;
            for (unsigned int A = 0; A < kEntries; ++A) {
                double inner = 0.0;
                for (unsigned int B = 0; B < kEntries; ++B)
                    inner += H[A][B] * des[row_of(B)][column_of(B)][l];
                s += inner * des[row_of(A)][column_of(A)][j] +
                     G[A] * ees[row_of(A)][column_of(A)][j][l];
            }
            result.hessian[j][l] = s;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Shared data: a smooth standard volume, its resliced copy and the model matrices.

struct Pair
{
    RGL_Key_info info{16, kX, kY, kZ, 1.0, 1.0, 1.0};
    RGL_Pixels*** standard = nullptr;
    RGL_Pixels*** reslice = nullptr;
    std::vector<double> parameters;
    // Allocated once with the shared pair and reused by every call to model().
    double** es = RGL_matrix2(4, 4);
    double** er = RGL_matrix2(4, 4);
    double*** des = RGL_matrix3(kEntries, 4, 4);
    double*** der = RGL_matrix3(kEntries, 4, 4);
    double**** ees = RGL_tritrix4(kEntries, 4, 4);
    double**** eer = RGL_tritrix4(kEntries, 4, 4);
    double* gradient = RGL_matrix1(kEntries);
    double** hessian = RGL_tritrix2(kEntries);
    uint64_t forward_samples = 0, reverse_samples = 0;

    Pair()
    {
        standard = RGL_create_vol3(kX, kY, kZ);
        for (unsigned int k = 0; k < kZ; ++k)
            for (unsigned int j = 0; j < kY; ++j)
                for (unsigned int i = 0; i < kX; ++i)
                    standard[k][j][i] = static_cast<RGL_Pixels>(
                        20000.0 +
                        10000.0 * std::sin(i / 9.0) * std::cos(j / 11.0) * std::sin(k / 7.0 + 0.3) +
                        0.5);
        // A reslice copy through a small rotation, scale and shift about the centre.
        const double angle = 0.03, cs = std::cos(angle), sn = std::sin(angle);
        double m[4][4] = {
            {1.02 * cs, 1.02 * sn, 0, 0}, {-sn, cs, 0.01, 0}, {0, 0, 0.98, 0}, {0, 0, 0, 1}};
        const double centre[3] = {(kX - 1) / 2.0, (kY - 1) / 2.0, (kZ - 1) / 2.0};
        const double shift[3] = {1.7, -2.2, 0.9};
        // Picks the translation row so that centre * M + row 3 = centre + shift. The reslice is
        // then a small rotation and scale about the volume centre, followed by the shift.
        for (int q = 0; q < 3; ++q) {
            double moved = 0.0;
            for (int p = 0; p < 3; ++p)
                moved += centre[p] * m[p][q];
            m[3][q] = centre[q] - moved + shift[q];
        }
        double* rows[4] = {m[0], m[1], m[2], m[3]};
        RGL_Key_info out = info;
        RGL_Error errcode = 0;
        // Builds the moving volume from the standard one with the matrix above, using the same row
        // layout as the plain loop, where row 3 is the translation.
        reslice = RGL_r_affine_lin(standard, &info, &out, rows, 1.0, &errcode);
        // Start near, not at, the inverse: the identity plus a small offset.
        parameters = {1.0, 0.0, 0.0, 0.5, 0.0, 1.0, 0.0, -0.5, 0.0, 0.0, 1.0, 0.25};
        // Must run before the sample counts below, which read es, er and their derivatives.
        model();
        // Counted once at the starting parameters. The shown code never changes the parameters, so
        // the counts stay valid for every later evaluation.
        forward_samples = plain_least_squares(es, des, ees, reslice, info, standard, info).count;
        reverse_samples = plain_least_squares(er, der, eer, standard, info, reslice, info).count;
    }

    void model()
    {
        // RGL_uv3D12 fills the forward matrices from the parameters. RGL_uvrm runs after it, so
        // the forward matrices it receives are current when it works on the reverse ones.
        RGL_uv3D12(parameters.data(), es, des, ees, &info, &info, 0);
        RGL_uvrm(kEntries, es, er, des, der, ees, eer, 0, &info, &info);
    }

    // Forward interpolates the reslice at positions taken from standard samples; reverse swaps the
    // two volumes. This is the same pairing as the plain loop's pixel2 and pixel5. The gradient
    // and hessian members are overwritten on each call.
    double library_cost(bool forward)
    {
        unsigned int error = 0;
        return RGL_uvderivsLS12(kEntries, forward ? es : er, forward ? des : der,
                                forward ? ees : eer, 1, forward ? reslice : standard, &info,
                                forward ? standard : reslice, &info, kThreshold, gradient, hessian,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                0.0, forward ? 1 : 0, &error);
    }
};

Pair& pair()
{
    // Shared by both benchmarks, so the volumes and reslice are built only once.
    static Pair shared;
    return shared;
}

// Largest difference between the library and the plain loop, relative to the largest entry.
double agreement(Pair& p, bool forward)
{
    const double cost = p.library_cost(forward);
    const PlainResult plain =
        forward ? plain_least_squares(p.es, p.des, p.ees, p.reslice, p.info, p.standard, p.info)
                : plain_least_squares(p.er, p.der, p.eer, p.standard, p.info, p.reslice, p.info);
    // The cost is compared relative to itself. Gradient and Hessian differences are divided by the
    // largest magnitude of their kind, so near-zero entries do not inflate the ratio. Only the
    // lower triangle of the Hessian is compared.
    double worst = std::fabs(cost - plain.cost) / plain.cost;
    double largest_g = 0.0, largest_h = 0.0;
    for (unsigned int j = 0; j < kEntries; ++j) {
        largest_g = std::max(largest_g, std::fabs(plain.gradient[j]));
        for (unsigned int l = 0; l <= j; ++l)
            largest_h = std::max(largest_h, std::fabs(plain.hessian[j][l]));
    }
    for (unsigned int j = 0; j < kEntries; ++j) {
        worst = std::max(worst, std::fabs(p.gradient[j] - plain.gradient[j]) / largest_g);
        for (unsigned int l = 0; l <= j; ++l)
            worst = std::max(worst, std::fabs(p.hessian[j][l] - plain.hessian[j][l]) / largest_h);
    }
    return worst;
}

void report(benchmark::State& state, const Pair& p)
{
    // Each iteration evaluates both directions, so the two counts are added.
    const double samples = double(p.forward_samples + p.reverse_samples);
    state.counters["used_samples"] = samples;
    // Time per iteration divided by the samples of both directions.
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_SymmetricLeastSquares_Library(benchmark::State& state)
{
    Pair& p = pair();
    // Checked before the timed loop, at the same parameters the loop uses.
    const double forward = agreement(p, true), reverse = agreement(p, false);
    // NaN would hide in std::max; any difference at all shows here.
    state.counters["max_rel_diff_vs_plain"] =
        std::isnan(forward + reverse) ? -1.0 : std::max(forward, reverse);
    state.counters["forward_cost"] = p.library_cost(true);
    for (auto _ : state) {
        // The model matrices are rebuilt inside the timing, so the reverse-matrix step counts
        // toward each evaluation.
        p.model();
        const double forward_cost = p.library_cost(true);
        const double reverse_cost = p.library_cost(false);
        benchmark::DoNotOptimize(forward_cost + reverse_cost);
    }
    report(state, p);
}

void BM_SymmetricLeastSquares_PlainLoop(benchmark::State& state)
{
    Pair& p = pair();
    for (auto _ : state) {
        p.model();
        const PlainResult forward =
            plain_least_squares(p.es, p.des, p.ees, p.reslice, p.info, p.standard, p.info);
        const PlainResult reverse =
            plain_least_squares(p.er, p.der, p.eer, p.standard, p.info, p.reslice, p.info);
        benchmark::DoNotOptimize(forward.cost + reverse.cost);
    }
    report(state, p);
}

// Each benchmark runs for at least two seconds, because one iteration covers about 23.6 million
// voxel visits.
BENCHMARK(BM_SymmetricLeastSquares_Library)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SymmetricLeastSquares_PlainLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
