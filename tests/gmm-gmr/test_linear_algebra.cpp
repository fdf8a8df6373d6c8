// Small vectors and matrices of the mixture code: quiet out-of-range access, size mismatches,
// index rounding and the Gauss-Jordan inverse with its pseudo-inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "gmm-gmr/Matrix2.h"
#include "gmm-gmr/Vector2.h"

namespace {

// Builds a vector of the list's length and fills it in order.
Vector2 Vec(std::initializer_list<double> values)
{
    Vector2 v(static_cast<unsigned>(values.size()), true);
    unsigned i = 0;
    for (double x : values)
        v(i++) = x;
    return v;
}

// Fills row by row: entry k goes to row k / columns and column k % columns, so with 3 columns
// entry 4 lands at (1, 1).
Matrix2 Mat(unsigned rows, unsigned columns, std::initializer_list<double> values)
{
    Matrix2 m(rows, columns, true);
    unsigned k = 0;
    for (double x : values) {
        m(k / columns, k % columns) = x;
        ++k;
    }
    return m;
}

// Vector2::undef is the one static spare element that out-of-range access reads and writes;
// resetting it around each test keeps a value written in one test out of the next.
class LinearAlgebra : public ::testing::Test
{
protected:
    void SetUp() override { Vector2::undef = 0.0; }
    void TearDown() override { Vector2::undef = 0.0; }
};

}  // namespace

TEST_F(LinearAlgebra, OutOfRangeAccessSharesOneSpareElement)
{
    Matrix2 m(2, 2, true);
    m(2, 0) = 7.5;  // lands in the spare element
    EXPECT_EQ(Vector2::undef, 7.5);
    Vector2 v(3, true);
    // Index 3 of a three-element vector also reaches the spare, which the matrix write just set.
    EXPECT_EQ(v(3), 7.5);
    EXPECT_EQ(v(0), 0.0);
    EXPECT_EQ(m(0, 5), 7.5);
    EXPECT_EQ(m(0, 0), 0.0);
}

TEST_F(LinearAlgebra, ResizeKeepsTheCommonBlockInPlace)
{
    Matrix2 m = Mat(2, 3, {1, 2, 3, 4, 5, 6});
    m.Resize(2, 3, false);  // same dimensions: untouched whatever keep says
    EXPECT_EQ(m(1, 2), 6);
    // Reshaping 2 × 3 into 3 × 2 keeps the common 2 × 2 block at the same indices; (0, 2) and (1,
    // 2) are dropped and the new row starts at 0.
    m.Resize(3, 2, true);
    EXPECT_EQ(m(0, 0), 1);
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(m(1, 0), 4);
    EXPECT_EQ(m(1, 1), 5);
    EXPECT_EQ(m(2, 0), 0);
    EXPECT_EQ(m(2, 1), 0);
    // Zero rows also leave zero columns, even though 4 columns were asked for.
    m.Resize(0, 4, true);
    EXPECT_EQ(m.RowSize(), 0u);
    EXPECT_EQ(m.ColumnSize(), 0u);

    Vector2 v = Vec({1, 2, 3});
    v.Resize(5, true);
    EXPECT_EQ(v(2), 3);
    EXPECT_EQ(v(4), 0);
}

TEST_F(LinearAlgebra, MismatchedSizesCombineTheCommonPart)
{
    const Vector2 five = Vec({1, 2, 3, 4, 5});
    const Vector2 three = Vec({10, 20, 30});
    // The result takes the left operand's size: the common three entries are summed and the rest
    // are copied from the longer one.
    const Vector2 a = five + three;
    ASSERT_EQ(a.Size(), 5u);
    EXPECT_EQ(a(2), 33);
    EXPECT_EQ(a(3), 4);
    EXPECT_EQ(a(4), 5);
    const Vector2 b = three + five;
    ASSERT_EQ(b.Size(), 3u);
    EXPECT_EQ(b(2), 33);
    const Vector2 d = five - three;
    EXPECT_EQ(d(0), -9);
    EXPECT_EQ(d(4), 5);
    // The dot product runs over the common three entries only; with an empty operand it is 0.
    EXPECT_EQ(five * three, 1 * 10 + 2 * 20 + 3 * 30);
    EXPECT_EQ(Vector2() * five, 0.0);

    const Matrix2 big = Mat(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix2 small = Mat(1, 2, {10, 20});
    const Matrix2 sum = big + small;
    EXPECT_EQ(sum(0, 0), 11);
    EXPECT_EQ(sum(0, 1), 22);
    // small has no third column, so (0, 2) keeps big's 3.
    EXPECT_EQ(sum(0, 2), 3);
    EXPECT_EQ(sum(1, 1), 5);
}

TEST_F(LinearAlgebra, VectorDivisionMultipliesByTheReciprocalMatrixDivisionDivides)
{
    const Vector2 v = Vec({1.0, 3.0});
    const Vector2 q = v / 3.0;
    // The vector form multiplies by 1 / 3, so q(1) equals exactly (1 / 3) × 3.
    EXPECT_EQ(q(1), (1.0 / 3.0) * 3.0);
    const Matrix2 m = Mat(1, 1, {0.7});
    EXPECT_EQ((m / 0.1)(0, 0), 0.7 / 0.1);
    EXPECT_NE((1.0 / 0.1) * 0.7, 0.7 / 0.1);  // the two forms differ for these operands
}

TEST_F(LinearAlgebra, ProductsAndTranspose)
{
    const Matrix2 a = Mat(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix2 b = Mat(3, 2, {7, 8, 9, 10, 11, 12});
    const Matrix2 p = a * b;
    ASSERT_EQ(p.RowSize(), 2u);
    ASSERT_EQ(p.ColumnSize(), 2u);
    // (0, 0) = 1 × 7 + 2 × 9 + 3 × 11 = 58; (1, 1) = 4 × 8 + 5 × 10 + 6 × 12 = 154.
    EXPECT_EQ(p(0, 0), 58);
    EXPECT_EQ(p(1, 1), 154);
    const Vector2 mv = a * Vec({1, 1});  // only the common columns count
    ASSERT_EQ(mv.Size(), 2u);
    // Only the first two columns of a count: 1 + 2 = 3 and 4 + 5 = 9.
    EXPECT_EQ(mv(0), 3);
    EXPECT_EQ(mv(1), 9);
    const Matrix2 t = a.Transpose();
    EXPECT_EQ(t.RowSize(), 3u);
    EXPECT_EQ(t(2, 1), 6);

    Matrix2 self = Mat(2, 2, {1, 2, 3, 4});
    self.Mult(self, self);  // the output may be an operand
    // (0, 0) = 1 × 1 + 2 × 3 = 7 and (1, 1) = 3 × 2 + 4 × 4 = 22, so the operands were read before
    // the output was overwritten.
    EXPECT_EQ(self(0, 0), 7);
    EXPECT_EQ(self(1, 1), 22);
}

TEST_F(LinearAlgebra, RowsColumnsAndIdentity)
{
    Matrix2 m = Mat(2, 3, {1, 2, 3, 4, 5, 6});
    // On the non-square 2 × 3 matrix, ones go on the diagonal and zeros everywhere else.
    m.Identity();
    EXPECT_EQ(m(0, 0), 1);
    EXPECT_EQ(m(1, 1), 1);
    EXPECT_EQ(m(0, 2), 0);
    Matrix2 r = Mat(2, 2, {1, 2, 3, 4});
    // The third value has no column and is ignored, leaving r = [[1, 2], [9, 9]].
    r.SetRow(Vec({9, 9, 9}), 1);
    EXPECT_EQ(r(1, 0), 9);
    r.SetRow(Vec({5}), 7);  // no such row: nothing
    // A one-value column sets (0, 0) only, giving [[8, 2], [9, 9]]; the swap then gives [[9, 9],
    // [8, 2]].
    r.SetColumn(Vec({8}), 0);
    EXPECT_EQ(r(0, 0), 8);
    EXPECT_EQ(r(1, 0), 9);
    r.SwapRow(0, 1);
    EXPECT_EQ(r(0, 1), 9);
    r.SwapRow(0, 2);  // out of range: nothing
    EXPECT_EQ(r(0, 1), 9);
    Vector2 sums;
    r.SumRow(sums);
    // Each entry sums one column across all rows: 9 + 8 = 17 and 9 + 2 = 11.
    EXPECT_EQ(sums(0), 17);
    EXPECT_EQ(sums(1), 11);
    const Vector2 row = r.GetRow(1);
    EXPECT_EQ(row(0), 8);
    Vector2::undef = -1.0;
    const Vector2 missing = r.GetRow(5);  // reads the spare element, never past the array
    EXPECT_EQ(missing(0), -1.0);
}

TEST_F(LinearAlgebra, IndexVectorsRoundHalfUpAndTakeTheMagnitude)
{
    const Vector2 v = Vec({10, 11, 12, 13});
    Vector2 out;
    // 1e30 lies beyond the vector, so its entry is 0.
    v.GetSubVector(Vec({2.5, -0.4, -1.6, 9, 1e30}), out);
    ASSERT_EQ(out.Size(), 5u);
    EXPECT_EQ(out(0), 13);  // 2.5 -> 3
    EXPECT_EQ(out(1), 10);  // -0.4 -> 0
    EXPECT_EQ(out(2), 12);  // -1.6 -> 2
    EXPECT_EQ(out(3), 0);   // beyond the vector
    EXPECT_EQ(out(4), 0);

    const Matrix2 m = Mat(2, 3, {1, 2, 3, 4, 5, 6});
    Matrix2 columns;
    m.GetColumnSpace(Vec({2, 0, 5}), columns);
    ASSERT_EQ(columns.ColumnSize(), 3u);
    // Columns 2 and 0 of row 1 are 6 and 4; column 5 does not exist, so its output column is 0.
    EXPECT_EQ(columns(1, 0), 6);
    EXPECT_EQ(columns(1, 1), 4);
    EXPECT_EQ(columns(0, 2), 0);
    Matrix2 block;
    m.GetMatrix2Space(Vec({1, 4}), Vec({0, 2, 3}), block);
    ASSERT_EQ(block.RowSize(), 2u);
    // Rows 1 and 4 and columns 0, 2 and 3: (0, 0) = m(1, 0) = 4 and (0, 1) = m(1, 2) = 6. Column 3
    // and row 4 do not exist, so they give 0.
    EXPECT_EQ(block(0, 0), 4);
    EXPECT_EQ(block(0, 1), 6);
    EXPECT_EQ(block(0, 2), 0);
    EXPECT_EQ(block(1, 0), 0);
}

TEST_F(LinearAlgebra, InverseExchangesRowsAndMultipliesPivots)
{
    Matrix2 inv;
    double det = -1;
    Mat(2, 2, {0, 2, 3, 0}).Inverse(inv, &det);
    EXPECT_TRUE(Matrix2::IsInverseOk());
    // The zero first pivot forces a row exchange; det comes out as the product of the pivots, 3 ×
    // 2.
    EXPECT_EQ(det, 6.0);
    EXPECT_DOUBLE_EQ(inv(0, 1), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(inv(1, 0), 0.5);
    EXPECT_EQ(inv(0, 0), 0);

    const Matrix2 a = Mat(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
    a.Inverse(inv, &det);
    const Matrix2 product = a * inv;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-12);
    // Cofactor expansion along the first row: 4 × 21 − 1 × 0 + 2 × (−7) = 70.
    EXPECT_NEAR(det, 4 * (30 - 9) - 1 * (6 - 6) + 2 * (3 - 10), 1e-9);
}

TEST_F(LinearAlgebra, InverseFailsQuietlyBelowThePivotThreshold)
{
    struct Case
    {
        Matrix2 m;
        bool ok;
    };
    const Case cases[] = {
        {Mat(2, 2, {1e-7, 1, 1e-7, 1}), false},  // the exchanged pivot is again 1e-7
        {Mat(1, 1, {1e-6}), false},
        {Mat(1, 1, {1.1e-6}), true},
        {Mat(2, 2, {1, 2, 2, 4}), false},
        {Mat(1, 1, {NAN}), false},
    };
    for (const Case& c : cases) {
        Matrix2 inv;
        double det = 5;
        c.m.Inverse(inv, &det);
        EXPECT_EQ(Matrix2::IsInverseOk(), c.ok) << c.m(0, 0);
        if (!c.ok) {
            // On failure det is set to 0, replacing the 5 it started with.
            EXPECT_EQ(det, 0.0);
        }
    }
    Matrix2 inv;
    Mat(1, 1, {2}).Inverse(inv);
    EXPECT_TRUE(Matrix2::IsInverseOk()) << "each inversion resets the flag";
}

TEST_F(LinearAlgebra, NonSquareInverseIsThePseudoInverse)
{
    const Matrix2 tall = Mat(3, 2, {1, 0, 0, 1, 1, 1});
    Matrix2 pinv;
    double det = 9;
    tall.Inverse(pinv, &det);
    EXPECT_TRUE(Matrix2::IsInverseOk());
    // A non-square matrix has no determinant, so det is set to 0.
    EXPECT_EQ(det, 0.0);
    ASSERT_EQ(pinv.RowSize(), 2u);
    ASSERT_EQ(pinv.ColumnSize(), 3u);
    const Matrix2 left = pinv * tall;
    EXPECT_NEAR(left(0, 0), 1, 1e-12);
    EXPECT_NEAR(left(0, 1), 0, 1e-12);
    EXPECT_NEAR(left(1, 1), 1, 1e-12);

    const Matrix2 wide = tall.Transpose();
    wide.Inverse(pinv);
    ASSERT_EQ(pinv.RowSize(), 3u);
    const Matrix2 right = wide * pinv;
    EXPECT_NEAR(right(0, 0), 1, 1e-12);
    EXPECT_NEAR(right(1, 0), 0, 1e-12);

    Mat(3, 2, {1, 2, 2, 4, 3, 6}).Inverse(pinv);  // rank 1: the inner inverse fails
    EXPECT_FALSE(Matrix2::IsInverseOk());
}

TEST_F(LinearAlgebra, PrintWritesDimensionsAndRows)
{
    testing::internal::CaptureStdout();
    Mat(2, 2, {1, 2.5, -3, 4}).Print();
    // A header with the dimensions, then one line per row with a space after each value.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Matrix2 2x2\n1 2.5 \n-3 4 \n");
}
