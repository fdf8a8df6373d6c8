// Convolutions and kernel builders of the matrix template, in several element types.
#include "Public/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// gauss(0, 1) must equal this value, the peak of the unit normal density.
const double kInvSqrt2Pi = 1.0 / 2.5066282746310002;

template <class T>
Matrix<T> MakeMatrix(int rows, int cols, std::vector<T> values)
{
    Matrix<T> m;
    m.SetDimension(rows, cols);
    for (int i = 0; i < rows * cols; ++i)
        m(i) = values[static_cast<size_t>(i)];
    return m;
}

// Flattens a matrix in linear index order so that a whole result can be compared with one vector
// literal.
template <class T>
std::vector<T> Values(const Matrix<T>& m)
{
    std::vector<T> out;
    for (int i = 0; i < m.size(); ++i)
        out.push_back(m.Data(i));
    return out;
}

// A 3 x 3 impulse at the centre. Convolving it lays out the kernel itself, which shows where each
// tap lands.
Matrix<double> CentreOne()
{
    return MakeMatrix<double>(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0});
}

TEST(GaussFunctions, ValuesAndDerivatives)
{
    EXPECT_DOUBLE_EQ(gauss(0, 1), kInvSqrt2Pi);
    // From dgauss(x, s) = -x / s^2 * gauss(x, s): at x = 1 and s = 1 this is -gauss(1, 1).
    EXPECT_DOUBLE_EQ(dgauss(1, 1), -gauss(1, 1));
    EXPECT_DOUBLE_EQ(d2gauss(0, 1), -gauss(0, 1));
    // The exponent is x^2 / (2 s^2) = 4 / 0.5 = 8, and the peak factor is 1 / (0.5 * sqrt(2 pi)).
    EXPECT_DOUBLE_EQ(gauss(2, 0.5), std::exp(-8.0) / (0.5 * 2.5066282746310002));
    // Consistent with d2gauss = (x^2 / s^4 - 1 / s^2) * gauss: x = 1 and s = 2 give 1/16 - 1/4. At
    // x = 0 and s = 1 the same form gives -gauss(0, 1).
    EXPECT_DOUBLE_EQ(d2gauss(1, 2), gauss(1, 2) * (1.0 / 16 - 1.0 / 4));
}

TEST(Conv, KernelCentreIsItsFirstElementForEvenSizes)
{
    const Matrix<double> kernel = MakeMatrix<double>(2, 2, {1, 2, 3, 4});
    Matrix<double> input = CentreOne();
    // The impulse at (1, 1) places kernel element (0, 0) at (1, 1) and the rest to the right and
    // below, so an even-sized kernel has centre offset 0.
    EXPECT_EQ(Values(input.Conv(kernel)), (std::vector<double>{0, 0, 0, 0, 1, 2, 0, 3, 4}));
}

TEST(Conv, OddKernelIsMirroredAndBorderIsZero)
{
    Matrix<double> input = MakeMatrix<double>(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix<double> kernel = MakeMatrix<double>(3, 3, {0, 0, 0, 0, 0, 1, 0, 0, 0});
    // Tap (1, 2) weighs the input one column to the left.
    EXPECT_EQ(Values(input.Conv(kernel)), (std::vector<double>{0, 1, 2, 0, 4, 5}));
    Matrix<double> large = MakeMatrix<double>(5, 7, std::vector<double>(35, 1.0));
    // A 5 x 7 kernel of ones is larger than the 2 x 3 input. The output keeps the input's size,
    // and (0, 0) sums every input element: 1 + 2 + ... + 6 = 21.
    const Matrix<double> out = input.Conv(large);
    EXPECT_EQ(out.rows(), 2);
    EXPECT_EQ(out.cols(), 3);
    EXPECT_EQ(out.Data(0, 0), 21.0);
}

TEST(Conv, EmptyKernelsAndInputs)
{
    Matrix<double> input = CentreOne();
    const Matrix<double> none;
    // An empty kernel yields zeros of the input's size, not a copy of the input.
    EXPECT_EQ(Values(input.Conv(none)), std::vector<double>(9, 0.0));
    EXPECT_EQ(Values(input.ConvHor(none)), std::vector<double>(9, 0.0));
    Matrix<double> empty;
    // An empty input gives an empty result whatever the kernel.
    EXPECT_EQ(empty.Conv(CentreOne()).size(), 0);
    EXPECT_EQ(empty.ConvVer(CentreOne()).size(), 0);
}

TEST(Conv, SumsAreFormedInTheElementType)
{
    Matrix<unsigned char> bytes = MakeMatrix<unsigned char>(1, 1, {200});
    const Matrix<unsigned char> two = MakeMatrix<unsigned char>(1, 1, {2});
    // 200 * 2 = 400 is kept in unsigned char, and 400 - 256 = 144.
    EXPECT_EQ(bytes.Conv(two).Data(0), 144);

    Matrix<short> shorts = MakeMatrix<short>(1, 2, {30000, 10000});
    const Matrix<short> ones = MakeMatrix<short>(1, 3, {1, 1, 1});
    // The first output adds 30000 + 10000 = 40000 in short, which wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(shorts.ConvHor(ones).Data(0), -25536);

    Matrix<bool> flags = MakeMatrix<bool>(1, 3, {false, true, false});
    const Matrix<bool> pair = MakeMatrix<bool>(1, 2, {true, true});
    // A two-tap kernel has centre index 0, so out(c) = in(c) or in(c - 1), giving false, true,
    // true.
    EXPECT_EQ(Values(flags.ConvHor(pair)), (std::vector<bool>{false, true, true}));

    Matrix<ulpa_Complex> z(1, 1);
    z(0).Set(1, 1);
    Matrix<ulpa_Complex> i(1, 1);
    i(0).Set(0, 1);
    // The single product (1 + i) * i = i + i^2 = -1 + i shows that complex elements multiply as
    // complex numbers.
    const ulpa_Complex product = z.Conv(i).Data(0);
    EXPECT_EQ(product.re, -1.0);
    EXPECT_EQ(product.im, 1.0);
}

TEST(ConvHorVer, RowAndColumnFiltering)
{
    Matrix<double> row = MakeMatrix<double>(1, 3, {1, 2, 3});
    const Matrix<double> diff = MakeMatrix<double>(1, 3, {1, 0, -1});
    // With centre 1, out(c) = in(c + 1) - in(c - 1) with zeros beyond the ends: 2 - 0, 3 - 1, 0 -
    // 2.
    EXPECT_EQ(Values(row.ConvHor(diff)), (std::vector<double>{2, 2, -2}));

    // Rows are [1, 4], [2, 5], [3, 6]. The column filter turns column [1, 2, 3] into [2, 2, -2]
    // and column [4, 5, 6] into [5, 2, -5], read back row by row.
    Matrix<double> m = MakeMatrix<double>(3, 2, {1, 4, 2, 5, 3, 6});
    // A row kernel given to ConvVer acts as its first element alone.
    EXPECT_EQ(Values(m.ConvVer(MakeMatrix<double>(1, 3, {2, 7, 9}))),
              (std::vector<double>{2, 8, 4, 10, 6, 12}));
    // The same values as a column filter the columns.
    EXPECT_EQ(Values(m.ConvVer(diff.T())), (std::vector<double>{2, 5, 2, 2, -2, -5}));
    // A one-column kernel given to ConvHor is one tap.
    EXPECT_EQ(Values(row.ConvHor(MakeMatrix<double>(2, 1, {3, 5}))),
              (std::vector<double>{3, 6, 9}));
}

TEST(ConvHorVer, Conv2IsSeparableWithTheSameKernel)
{
    Matrix<double> input = CentreOne();
    const Matrix<double> k = MakeMatrix<double>(1, 3, {1, 2, 1});
    // One 1 x 3 kernel is applied along both rows and columns, so the impulse becomes the outer
    // product of [1, 2, 1] with itself.
    EXPECT_EQ(Values(input.Conv2(k)), (std::vector<double>{1, 2, 1, 2, 4, 2, 1, 2, 1}));
}

TEST(ConvHorVer, DerivativeKernelMeasuresARisingRamp)
{
    Matrix<double> ramp(1, 10);
    for (int i = 0; i < 10; ++i)
        ramp(i) = i;
    Matrix<double> k;
    // A one-dimensional first-derivative kernel of sigma 1 with 7 taps, the same size as the
    // order-0 kernel sampled below.
    k.SetGaussian(1, 1.0, 1, 3);
    const Matrix<double> slope = ramp.ConvHor(k);
    // Positions 3 to 6 are those where all 7 taps lie on the ramp, which has slope 1. The
    // truncated, unnormalised samples give a slope just under 1.
    for (int i = 3; i <= 6; ++i) {
        EXPECT_LT(slope.Data(i), 1.0);
        EXPECT_GT(slope.Data(i), 0.99);
    }
}

TEST(Conv1D, PlainAndCircularBorders)
{
    VectorZo<double> v(4);
    for (int i = 0; i < 4; ++i)
        v(i) = i + 1;
    VectorZo<double> k(3);
    k(0) = 1;
    k(1) = 0;
    k(2) = -1;
    // Plain borders treat missing neighbours as 0, so out(3) = 0 - 3. Circular borders wrap, so
    // out(0) = v(1) - v(3) = -2 and out(3) = v(0) - v(2) = -2.
    EXPECT_EQ(Values<double>(v.Conv1D(k, false)), (std::vector<double>{2, 2, 2, -3}));
    EXPECT_EQ(Values<double>(v.Conv1D(k, true)), (std::vector<double>{-2, 2, 2, -2}));

    VectorZo<int32_t> iv(3, 5);
    VectorZo<int32_t> ik(1, 3);
    // Three fives convolved with the single tap 3 give 15 each, whether or not borders wrap.
    EXPECT_EQ(Values<int32_t>(iv.Conv1D(ik, true)), (std::vector<int32_t>{15, 15, 15}));
    VectorZo<double> empty;
    // An empty kernel still returns a vector of the input's length.
    EXPECT_EQ(v.Conv1D(empty, true).size(), 4);
}

TEST(SetGaussian, OneDimensionalKernelsAreSampledAndUnnormalised)
{
    Matrix<double> k;
    k.SetGaussian(1, 1.0, 0, 3);
    ASSERT_EQ(k.rows(), 1);
    // The half-width is 3 * sigma = 3, giving 2 * 3 + 1 = 7 taps at offsets -3 to 3.
    ASSERT_EQ(k.cols(), 7);
    double sum = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(k.Data(i), gauss(i - 3, 1.0));
        sum += k.Data(i);
    }
    // The 1-D kernel is not normalised: the tails beyond 3 sigma are dropped, so the sum is just
    // under 1.
    EXPECT_LT(sum, 1.0);
    EXPECT_GT(sum, 0.99);
    k.SetGaussian(1, 1.0, 2, 3);
    EXPECT_EQ(k.Data(0), d2gauss(-3, 1.0));
    // Derivative orders above 2 give a kernel of zeros of the same size.
    k.SetGaussian(1, 1.0, 5, 3);
    EXPECT_EQ(Values(k), std::vector<double>(7, 0.0));
    // 3 * 0.2 = 0.6 leaves no tap on either side, so the kernel is a single element.
    k.SetGaussian(1, 0.2, 0, 3);
    EXPECT_EQ(k.size(), 1);

    VectorZo<float> f;
    f.SetGaussian(1, 1.0, 1, 3);
    EXPECT_EQ(f.cols(), 7);
    // float kernels hold the double sample converted to float.
    EXPECT_EQ(f.Data(0), static_cast<float>(dgauss(-3, 1.0)));
}

TEST(SetGaussian, TwoDimensionalKernels)
{
    Matrix<double> k;
    k.SetGaussian(2, 1.0, 0, 3);
    ASSERT_EQ(k.rows(), 7);
    ASSERT_EQ(k.cols(), 7);
    // Unlike the 1-D kernel, the 2-D order-0 kernel is normalised to sum 1.
    EXPECT_NEAR(k.Sum(), 1.0, 1e-15);
    EXPECT_EQ(k.GetMax(), k.Data(3, 3));
    // Normalisation cancels in the ratio: one step from the centre at sigma 1 gives exp(-1/2).
    EXPECT_DOUBLE_EQ(k.Data(3, 4) / k.Data(3, 3), std::exp(-0.5));

    k.SetGaussian(2, 1.0, 1, 3);
    // A 2-D first-order request gives all zeros at full size.
    EXPECT_EQ(Values(k), std::vector<double>(49, 0.0));

    k.SetGaussian(2, 1.0, 2, 3);
    // At the centre, (r^2 / s^4 - 2 / s^2) / (2 pi s^2) with r = 0 and s = 1 gives -2 / (2 pi).
    // The second-order kernel is left unnormalised.
    EXPECT_DOUBLE_EQ(k.Data(3, 3), -2.0 / 6.283185307179586);
    // Two columns right of the centre, r^2 = 4, giving (4 - 2) * exp(-4/2) / (2 pi).
    EXPECT_DOUBLE_EQ(k.Data(3, 5), (4.0 - 2.0) * std::exp(-2.0) / 6.283185307179586);
}

TEST(SetGaussian, IntegerKernels)
{
    Matrix<int32_t> k;
    k.SetGaussian(2, 0.3, 0, 4);
    // Sigma 0.3 with extent 4 gives half-width 1, so a 3 x 3 kernel. After normalising and
    // truncating to int, only the centre keeps 1.
    EXPECT_EQ(Values(k), (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // Every weight truncates to 0: the kernel stays unnormalised instead of dividing by 0.
    k.SetGaussian(2, 1.0, 0, 3);
    EXPECT_EQ(k.rows(), 7);
    EXPECT_EQ(Values(k), std::vector<int32_t>(49, 0));
    Matrix<unsigned char> b;
    b.SetGaussian(2, 2.0, 0, 2);
    // With unsigned char elements every weight of this kernel also truncates, so the sum is 0.
    EXPECT_EQ(b.Sum(), 0);
}

TEST(SetGaussian, NegativeSizesAreRefused)
{
    Matrix<double> k;
    // A negative sigma makes the size non-positive and trips the size assertion, in SetGaussian
    // and in SetDoG alike.
    EXPECT_DEATH(k.SetGaussian(1, -1.0, 0, 1.0), "size > 0");
    EXPECT_DEATH(k.SetDoG(1.0, -1.0), "size > 0");
}

TEST(SetDoG, SizeFollowsSigma2)
{
    Matrix<double> k;
    // The half-width follows sigma2: 5 for sigma2 = 2, so 11 x 11.
    k.SetDoG(1.0, 2.0);
    ASSERT_EQ(k.rows(), 11);
    ASSERT_EQ(k.cols(), 11);
    EXPECT_DOUBLE_EQ(k.Data(5, 5), gauss(0, 2) - gauss(0, 1));
    // The peak scales as 1 / sigma, so gauss(0, 1) = 2 * gauss(0, 2), and their difference is
    // -gauss(0, 2).
    EXPECT_DOUBLE_EQ(k.Data(5, 5), -gauss(0, 2));
    // On the centre row, column offset 3 takes the 1-D gauss of 3 for each sigma.
    EXPECT_EQ(k.Data(5, 8), gauss(3, 2) - gauss(3, 1));
    k.SetDoG(1.0, 1.5);
    // For sigma2 = 1.5 the kernel is 6 wide, with the centre at index 2, so row 5 is offset +3.
    ASSERT_EQ(k.rows(), 6);
    EXPECT_EQ(k.Data(2, 2), gauss(0, 1.5) - gauss(0, 1.0));  // half 2: offsets -2 .. 3
    EXPECT_EQ(k.Data(5, 2), gauss(3, 1.5) - gauss(3, 1.0));
}

TEST(SetLaplaicanOfGaussian, MeanFreeAndScaled)
{
    Matrix<double> k;
    k.SetLaplaicanOfGaussian(1.0);
    // Sigma 1 yields one element, and subtracting the mean leaves exactly 0.
    ASSERT_EQ(k.size(), 1);
    EXPECT_EQ(k.Data(0), 0.0);
    k.SetLaplaicanOfGaussian(4.0);
    ASSERT_EQ(k.rows(), 5);
    EXPECT_NEAR(k.Sum(), 0.0, 1e-13);
    // Centre before the shift: q = 0 gives -1; the corner q = 8 gives exp(-0.25) * 8 / 16 - 1.
    double raw = 0;
    for (int r = -2; r <= 2; ++r)
        for (int c = -2; c <= 2; ++c) {
            const double q = r * r + c * c;
            // Each raw entry is exp(-q / (2 s^2)) * (q - s^2) / s^2 with s^2 = 16. The kernel
            // subtracts the mean raw / 25 and multiplies by 10.
            raw += std::exp(-q / 32.0) * (q - 16.0) / 16.0;
        }
    EXPECT_NEAR(k.Data(2, 2), (-1.0 - raw / 25) * 10.0, 1e-12);
    k.SetLaplaicanOfGaussian(-3.0);
    // A negative sigma produces an empty kernel.
    EXPECT_EQ(k.size(), 0);
}

}  // namespace
