// ulpa_Complex value semantics, arithmetic and magnitude order.
#include <gtest/gtest.h>

#include <cmath>

#include "Public/Complex.h"

namespace {

// Sets both parts through Set on a default-constructed value.
ulpa_Complex C(double re, double im)
{
    ulpa_Complex z;
    z.Set(re, im);
    return z;
}

TEST(Complex, ConstructionAndAssignment)
{
    const ulpa_Complex zero;
    EXPECT_EQ(zero.re, 0.0);
    EXPECT_EQ(zero.im, 0.0);
    const ulpa_Complex real(2.5);
    EXPECT_EQ(real.re, 2.5);
    EXPECT_EQ(real.im, 0.0);
    ulpa_Complex z = C(1, 2);
    z = 4.0;
    EXPECT_EQ(z.re, 4.0);
    EXPECT_EQ(z.im, 0.0);
    // Assigning z to itself through a reference must leave its value intact.
    ulpa_Complex& self = z;
    z = self;
    EXPECT_EQ(z.re, 4.0);
}

TEST(Complex, Arithmetic)
{
    const ulpa_Complex a = C(1, 2);
    const ulpa_Complex b = C(3, -1);
    EXPECT_TRUE(a + b == C(4, 1));
    EXPECT_TRUE(a - b == C(-2, 3));
    // (1 + 2i)(3 - i) = 3 - i + 6i - 2i^2 = 5 + 5i.
    EXPECT_TRUE(a * b == C(5, 5));
    EXPECT_TRUE(a * 2.0 == C(2, 4));
    EXPECT_TRUE(a / 2.0 == C(0.5, 1));
    const ulpa_Complex q = (a * b) / b;
    EXPECT_DOUBLE_EQ(q.re, 1.0);
    EXPECT_DOUBLE_EQ(q.im, 2.0);
    EXPECT_TRUE(C(4, 2) / C(2, 0) == C(2, 1));
    ulpa_Complex x = C(1.5, -2);
    x += x;
    EXPECT_TRUE(x == C(3, -4));
    // Dividing by a real 0.0 divides each part by it: 1 / 0 gives infinity and 0 / 0 gives NaN.
    const ulpa_Complex inf = C(1, 0) / 0.0;
    EXPECT_TRUE(std::isinf(inf.re));
    EXPECT_TRUE(std::isnan(inf.im));
}

TEST(Complex, Equality)
{
    EXPECT_FALSE(C(1, 2) == C(1, 3));
    EXPECT_TRUE(C(1, 2) != C(1, 3));
    EXPECT_TRUE(C(1, 2) != C(5, 2));
    EXPECT_FALSE(C(1, 2) != C(1, 2));
}

// < and > compare magnitudes. 3 + 4i and -5 both have magnitude 5, so neither is less than the
// other, while |i| = 1 is less than 2.
TEST(Complex, MagnitudeOrder)
{
    EXPECT_FALSE(C(3, 4) < C(-5, 0));
    EXPECT_FALSE(C(3, 4) > C(-5, 0));
    EXPECT_FALSE(C(-5, 0) < C(3, 4));
    EXPECT_TRUE(C(0, 1) < C(2, 0));
    EXPECT_TRUE(C(2, 0) > C(0, 1));
    EXPECT_DOUBLE_EQ(C(3, 4).Mag(), 5.0);
}

}  // namespace
