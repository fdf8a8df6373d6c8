// Real and complex FFTs against direct DFT sums, plans and the length factoriser.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "registration/rgl_numerics.h"

namespace {

// Two pi in long double, so the reference sums carry more precision than the double results they
// are checked against.
const long double kTwoPiL = 6.283185307179586476925286766559L;

// cos and sin of 2 pi q / n for q < n, in long double.
struct UnitCircle
{
    // Callers index the tables with (j * k) % n, so every reference angle is an exact table entry
    // and never a large multiple of 2 pi. For example, with n = 8, j = 3 and k = 5 the index is 15
    // % 8 = 7.
    explicit UnitCircle(size_t n) : cos(n), sin(n)
    {
        for (size_t q = 0; q < n; ++q) {
            const long double angle = kTwoPiL * static_cast<long double>(q) / n;
            cos[q] = std::cos(angle);
            sin[q] = std::sin(angle);
        }
    }
    std::vector<long double> cos, sin;
};

// The seed fixes the sequence, so each length gets its own data and the data is the same on every
// run. Values are uniform in [-1, 1), which keeps each DFT term at most 1 in size, as tolerance()
// assumes.
std::vector<double> random_values(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Packed real spectrum by direct sums in long double.
std::vector<double> direct_real_spectrum(const std::vector<double>& x)
{
    // Packing kept by the reference: r[0] is the sum, then Re and Im of X_k for 0 < 2k < n, then,
    // for even n only, the real Nyquist term in r[n-1]. The imaginary parts of X_0 and X_{n/2} are
    // zero and are not stored. For n = 4: k = 1 fills r[1] and r[2], and k = 2 fills r[3]. For n =
    // 5: k = 2 fills r[3] and r[4]. For n = 1 only r[0] = x[0] is written.
    const size_t n = x.size();
    std::vector<double> r(n);
    const UnitCircle circle(n);
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            re += x[j] * circle.cos[(j * k) % n];
            // Subtracting the sine gives the exponent sign -1, the forward direction.
            im -= x[j] * circle.sin[(j * k) % n];
        }
        if (k == 0)
            r[0] = static_cast<double>(re);
        else if (2 * k < n) {
            r[2 * k - 1] = static_cast<double>(re);
            r[2 * k] = static_cast<double>(im);
        } else
            r[n - 1] = static_cast<double>(re);
    }
    return r;
}

// Synthesis x[j] = r0 + 2 sum (r[2k-1] cos - r[2k] sin) + (-1)^j r[n-1] by direct sums.
std::vector<double> direct_real_synthesis(const std::vector<double>& r)
{
    // Unnormalised inverse of the packing above, so a forward transform followed by this formula
    // gives n times the input. For n = 1 the loop is empty and x[0] = r[0]. The Nyquist term
    // exists only for even n, where cos(pi j) = (-1)^j.
    const size_t n = r.size();
    std::vector<double> x(n);
    const UnitCircle circle(n);
    for (size_t j = 0; j < n; ++j) {
        long double s = r[0];
        for (size_t k = 1; 2 * k < n; ++k)
            s += 2.0L *
                 (r[2 * k - 1] * circle.cos[(j * k) % n] - r[2 * k] * circle.sin[(j * k) % n]);
        if (n % 2 == 0)
            s += (j % 2 == 0 ? 1.0L : -1.0L) * r[n - 1];
        x[j] = static_cast<double>(s);
    }
    return x;
}

// Complex DFT with exponent sign `sign` by direct sums (interleaved data).
std::vector<double> direct_complex_dft(const std::vector<double>& x, int sign)
{
    // Data is interleaved (re, im) pairs and there is no scaling. Each term multiplies (xr + i xi)
    // by (c + i s), with s carrying the sign: sign -1 is the forward reference and +1 the backward
    // one.
    const size_t n = x.size() / 2;
    std::vector<double> out(2 * n);
    const UnitCircle circle(n);
    for (size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            const long double c = circle.cos[(j * k) % n], s = sign * circle.sin[(j * k) % n];
            re += x[2 * j] * c - x[2 * j + 1] * s;
            im += x[2 * j] * s + x[2 * j + 1] * c;
        }
        out[2 * k] = static_cast<double>(re);
        out[2 * k + 1] = static_cast<double>(im);
    }
    return out;
}

// Runs over a.size(), so b must be at least as long as a.
double max_abs_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Tolerance for values that are sums of n terms of size up to 1.
double tolerance(size_t n)
{
    // Grows linearly with the number of summed terms: n = 400 gives 4.001e-12.
    return 1e-14 * static_cast<double>(n) + 1e-15;
}

// Sizes its buffers for length n and fills wa and ifac once. The same wa, ch and ifac are then
// passed to every forward and backward call of that length.
struct RealPlan
{
    explicit RealPlan(unsigned n) : wa(n + 1), ch(n + 1), ifac(RGL_FFT_IFAC_SIZE)
    {
        RGL_rffti1(n, wa.data(), ifac.data());
    }
    std::vector<double> wa, ch;
    std::vector<unsigned> ifac;
};

struct ComplexPlan
{
    // Twice the real sizes, since every complex point is a pair of doubles.
    explicit ComplexPlan(unsigned n) : wa(2 * n + 2), ch(2 * n + 2), ifac(RGL_FFT_IFAC_SIZE)
    {
        RGL_cffti1(n, wa.data(), ifac.data());
    }
    std::vector<double> wa, ch;
    std::vector<unsigned> ifac;
};

// Reads the layout the tests expect: ifac[0] is n, ifac[1] is the factor count, and the factors
// follow from ifac[2]. A real plan of 12 holds {12, 2, 4, 3}, which gives {4, 3}.
std::vector<unsigned> factors_of(const std::vector<unsigned>& ifac)
{
    return std::vector<unsigned>(ifac.begin() + 2, ifac.begin() + 2 + ifac[1]);
}

}  // namespace

// Three checks per length, all in place on the copy c: the forward transform against the packed
// direct spectrum, the backward transform of an arbitrary packed spectrum against the synthesis,
// and a round trip. The synthesis doubles its inner terms, hence the doubled bound.
TEST(RglFft, RealTransformsMatchDirectSumsForLengthsUpTo400)
{
    for (unsigned n = 1; n <= 400; ++n) {
        SCOPED_TRACE(n);
        RealPlan plan(n);
        const std::vector<double> x = random_values(n, n);
        std::vector<double> c = x;
        RGL_rfftf1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        EXPECT_LE(max_abs_difference(c, direct_real_spectrum(x)), tolerance(n));

        // Backward of an arbitrary packed spectrum against the synthesis formula.
        const std::vector<double> r = random_values(n, 1000 + n);
        c = r;
        RGL_rfftb1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        EXPECT_LE(max_abs_difference(c, direct_real_synthesis(r)), 2 * tolerance(n));

        // Round trip multiplies by n.
        c = x;
        RGL_rfftf1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        RGL_rfftb1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        for (double& v : c)
            v /= n;
        EXPECT_LE(max_abs_difference(c, x), tolerance(n));
    }
}

TEST(RglFft, ComplexTransformsMatchDirectSumsForLengthsUpTo400)
{
    for (unsigned n = 1; n <= 400; ++n) {
        SCOPED_TRACE(n);
        ComplexPlan plan(n);
        const std::vector<double> x = random_values(2 * n, 7 * n);
        std::vector<double> c = x;
        RGL_cfftf1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        EXPECT_LE(max_abs_difference(c, direct_complex_dft(x, -1)), 2 * tolerance(n));
        c = x;
        // c is reset to x before the backward call, so this compares the pure backward transform.
        // The forward call after it then applies the opposite order of the round trip to the one
        // used in the real test.
        RGL_cfftb1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        EXPECT_LE(max_abs_difference(c, direct_complex_dft(x, +1)), 2 * tolerance(n));
        RGL_cfftf1(n, c.data(), plan.ch.data(), plan.wa.data(), plan.ifac.data());
        for (double& v : c)
            v /= n;
        EXPECT_LE(max_abs_difference(c, x), 2 * tolerance(n));
    }
}

TEST(RglFft, RoundTripsOfSmoothingLengths)
{
    // Mixed-radix lengths made of 2, 3, 5 and 7 up to 4096. Only round trips are checked here,
    // with an absolute bound of 1e-12 * n per entry.
    for (unsigned n : {15u, 24u, 27u, 125u, 192u, 375u, 1000u, 4096u, 1029u /* 3 * 7^3 */}) {
        SCOPED_TRACE(n);
        RealPlan real(n);
        const std::vector<double> x = random_values(n, n);
        std::vector<double> c = x;
        RGL_rfftf1(n, c.data(), real.ch.data(), real.wa.data(), real.ifac.data());
        RGL_rfftb1(n, c.data(), real.ch.data(), real.wa.data(), real.ifac.data());
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(c[i], n * x[i], 1e-12 * n);

        ComplexPlan cplx(n);
        const std::vector<double> z = random_values(2 * n, n + 1);
        c = z;
        RGL_cfftf1(n, c.data(), cplx.ch.data(), cplx.wa.data(), cplx.ifac.data());
        RGL_cfftb1(n, c.data(), cplx.ch.data(), cplx.wa.data(), cplx.ifac.data());
        for (size_t i = 0; i < 2 * n; ++i)
            EXPECT_NEAR(c[i], n * z[i], 1e-12 * n);
    }
}

TEST(RglFft, SmallCasesGiveTheStatedValues)
{
    RealPlan two(2);
    double pair[2] = {3.0, 5.0};
    // For n = 2 the sum 3 + 5 = 8 goes to r[0] and the Nyquist term 3 - 5 = -2 goes to r[1].
    RGL_rfftf1(2, pair, two.ch.data(), two.wa.data(), two.ifac.data());
    EXPECT_EQ(pair[0], 8.0);
    EXPECT_EQ(pair[1], -2.0);

    RealPlan eight(8);
    double impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    RGL_rfftf1(8, impulse, eight.ch.data(), eight.wa.data(), eight.ifac.data());
    // An impulse has every X_k = 1. In the packed layout, r[0] and the odd indices 1, 3, 5 (real
    // parts) and 7 (Nyquist) are 1, and the even indices 2, 4, 6 (imaginary parts) are 0.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(impulse[i], (i == 0 || i % 2 == 1) ? 1.0 : 0.0, 1e-15) << i;

    // Length 1: plan {1, 0}, every driver leaves the data alone.
    RealPlan one(1);
    EXPECT_EQ(one.ifac[0], 1u);
    EXPECT_EQ(one.ifac[1], 0u);
    double single = 4.5;
    RGL_rfftf1(1, &single, one.ch.data(), one.wa.data(), one.ifac.data());
    RGL_rfftb1(1, &single, one.ch.data(), one.wa.data(), one.ifac.data());
    EXPECT_EQ(single, 4.5);
    ComplexPlan cone(1);
    EXPECT_EQ(cone.ifac[1], 0u);
    double z[2] = {1.5, -2.5};
    RGL_cfftf1(1, z, cone.ch.data(), cone.wa.data(), cone.ifac.data());
    RGL_cfftb1(1, z, cone.ch.data(), cone.wa.data(), cone.ifac.data());
    EXPECT_EQ(z[0], 1.5);
    EXPECT_EQ(z[1], -2.5);
}

TEST(RglFft, LengthZeroPlansNoFactorsAndReturns)
{
    // The 99s show that the init writes both n and the factor count. The expected result for
    // length 0 is {0, 0}.
    unsigned ifac[RGL_FFT_IFAC_SIZE] = {99, 99};
    double wa[2] = {0, 0};
    RGL_rffti1(0, wa, ifac);
    EXPECT_EQ(ifac[0], 0u);
    EXPECT_EQ(ifac[1], 0u);
    RGL_cffti1(0, wa, ifac);
    EXPECT_EQ(ifac[1], 0u);
}

TEST(RglFft, FactorOrdersOfTheTwoPlans)
{
    struct Case
    {
        unsigned n;
        std::vector<unsigned> real, complex;
    };
    const Case cases[] = {
        {12, {4, 3}, {3, 4}},
        {6, {2, 3}, {2, 3}},
        {8, {2, 4}, {2, 4}},
        {7, {7}, {7}},
        {30, {2, 3, 5}, {2, 3, 5}},
        {16, {4, 4}, {4, 4}},
        {98, {2, 7, 7}, {2, 7, 7}},
        {375, {3, 5, 5, 5}, {3, 5, 5, 5}},
        {4294967291u, {4294967291u}, {4294967291u}},  // largest 32-bit prime
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<unsigned> ifac(RGL_FFT_IFAC_SIZE);
        std::vector<double> wa;
        // A plan for the 32-bit prime would need about 2n doubles, so for lengths of 100000 and
        // above only RGL_pfactor is checked. The 2n + 2 buffer fits both plans and is reused by
        // both init calls.
        if (c.n < 100000) {
            wa.assign(2 * c.n + 2, 0.0);
            RGL_rffti1(c.n, wa.data(), ifac.data());
            // Case n = 12 shows that the two plans may order the same factors differently: {4, 3}
            // for real and {3, 4} for complex.
            EXPECT_EQ(ifac[0], c.n);
            EXPECT_EQ(factors_of(ifac), c.real);
            RGL_cffti1(c.n, wa.data(), ifac.data());
            EXPECT_EQ(factors_of(ifac), c.complex);
        } else {
            EXPECT_EQ(RGL_pfactor(c.n), c.n);
        }
    }
}

TEST(RglFft, ComplexPlanKeepsTheRootsOfAGeneralRadix)
{
    // Length 21 = 3 * 7: the radix-7 stage (second, l1 = 3, 1 point) gets exp(2 pi i j / 7)
    // as the first pair of its blocks.
    ComplexPlan plan(21);
    ASSERT_EQ(factors_of(plan.ifac), (std::vector<unsigned>{3, 7}));
    const size_t radix3_doubles = 2 * 2 * 7;  // (3 - 1) blocks of 7 pairs
    for (unsigned j = 1; j < 7; ++j) {
        // The radix-7 pairs start after the 28 doubles of the radix-3 stage. Pair j sits at offset
        // 28 + 2 (j - 1), so j = 1 is at 28 and j = 6 at 38.
        const double* pair = plan.wa.data() + radix3_doubles + 2 * (j - 1);
        EXPECT_NEAR(pair[0], std::cos(kTwoPiL * j / 7), 1e-15);
        EXPECT_NEAR(pair[1], std::sin(kTwoPiL * j / 7), 1e-15);
    }
}

TEST(RglFft, PfactorReturnsTheDivisorThatEndsTheFactorisation)
{
    // Expected results include: 0 and 1 map to themselves, each prime maps to itself, 12 and 16
    // give 4, and 8 gives 2.
    const std::pair<unsigned, unsigned> cases[] = {
        {14, 7},
        {25, 5},
        {27, 3},
        {98, 7},
        {7, 7},
        {6, 2},
        {12, 4},
        {9, 3},
        {10, 5},
        {16, 4},
        {8, 2},
        {2, 2},
        {3, 3},
        {4, 4},
        {5, 5},
        {121, 11},
        {2 * 3 * 5 * 13, 13},
        {0, 0},
        {1, 1},
    };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(RGL_pfactor(n), expected) << n;
}
