// Adaptive quadrature against known integrals and the stated evaluation counts.
#include <gtest/gtest.h>

#include <cmath>

#include "registration/rgl_numerics.h"

namespace {

// Each integrand matches the fnptr signature. root and logarithm have unbounded derivatives at 0,
// and logarithm is singular there.
double gauss_bell(const double x)
{
    return std::exp(-x * x * 0.5);
}
double sine(const double x)
{
    return std::sin(x);
}
double lorentz(const double x)
{
    return 1.0 / (1.0 + x * x);
}
double root(const double x)
{
    return std::sqrt(x);
}
double logarithm(const double x)
{
    return std::log(x);
}
double power12(const double x)
{
    return std::pow(x, 12);
}
double power22(const double x)
{
    return std::pow(x, 22);
}

// Holds the list arrays for up to kLimit subintervals. abserr = -1 and ier = 99 start as
// sentinels, so each test sees the values the routine wrote.
struct Workspace
{
    static constexpr unsigned kLimit = 100;
    double alist[kLimit], blist[kLimit], rlist[kLimit], elist[kLimit];
    unsigned iord[kLimit];
    double abserr = -1;
    unsigned neval = 0, ier = 99, last = 0;

    double integrate(fnptr* f, double a, double b, double epsabs, double epsrel,
                     unsigned limit = kLimit)
    {
        return RGL_dqage(f, a, b, epsabs, epsrel, limit, &abserr, &neval, &ier, alist, blist, rlist,
                         elist, iord, &last);
    }
};

}  // namespace

TEST(RglQuadrature, InvalidTolerancesIntegrateNothing)
{
    Workspace w;
    // With both tolerances 0, nothing is evaluated: the result is 0, ier is 6 and last is set to
    // the limit.
    EXPECT_EQ(w.integrate(gauss_bell, -1, 1, 0.0, 0.0), 0.0);
    EXPECT_EQ(w.ier, 6u);
    EXPECT_EQ(w.last, Workspace::kLimit);
    EXPECT_EQ(w.neval, 0u);
    EXPECT_EQ(w.abserr, 0.0);
}

TEST(RglQuadrature, BellOverOneVoxelIsSettledByTheFirstRule)
{
    Workspace w;
    const double r = w.integrate(gauss_bell, -0.5, 0.5, 1e-14, 1e-11);
    EXPECT_EQ(w.ier, 0u);
    // One 15-point rule meets the tolerance, so last stays 0 and neval is 15.
    EXPECT_EQ(w.neval, 15u);
    EXPECT_EQ(w.last, 0u);
    EXPECT_NEAR(r, 0.9598504379197683, 1e-11 * 0.9598504379197683);
}

TEST(RglQuadrature, UnderflowingIntegrandGivesZero)
{
    Workspace w;
    // At x = 40 the exponent is -800, below the smallest exponent a double can represent, so every
    // sample is exactly 0.
    EXPECT_EQ(w.integrate(gauss_bell, 40, 41, 1e-14, 1e-11), 0.0);
    EXPECT_EQ(w.abserr, 0.0);
    EXPECT_EQ(w.ier, 0u);
    EXPECT_EQ(w.neval, 15u);
}

TEST(RglQuadrature, WideBellNeedsSevenBisections)
{
    Workspace w;
    const double r = w.integrate(gauss_bell, -8, 8, 1e-14, 1e-11);
    EXPECT_EQ(w.ier, 0u);
    EXPECT_EQ(w.last, 7u);
    // Each bisection evaluates two 15-point halves: 15 + 30 * 7 = 225.
    EXPECT_EQ(w.neval, 225u);
    const double exact = std::sqrt(2.0 * M_PI) * std::erf(8.0 / std::sqrt(2.0));
    EXPECT_NEAR(r, exact, 1e-11 * exact);
    EXPECT_LE(w.abserr, 1e-11 * exact);
    // The order list starts with the subinterval of the largest error.
    for (unsigned i = 0; i <= w.last; ++i)
        EXPECT_LE(w.elist[i], w.elist[w.iord[0]]);
    for (unsigned i = 0; i < w.last; ++i)
        EXPECT_GE(w.elist[w.iord[i]], w.elist[w.iord[i + 1]]);

    Workspace one;
    // With limit 1 only the first rule runs, so ier is 1 after 15 evaluations.
    one.integrate(gauss_bell, -8, 8, 1e-14, 1e-11, 1);
    EXPECT_EQ(one.ier, 1u);
    EXPECT_EQ(one.neval, 15u);
}

TEST(RglQuadrature, KnownIntegralsToTheRequestedAccuracy)
{
    struct Case
    {
        fnptr* f;
        double a, b, exact;
    };
    const Case cases[] = {
        {sine, 0.0, M_PI, 2.0},
        {lorentz, 0.0, 1.0, M_PI / 4.0},
        {lorentz, -50.0, 50.0, 2.0 * std::atan(50.0)},
        {root, 0.0, 1.0, 2.0 / 3.0},
        {logarithm, 0.0, 1.0, -1.0},
        {gauss_bell, 1.5, 2.5,
         std::sqrt(M_PI / 2.0) * (std::erf(2.5 / std::sqrt(2.0)) - std::erf(1.5 / std::sqrt(2.0)))},
        {gauss_bell, 0.5, -0.5, -0.9598504379197683},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exact);
        for (double epsrel : {1e-6, 1e-10}) {
            Workspace w;
            const double r = w.integrate(c.f, c.a, c.b, 0.0, epsrel);
            EXPECT_EQ(w.ier, 0u);
            EXPECT_LE(std::fabs(r - c.exact), epsrel * std::fabs(c.exact));
            EXPECT_LE(w.abserr, epsrel * std::fabs(r) * 1.0000001);
            // The same count rule as in the wide-bell case, checked for every integrand.
            EXPECT_EQ(w.neval, 30 * w.last + 15);
        }
    }
}

TEST(RglQuadrature, KronrodRuleIsExactForPolynomials)
{
    double result, abserr, resabs, resasc;
    // The 15-point Kronrod rule integrates this degree-22 polynomial exactly, giving 2/23.
    RGL_dqk15(power22, -1.0, 1.0, &result, &abserr, &resabs, &resasc);
    EXPECT_NEAR(result, 2.0 / 23.0, 1e-15);
    // Degree 12 is exact for the Gauss rule too: the two rules agree.
    RGL_dqk15(power12, 0.0, 1.0, &result, &abserr, &resabs, &resasc);
    EXPECT_NEAR(result, 1.0 / 13.0, 1e-16);
    EXPECT_LE(abserr, 1e-13);
    // resabs is the rule applied to |f|. It equals the result here because x^12 is never negative.
    EXPECT_NEAR(resabs, 1.0 / 13.0, 1e-16);
}
