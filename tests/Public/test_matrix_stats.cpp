// Reductions and normalisations of Matrix<T> and VectorZo<T>.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "Public/Matrix.h"

namespace {

// Fills the matrix by linear index, in list order, so the list is expected to hold rows*cols
// values. The row-major index (see GetPos below) means {4, -1, 9, -1} as 2 by 2 gives the rows (4,
// -1) and (9, -1).
template <class T>
Matrix<T> Make(int rows, int cols, std::initializer_list<T> values)
{
    Matrix<T> m(rows, cols);
    int32_t k = 0;
    for (const T& v : values)
        m(k++) = v;
    return m;
}

template <class T>
VectorZo<T> Vec(std::initializer_list<T> values)
{
    // Sizes the vector from the list and then fills it by index, in list order.
    VectorZo<T> v(static_cast<int>(values.size()));
    int32_t k = 0;
    for (const T& x : values)
        v(k++) = x;
    return v;
}

// Builds a complex value from its real and imaginary parts, so the tests can compare results with
// ==.
ulpa_Complex C(double re, double im)
{
    ulpa_Complex z;
    z.Set(re, im);
    return z;
}

// A typed suite: the empty-matrix test below runs once for each of the seven element types in
// AllElementTypes.
template <class T>
class EmptyStats : public ::testing::Test
{};
using AllElementTypes =
    ::testing::Types<ulpa_Complex, double, float, int32_t, unsigned char, bool, short>;
TYPED_TEST_SUITE(EmptyStats, AllElementTypes);

// A default Matrix has no elements. Every reduction then gives TypeParam(0), GetMinMax leaves its
// outputs alone, both normalisations do nothing, and SameColValue reports true without writing
// value.
TYPED_TEST(EmptyStats, EmptyMatrixGivesZeroAndChangesNothing)
{
    Matrix<TypeParam> m;
    const TypeParam zero = TypeParam(0);
    EXPECT_TRUE(m.GetMin() == zero);
    EXPECT_TRUE(m.GetMax() == zero);
    EXPECT_TRUE(m.Sum() == zero);
    EXPECT_TRUE(m.SumL2() == zero);
    EXPECT_TRUE(m.Mean() == zero);
    // The outputs start at 1, not 0, so an output left untouched can be told apart from one set to
    // the zero result.
    TypeParam lo = TypeParam(1);
    TypeParam hi = TypeParam(1);
    m.GetMinMax(lo, hi);
    EXPECT_TRUE(lo == TypeParam(1));
    EXPECT_TRUE(hi == TypeParam(1));
    EXPECT_EQ(m.mabs().size(), 0);
    m.NormalizeToZero();
    m.NormalizeToOne();
    EXPECT_EQ(m.size(), 0);
    TypeParam value = TypeParam(1);
    EXPECT_TRUE(m.SameColValue(value, 0));
    EXPECT_TRUE(value == TypeParam(1));
}

// The duplicate minimum -1 still gives -1. unsigned char compares unsigned, so 200 and 255 stay
// above 3.
TEST(MatrixStats, MinMaxStrictOrder)
{
    const Matrix<int32_t> m = Make<int32_t>(2, 2, {4, -1, 9, -1});
    EXPECT_EQ(m.GetMin(), -1);
    EXPECT_EQ(m.GetMax(), 9);
    Matrix<int32_t> copy = m;
    int32_t lo = 0;
    int32_t hi = 0;
    copy.GetMinMax(lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 9);
    Matrix<unsigned char> u = Make<unsigned char>(1, 3, {200, 3, 255});
    EXPECT_EQ(u.GetMin(), 3);
    EXPECT_EQ(u.GetMax(), 255);
}

// Complex values are ordered by magnitude. |3+4i| and |5i| are both 5, and the tie keeps the
// element seen first, (3, 4), for both min and max, so the comparison is strict. Next, |1+i| is
// about 1.41 and |-2| is 2.
TEST(MatrixStats, ComplexOrderByMagnitudeKeepsEarlier)
{
    Matrix<ulpa_Complex> m(1, 2);
    m(0) = C(3, 4);
    m(1) = C(0, 5);
    EXPECT_TRUE(m.GetMax() == C(3, 4));
    EXPECT_TRUE(m.GetMin() == C(3, 4));
    m(0) = C(1, 1);
    m(1) = C(-2, 0);
    EXPECT_TRUE(m.GetMin() == C(1, 1));
    EXPECT_TRUE(m.GetMax() == C(-2, 0));
}

// Sums accumulate in the element type and wrap. 300 ones in a byte give 300 mod 256 = 44. 32768
// shorts give -32768. A bool sum is true once any element is true. INT32_MAX + 1 gives INT32_MIN.
TEST(MatrixStats, SumsWrapInElementType)
{
    Matrix<unsigned char> ones(1, 300);
    ones.InitValue(1);
    EXPECT_EQ(ones.Sum(), 44);
    Matrix<short> shorts(1, 32768);
    shorts.InitValue(1);
    EXPECT_EQ(shorts.Sum(), -32768);
    Matrix<bool> flags(1, 5);
    flags.InitValue(false);
    EXPECT_FALSE(flags.Sum());
    flags(3) = true;
    EXPECT_TRUE(flags.Sum());
    Matrix<int32_t> big = Make<int32_t>(1, 2, {2147483647, 1});
    EXPECT_EQ(big.Sum(), -2147483647 - 1);
}

TEST(MatrixStats, SumL2)
{
    // SumL2 adds the squares in the element type: 1 + 4 + 9 = 14.
    EXPECT_EQ(Make<double>(1, 3, {1, -2, 3}).SumL2(), 14.0);
    EXPECT_EQ(Make<unsigned char>(1, 1, {16}).SumL2(), 0);  // 256 wraps
    Matrix<ulpa_Complex> z(1, 1);
    z(0) = C(0, 1);
    EXPECT_TRUE(z.SumL2() == C(-1, 0));  // complex square, not the squared magnitude
}

// Mean divides the element-type sum by the count, in the element type. For int, (1+2)/2 truncates
// to 1. For bool, the sum true divided by 3 gives false, and by 1 gives true. For complex,
// (4+6i)/2 = 2+3i.
TEST(MatrixStats, MeanInElementType)
{
    EXPECT_EQ(Make<int32_t>(1, 2, {1, 2}).Mean(), 1);
    EXPECT_EQ(Make<double>(1, 2, {1, 2}).Mean(), 1.5);
    EXPECT_EQ(Make<float>(1, 2, {1, 2}).Mean(), 1.5f);
    EXPECT_FALSE(Make<bool>(1, 3, {true, false, false}).Mean());
    EXPECT_TRUE(Make<bool>(1, 1, {true}).Mean());
    Matrix<ulpa_Complex> z(1, 2);
    z(0) = C(1, 2);
    z(1) = C(3, 4);
    EXPECT_TRUE(z.Mean() == C(2, 3));
}

// mabs takes each element's absolute value in the element type. Unsigned values come back
// unchanged. The short -32768 has no positive counterpart, so it stays -32768. A 0 by 4 matrix
// keeps its shape.
TEST(MatrixStats, Mabs)
{
    const Matrix<int32_t> a = Make<int32_t>(1, 2, {-3, 4}).mabs();
    EXPECT_EQ(a.Data(0), 3);
    EXPECT_EQ(a.Data(1), 4);
    const Matrix<unsigned char> u = Make<unsigned char>(1, 2, {0, 250}).mabs();
    EXPECT_EQ(u.Data(1), 250);
    EXPECT_EQ(Make<short>(1, 1, {-32768}).mabs().Data(0), -32768);
    Matrix<double> shaped;
    shaped.SetDimension(0, 4);
    const Matrix<double> r = shaped.mabs();
    EXPECT_EQ(r.rows(), 0);
    EXPECT_EQ(r.cols(), 4);
}

TEST(MatrixStats, GetPos)
{
    // GetPos splits a linear index row-major by the column count: in a 4 by 3 matrix, 7 = 2*3 + 1
    // gives row 2, column 1.
    Matrix<double> m(4, 3);
    int32_t row = -1;
    int32_t col = -1;
    m.GetPos(7, row, col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
    m.GetPos(0, row, col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
}

// Dist sums the squared differences: 0 + 2^2 + 3^2 = 13. The test expects 0.0 both for a 1 by 3
// row and for a 3 by 1 against a 2 by 1. For complex values the difference is squared, not its
// magnitude: i^2 = -1.
TEST(MatrixStats, Dist)
{
    Matrix<double> a = Make<double>(3, 1, {1, 2, 3});
    const Matrix<double> b = Make<double>(3, 1, {1, 0, 0});
    EXPECT_EQ(a.Dist(b), 13.0);
    Matrix<double> row = Make<double>(1, 3, {1, 2, 3});
    EXPECT_EQ(row.Dist(Make<double>(1, 3, {5, 5, 5})), 0.0);
    EXPECT_EQ(a.Dist(Make<double>(2, 1, {1, 0})), 0.0);
    Matrix<ulpa_Complex> z(1, 1);
    z(0) = C(0, 1);
    Matrix<ulpa_Complex> zero(1, 1);
    EXPECT_TRUE(z.Dist(zero) == C(-1, 0));
}

// DotMultiply multiplies element by element: 1*5 = 5 and 4*8 = 32. For bool, true*false is false.
TEST(MatrixStats, DotMultiply)
{
    Matrix<int32_t> a = Make<int32_t>(2, 2, {1, 2, 3, 4});
    const Matrix<int32_t> p = a.DotMultiply(Make<int32_t>(2, 2, {5, 6, 7, 8}));
    EXPECT_EQ(p.Data(0), 5);
    EXPECT_EQ(p.Data(3), 32);
    Matrix<bool> f = Make<bool>(1, 2, {true, true});
    const Matrix<bool> g = f.DotMultiply(Make<bool>(1, 2, {false, true}));
    EXPECT_FALSE(g.Data(0));
    EXPECT_TRUE(g.Data(1));
}

// With unequal shapes, DotMultiply writes exactly this line to stderr and returns a result shaped
// like a (2 by 2). Only its first element, 1*10, is checked.
TEST(MatrixStats, DotMultiplyShapeMismatchWarnsAndStaysInBounds)
{
    Matrix<double> a = Make<double>(2, 2, {1, 2, 3, 4});
    const Matrix<double> small = Make<double>(1, 1, {10});
    testing::internal::CaptureStderr();
    const Matrix<double> p = a.DotMultiply(small);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "DotMultiply: matricies must have same dimensions\n");
    ASSERT_EQ(p.rows(), 2);
    ASSERT_EQ(p.cols(), 2);
    EXPECT_EQ(p.Data(0), 10.0);
}

// NormalizeToZero subtracts the mean, which is computed in the element type. {1, 2} has int mean 1
// and becomes {0, 1}. For the byte {1, 4}, the mean 2 makes 1-2 wrap to 255. {1, 2, 6} has mean 3
// and gives -2 and 3. {-1, 1} has mean 0 and is left unchanged.
TEST(MatrixStats, NormalizeToZero)
{
    Matrix<int32_t> i = Make<int32_t>(1, 2, {1, 2});
    i.NormalizeToZero();
    EXPECT_EQ(i.Data(0), 0);
    EXPECT_EQ(i.Data(1), 1);
    Matrix<unsigned char> u = Make<unsigned char>(1, 2, {1, 2});
    u.NormalizeToZero();
    EXPECT_EQ(u.Data(0), 0);
    EXPECT_EQ(u.Data(1), 1);
    Matrix<unsigned char> w = Make<unsigned char>(1, 2, {1, 4});
    w.NormalizeToZero();
    EXPECT_EQ(w.Data(0), 255);
    EXPECT_EQ(w.Data(1), 2);
    Matrix<double> d = Make<double>(1, 3, {1, 2, 6});
    d.NormalizeToZero();
    EXPECT_EQ(d.Data(0), -2.0);
    EXPECT_EQ(d.Data(2), 3.0);
    Matrix<double> balanced = Make<double>(1, 2, {-1, 1});
    balanced.NormalizeToZero();
    EXPECT_EQ(balanced.Data(0), -1.0);
}

// NormalizeToOne divides each element by the sum. {1, 3} becomes 1/4 and 3/4. In int both
// quotients truncate to 0. A zero sum leaves the values as they were. The complex sum (1+i)+(1-i)
// = 2 turns 1+i into 0.5+0.5i.
TEST(MatrixStats, NormalizeToOne)
{
    Matrix<double> d = Make<double>(1, 2, {1, 3});
    d.NormalizeToOne();
    EXPECT_EQ(d.Data(0), 0.25);
    EXPECT_EQ(d.Data(1), 0.75);
    Matrix<int32_t> i = Make<int32_t>(1, 2, {1, 3});
    i.NormalizeToOne();
    EXPECT_EQ(i.Data(0), 0);
    EXPECT_EQ(i.Data(1), 0);
    Matrix<double> zeroSum = Make<double>(1, 2, {-1, 1});
    zeroSum.NormalizeToOne();
    EXPECT_EQ(zeroSum.Data(0), -1.0);
    EXPECT_EQ(zeroSum.Data(1), 1.0);
    Matrix<ulpa_Complex> z(1, 2);
    z(0) = C(1, 1);
    z(1) = C(1, -1);
    z.NormalizeToOne();
    EXPECT_TRUE(z.Data(0) == C(0.5, 0.5));
}

TEST(MatrixStats, SameColValue)
{
    // The rows are (1,5), (1,5), (1,6). SameColValue writes the column's first-row value and
    // reports whether every row matches it: column 1 gives 5 and false, column 0 gives 1 and true.
    Matrix<int32_t> m = Make<int32_t>(3, 2, {1, 5, 1, 5, 1, 6});
    int32_t value = 0;
    EXPECT_FALSE(m.SameColValue(value, 1));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(m.SameColValue(value, 0));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(m.SameColValue(value, 2));  // outside the matrix
    Matrix<int32_t> one = Make<int32_t>(1, 2, {8, 9});
    // A single row always matches itself.
    EXPECT_TRUE(one.SameColValue(value, 1));
    EXPECT_EQ(value, 9);
}

// GetIndex4Max returns the first index of the largest value: the tie 0.5 gives 1, and {-3, -7}
// gives 0. Both kinds of empty vector give -1, and for bool the first true wins.
TEST(VectorStats, GetIndex4Max)
{
    EXPECT_EQ(Vec<double>({0.2, 0.5, 0.5}).GetIndex4Max(), 1);
    EXPECT_EQ(Vec<int32_t>({-3, -7}).GetIndex4Max(), 0);
    EXPECT_EQ(VectorZo<float>().GetIndex4Max(), -1);
    EXPECT_EQ(VectorZo<float>(0).GetIndex4Max(), -1);
    EXPECT_EQ(Vec<bool>({false, true, true}).GetIndex4Max(), 1);
}

TEST(VectorStats, Norm)
{
    // Norm(p) is the p-norm: sqrt(1+4+4) = 3 and |-1| + |2| = 3. A column vector gives the same 5
    // as a row.
    EXPECT_EQ(Vec<double>({1, 2, 2}).Norm(2), 3.0);
    EXPECT_EQ(Vec<double>({-1, 2}).Norm(1), 3.0);
    EXPECT_EQ(Vec<double>({3, 4}).Norm(2), 5.0);
    VectorZo<double> column;
    column.SetColVector(2);
    column(0) = 3;
    column(1) = 4;
    EXPECT_EQ(column.Norm(2), 5.0);
}

}  // namespace
