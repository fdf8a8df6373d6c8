// Storage, shape, element access, assignment and transpose of Matrix<T>; the row vector VectorZo<T>.
#include <gtest/gtest.h>

#include <cstdint>

#include "Public/Matrix.h"

namespace {

// Each TYPED_TEST on MatrixTypes runs once per type in AllElementTypes.
template <class T>
class MatrixTypes : public ::testing::Test
{};
using AllElementTypes =
    ::testing::Types<ulpa_Complex, double, float, int32_t, unsigned char, bool, short>;
TYPED_TEST_SUITE(MatrixTypes, AllElementTypes);

template <class T>
class VectorTypes : public ::testing::Test
{};
using VectorElementTypes = ::testing::Types<double, float, int32_t, unsigned char, bool, short>;
// Same element types as AllElementTypes except ulpa_Complex.
TYPED_TEST_SUITE(VectorTypes, VectorElementTypes);

// Fills element i with a small value of T distinct from its neighbours (bool alternates).
template <class T>
void FillPattern(Matrix<T>& m)
{
    // Element i gets (i % 7) + 1 - (i % 2), so indices 0 to 7 get 1, 1, 3, 3, 5, 5, 7, 0; the
    // tests compare against saved copies, not against this formula.
    for (int32_t i = 0; i < m.size(); ++i)
        m(i) = static_cast<T>((i % 7) + 1 - (i % 2));
}

TYPED_TEST(MatrixTypes, SizedConstructionAndRowTable)
{
    Matrix<TypeParam> m(3, 4);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(m.cols(), 4);
    EXPECT_EQ(m.size(), 12);
    FillPattern(m);
    // Storage is row-major in one block: (r, c) is the element, at the same address, of flat index
    // r * cols + c, e.g. (2, 3) is index 11 here.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(m.Data(r, c) == m.Data(r * 4 + c));
            EXPECT_TRUE(&m(r, c) == &m(r * 4 + c));
        }
}

TYPED_TEST(MatrixTypes, NonPositiveConstructionIsEmpty)
{
    // A constructor dimension of zero or below makes the matrix 0 x 0, even when the other
    // dimension is positive.
    Matrix<TypeParam> a(0, 5);
    Matrix<TypeParam> b(-1, 3);
    EXPECT_EQ(a.rows(), 0);
    EXPECT_EQ(a.cols(), 0);
    EXPECT_EQ(b.rows(), 0);
    EXPECT_EQ(b.cols(), 0);
    EXPECT_EQ(b.size(), 0);
}

TYPED_TEST(MatrixTypes, SetDimensionKeepsSameShapeAndDiscardsNewShape)
{
    Matrix<TypeParam> m(3, 4);
    FillPattern(m);
    const Matrix<TypeParam> before = m;
    // Kept to prove that the same-shape call below reuses the buffer.
    TypeParam* storage = &m(0);
    // Same shape: returns 0 and keeps buffer and contents; after the 4 x 3 call only the shape is
    // checked.
    EXPECT_EQ(m.SetDimension(3, 4), 0);
    EXPECT_EQ(&m(0), storage);
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_TRUE(m.Data(i) == before.Data(i));
    m.SetDimension(4, 3);
    EXPECT_EQ(m.rows(), 4);
    EXPECT_EQ(m.cols(), 3);
}

TYPED_TEST(MatrixTypes, ShapeWithoutStorage)
{
    Matrix<TypeParam> m(2, 2);
    // SetDimension keeps a non-positive shape as given; size() is rows * cols, so 0 x 5 gives 0
    // and -2 x 3 gives -6, and copies keep that shape.
    m.SetDimension(0, 5);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 5);
    EXPECT_EQ(m.size(), 0);
    m.InitValue(TypeParam(1));  // nothing to fill
    m.SetDimension(-2, 3);
    EXPECT_EQ(m.rows(), -2);
    EXPECT_EQ(m.cols(), 3);
    EXPECT_EQ(m.size(), -6);
    Matrix<TypeParam> copy(m);
    EXPECT_EQ(copy.rows(), -2);
    Matrix<TypeParam> assigned;
    assigned = m;
    EXPECT_EQ(assigned.cols(), 3);
}

TYPED_TEST(MatrixTypes, IdentityOnNonSquare)
{
    Matrix<TypeParam> m(2, 3);
    // On a non-square matrix 1 goes only where r == c, here (0, 0) and (1, 1).
    m.Identity();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(m.Data(r, c) == TypeParam(r == c ? 1 : 0)) << r << "," << c;
}

TYPED_TEST(MatrixTypes, ZeroInitValueSetZero)
{
    Matrix<TypeParam> m(2, 3);
    m.InitValue(TypeParam(1));
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(m.Data(i) == TypeParam(1));
    m.Zero();
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(m.Data(i) == TypeParam(0));
    m.InitValue(TypeParam(1));
    m.SetZero();
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(m.Data(i) == TypeParam(0));
}

TYPED_TEST(MatrixTypes, AssignmentReusesSameShapeAndReallocatesOtherwise)
{
    Matrix<TypeParam> a(2, 2);
    FillPattern(a);
    Matrix<TypeParam> b(2, 2);
    TypeParam* storage = &b(0);
    // Equal shapes: the values go into the existing buffer.
    b = a;
    EXPECT_EQ(&b(0), storage);
    Matrix<TypeParam> c(3, 3);
    // A differently shaped target takes the source's 2 x 2 shape.
    c = a;
    EXPECT_EQ(c.rows(), 2);
    EXPECT_EQ(c.cols(), 2);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(b.Data(i) == a.Data(i));
        EXPECT_TRUE(c.Data(i) == a.Data(i));
    }
    Matrix<TypeParam>& self = a;
    // Self-assignment must keep the values, so a still matches b.
    a = self;
    EXPECT_TRUE(a.Data(3) == b.Data(3));
    a = Matrix<TypeParam>();
    EXPECT_EQ(a.rows(), 0);
    EXPECT_EQ(a.cols(), 0);
}

TYPED_TEST(MatrixTypes, TransposeAndCopy)
{
    Matrix<TypeParam> row(1, 4);
    FillPattern(row);
    // T() returns a new matrix of swapped shape with t(c, r) == m(r, c).
    const Matrix<TypeParam> col = row.T();
    EXPECT_EQ(col.rows(), 4);
    EXPECT_EQ(col.cols(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(col.Data(i, 0) == row.Data(0, i));
    Matrix<TypeParam> m(2, 3);
    FillPattern(m);
    const Matrix<TypeParam> t = m.T();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(t.Data(c, r) == m.Data(r, c));
    const Matrix<TypeParam> copy(m);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(copy.Data(i) == m.Data(i));
}

TYPED_TEST(MatrixTypes, EmptyReleasesEverything)
{
    Matrix<TypeParam> m(4, 4);
    m.Empty();
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 0);
    EXPECT_EQ(m.size(), 0);
}

TEST(Matrix, ValidBounds)
{
    Matrix<double> m(3, 4);
    // Valid(r, c) needs 0 <= r < rows and 0 <= c < cols; Valid(i) needs 0 <= i < size(), so 11
    // passes and 12 fails for 3 x 4.
    EXPECT_TRUE(m.Valid(0, 0));
    EXPECT_TRUE(m.Valid(2, 3));
    EXPECT_FALSE(m.Valid(3, 0));
    EXPECT_FALSE(m.Valid(-1, 0));
    EXPECT_FALSE(m.Valid(0, 4));
    EXPECT_TRUE(m.Valid(11));
    EXPECT_FALSE(m.Valid(12));
    EXPECT_FALSE(m.Valid(-1));
    int r = 0;
    int c = 0;
    m.GetDimension(r, c);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 4);
}

TEST(Matrix, ComplexStorageStartsAtZero)
{
    Matrix<ulpa_Complex> m(2, 3);
    for (int32_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m.Data(i).re, 0.0);
        EXPECT_EQ(m.Data(i).im, 0.0);
    }
    m(1, 1).Set(1.0, 2.0);
    // (1, 1) set above is flat index 4; after the reshape to 3 x 2, (1, 1) is flat index 3.
    m.SetDimension(3, 2);
    EXPECT_EQ(m.Data(1, 1).im, 0.0);
}

TEST(Matrix, ComplexIdentityIsRealOne)
{
    Matrix<ulpa_Complex> m(2, 2);
    m(0, 1).Set(5.0, 5.0);
    // Identity overwrites complex elements too: 1 + 0i on the diagonal and 0 + 0i off it,
    // replacing the 5 + 5i.
    m.Identity();
    EXPECT_EQ(m.Data(0, 0).re, 1.0);
    EXPECT_EQ(m.Data(0, 0).im, 0.0);
    EXPECT_EQ(m.Data(0, 1).re, 0.0);
    EXPECT_EQ(m.Data(0, 1).im, 0.0);
}

TEST(Matrix, StorageHelpers)
{
    Matrix<int32_t> m;
    // A negative dimension makes MatrixAlloc return -1.
    EXPECT_EQ(m.MatrixAlloc(-1, 3), -1);
    EXPECT_EQ(m.MatrixAlloc(3, -1), -1);
    // Beyond 32 bits of elements: refused without allocating.
    EXPECT_EQ(m.MatrixAlloc(70000, 70000), -1);
    EXPECT_EQ(m.MatrixFree(), 0);
    EXPECT_EQ(m.rows(), 0);
}

// ---- VectorZo ----

TYPED_TEST(VectorTypes, ConstructionByLength)
{
    // Length n gives 1 x n; unlike Matrix, length 0 keeps rows at 1, and length -2 gives size -2.
    VectorZo<TypeParam> v(5);
    EXPECT_EQ(v.rows(), 1);
    EXPECT_EQ(v.cols(), 5);
    EXPECT_EQ(v.size(), 5);
    VectorZo<TypeParam> empty(0);
    EXPECT_EQ(empty.rows(), 1);
    EXPECT_EQ(empty.cols(), 0);
    EXPECT_EQ(empty.size(), 0);
    VectorZo<TypeParam> filled(3, TypeParam(1));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(filled(i) == TypeParam(1));
    VectorZo<TypeParam> none(-2, TypeParam(1));
    EXPECT_EQ(none.size(), -2);
}

TYPED_TEST(VectorTypes, RowAndColumnShapes)
{
    VectorZo<TypeParam> v(5);
    FillPattern(v);
    const VectorZo<TypeParam> before(v);
    v.SetRowVector(5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(v(i) == before.Data(i));
    // In a row vector (0, c) and flat index c are the same element.
    EXPECT_TRUE(&v(0, 3) == &v(3));
    v.SetRowVector(6);
    EXPECT_EQ(v.cols(), 6);
    v.SetColVector(4);
    EXPECT_EQ(v.rows(), 4);
    EXPECT_EQ(v.cols(), 1);
}

TYPED_TEST(VectorTypes, AssignmentTakesAnyShape)
{
    VectorZo<TypeParam> a(4);
    FillPattern(a);
    VectorZo<TypeParam> b;
    b = a;
    ASSERT_EQ(b.size(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(b(i) == a(i));
    VectorZo<TypeParam> tall;
    // SetDimension gives a VectorZo any shape, and assignment copies it, so b ends 2 x 3.
    tall.SetDimension(2, 3);
    FillPattern(tall);
    b = tall;
    EXPECT_EQ(b.rows(), 2);
    EXPECT_EQ(b.cols(), 3);
    // (1, 2) of a 2 x 3 shape is flat index 1 * 3 + 2 = 5.
    EXPECT_TRUE(b(1, 2) == tall.Data(5));
    b = VectorZo<TypeParam>();
    EXPECT_EQ(b.rows(), 0);
    EXPECT_EQ(b.cols(), 0);
}

TEST(VectorZo, ScalarOperators)
{
    VectorZo<double> v(3);
    v(0) = 1;
    v(1) = 2;
    v(2) = 3;
    const VectorZo<double> half = v / 2.0;
    EXPECT_DOUBLE_EQ(half.Data(0), 0.5);
    EXPECT_DOUBLE_EQ(half.Data(1), 1.0);
    EXPECT_DOUBLE_EQ(half.Data(2), 1.5);
    // twice is built from the unchanged v, so operator/ returned a new vector.
    const VectorZo<double> twice = v * 2.0;
    EXPECT_DOUBLE_EQ(twice.Data(0), 2.0);
    EXPECT_DOUBLE_EQ(twice.Data(2), 6.0);
    VectorZo<unsigned char> bytes(2, 200);
    // unsigned char wraps: 200 * 2 = 400, and 400 - 256 = 144.
    const VectorZo<unsigned char> wrapped = bytes * static_cast<unsigned char>(2);
    EXPECT_EQ(wrapped.Data(0), 144);
    VectorZo<int32_t> ints(2);
    ints(0) = 7;
    ints(1) = -7;
    // Integer division truncates toward zero: -7 / 2 is -3.
    const VectorZo<int32_t> q = ints / 2;
    EXPECT_EQ(q.Data(0), 3);
    EXPECT_EQ(q.Data(1), -3);
}

TEST(VectorZo, PolymorphicDestructionThroughMatrix)
{
    // Created with new and deleted through a Matrix<float> pointer.
    Matrix<float>* m = new VectorZo<float>(8, 1.0f);
    EXPECT_EQ(m->size(), 8);
    delete m;
}

}  // namespace
