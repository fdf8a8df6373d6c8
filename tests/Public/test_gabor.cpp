// Gabor kernels: size rules, normalisation, orientation and the element-type behaviour.
#include "Public/Matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

const double kPi = 3.141592653589793;

template <class T>
double SumOf(const Matrix<T>& m)
{
    double sum = 0;
    for (int i = 0; i < m.size(); ++i)
        sum += static_cast<double>(m.Data(i));
    return sum;
}

TEST(MatrixGabor, KernelAtZeroDegrees)
{
    Matrix<double> k;
    k.SetGabor(1, 2, 0);
    ASSERT_EQ(k.rows(), 7);
    ASSERT_EQ(k.cols(), 7);
    // The 7 x 7 kernel is normalised to sum 1.
    EXPECT_NEAR(SumOf(k), 1.0, 1e-12);
    const double centreRow[] = {0.0870, 0.163, 0.237, 0.268, 0.237, 0.163, 0.0870};
    // At 0 degrees the centre row is a smooth bump, while the centre column changes sign, so the
    // oscillation runs down the rows. The table has three significant figures, hence the 6e-4
    // tolerance.
    const double centreCol[] = {-0.0862, -0.0677, 0.128, 0.268, 0.128, -0.0677, -0.0862};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(k.Data(3, i), centreRow[i], 6e-4) << i;
        EXPECT_NEAR(k.Data(i, 3), centreCol[i], 6e-4) << i;
    }
}

TEST(MatrixGabor, NinetyDegreesIsTheTranspose)
{
    Matrix<double> k0;
    Matrix<double> k90;
    k0.SetGabor(1, 2, 0);
    // At 90 degrees the kernel is the transpose of the 0-degree one, entry for entry.
    k90.SetGabor(1, 2, 90);
    ASSERT_EQ(k90.rows(), 7);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            EXPECT_NEAR(k90.Data(i, j), k0.Data(j, i), 1e-12);
}

TEST(MatrixGabor, NegativeRawSumFlipsTheSign)
{
    Matrix<double> k;
    k.SetGabor(kPi / 2, 2 * kPi, 0);
    // A half-width of 6 gives 13 x 13.
    ASSERT_EQ(k.rows(), 13);
    // The raw weights sum to a negative number, and dividing by that sum makes the total +1 again,
    // which turns the centre negative.
    EXPECT_NEAR(SumOf(k), 1.0, 1e-9);
    EXPECT_LT(k.Data(6, 6), 0.0);
}

TEST(MatrixGabor, SizeRules)
{
    Matrix<double> one;
    one.SetGabor(2, 1, 0);
    ASSERT_EQ(one.size(), 1);
    // A single-element kernel normalises to exactly 1.
    EXPECT_DOUBLE_EQ(one.Data(0), 1.0);

    // A frequency at or below 1e-10 takes the half-width from sigma alone: flat 7 x 7.
    Matrix<double> flat;
    flat.SetGabor(1e-11, 2, 0);
    ASSERT_EQ(flat.rows(), 7);
    for (int i = 0; i < flat.size(); ++i)
        EXPECT_NEAR(flat.Data(i), 1.0 / 49, 1e-12);
}

TEST(MatrixGabor, NonPositiveSigmaGivesNoKernel)
{
    Matrix<double> k;
    k.SetGabor(1, 2, 0);
    // A non-positive sigma clears the 7 x 7 kernel left by the previous call instead of keeping
    // it.
    k.SetGabor(1, 0, 0);
    EXPECT_EQ(k.size(), 0);
    k.SetGabor(1, -3, 0);
    EXPECT_EQ(k.size(), 0);
}

TEST(MatrixGabor, IntegerKernels)
{
    Matrix<int32_t> k;
    k.SetGabor(1, 1, 0);
    ASSERT_EQ(k.rows(), 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(k.Data(i), i == 4 ? 1 : 0);

    Matrix<unsigned char> u;
    u.SetGabor(1, 1, 0);
    ASSERT_EQ(u.rows(), 3);
    EXPECT_EQ(u.Data(4), 1);
    // As unsigned char, the centre is 1 and the total is 1.
    EXPECT_EQ(SumOf(u), 1.0);
}

TEST(MatrixGabor, ZeroIntegerSumIsLeftUnnormalised)
{
    // Every envelope weight truncates to 0 (k^2 / sigma^2 = 0.25), so the sum is 0.
    Matrix<int32_t> k;
    k.SetGabor(1, 2, 0);
    ASSERT_EQ(k.rows(), 7);
    for (int i = 0; i < k.size(); ++i)
        EXPECT_EQ(k.Data(i), 0);

    Matrix<short> s;
    s.SetGabor(1, 2, 0);
    // With short elements the sum is also 0, so the weights stay unnormalised rather than being
    // divided by 0.
    EXPECT_EQ(SumOf(s), 0.0);
}

TEST(MatrixGabor, BoolAndComplexInstances)
{
    Matrix<bool> b;
    b.SetGabor(1, 1, 0);
    ASSERT_EQ(b.rows(), 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(b.Data(i));

    Matrix<double> d;
    Matrix<ulpa_Complex> c;
    d.SetGabor(1, 2, 30);
    c.SetGabor(1, 2, 30);
    // At 30 degrees the complex kernel's real parts match the double kernel and its imaginary
    // parts are exactly 0.
    ASSERT_EQ(c.size(), d.size());
    for (int i = 0; i < d.size(); ++i) {
        EXPECT_NEAR(c.Data(i).re, d.Data(i), 1e-12);
        EXPECT_EQ(c.Data(i).im, 0.0);
    }
}

}  // namespace
