// Element-wise arithmetic in the element type, matrix product, converting copies and the
// scalar helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include "Public/Matrix.h"

namespace {

// Values go in flat, row-major order: {1, 2, 3, 4, 5, 6} at 2 x 3 puts 4 at (1, 0).
template <class T>
Matrix<T> Make(int rows, int cols, std::initializer_list<T> values)
{
    Matrix<T> m(rows, cols);
    int32_t k = 0;
    for (const T& v : values)
        m(k++) = v;
    return m;
}

TEST(MatrixArith, ProductShapesAndValues)
{
    const Matrix<double> a = Make<double>(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix<double> b = Make<double>(3, 2, {7, 8, 9, 10, 11, 12});
    // A 2 x 3 times a 3 x 2 is 2 x 2, with (0, 0) = 1*7 + 2*9 + 3*11 = 58 and (1, 1) = 4*8 + 5*10
    // + 6*12 = 154.
    const Matrix<double> p = a * b;
    ASSERT_EQ(p.rows(), 2);
    ASSERT_EQ(p.cols(), 2);
    EXPECT_EQ(p.Data(0, 0), 58);
    EXPECT_EQ(p.Data(0, 1), 64);
    EXPECT_EQ(p.Data(1, 0), 139);
    EXPECT_EQ(p.Data(1, 1), 154);
    const Matrix<int32_t> row = Make<int32_t>(1, 3, {1, 2, 3});
    // A 1 x 3 row times its 3 x 1 transpose is 1 x 1: 1 + 4 + 9 = 14.
    const Matrix<int32_t> dot = row * row.T();
    ASSERT_EQ(dot.size(), 1);
    EXPECT_EQ(dot.Data(0), 14);
}

TEST(MatrixArith, ProductAndDifferenceWrapInNarrowTypes)
{
    // Results wrap in the element type: 200 * 2 = 400, less 256 is 144, and 3 - 5 = -2, plus 256
    // is 254.
    EXPECT_EQ((Make<unsigned char>(1, 1, {200}) * Make<unsigned char>(1, 1, {2})).Data(0), 144);
    EXPECT_EQ((Make<unsigned char>(1, 1, {3}) - Make<unsigned char>(1, 1, {5})).Data(0), 254);
    // -30000 - 10000 = -40000, plus 65536 gives 25536.
    EXPECT_EQ((Make<short>(1, 1, {-30000}) - Make<short>(1, 1, {10000})).Data(0), 25536);
    const int32_t big = std::numeric_limits<int32_t>::max();
    EXPECT_EQ((Make<int32_t>(1, 1, {big}) - Make<int32_t>(1, 1, {-1})).Data(0),
              std::numeric_limits<int32_t>::min());
    // 65536 * 65536 = 2^32, which wraps to 0 in int32_t.
    EXPECT_EQ((Make<int32_t>(1, 1, {65536}) * Make<int32_t>(1, 1, {65536})).Data(0), 0);
}

TEST(MatrixArith, BoolArithmeticIsLogical)
{
    const Matrix<bool> row = Make<bool>(1, 2, {true, true});
    const Matrix<bool> col = Make<bool>(2, 1, {false, true});
    // The bool product acts as an OR of ANDs: (true AND false) OR (true AND true) is true.
    EXPECT_TRUE((row * col).Data(0));
    // In the cases checked, a bool difference is true exactly when the operands differ.
    EXPECT_FALSE((Make<bool>(1, 1, {true}) - Make<bool>(1, 1, {true})).Data(0));
    EXPECT_TRUE((Make<bool>(1, 1, {false}) - Make<bool>(1, 1, {true})).Data(0));
    EXPECT_FALSE((Make<bool>(1, 2, {false, false}) * Make<bool>(2, 1, {true, true})).Data(0));
}

TEST(MatrixArith, ComplexProduct)
{
    Matrix<ulpa_Complex> a(1, 2);
    Matrix<ulpa_Complex> b(2, 1);
    a(0).Set(1, 2);
    a(1).Set(0, 1);
    b(0).Set(3, -1);
    b(1).Set(2, 0);
    const Matrix<ulpa_Complex> p = a * b;  // (1+2i)(3-i) + i*2 = 5+5i + 2i
    EXPECT_EQ(p.Data(0).re, 5.0);
    EXPECT_EQ(p.Data(0).im, 7.0);
}

TEST(MatrixArith, DivisionByScalar)
{
    const Matrix<int32_t> q = Make<int32_t>(1, 2, {7, -7}) / 2;
    EXPECT_EQ(q.Data(0), 3);
    EXPECT_EQ(q.Data(1), -3);
    Matrix<double> d = Make<double>(1, 2, {1.0, 0.0});
    // Floating division by 0.0 follows IEEE rules: 1/0 is infinite and 0/0 is NaN.
    const Matrix<double> inf = d / 0.0;
    EXPECT_TRUE(std::isinf(inf.Data(0)));
    EXPECT_TRUE(std::isnan(inf.Data(1)));
    Matrix<ulpa_Complex> z(1, 1);
    z(0).Set(2, 4);
    EXPECT_EQ((z / ulpa_Complex(2.0)).Data(0).im, 2.0);
}

TEST(MatrixArith, ElementWiseProductInPlace)
{
    Matrix<int32_t> a = Make<int32_t>(1, 3, {1, 2, 3});
    const Matrix<int32_t> b = Make<int32_t>(1, 3, {4, 5, 6});
    // ^ multiplies element by element into the left operand and returns a reference to it: 1*4,
    // 2*5, 3*6.
    Matrix<int32_t>& r = a ^ b;
    EXPECT_EQ(&r, &a);
    EXPECT_EQ(a.Data(0), 4);
    EXPECT_EQ(a.Data(1), 10);
    EXPECT_EQ(a.Data(2), 18);
}

TEST(MatrixArith, Sums)
{
    const Matrix<float> s = Make<float>(1, 2, {1.5f, 2.0f}) + Make<float>(1, 2, {0.25f, -2.0f});
    EXPECT_EQ(s.Data(0), 1.75f);
    EXPECT_EQ(s.Data(1), 0.0f);
    VectorZo<int32_t> a(2);
    VectorZo<int32_t> b(2);
    a(0) = 3;
    a(1) = std::numeric_limits<int32_t>::max();
    b(0) = 4;
    b(1) = 1;
    // VectorZo + VectorZo stays a one-row VectorZo and wraps INT32_MAX + 1 to INT32_MIN.
    const VectorZo<int32_t> v = a + b;
    EXPECT_EQ(v.rows(), 1);
    EXPECT_EQ(v.Data(0), 7);
    EXPECT_EQ(v.Data(1), std::numeric_limits<int32_t>::min());
}

// A float source value and the byte CopyMatrix is expected to store for it.
struct FloatToByteCase
{
    float in;
    unsigned char out;
};

TEST(CopyMatrix, FloatToUnsignedChar)
{
    // 300 gives its low byte 44 (300 - 256); -1.5 truncates to -1 and wraps to 255; 99.9 and 255.9
    // truncate; 256, -256 and 1e30 give 0.
    const FloatToByteCase cases[] = {{300.0f, 44},  {-1.5f, 255}, {99.9f, 99},  {0.4f, 0},
                                     {255.9f, 255}, {256.0f, 0},  {-256.0f, 0}, {1e30f, 0}};
    Matrix<float> src(1, static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        src(static_cast<int32_t>(i)) = cases[i].in;
    Matrix<unsigned char> dst;
    // dst starts empty and takes the shape of src.
    CopyMatrix(dst, src);
    ASSERT_EQ(dst.cols(), src.cols());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(dst.Data(static_cast<int>(i)), cases[i].out) << cases[i].in;
}

TEST(CopyMatrix, FloatAndDoubleToIntAndByte)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t most = std::numeric_limits<int32_t>::min();
    // Fractions truncate toward zero; 3e9, -3e10 and NaN all give INT32_MIN; 2147483520, the
    // largest float below 2^31, converts exactly.
    const Matrix<float> f = Make<float>(1, 6, {3.9f, -3.9f, 3e9f, -3e10f, nan, 2147483520.0f});
    Matrix<int32_t> i;
    CopyMatrix(i, f);
    EXPECT_EQ(i.Data(0), 3);
    EXPECT_EQ(i.Data(1), -3);
    EXPECT_EQ(i.Data(2), most);
    EXPECT_EQ(i.Data(3), most);
    EXPECT_EQ(i.Data(4), most);
    EXPECT_EQ(i.Data(5), 2147483520);
    const Matrix<double> d = Make<double>(1, 3, {300.0, -1.5, 99.9});
    Matrix<unsigned char> u;
    CopyMatrix(u, d);
    EXPECT_EQ(u.Data(0), 44);
    EXPECT_EQ(u.Data(1), 255);
    EXPECT_EQ(u.Data(2), 99);
}

TEST(CopyMatrix, WideningAndNarrowingFloats)
{
    const Matrix<unsigned char> u = Make<unsigned char>(1, 2, {0, 255});
    Matrix<double> d;
    Matrix<float> f;
    CopyMatrix(d, u);
    CopyMatrix(f, u);
    EXPECT_EQ(d.Data(1), 255.0);
    EXPECT_EQ(f.Data(1), 255.0f);
    const Matrix<double> third = Make<double>(1, 1, {1.0 / 3.0});
    CopyMatrix(f, third);
    // double to float rounds to float precision, and float back to double keeps that rounded value
    // exactly.
    EXPECT_EQ(f.Data(0), static_cast<float>(1.0 / 3.0));
    CopyMatrix(d, f);
    EXPECT_EQ(d.Data(0), static_cast<double>(static_cast<float>(1.0 / 3.0)));
    const Matrix<int32_t> odd = Make<int32_t>(1, 1, {16777217});
    // 16777217 = 2^24 + 1 has no float form and rounds to 16777216.
    CopyMatrix(f, odd);
    EXPECT_EQ(f.Data(0), 16777216.0f);
}

TEST(CopyMatrix, SameTypeAndShapes)
{
    Matrix<int32_t> src = Make<int32_t>(2, 2, {1, -2, 3, -4});
    Matrix<int32_t> dst(2, 2);
    int32_t* storage = &dst(0);
    // Same type and shape: copied in place, with the buffer address unchanged.
    CopyMatrix(dst, src);
    EXPECT_EQ(&dst(0), storage);
    EXPECT_EQ(dst.Data(1, 1), -4);
    Matrix<float> empty;
    Matrix<float> target(3, 3);
    // An empty source leaves the target 0 x 0.
    CopyMatrix(target, empty);
    EXPECT_EQ(target.rows(), 0);
    EXPECT_EQ(target.cols(), 0);
}

TEST(ScalarHelpers, Sign)
{
    // Both zeros give 0, NaN gives 1, unsigned values give only 0 or 1, and INT32_MIN gives -1.
    EXPECT_EQ(Sign(-0.0), 0);
    EXPECT_EQ(Sign(0.0), 0);
    EXPECT_EQ(Sign(-2.5), -1);
    EXPECT_EQ(Sign(2.5f), 1);
    EXPECT_EQ(Sign(std::numeric_limits<double>::quiet_NaN()), 1);
    EXPECT_EQ(Sign<unsigned char>(200), 1);
    EXPECT_EQ(Sign<unsigned char>(0), 0);
    EXPECT_EQ(Sign<short>(-3), -1);
    EXPECT_EQ(Sign(-7), -1);
    EXPECT_EQ(Sign(std::numeric_limits<int32_t>::min()), -1);
}

TEST(ScalarHelpers, IsIntegerValue)
{
    struct Case
    {
        double x;
        int result;
        bool isInt;
    };
    // Values within 9e-5 of an integer count as that integer, while 1.1e-4 away does not;
    // non-integers return -1.
    const Case cases[] = {{3 - 5e-5, 3, true}, {2.5, -1, false},     {4 + 5e-5, 4, true},
                          {-2.0, -2, true},    {2.00011, -1, false}, {-7 + 9e-5, -7, true}};
    for (const Case& c : cases) {
        // Starts opposite to the expected flag, so the check proves IsIntegerValue writes it.
        bool isInt = !c.isInt;
        EXPECT_EQ(IsIntegerValue(isInt, c.x), c.result) << c.x;
        EXPECT_EQ(isInt, c.isInt) << c.x;
    }
}

TEST(ScalarHelpers, IsDigitAndIntClose)
{
    // 1 for '0' to '9' and 0 otherwise; '/' sits just below '0' in ASCII.
    EXPECT_EQ(IsDigit('7'), 1);
    EXPECT_EQ(IsDigit('0'), 1);
    EXPECT_EQ(IsDigit('9'), 1);
    EXPECT_EQ(IsDigit('a'), 0);
    EXPECT_EQ(IsDigit(' '), 0);
    EXPECT_EQ(IsDigit('/'), 0);
    // Each case matches x + 0.5 truncated toward zero: -1.7 + 0.5 = -1.2 gives -1, and -2.5 gives
    // -2.
    const std::pair<double, int> cases[] = {{2.5, 3},  {2.4, 2},   {-2.5, -2},
                                            {-0.4, 0}, {-1.7, -1}, {-0.7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(IntClose(c.first), c.second) << c.first;
}

TEST(ElementConversion, FromDoublePerType)
{
    // 40000.7 truncates to 40000, which wraps to 40000 - 65536 = -25536 in short; -1.9 truncates
    // to -1.
    EXPECT_EQ(ElementFromDouble<short>(40000.7), static_cast<short>(-25536));
    EXPECT_EQ(ElementFromDouble<short>(-1.9), -1);
    EXPECT_EQ(ElementFromDouble<unsigned char>(-0.5), 0);
    // -1.0 wraps to 255 in unsigned char, while -0.5 truncates to 0 first.
    EXPECT_EQ(ElementFromDouble<unsigned char>(-1.0), 255);
    EXPECT_TRUE(ElementFromDouble<bool>(0.1));
    EXPECT_FALSE(ElementFromDouble<bool>(0.0));
    // int32 conversion truncates toward zero, so -2147483648.9 gives INT32_MIN and 2147483647.9
    // gives INT32_MAX.
    EXPECT_EQ(ElementFromDouble<int32_t>(-2147483648.9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ElementFromDouble<int32_t>(2147483647.9), 2147483647);
    EXPECT_EQ(ElementFromDouble<ulpa_Complex>(2.5).re, 2.5);
}

}  // namespace
