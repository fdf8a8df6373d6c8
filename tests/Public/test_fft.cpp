// Fourier transforms of the matrix template: the 1-D transform against a direct DFT, the 2-D
// transforms' sign, scaling and padding, and the circular convolution.
#include "Public/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const double kTwoPi = 6.283185307179586;

// Both parts are checked against the same absolute tolerance. Callers that pass 0 demand exact
// equality, which the tests below use where the arithmetic is exact in double.
void ExpectComplexNear(const ulpa_Complex& actual, double re, double im, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.re, re, tolerance);
    EXPECT_NEAR(actual.im, im, tolerance);
}

template <class T>
Matrix<T> MakeMatrix(int rows, int cols, const std::vector<T>& values)
{
    Matrix<T> m;
    m.SetDimension(rows, cols);
    for (int i = 0; i < rows * cols; ++i)
        m(i) = values[static_cast<size_t>(i)];
    return m;
}

// Deterministic values in [-1, 1) for input data.
double Pseudo(int i)
{
    // std::fmod keeps the sign of its first argument, so a negative sine gives a negative value.
    // The same i always yields the same value, so a failing case reproduces exactly.
    return std::fmod(std::sin(i * 12.9898 + 78.233) * 43758.5453, 1.0);
}

// X[k] = sum x[n] exp(direction * 2 pi i n k / N).
std::vector<ulpa_Complex> DirectDft(const std::vector<ulpa_Complex>& x, int direction)
{
    const size_t n = x.size();
    std::vector<ulpa_Complex> out(n);
    for (size_t k = 0; k < n; ++k) {
        double re = 0;
        double im = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the angle below one turn, so cos and sin never see
            // large arguments. For example, n = 8 and j = k = 7 gives 49 % 8 = 1, an angle of 2 pi
            // / 8 instead of 49 * 2 pi / 8.
            const double a =
                direction * kTwoPi * static_cast<double>(j * k % n) / static_cast<double>(n);
            // The complex product x[j] * (cos a + i sin a), expanded into real and imaginary
            // parts.
            re += x[j].re * std::cos(a) - x[j].im * std::sin(a);
            im += x[j].re * std::sin(a) + x[j].im * std::cos(a);
        }
        // No 1/n factor in either direction, so this is the unscaled sum that FFT_1D is compared
        // with.
        out[k].Set(re, im);
    }
    return out;
}

// The 2-D transform of a real matrix zero-padded to rows x cols, by the defining sum.
Matrix<ulpa_Complex> Direct2D(const Matrix<double>& x, int rows, int cols, int direction,
                              bool scale)
{
    Matrix<ulpa_Complex> out;
    out.SetDimension(rows, cols);
    for (int u = 0; u < rows; ++u)
        for (int v = 0; v < cols; ++v) {
            double re = 0;
            double im = 0;
            // Only x's own rows and columns are summed. The padded entries up to rows x cols are
            // zero and would add nothing.
            for (int r = 0; r < x.rows(); ++r)
                for (int c = 0; c < x.cols(); ++c) {
                    // Each index product is reduced modulo its own padded length, as in DirectDft,
                    // and the two fractions of a turn are added into one angle.
                    const double a = direction * kTwoPi *
                                     (static_cast<double>(u * r % rows) / rows +
                                      static_cast<double>(v * c % cols) / cols);
                    // x is real, so x * exp(i a) has real part x cos a and imaginary part x sin a.
                    re += x.Data(r, c) * std::cos(a);
                    im += x.Data(r, c) * std::sin(a);
                }
            // The scaled case divides by the padded element count: 4 x 8 gives 1/32.
            const double factor = scale ? 1.0 / (rows * cols) : 1.0;
            out(u, v).Set(re * factor, im * factor);
        }
    return out;
}

void ExpectMatricesNear(const Matrix<ulpa_Complex>& actual, const Matrix<ulpa_Complex>& expected,
                        double tolerance)
{
    // ASSERT_EQ returns only from this helper, so on a shape mismatch the element loop is skipped
    // and never reads past the smaller matrix, while the calling test goes on.
    ASSERT_EQ(actual.rows(), expected.rows());
    ASSERT_EQ(actual.cols(), expected.cols());
    for (int i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual.Data(i).re, expected.Data(i).re, tolerance) << "element " << i;
        EXPECT_NEAR(actual.Data(i).im, expected.Data(i).im, tolerance) << "element " << i;
    }
}

TEST(FFT1D, MatchesDirectDftInBothDirections)
{
    // Lengths are powers of two from 1 up to 256. The tolerance 1e-10 * n widens with length, for
    // example 2.56e-8 at n = 256, since both sides add n rounded terms.
    for (int n : {1, 2, 4, 8, 16, 64, 256}) {
        for (int direction : {+1, -1}) {
            std::vector<ulpa_Complex> x(static_cast<size_t>(n));
            Matrix<ulpa_Complex> m;
            // Three rows with data only in row 1 show that the third argument of FFT_1D picks a
            // single row and leaves the rows around it alone.
            m.SetDimension(3, n);
            m.Zero();
            for (int j = 0; j < n; ++j) {
                // Real and imaginary parts come from different Pseudo indices, so they differ and
                // a swap of the two would be caught.
                x[static_cast<size_t>(j)].Set(Pseudo(j), Pseudo(j + 1000));
                m(1, j) = x[static_cast<size_t>(j)];
            }
            FFT_1D(m, direction, 1);
            // The expected values carry the same sign as direction and no scaling, so FFT_1D must
            // leave the 1/n factor to its callers in both directions.
            const std::vector<ulpa_Complex> expected = DirectDft(x, direction);
            for (int k = 0; k < n; ++k) {
                EXPECT_NEAR(m(1, k).re, expected[static_cast<size_t>(k)].re, 1e-10 * n)
                    << "n " << n << " k " << k;
                EXPECT_NEAR(m(1, k).im, expected[static_cast<size_t>(k)].im, 1e-10 * n)
                    << "n " << n << " k " << k;
                // The other rows are untouched.
                EXPECT_EQ(m(0, k), ulpa_Complex(0.0));
                EXPECT_EQ(m(2, k), ulpa_Complex(0.0));
            }
        }
    }
}

TEST(FFT1D, LengthOneIsUnchanged)
{
    Matrix<ulpa_Complex> m;
    m.SetDimension(1, 1);
    m(0).Set(2.5, -1.5);
    // The length-one transform is compared exactly: the single value must come back bit for bit.
    FFT_1D(m, +1, 0);
    EXPECT_EQ(m(0).re, 2.5);
    EXPECT_EQ(m(0).im, -1.5);
}

TEST(FFT1DDeathTest, RejectsLengthThatIsNotAPowerOfTwo)
{
    Matrix<ulpa_Complex> m;
    m.SetDimension(1, 6);
    m.Zero();
    // A length of 6 is not a power of two, so the call dies with the power-of-two assertion.
    EXPECT_DEATH(FFT_1D(m, +1, 0), "IsPowerOfTwo");
    // Row 1 of a one-row matrix dies with the row check rather than the length check, so for this
    // call the row bound is tested first.
    EXPECT_DEATH(FFT_1D(m, +1, 1), "row < matrix.rows");
}

TEST(MatrixFFT, ForwardHasPositiveExponentAndScaling)
{
    // An impulse at index 1. The forward transform gives X[k] = exp(+2 pi i k / 4) / 4, so index 1
    // is +0.25 i. A negative exponent would give -0.25 i there, and no scaling would give
    // magnitudes of 1.
    Matrix<double> x = MakeMatrix<double>(1, 4, {0, 1, 0, 0});
    const Matrix<ulpa_Complex> X = x.FFT();
    ASSERT_EQ(X.rows(), 1);
    ASSERT_EQ(X.cols(), 4);
    ExpectComplexNear(X.Data(0), 0.25, 0);
    ExpectComplexNear(X.Data(1), 0, 0.25);
    ExpectComplexNear(X.Data(2), -0.25, 0);
    ExpectComplexNear(X.Data(3), 0, -0.25);
}

TEST(MatrixFFT, InverseIsUnscaled)
{
    Matrix<double> x = MakeMatrix<double>(1, 4, {1, 0, 0, 0});
    // An impulse at index 0 transforms to all ones. With a 1/4 factor each value would be 0.25, so
    // this shows the inverse is unscaled.
    const Matrix<ulpa_Complex> y = x.IFFT();
    for (int i = 0; i < 4; ++i)
        ExpectComplexNear(y.Data(i), 1, 0);
}

TEST(MatrixFFT, TwoDimensionalTransformsMatchTheirDefinitions)
{
    std::vector<double> values;
    for (int i = 0; i < 15; ++i)
        values.push_back(Pseudo(i));
    // A 3 x 5 input pads to 4 x 8. The forward transform matches the +1 sum scaled by 1/32 and the
    // inverse matches the -1 sum without scaling. The inverse values are up to 32 times larger,
    // hence its looser tolerance.
    Matrix<double> x = MakeMatrix<double>(3, 5, values);
    ExpectMatricesNear(x.FFT(), Direct2D(x, 4, 8, +1, true), 1e-12);
    ExpectMatricesNear(x.IFFT(), Direct2D(x, 4, 8, -1, false), 1e-11);
}

TEST(MatrixFFT, PaddingAndRoundTrip)
{
    Matrix<double> x = MakeMatrix<double>(2, 3, {1, 2, 3, 4, 5, 6});
    // The 3 columns pad to 4 and the 2 rows stay 2.
    Matrix<ulpa_Complex> X = x.FFT();
    ASSERT_EQ(X.rows(), 2);
    ASSERT_EQ(X.cols(), 4);
    // The inverse of the padded spectrum keeps the padded 2 x 4 shape rather than cropping back to
    // 2 x 3. The forward 1/8 and the unscaled inverse give back the integers exactly, with the
    // padding column exactly 0.
    const Matrix<ulpa_Complex> back = X.IFFT();
    ASSERT_EQ(back.rows(), 2);
    ASSERT_EQ(back.cols(), 4);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c)
            ExpectComplexNear(back.Data(r, c), x.Data(r, c), 0);
        ExpectComplexNear(back.Data(r, 3), 0, 0);
    }
}

TEST(MatrixFFT, PaddedSizes)
{
    // Pairs of input length and padded length: each length rounds up to the next power of two (3
    // to 4, 5 to 8, 100 to 128), while powers of two, 1 included, stay as they are.
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {100, 128}};
    for (const auto& s : sizes) {
        Matrix<unsigned char> m;
        m.SetDimension(1, s[0]);
        m.Zero();
        // The padded size is the same for FFT and IFFT, and an unsigned char matrix is accepted as
        // input.
        EXPECT_EQ(m.FFT().cols(), s[1]) << s[0];
        EXPECT_EQ(m.IFFT().cols(), s[1]) << s[0];
    }
}

TEST(MatrixFFT, ConstantMatrixGivesUnitImpulse)
{
    Matrix<float> ones;
    ones.SetDimension(4, 8);
    ones.InitValue(1.0f);
    // The 32 ones sum to 32, and the 1/32 factor leaves exactly 1 at (0, 0). Every other frequency
    // cancels to exactly 0 for this constant input.
    const Matrix<ulpa_Complex> X = ones.FFT();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            ExpectComplexNear(X.Data(r, c), r == 0 && c == 0 ? 1.0 : 0.0, 0);
}

TEST(MatrixFFT, EmptyMatrixGivesEmptyResult)
{
    Matrix<double> empty;
    // An empty matrix stays empty rather than padding up to a 1 x 1 result.
    EXPECT_EQ(empty.FFT().size(), 0);
    EXPECT_EQ(empty.IFFT().size(), 0);
    EXPECT_EQ(empty.ConvFFT(empty).size(), 0);
}

// Each element type enters the transforms as (value, 0).
template <class T>
void ExpectSingleElementTransform(T value, double expected)
{
    Matrix<T> m;
    m.SetDimension(1, 1);
    m(0) = value;
    // Size 1 is already a power of two, so the result has one element that carries the converted
    // input.
    const Matrix<ulpa_Complex> X = m.FFT();
    ASSERT_EQ(X.size(), 1);
    EXPECT_EQ(X.Data(0).re, expected);
    EXPECT_EQ(X.Data(0).im, 0.0);
}

TEST(MatrixFFT, ElementConversionOnInput)
{
    ExpectSingleElementTransform<double>(-2.5, -2.5);
    // The expected value is the float 0.1f widened to double, not 0.1, so the input goes through
    // its float value unchanged.
    ExpectSingleElementTransform<float>(0.1f, static_cast<double>(0.1f));
    // -70000 lies outside the range of short, so this shows int32_t values are not narrowed on the
    // way in.
    ExpectSingleElementTransform<int32_t>(-70000, -70000.0);
    ExpectSingleElementTransform<short>(-300, -300.0);
    // 200 exceeds the largest signed char, so unsigned char must be read as unsigned.
    ExpectSingleElementTransform<unsigned char>(200, 200.0);
    ExpectSingleElementTransform<bool>(true, 1.0);
    ExpectSingleElementTransform<bool>(false, 0.0);

    // A complex input keeps its imaginary part instead of being forced to (value, 0).
    Matrix<ulpa_Complex> c;
    c.SetDimension(1, 1);
    c(0).Set(1.5, -2.0);
    const Matrix<ulpa_Complex> X = c.FFT();
    EXPECT_EQ(X.Data(0).re, 1.5);
    EXPECT_EQ(X.Data(0).im, -2.0);
}

TEST(MatrixConvFFT, UnitKernelDividesByPaddedSize)
{
    Matrix<double> x = MakeMatrix<double>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Matrix<double> kernel = MakeMatrix<double>(1, 1, {1});
    // 3 x 3 pads to 4 x 4 = 16 and the result is cropped back to 3 x 3. A unit kernel gives x /
    // 16, the circular convolution divided by the padded size.
    const Matrix<ulpa_Complex> y = x.ConvFFT(kernel);
    ASSERT_EQ(y.rows(), 3);
    ASSERT_EQ(y.cols(), 3);
    for (int i = 0; i < 9; ++i)
        ExpectComplexNear(y.Data(i), x.Data(i) / 16.0, 0);
}

TEST(MatrixConvFFT, WrapsAroundTheTorus)
{
    Matrix<double> x;
    x.SetDimension(4, 4);
    x.Zero();
    // The impulse sits at the last row and column, and the kernel taps at columns 0 and 1 spread
    // it to columns 3 and (3 + 1) mod 4 = 0. Each value carries the 1/16 factor.
    x(3, 3) = 1;
    Matrix<double> kernel = MakeMatrix<double>(1, 2, {1, 1});
    const Matrix<ulpa_Complex> y = x.ConvFFT(kernel);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const bool hit = r == 3 && (c == 3 || c == 0);
            ExpectComplexNear(y.Data(r, c), hit ? 1.0 / 16 : 0.0, 0);
        }
}

TEST(MatrixConvFFT, MatchesCircularConvolutionFormula)
{
    // this 3 x 5, kernel 2 x 6: R = 4, C = 8; the kernel is wider than this matrix.
    std::vector<int32_t> a;
    std::vector<int32_t> k;
    for (int i = 0; i < 15; ++i)
        a.push_back(i % 7 - 3);
    for (int i = 0; i < 12; ++i)
        k.push_back(i % 5 - 2);
    Matrix<int32_t> x = MakeMatrix<int32_t>(3, 5, a);
    Matrix<int32_t> kernel = MakeMatrix<int32_t>(2, 6, k);
    const Matrix<ulpa_Complex> y = x.ConvFFT(kernel);
    ASSERT_EQ(y.rows(), 3);
    ASSERT_EQ(y.cols(), 5);
    // The padded size follows the larger operand in each dimension: rows max(3, 2) = 3 rounds up
    // to 4, and columns max(5, 6) = 6 rounds up to 8.
    const int R = 4;
    const int C = 8;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            double expected = 0;
            for (int u = 0; u < 3; ++u)
                for (int v = 0; v < 5; ++v) {
                    // C++ % can return a negative value, so R is added back before the second %.
                    // For example, r = 0 and u = 2 give -2 % 4 = -2, then (-2 + 4) % 4 = 2.
                    const int kr = ((r - u) % R + R) % R;
                    const int kc = ((c - v) % C + C) % C;
                    // Kernel indices outside its 2 x 6 fall in the zero padding and contribute
                    // nothing.
                    if (kr < kernel.rows() && kc < kernel.cols())
                        expected += x.Data(u, v) * kernel.Data(kr, kc);
                }
            // The same 1/(R * C) = 1/32 factor as the unit-kernel case. The inputs are small
            // integers, so 1e-12 is a tight bound.
            ExpectComplexNear(y.Data(r, c), expected / (R * C), 0, 1e-12);
        }
}

TEST(MatrixConvFFT, OperandsAreUnchanged)
{
    Matrix<short> x = MakeMatrix<short>(2, 2, {1, 2, 3, 4});
    Matrix<short> kernel = MakeMatrix<short>(1, 2, {5, 6});
    // The results are discarded; only the operands' contents after the three calls are checked.
    x.ConvFFT(kernel);
    x.FFT();
    x.IFFT();
    EXPECT_EQ(x.Data(0), 1);
    EXPECT_EQ(x.Data(3), 4);
    EXPECT_EQ(kernel.Data(1), 6);
}

}  // namespace
