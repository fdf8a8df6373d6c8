// Polynomial warps: term counts and term order, evaluation, and reslicing through 3-D and 2-D
// warps against direct evaluation.
#include <cmath>
#include <string>
#include <vector>

#include "registration/rgl_errors.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_warp.h"
#include "tests/registration/RglTestSupport.h"
#include "tests/registration/ResliceTestSupport.h"

namespace {

using reslicetest::Volume;

TEST(WarpTerms, CountsPerOrderAndDimension)
{
    // Order n has C(n+3, 3) terms in 3-D and C(n+2, 2) in 2-D: order 3 gives 20 and 10, order 12
    // gives 455 and 91.
    const unsigned three_d[] = {1, 4, 10, 20, 35, 56, 84, 120, 165, 220, 286, 364, 455};
    const unsigned two_d[] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66, 78, 91};
    for (unsigned order = 0; order <= 12; ++order) {
        EXPECT_EQ(RGL_warp_term_count(order, 3), three_d[order]);
        EXPECT_EQ(RGL_warp_term_count(order, 2), two_d[order]);
    }
    // Orders above 12 and coordinate counts other than 2 and 3 are expected to yield zero terms.
    EXPECT_EQ(RGL_warp_term_count(13, 3), 0u);
    EXPECT_EQ(RGL_warp_term_count(1, 4), 0u);
}

// x^a y^b z^c by repeated multiplication of whole numbers (exact in double).
double power_product(double x, double y, double z, unsigned a, unsigned b, unsigned c)
{
    double v = 1.0;
    for (unsigned i = 0; i < a; ++i)
        v *= x;
    for (unsigned i = 0; i < b; ++i)
        v *= y;
    for (unsigned i = 0; i < c; ++i)
        v *= z;
    return v;
}

TEST(WarpTerms, ThreeDimensionalTermOrder)
{
    // Distinct primes make every product x^a y^b z^c a distinct number, so a term written into the
    // wrong slot cannot match by chance.
    const double x = 2, y = 3, z = 5;
    std::vector<double> dx(455);
    double xn, yn, zn;
    // All coefficients are zero, so only the term values the evaluator writes into dx matter;
    // order 12 fills all 455 of them.
    std::vector<double> zero_row(455, 0.0);
    double* es[3] = {zero_row.data(), zero_row.data(), zero_row.data()};
    ASSERT_EQ(RGL_warp3D(es, x, y, z, &xn, &yn, &zn, 12, dx.data()), 0);

    // The first terms as listed: 1, x, y, z, x2, xy, y2, xz, yz, z2, x3, x2y, xy2, y3, x2z, xyz,
    // y2z, xz2, yz2, z3.
    const double first[] = {1,         x,         y,         z,         x * x,
                            x * y,     y * y,     x * z,     y * z,     z * z,
                            x * x * x, x * x * y, x * y * y, y * y * y, x * x * z,
                            x * y * z, y * y * z, x * z * z, y * z * z, z * z * z};
    for (unsigned t = 0; t < 20; ++t)
        EXPECT_EQ(dx[t], first[t]) << t;

    // All 455: by degree, then power of z, then power of y, ascending.
    unsigned t = 0;
    // Degree first, then the z power c, then the y power b, with the x power taking the rest.
    // Degree 2 gives x2, xy, y2, xz, yz, z2, as in the list above.
    for (unsigned d = 0; d <= 12; ++d)
        for (unsigned c = 0; c <= d; ++c)
            for (unsigned b = 0; b <= d - c; ++b, ++t)
                ASSERT_EQ(dx[t], power_product(x, y, z, d - c - b, b, c)) << t;
    // The walk must land exactly on the order-12 term count, so no term is skipped or repeated.
    EXPECT_EQ(t, 455u);
}

TEST(WarpTerms, TwoDimensionalTermOrder)
{
    // Prime coordinates again keep every term value distinct.
    const double x = 3, y = 7;
    std::vector<double> dx(91);
    double xn, yn;
    std::vector<double> zero_row(91, 0.0);
    double* es[2] = {zero_row.data(), zero_row.data()};
    ASSERT_EQ(RGL_warp2D(es, x, y, &xn, &yn, 12, dx.data()), 0);
    unsigned t = 0;
    // In 2-D the order is by degree, then y power: degree 2 gives x2, xy, y2.
    for (unsigned d = 0; d <= 12; ++d)
        for (unsigned b = 0; b <= d; ++b, ++t)
            ASSERT_EQ(dx[t], power_product(x, y, 1, d - b, b, 0)) << t;
}

TEST(WarpEvaluation, SumsCoefficientsTimesTerms)
{
    // Order 2: x' = 1 + 2x - y + 0.5z + x^2 - 3xy + 0.25y^2 + xz - yz + 2z^2, and so on.
    double r0[10] = {1, 2, -1, 0.5, 1, -3, 0.25, 1, -1, 2};
    // Rows follow the term order 1, x, y, z, x2, xy, y2, xz, yz, z2. Here only the constant, y and
    // xy terms are set, so y' = -4 + y + 0.5xy.
    double r1[10] = {-4, 0, 1, 0, 0, 0.5, 0, 0, 0, 0};
    double r2[10] = {0.125, 0, 0, 1, 0, 0, 0, 0, 0.75, 0};
    double* es[3] = {r0, r1, r2};
    double dx[10];
    double xn, yn, zn;
    // Binary fractions keep every product and sum exact, which lets the checks use exact equality.
    const double x = 1.5, y = -2, z = 4;
    ASSERT_EQ(RGL_warp3D(es, x, y, z, &xn, &yn, &zn, 2, dx), 0);
    EXPECT_EQ(
        xn, 1 + 2 * x - y + 0.5 * z + x * x - 3 * x * y + 0.25 * y * y + x * z - y * z + 2 * z * z);
    EXPECT_EQ(yn, -4 + y + 0.5 * x * y);
    EXPECT_EQ(zn, 0.125 + z + 0.75 * y * z);

    // Order 1 with rows (c, a, b, d): x' = c + a x + b y + d z.
    ASSERT_EQ(RGL_warp3D(es, x, y, z, &xn, &yn, &zn, 1, dx), 0);
    // At order 1 only the first four entries of each row are read; the quadratic coefficients of
    // r0 are ignored.
    EXPECT_EQ(xn, 1 + 2 * x - y + 0.5 * z);

    // Order 0: the constant point.
    ASSERT_EQ(RGL_warp3D(es, x, y, z, &xn, &yn, &zn, 0, dx), 0);
    // At order 0 only entry 0 of each row is read, whatever the point.
    EXPECT_EQ(xn, 1);
    EXPECT_EQ(yn, -4);
    EXPECT_EQ(zn, 0.125);

    // Order 1 in 2-D reads three entries (1, x, y) from the same rows; r0's z coefficient 0.5
    // plays no part.
    double d2[3];
    ASSERT_EQ(RGL_warp2D(es, x, y, &xn, &yn, 1, d2), 0);
    EXPECT_EQ(xn, 1 + 2 * x - y);
    EXPECT_EQ(yn, -4 + y);
}

TEST(WarpEvaluation, OrderAboveTwelveIsRefused)
{
    double row[4] = {1, 1, 1, 1};
    double* es[3] = {row, row, row};
    double dx[4];
    double xn = 0, yn = 0, zn = 0;
    // A refused order returns the error code and sets every output coordinate to -10000.
    EXPECT_EQ(RGL_warp3D(es, 1, 2, 3, &xn, &yn, &zn, 13, dx), RGL_POLYNOMIAL_ORDER_ERROR);
    EXPECT_EQ(xn, -10000);
    EXPECT_EQ(yn, -10000);
    EXPECT_EQ(zn, -10000);
    // The outputs are reset so the check shows that the 2-D call writes -10000 itself.
    xn = yn = 0;
    EXPECT_EQ(RGL_warp2D(es, 1, 2, &xn, &yn, 13, dx), RGL_POLYNOMIAL_ORDER_ERROR);
    EXPECT_EQ(xn, -10000);
    EXPECT_EQ(yn, -10000);
}

// Trilinear interpolation written out from its definition: per axis the lower neighbour with
// weight up - p and the upper one with p - down, only the lower one (weight 1) on whole numbers.
double reference_trilinear(const Volume& volume, double x, double y, double z)
{
    struct Tap
    {
        unsigned index;
        double weight;
    };
    // Example p = 2.25: voxel 2 with weight 0.75 and voxel 3 with weight 0.25. At p = 3 only voxel
    // 3 is read, so a position on the last voxel never touches index dim.
    const auto taps = [](double p) {
        const double up = std::ceil(p), down = std::floor(p);
        std::vector<Tap> t;
        if (up == down) {
            t.push_back({unsigned(down), 1.0});
        } else {
            t.push_back({unsigned(down), up - p});
            t.push_back({unsigned(down) + 1, p - down});
        }
        return t;
    };
    double sum = 0;
    for (const Tap& tz : taps(z))
        for (const Tap& ty : taps(y))
            for (const Tap& tx : taps(x))
                sum +=
                    volume.at(tx.index, ty.index, tz.index) * (tx.weight * ty.weight * tz.weight);
    return sum;
}

RGL_Pixels reference_pixel(double sum, double scale)
{
    // Adding 0.5 before truncation rounds half up for the non-negative sums here. Example: sum
    // 100.6 at scale 0.75 gives 75.95, which becomes 75; anything above 65535 clamps.
    const double v = scale * sum + 0.5;
    return v > 65535 ? 65535 : RGL_Pixels(v);
}

struct WarpReslice
{
    RGL_Pixels*** out = nullptr;
    // Starts at -1 so a test can tell whether the reslicer wrote a code at all.
    RGL_Error code = -1;
    std::string output;
    ~WarpReslice()
    {
        if (out != nullptr)
            RGL_free_vol3(out);
    }
};

void reslice_3D(WarpReslice& r, const Volume& in, const RGL_Key_info& out_stats, double** es,
                unsigned order, RGL_Interp3D interp, double scale = 1.0)
{
    const unsigned window[3] = {2, 2, 2};
    // Stdout is captured so tests can check the reslicer's printed error reports.
    testing::internal::CaptureStdout();
    r.out = RGL_r_warp_3D(in.v, &in.stats, &out_stats, es, scale, order, window, interp, &r.code);
    r.output = testing::internal::GetCapturedStdout();
}

TEST(WarpReslice3D, IdentityWithNearestNeighbourReproducesTheInput)
{
    Volume in(7, 5, 4);
    in.fill(reslicetest::pattern);
    for (unsigned order : {1u, 3u, 12u}) {
        SCOPED_TRACE(order);
        const unsigned n = RGL_warp_term_count(order, 3);
        std::vector<double> rows(3 * n, 0.0);
        double* es[3] = {&rows[0], &rows[n], &rows[2 * n]};
        // Entry a + 1 of row a is the linear term of that axis, so x' = i, y' = j and z' = k. All
        // higher terms stay zero, so orders 3 and 12 must reduce to the identity too.
        es[0][1] = es[1][2] = es[2][3] = 1.0;
        WarpReslice r;
        reslice_3D(r, in, in.stats, es, order, RGL_interp_nn_3D);
        ASSERT_NE(r.out, nullptr);
        EXPECT_EQ(r.code, 0);
        Volume out(r.out, in.stats);
        // Cleared so that r's destructor does not free the array that out now holds.
        r.out = nullptr;
        EXPECT_EQ(out.voxels(), in.voxels());
    }
}

TEST(WarpReslice3D, SecondOrderWarpMatchesDirectEvaluation)
{
    Volume in(9, 8, 6, 1.0, 1.0, 2.0);
    in.fill(reslicetest::pattern);
    // Coefficients in 1/64ths keep every mapped position exact, so the direct formula and the
    // warp agree to the last bit.
    double r0[10] = {0.5, 0.75, 0.125, 0, 0.015625, 0, 0, 0, 0.03125, 0};
    // In term order, r0 sets 1, x, y, x2 and yz; r1 sets 1, x, y, z and xy; r2 sets 1, y, z, y2
    // and z2. The three formulas below spell out the same polynomials.
    double r1[10] = {-0.25, 0.0625, 0.875, 0.0625, 0, 0.015625, 0, 0, 0, 0};
    double r2[10] = {0.75, 0, 0.0625, 0.5, 0, 0, 0.015625, 0, 0, 0.03125};
    double* es[3] = {r0, r1, r2};
    const RGL_Key_info out_stats = {16, 10, 9, 7, 0.5, 0.5, 1.0};
    WarpReslice r;
    reslice_3D(r, in, out_stats, es, 2, RGL_interp_lin_3D, 0.75);
    ASSERT_NE(r.out, nullptr);
    unsigned inside = 0;
    for (unsigned k = 0; k < 7; ++k) {
        for (unsigned j = 0; j < 9; ++j) {
            for (unsigned i = 0; i < 10; ++i) {
                const double x = 0.5 + 0.75 * i + 0.125 * j + 0.015625 * i * i + 0.03125 * j * k;
                const double y = -0.25 + 0.0625 * i + 0.875 * j + 0.0625 * k + 0.015625 * i * j;
                const double z = 0.75 + 0.0625 * j + 0.5 * k + 0.015625 * j * j + 0.03125 * k * k;
                RGL_Pixels want = 0;
                // Bounds are inclusive at dim - 1 on each axis (9, 8 and 6 voxels give 8, 7 and
                // 5); outside positions are expected to be 0.
                if (x >= 0 && x <= 8 && y >= 0 && y <= 7 && z >= 0 && z <= 5) {
                    want = reference_pixel(reference_trilinear(in, x, y, z), 0.75);
                    ++inside;
                }
                ASSERT_EQ(r.out[k][j][i], want) << i << "," << j << "," << k;
            }
        }
    }
    // The count lies strictly between 100 and the 630 output voxels, so both the inside and the
    // outside branch are exercised.
    EXPECT_GT(inside, 100u);
    EXPECT_LT(inside, 630u);
}

TEST(WarpReslice3D, LastVoxelIsInsideAndJustBeyondIsOutside)
{
    Volume in(4, 3, 2);
    // The last voxel (3, 2, 1) holds 100 + 3 + 20 + 100 = 223.
    in.fill([](unsigned x, unsigned y, unsigned z) { return 100 + x + 10 * y + 100 * z; });
    const RGL_Key_info one_voxel = {16, 1, 1, 1, 1, 1, 1};
    for (const double dx_beyond : {0.0, 1e-9}) {
        // An order-0 warp sends the single output voxel to the constant point (3, 2, 1) plus the
        // offset; 1e-9 past x = 3 already counts as outside and gives 0.
        double r0[1] = {3 + dx_beyond};
        double r1[1] = {2};
        double r2[1] = {1};
        double* es[3] = {r0, r1, r2};
        WarpReslice r;
        reslice_3D(r, in, one_voxel, es, 0, RGL_interp_lin_3D);
        ASSERT_NE(r.out, nullptr);
        EXPECT_EQ(r.out[0][0][0], dx_beyond == 0.0 ? 223 : 0);
    }
}

TEST(WarpReslice3D, Failures)
{
    Volume in(3, 3, 3);
    double row[4] = {0, 1, 0, 0};
    double* es[3] = {row, row, row};

    WarpReslice high;
    reslice_3D(high, in, in.stats, es, 13, RGL_interp_nn_3D);
    EXPECT_EQ(high.out, nullptr);
    EXPECT_EQ(high.code, RGL_POLYNOMIAL_ORDER_ERROR);
    EXPECT_TRUE(
        rgltest::has_report(high.output, "r_warp_3D", "Can't reslice polynomial of order 13\n"));

    // A zero output dimension must be refused before any allocation, with a null result.
    RGL_Key_info empty = in.stats;
    empty.y_dim = 0;
    WarpReslice zero;
    reslice_3D(zero, in, empty, es, 1, RGL_interp_nn_3D);
    EXPECT_EQ(zero.out, nullptr);
    EXPECT_EQ(zero.code, RGL_VOLUME_ZERO_DIM_ERROR);
    EXPECT_TRUE(rgltest::has_report(zero.output, "r_warp_3D", "Invalid volume dimension\n"));
}

// Coefficient rows of a warp of `order` that shifts, scales and bends every warped axis: the
// higher terms' small coefficients move the far corner by a few voxels.
std::vector<double> bent_warp_rows(unsigned dims, unsigned order)
{
    // Offsets 0.3, 0.1 and -0.1 and diagonal scales 0.93, 0.98 and 1.03 for axes 0, 1 and 2. The
    // sine terms start after the linear ones, so order 1 is a pure per-axis scale and shift.
    const unsigned n = RGL_warp_term_count(order, dims);
    std::vector<double> rows(size_t(dims) * n, 0.0);
    for (unsigned a = 0; a < dims; ++a) {
        double* row = &rows[size_t(a) * n];
        row[0] = 0.3 - 0.2 * a;
        row[1 + a] = 0.93 + 0.05 * a;
        for (unsigned t = 1 + dims; t < n; ++t)
            row[t] = 0.004 * std::sin(1.7 * t + a);
    }
    return rows;
}

// Inside test of the reslicers, written out: 0 <= p <= dim - 1 on every warped axis.
bool inside_volume(const double* p, unsigned dims, const RGL_Key_info& stats)
{
    const unsigned dim[3] = {stats.x_dim, stats.y_dim, stats.z_dim};
    for (unsigned a = 0; a < dims; ++a)
        if (!(p[a] >= 0.0 && p[a] <= double(dim[a]) - 1.0))
            return false;
    return true;
}

// Every voxel of a warp reslice is, bit for bit, the interpolator's value at the position the
// point evaluator gives (0 outside the input), for each interpolator of both parameter lists.
TEST(WarpReslice, EveryVoxelIsTheInterpolatedValueAtTheEvaluatedPosition)
{
    Volume in(11, 9, 7, 1.0, 1.2, 1.5);
    in.fill(reslicetest::pattern);
    // The output is wider than the input in x and y, so the edge voxels map outside and the inside
    // count stays below the total.
    const RGL_Key_info out_stats = {16, 12, 10, 6, 1.0, 1.0, 1.0};
    const unsigned window[3] = {2, 3, 2};
    const double scale = 0.8;
    // Pi is built at run time and passed to the windowed-sinc interpolators, the same value the
    // reslicer is expected to use.
    const double pi = 2.0 * std::acos(0.0);
    const size_t total = size_t(out_stats.x_dim) * out_stats.y_dim * out_stats.z_dim;

    const struct
    {
        const char* name;
        RGL_Interp3D interp;
    } three_d[] = {{"nn", RGL_interp_nn_3D},          {"lin", RGL_interp_lin_3D},
                   {"wsinc", RGL_interp_wsinc_3D},    {"wsinc_xy", RGL_interp_wsinc_xy},
                   {"wsinc_xz", RGL_interp_wsinc_xz}, {"wsinc_yz", RGL_interp_wsinc_yz}};
    for (const unsigned order : {1u, 3u}) {
        std::vector<double> rows = bent_warp_rows(3, order);
        const unsigned n = RGL_warp_term_count(order, 3);
        double* es[3] = {&rows[0], &rows[n], &rows[2 * n]};
        std::vector<double> dx(n);
        for (const auto& c : three_d) {
            SCOPED_TRACE(std::string("3-D ") + c.name + " order " + std::to_string(order));
            RGL_Error code = -1;
            Volume out(RGL_r_warp_3D(in.v, &in.stats, &out_stats, es, scale, order, window,
                                     c.interp, &code),
                       out_stats);
            ASSERT_NE(out.v, nullptr);
            EXPECT_EQ(code, 0);
            size_t inside = 0;
            for (unsigned k = 0; k < out_stats.z_dim; ++k)
                for (unsigned j = 0; j < out_stats.y_dim; ++j)
                    for (unsigned i = 0; i < out_stats.x_dim; ++i) {
                        double p[3];
                        // The reference position comes from the same point evaluator the reslicer
                        // uses, at whole-number output indices.
                        ASSERT_EQ(RGL_warp3D(es, i, j, k, &p[0], &p[1], &p[2], order, dx.data()),
                                  0);
                        RGL_Pixels want = 0;
                        if (inside_volume(p, 3, in.stats)) {
                            // The same interpolator with the same scale, window and pi must give,
                            // bit for bit, what the reslicer stored.
                            want = c.interp(&in.stats, in.v, p[0], p[1], p[2], scale, window, pi);
                            ++inside;
                        }
                        ASSERT_EQ(out.at(i, j, k), want) << i << "," << j << "," << k;
                    }
            // More than half but not all voxels fall inside, so both branches are tested for each
            // interpolator.
            EXPECT_GT(inside, total / 2);
            EXPECT_LT(inside, total);
        }
    }

    const struct
    {
        const char* name;
        RGL_Interp2D interp;
    } two_d[] = {
        {"nn", RGL_interp_nn_2D}, {"lin", RGL_interp_lin_2D}, {"wsinc", RGL_interp_wsinc_2D}};
    for (const unsigned order : {1u, 3u}) {
        std::vector<double> rows = bent_warp_rows(2, order);
        const unsigned n = RGL_warp_term_count(order, 2);
        double* es[2] = {&rows[0], &rows[n]};
        std::vector<double> dx(n);
        for (const auto& c : two_d) {
            SCOPED_TRACE(std::string("2-D ") + c.name + " order " + std::to_string(order));
            RGL_Error code = -1;
            Volume out(RGL_r_warp_2D(in.v, &in.stats, &out_stats, es, scale, order, window,
                                     c.interp, &code),
                       out_stats);
            ASSERT_NE(out.v, nullptr);
            EXPECT_EQ(code, 0);
            size_t inside = 0;
            for (unsigned k = 0; k < out_stats.z_dim; ++k)
                for (unsigned j = 0; j < out_stats.y_dim; ++j)
                    for (unsigned i = 0; i < out_stats.x_dim; ++i) {
                        double p[2];
                        ASSERT_EQ(RGL_warp2D(es, i, j, &p[0], &p[1], order, dx.data()), 0);
                        RGL_Pixels want = 0;
                        if (inside_volume(p, 2, in.stats)) {
                            // In 2-D only x and y are warped; the output plane index k is passed
                            // unchanged as the input z.
                            want = c.interp(&in.stats, in.v, p[0], p[1], k, scale, window, pi);
                            ++inside;
                        }
                        ASSERT_EQ(out.at(i, j, k), want) << i << "," << j << "," << k;
                    }
            EXPECT_GT(inside, total / 2);
            EXPECT_LT(inside, total);
        }
    }
}

TEST(WarpReslice2D, SamplesEachOutputPlaneFromTheSameInputPlane)
{
    Volume in(6, 5, 3);
    in.fill(reslicetest::pattern);
    // x' = x + 1, y' = y: a shift by one whole voxel.
    double r0[3] = {1, 1, 0};
    double r1[3] = {0, 0, 1};
    double* es[2] = {r0, r1};
    const unsigned window[2] = {1, 1};
    RGL_Error code = -1;
    Volume out(
        RGL_r_warp_2D(in.v, &in.stats, &in.stats, es, 1.0, 1, window, RGL_interp_lin_2D, &code),
        in.stats);
    ASSERT_NE(out.v, nullptr);
    EXPECT_EQ(code, 0);
    for (unsigned z = 0; z < 3; ++z)
        for (unsigned y = 0; y < 5; ++y)
            for (unsigned x = 0; x < 6; ++x)
                ASSERT_EQ(out.at(x, y, z), x < 5 ? in.at(x + 1, y, z) : 0) << x << y << z;
}

TEST(WarpReslice2D, RefusesMoreOutputPlanesThanTheInputHas)
{
    Volume in(4, 4, 2);
    RGL_Key_info more = in.stats;
    // Three output planes against two input planes: a 2-D warp samples each output plane from the
    // input plane of the same index, so the call must fail.
    more.z_dim = 3;
    double r0[3] = {0, 1, 0};
    double r1[3] = {0, 0, 1};
    double* es[2] = {r0, r1};
    RGL_Error code = -1;
    testing::internal::CaptureStdout();
    RGL_Pixels*** out =
        RGL_r_warp_2D(in.v, &in.stats, &more, es, 1.0, 1, nullptr, RGL_interp_nn_2D, &code);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(code, RGL_CANT_2D_UNMATCHED_ERROR);
    EXPECT_NE(output.find("r_warp_2D: "), std::string::npos);
}

}  // namespace
