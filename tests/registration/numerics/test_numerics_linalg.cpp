// Vector kernels, LU inversion, Cholesky and revised modified Cholesky, 4x4 utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_numerics.h"

namespace {

// Used to check that idamax skips NaN entries and that dpofa rejects a NaN diagonal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Square matrix as row pointers over one block, freed on scope exit.
struct Square
{
    // Owns the RGL_matrix2 block and releases it with RGL_free_2. Copying is deleted so two
    // objects never free the same rows.
    explicit Square(unsigned size) : n(size), rows(RGL_matrix2(size, size)) {}
    ~Square() { RGL_free_2(rows); }
    Square(const Square&) = delete;
    Square& operator=(const Square&) = delete;
    unsigned n;
    double** rows;
};

// Lower triangle as made by RGL_tritrix2.
struct Lower
{
    // Rows come from RGL_tritrix2, and fill writes only entries k <= i. The upper half of `full`
    // is never read, which loses nothing for a symmetric input.
    explicit Lower(unsigned size) : n(size), rows(RGL_tritrix2(size)) {}
    ~Lower() { RGL_free_2(rows); }
    Lower(const Lower&) = delete;
    Lower& operator=(const Lower&) = delete;
    void fill(const std::vector<std::vector<double>>& full)
    {
        for (unsigned i = 0; i < n; ++i)
            for (unsigned k = 0; k <= i; ++k)
                rows[i][k] = full[i][k];
    }
    unsigned n;
    double** rows;
};

std::vector<std::vector<double>> random_matrix(unsigned n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<std::vector<double>> m(n, std::vector<double>(n));
    for (auto& row : m)
        for (double& v : row)
            v = dist(gen);
    return m;
}

// Mirrors the lower half into the upper half, then adds the shift to the diagonal. Off-diagonal
// row sums stay below n - 1 in size. A shift of n + 1 leaves every diagonal entry above n, which
// makes the matrix strictly diagonally dominant with a positive diagonal and therefore positive
// definite.
std::vector<std::vector<double>> random_symmetric(unsigned n, unsigned seed, double diagonal_shift)
{
    auto m = random_matrix(n, seed);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < i; ++j)
            m[j][i] = m[i][j];
    for (unsigned i = 0; i < n; ++i)
        m[i][i] += diagonal_shift;
    return m;
}

std::vector<double> multiply(const std::vector<std::vector<double>>& m,
                             const std::vector<double>& x)
{
    std::vector<double> y(m.size(), 0.0);
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = 0; j < x.size(); ++j)
            y[i] += m[i][j] * x[j];
    return y;
}

// L * L^T of a factor held in a lower triangle.
std::vector<std::vector<double>> product_llt(double** l, unsigned n)
{
    // Only k <= min(i, j) is summed, because the factor is lower triangular and its triangle
    // stores nothing above the diagonal.
    std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            for (unsigned k = 0; k <= std::min(i, j); ++k)
                m[i][j] += l[i][k] * l[j][k];
    return m;
}

// P * A * P^T for the exchanges of ipvt applied in step order.
std::vector<std::vector<double>> permuted(std::vector<std::vector<double>> a, const unsigned* ipvt)
{
    // Takes `a` by value. Exchanges are applied in step order: at step j, row j is swapped with
    // row ipvt[j] and column j with column ipvt[j]. When ipvt[j] == j the step changes nothing.
    const unsigned n = static_cast<unsigned>(a.size());
    for (unsigned j = 0; j < n; ++j) {
        std::swap(a[j], a[ipvt[j]]);
        for (auto& row : a)
            std::swap(row[j], row[ipvt[j]]);
    }
    return a;
}

// result is the return value of RGL_modchol. added is the diagonal shift recovered from the
// factor, and max_offdiagonal_error is the largest |(L L^T - P A P^T)[i][j]| over i != j.
struct ModcholOutcome
{
    unsigned result;
    std::vector<unsigned> ipvt;
    std::vector<double> added;  // E, in the original order
    double max_offdiagonal_error;
};

// Factors `a` with RGL_modchol and checks the factor against P (A + E) P^T.
ModcholOutcome run_modchol(const std::vector<std::vector<double>>& a)
{
    const unsigned n = static_cast<unsigned>(a.size());
    Lower lower(n);
    lower.fill(a);
    ModcholOutcome out;
    out.ipvt.assign(n, 0);
    std::vector<double> g(n);
    // g is scratch space for the factorisation. The factor overwrites lower.rows, and the
    // exchanges go into ipvt.
    out.result = RGL_modchol(lower.rows, n, out.ipvt.data(), g.data());
    const auto llt = product_llt(lower.rows, n);
    const auto pap = permuted(a, out.ipvt.data());
    out.max_offdiagonal_error = 0.0;
    std::vector<double> added_permuted(n);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j)
            if (i != j)
                out.max_offdiagonal_error =
                    std::max(out.max_offdiagonal_error, std::fabs(llt[i][j] - pap[i][j]));
        // Off the diagonal L L^T must equal P A P^T. On the diagonal the difference is the shift
        // E, still in pivoted order.
        added_permuted[i] = llt[i][i] - pap[i][i];
    }
    // Back to the original order: position i of P A P^T came from original row perm[i].
    std::vector<unsigned> perm(n);
    for (unsigned i = 0; i < n; ++i)
        perm[i] = i;
    // Applying the same swaps to the identity order gives, for each position, the original row it
    // came from. With ipvt {1, 1, 2}: {0, 1, 2} becomes {1, 0, 2}, then steps 1 and 2 swap
    // nothing.
    for (unsigned j = 0; j < n; ++j)
        std::swap(perm[j], perm[out.ipvt[j]]);
    out.added.assign(n, 0.0);
    for (unsigned i = 0; i < n; ++i)
        out.added[perm[i]] = added_permuted[i];

    // The solve with the factor must give the solution of (A + E) x = b.
    std::vector<double> x_true(n);
    for (unsigned i = 0; i < n; ++i)
        x_true[i] = 1.0 + i;
    auto a_plus_e = a;
    for (unsigned i = 0; i < n; ++i)
        a_plus_e[i][i] += out.added[i];
    // The right-hand side is built from the reconstructed A + E. The solve overwrites b in place
    // using the factor and ipvt, and must return x_true = 1, 2, ..., n.
    std::vector<double> b = multiply(a_plus_e, x_true);
    RGL_dmodposl(lower.rows, n, b.data(), out.ipvt.data());
    for (unsigned i = 0; i < n; ++i)
        EXPECT_NEAR(b[i], x_true[i], 1e-8 * (1.0 + std::fabs(x_true[i]))) << "solve, row " << i;
    return out;
}

}  // namespace

TEST(RglBlas, KernelsFollowTheirDefinitions)
{
    const double x[] = {1.0, -3.0, 3.0};
    // The first index of the largest |x| wins: -3 and 3 tie, and index 1 is returned. An empty
    // vector returns 0xFFFFFFFF, NaN entries are skipped, and an all-NaN vector returns 0.
    EXPECT_EQ(RGL_idamax(3, x), 1u);
    EXPECT_EQ(RGL_idamax(0, x), 0xFFFFFFFFu);
    const double with_nan[] = {kNaN, 2.0, -5.0, kNaN};
    EXPECT_EQ(RGL_idamax(4, with_nan), 2u);
    const double all_nan[] = {kNaN, kNaN};
    EXPECT_EQ(RGL_idamax(2, all_nan), 0u);

    double y[] = {1.0, 2.0, 3.0};
    // y += 2x gives {1 + 2, 2 - 6, 3 + 6}. The dot product of x with itself is 1 + 9 + 9 = 19.
    // dscal on 2 entries scales only y[0] and y[1], so y[2] stays 9.
    RGL_daxpy(3, 2.0, x, y);
    EXPECT_EQ(y[0], 3.0);
    EXPECT_EQ(y[1], -4.0);
    EXPECT_EQ(y[2], 9.0);
    EXPECT_EQ(RGL_ddot(3, x, x), 19.0);
    EXPECT_EQ(RGL_ddot(0, x, x), 0.0);
    RGL_dscal(2, -0.5, y);
    EXPECT_EQ(y[0], -1.5);
    EXPECT_EQ(y[1], 2.0);
    EXPECT_EQ(y[2], 9.0);
    double u[] = {1.0, 2.0};
    double v[] = {3.0, 4.0};
    RGL_dswap(2, u, v);
    EXPECT_EQ(u[0], 3.0);
    EXPECT_EQ(v[1], 2.0);
}

TEST(RglLu, SingularPivotsAreReportedByIndex)
{
    Square one(1);
    unsigned ipvt[4];
    one.rows[0][0] = 0.0;
    // A zero 1x1 pivot returns 0, a nonzero one returns n = 1, and n = 0 returns 0xFFFFFFFF. The
    // rank-one case expects 2, below the full-success value n used by the inverse test.
    EXPECT_EQ(RGL_dgefa(one.rows, 1, ipvt), 0u);
    one.rows[0][0] = 5.0;
    EXPECT_EQ(RGL_dgefa(one.rows, 1, ipvt), 1u);
    EXPECT_EQ(ipvt[0], 0u);
    EXPECT_EQ(RGL_dgefa(one.rows, 0, ipvt), 0xFFFFFFFFu);

    Square rank_one(3);
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            rank_one.rows[i][j] = (i + 1.0) * (j + 1.0);
    EXPECT_EQ(RGL_dgefa(rank_one.rows, 3, ipvt), 2u);
}

TEST(RglLu, InverseOfRandomMatricesHasSmallResidual)
{
    for (unsigned n : {1u, 2u, 5u, 9u}) {
        SCOPED_TRACE(n);
        const auto m = random_matrix(n, 31 + n);
        Square a(n);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j)
                a.rows[i][j] = m[i][j];
        std::vector<unsigned> ipvt(n);
        std::vector<double> work(n);
        // A return equal to n is the precondition for dgedi. dgedi then overwrites a.rows with the
        // inverse, and m times that inverse must be the identity.
        ASSERT_EQ(RGL_dgefa(a.rows, n, ipvt.data()), n);
        RGL_dgedi(a.rows, n, ipvt.data(), work.data());
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j) {
                double s = 0.0;
                for (unsigned k = 0; k < n; ++k)
                    s += m[i][k] * a.rows[k][j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);
            }
    }
}

TEST(RglGael, InvertsOrRefuses)
{
    Square m(4);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            m.rows[i][j] = i == j ? 1.0 : 0.0;
    // Inverts in place and returns 0 on success. The identity must come back exactly.
    EXPECT_EQ(RGL_gael(m.rows), 0);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_EQ(m.rows[i][j], i == j ? 1.0 : 0.0);

    // A rotation about z and x: the inverse is the transpose.
    const double c = std::cos(0.3), s = std::sin(0.3), c2 = std::cos(-1.1), s2 = std::sin(-1.1);
    // The product of two rotations is orthogonal, so its inverse is its transpose.
    const double rot[4][4] = {
        {c, -s * c2, s * s2, 0}, {s, c * c2, -c * s2, 0}, {0, s2, c2, 0}, {0, 0, 0, 1}};
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            m.rows[i][j] = rot[i][j];
    EXPECT_EQ(RGL_gael(m.rows), 0);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_NEAR(m.rows[i][j], rot[j][i], 1e-15);

    for (unsigned j = 0; j < 4; ++j) {
        // Rows 0 and 2 are equal, so the matrix is singular. The test expects the nonzero code
        // 751.
        m.rows[0][j] = j + 1.0;
        m.rows[2][j] = j + 1.0;
        m.rows[1][j] = j * j;
        m.rows[3][j] = j == 3 ? 1.0 : 0.0;
    }
    EXPECT_EQ(RGL_gael(m.rows), 751);
}

TEST(RglMatmul, ProductMayOverwriteEitherFactor)
{
    Square a(4), b(4), expected(4);
    const auto ma = random_matrix(4, 5), mb = random_matrix(4, 6);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j) {
            double s = 0.0;
            for (unsigned k = 0; k < 4; ++k)
                s += mb[i][k] * ma[k][j];
            expected.rows[i][j] = s;
        }
    auto load = [&]() {
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j) {
                a.rows[i][j] = ma[i][j];
                b.rows[i][j] = mb[i][j];
            }
    };
    // Each call overwrites one factor, so both inputs are reloaded before the next call.
    load();
    RGL_matmul(a.rows, b.rows, a.rows);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_EQ(a.rows[i][j], expected.rows[i][j]);
    load();
    RGL_matmul(a.rows, b.rows, b.rows);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_EQ(b.rows[i][j], expected.rows[i][j]);
}

TEST(RglCholesky, FailureIndexAndPartialFactor)
{
    Lower m(2);
    m.rows[0][0] = 4;
    m.rows[1][0] = 2;
    m.rows[1][1] = 1;
    // For {4, 2; 2, 1}: L00 = 2 and L10 = 1, but 1 - 1 = 0 is not positive. The call stops and
    // returns 1, with that diagonal left unchanged.
    EXPECT_EQ(RGL_dpofa(m.rows, 2), 1u);
    EXPECT_EQ(m.rows[0][0], 2.0);
    EXPECT_EQ(m.rows[1][0], 1.0);
    EXPECT_EQ(m.rows[1][1], 1.0);  // diagonal left as it was

    m.rows[0][0] = 4;
    m.rows[1][0] = 2;
    m.rows[1][1] = 2;
    // With the last diagonal at 2, the remaining 2 - 1 = 1 has square root 1, and the full count 2
    // is returned.
    EXPECT_EQ(RGL_dpofa(m.rows, 2), 2u);
    EXPECT_EQ(m.rows[0][0], 2.0);
    EXPECT_EQ(m.rows[1][0], 1.0);
    EXPECT_EQ(m.rows[1][1], 1.0);

    m.rows[0][0] = kNaN;
    // A NaN first diagonal fails at the first column and returns 0.
    EXPECT_EQ(RGL_dpofa(m.rows, 2), 0u);
}

TEST(RglCholesky, SolvesPositiveDefiniteSystems)
{
    for (unsigned n : {1u, 3u, 8u}) {
        SCOPED_TRACE(n);
        // A shift of n + 1 makes the matrix positive definite, as noted at random_symmetric, so
        // dpofa must succeed. dposl then overwrites b with the solution.
        const auto a = random_symmetric(n, 77 + n, n + 1.0);
        Lower lower(n);
        lower.fill(a);
        ASSERT_EQ(RGL_dpofa(lower.rows, n), n);
        std::vector<double> x_true(n);
        for (unsigned i = 0; i < n; ++i)
            x_true[i] = std::sin(i + 1.0);
        std::vector<double> b = multiply(a, x_true);
        RGL_dposl(lower.rows, n, b.data());
        for (unsigned i = 0; i < n; ++i)
            EXPECT_NEAR(b[i], x_true[i], 1e-12);
    }
}

TEST(RglModchol, PositiveDefiniteMatrixIsFactoredUnchanged)
{
    // For n = 6, a shift of 7 leaves diagonals above 6 against off-diagonal row sums below 5.
    const auto a = random_symmetric(6, 3, 7.0);  // diagonally dominant
    const ModcholOutcome out = run_modchol(a);
    // A return of 0 marks an unmodified factorisation. In the modified cases tested here it is 1.
    EXPECT_EQ(out.result, 0u);
    EXPECT_LE(out.max_offdiagonal_error, 1e-12);
    for (double e : out.added)
        EXPECT_NEAR(e, 0.0, 1e-12);

    // Same solution as the plain Cholesky solve.
    Lower plain(6), modified(6);
    plain.fill(a);
    modified.fill(a);
    ASSERT_EQ(RGL_dpofa(plain.rows, 6), 6u);
    unsigned ipvt[6];
    double g[6];
    ASSERT_EQ(RGL_modchol(modified.rows, 6, ipvt, g), 0u);
    std::vector<double> b1 = {1, -2, 3, -4, 5, -6}, b2 = b1;
    RGL_dposl(plain.rows, 6, b1.data());
    RGL_dmodposl(modified.rows, 6, b2.data(), ipvt);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(b1[i], b2[i], 1e-13);
}

TEST(RglModchol, SingleNegativeEntryIsRaised)
{
    Lower m(1);
    m.rows[0][0] = -4.0;
    unsigned ipvt[1];
    double g[1];
    EXPECT_EQ(RGL_modchol(m.rows, 1, ipvt, g), 1u);
    const double tau = std::pow(2.220446049250313e-16, 0.3333333333333333);
    // L00 squared equals 4 tau / (1 - tau), where tau is the one-third power of the constant. The
    // shift added to -4 is therefore 4 + 4 tau / (1 - tau).
    EXPECT_EQ(m.rows[0][0], std::sqrt(4.0 * tau / (1.0 - tau)));
    EXPECT_EQ(ipvt[0], 0u);
    EXPECT_EQ(RGL_modchol(m.rows, 0, ipvt, g), 0u);
}

TEST(RglModchol, IndefiniteTwoByTwoGetsTheSameShiftOnBothDiagonals)
{
    const ModcholOutcome out = run_modchol({{1.0, 2.0}, {2.0, 1.0}});
    EXPECT_EQ(out.result, 1u);
    const double tau = std::pow(2.220446049250313e-16, 0.3333333333333333);
    // The matrix has eigenvalues 3 and -1. Adding delta = mu + 1 to both diagonals, with mu =
    // max(tau^2, 4 tau / (1 - tau)), moves the smallest eigenvalue from -1 up to exactly mu.
    const double delta = std::max(tau * tau, 4.0 * tau / (1.0 - tau)) + 1.0;
    EXPECT_NEAR(out.added[0], delta, 1e-14);
    EXPECT_NEAR(out.added[1], delta, 1e-14);
    EXPECT_LE(out.max_offdiagonal_error, 1e-14);
}

// Step 0 of the first phase exchanges rows 0 and 2 (largest diagonal), then its look-ahead
// finds 1 - 3^2/4 < -0.4 and hands the step to the modifying phase, whose Gerschgorin bounds
// (-2, 1, 1) choose row 1 instead. The record must describe the exchange actually applied.
TEST(RglModchol, ExchangeOfBothPhasesInOneStepIsRecordedConsistently)
{
    const ModcholOutcome out = run_modchol({{1, 0, 3}, {0, 1, 0}, {3, 0, 4}});
    EXPECT_EQ(out.result, 1u);
    EXPECT_EQ(out.ipvt, (std::vector<unsigned>{1, 1, 2}));
    EXPECT_LE(out.max_offdiagonal_error, 1e-12);
    // The last two rows (original 0 and 2) receive the same shift, row 1 nothing.
    const double h = std::sqrt(45.0);
    const double tau = std::pow(2.220446049250313e-16, 0.3333333333333333);
    const double delta = h * tau / (1.0 - tau) - (5.0 - h) * 0.5;
    EXPECT_NEAR(out.added[1], 0.0, 1e-14);
    EXPECT_NEAR(out.added[0], delta, 1e-12);
    EXPECT_NEAR(out.added[2], delta, 1e-12);
}

TEST(RglModchol, RandomIndefiniteMatricesFactorConsistently)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        // n ranges over 2 to 8, and the shift cycles through 2.0, 0.0 and -0.5 with seed % 3. This
        // mixes definite and indefinite matrices.
        const unsigned n = 2 + seed % 7;
        const double shift = (seed % 3 == 0) ? 2.0 : (seed % 3 == 1 ? 0.0 : -0.5);
        const ModcholOutcome out = run_modchol(random_symmetric(n, seed, shift));
        EXPECT_LE(out.max_offdiagonal_error, 1e-10);
        for (double e : out.added)
            EXPECT_GE(e, -1e-10);
        // Every exchange is with the current row or a later one.
        for (unsigned j = 0; j < n; ++j)
            EXPECT_GE(out.ipvt[j], j);
    }
}

TEST(RglD1mach, ConstantsAndOutOfRangeIndex)
{
    EXPECT_EQ(RGL_d1mach(1), std::numeric_limits<double>::min());
    EXPECT_EQ(RGL_d1mach(2), std::numeric_limits<double>::max());
    EXPECT_EQ(RGL_d1mach(3), std::ldexp(1.0, -53));
    EXPECT_EQ(RGL_d1mach(4), std::numeric_limits<double>::epsilon());
    EXPECT_EQ(RGL_d1mach(5), std::log10(2.0));
    for (unsigned bad : {0u, 6u}) {
        // Out-of-range indices return 0 and print a message to stdout, which is captured here.
        testing::internal::CaptureStdout();
        EXPECT_EQ(RGL_d1mach(bad), 0.0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("d1mach: "), std::string::npos);
        EXPECT_NE(printed.find(": d1mach: called with value out of range 1-5\n"),
                  std::string::npos);
    }
}
