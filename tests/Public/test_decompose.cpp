// Dense decompositions: 1-based allocation, jacobi, svdcmp, LU, determinant, inverse, Eigen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Public/mcDecompose.h"

namespace {
// elements must hold rows * cols values, read row by row.
Matrix<double> MakeMatrix(int rows, int cols, const std::vector<double>& elements)
{
    Matrix<double> m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = elements[static_cast<size_t>(i * cols + j)];
    return m;
}

// A deterministic, well-spread test matrix.
Matrix<double> Pattern(int rows, int cols, double phase)
{
    Matrix<double> m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = std::sin(1.3 * i + 0.7 * j + phase) + (i == j ? 0.5 : 0.0);
    return m;
}

// Takes every pair of columns, including a column with itself; the dot product must be 1 for the
// same column and 0 otherwise, so m^T m is the identity within tolerance.
void ExpectOrthonormalColumns(const Matrix<double>& m, double tolerance)
{
    for (int a = 0; a < m.cols(); ++a)
        for (int b = 0; b < m.cols(); ++b) {
            double dot = 0.0;
            for (int i = 0; i < m.rows(); ++i)
                dot += m.Data(i, a) * m.Data(i, b);
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, tolerance) << "columns " << a << ", " << b;
        }
}
}  // namespace

// ---- 1-based allocation family ---------------------------------------------------------------

TEST(OneBasedArrays, VectorsAndMatricesCoverTheirIndexRanges)
{
    // Each allocator takes inclusive index bounds and the matching free must receive the same
    // bounds; v[7] + iv[-2] = 7 - 2 = 5.
    double* v = vector_nrutil(3, 7);
    int* iv = ivector(-2, 2);
    for (int i = 3; i <= 7; ++i)
        v[i] = i;
    for (int i = -2; i <= 2; ++i)
        iv[i] = i;
    EXPECT_EQ(v[7] + iv[-2], 5.0);
    free_vector(v, 3, 7);
    free_ivector(iv, -2, 2);

    double** m = dmatrix(2, 4, -1, 3);
    for (int i = 2; i <= 4; ++i)
        for (int j = -1; j <= 3; ++j)
            m[i][j] = 10 * i + j;
    // One contiguous block, row after row.
    EXPECT_EQ(&m[3][-1], &m[2][3] + 1);
    // Rows 3..4 and columns 1..3 of m are re-indexed from (1, 1), so sub[1][1] is m[3][1] = 31 and
    // sub[2][3] is m[4][3] = 43.
    double** sub = submatrix(m, 3, 4, 1, 3, 1, 1);
    EXPECT_EQ(sub[1][1], 31.0);
    EXPECT_EQ(sub[2][3], 43.0);
    free_submatrix(sub, 1, 2, 1, 3);
    free_dmatrix(m, 2, 4, -1, 3);

    double block[6] = {1, 2, 3, 4, 5, 6};
    // The flat block is read row by row as rows 1..2, columns 1..3: c[2][1] is block[3] = 4 and
    // c[1][3] is block[2] = 3.
    double** c = convert_matrix(block, 1, 2, 1, 3);
    EXPECT_EQ(c[2][1], 4.0);
    EXPECT_EQ(c[1][3], 3.0);
    free_convert_matrix(c, 1, 2, 1, 3);

    double*** t = f3tensor(1, 2, 0, 2, 5, 8);
    for (int i = 1; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j)
            for (int k = 5; k <= 8; ++k)
                t[i][j][k] = 100 * i + 10 * j + k;
    // The tensor is one contiguous block too: t[2][0][5] follows t[1][2][8], and t[2][1][6] holds
    // 200 + 10 + 6.
    EXPECT_EQ(&t[2][0][5], &t[1][2][8] + 1);
    EXPECT_EQ(t[2][1][6], 216.0);
    free_f3tensor(t, 1, 2, 0, 2, 5, 8);

    unsigned char* cv = cvector(1, 4);
    uint32_t* lv = lvector(0, 3);
    int** im = imatrix(1, 2, 1, 2);
    cv[4] = 255;
    lv[3] = 4000000000u;
    im[2][2] = -1;
    // 255 + 4000000000 + 0 fits in uint32_t, confirming each element type.
    EXPECT_EQ(cv[4] + lv[3] + static_cast<uint32_t>(im[2][2] + 1), 4000000255u);
    free_cvector(cv, 1, 4);
    free_lvector(lv, 0, 3);
    free_imatrix(im, 1, 2, 1, 2);
}

TEST(OneBasedArraysDeathTest, NrerrorPrintsThreeLinesAndExitsWithOne)
{
    // nrerror writes the three lines to stderr and exits with code 1.
    EXPECT_EXIT(nrerror("the message"), testing::ExitedWithCode(1),
                "Numerical run-time error\\.\\.\\.\nthe message\n\\.\\.\\.now exiting to "
                "system\\.\\.\\.\n");
    // Bounds the wrong way round cannot be allocated.
    EXPECT_EXIT(ivector(5, 2), testing::ExitedWithCode(1), "allocation failure in ivector\\(\\)");
}

// ---- jacobi and Eigen ------------------------------------------------------------------------

TEST(Jacobi, DiagonalMatrixConvergesAtTheFirstSweepWithoutRotation)
{
    // With a diagonal input of 3, 2, 1 no rotation is needed: d keeps the diagonal in its original
    // order and v stays the identity.
    double** a = dmatrix(1, 3, 1, 3);
    double** v = dmatrix(1, 3, 1, 3);
    double* d = vector_nrutil(1, 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            a[i][j] = i == j ? 4.0 - i : 0.0;
    int nrot = -1;
    EXPECT_EQ(jacobi(a, 3, d, v, &nrot), 1);
    EXPECT_EQ(nrot, 0);
    EXPECT_EQ(d[1], 3.0);
    EXPECT_EQ(d[2], 2.0);
    EXPECT_EQ(d[3], 1.0);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_EQ(v[i][j], i == j ? 1.0 : 0.0);
    free_vector(d, 1, 3);
    free_dmatrix(v, 1, 3, 1, 3);
    free_dmatrix(a, 1, 3, 1, 3);
}

TEST(Jacobi, EigenPairsOfASymmetricMatrixAndTheTrianglesItKeeps)
{
    const int n = 5;
    Matrix<double> sym(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            sym(i, j) = std::cos(0.9 * (i + 1) * (j + 1)) + (i == j ? i : 0);
    double** a = dmatrix(1, n, 1, n);
    double** v = dmatrix(1, n, 1, n);
    double* d = vector_nrutil(1, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i + 1][j + 1] = sym(i, j);
    int nrot = 0;
    ASSERT_EQ(jacobi(a, n, d, v, &nrot), 1);
    EXPECT_GT(nrot, 0);
    // For each column k of v, the original matrix times that column must equal d[k] times it.
    for (int k = 1; k <= n; ++k)
        for (int i = 0; i < n; ++i) {
            double av = 0.0;
            for (int j = 0; j < n; ++j)
                av += sym(i, j) * v[j + 1][k];
            EXPECT_NEAR(av, d[k] * v[i + 1][k], 1e-12);
        }
    Matrix<double> vectors(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            vectors(i, j) = v[i + 1][j + 1];
    ExpectOrthonormalColumns(vectors, 1e-12);
    // The diagonal and the lower triangle are not touched; the upper one is zeroed.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            EXPECT_EQ(a[i][j], sym(i - 1, j - 1));
    free_vector(d, 1, n);
    free_dmatrix(v, 1, n, 1, n);
    free_dmatrix(a, 1, n, 1, n);
}

TEST(Eigen, TwoByTwoGivesJacobisOrderAndSigns)
{
    Matrix<float> a(2, 2);
    a(0, 0) = 2;
    a(0, 1) = 1;
    a(1, 0) = 1;
    a(1, 1) = 2;
    Matrix<float> values;
    Matrix<float> vectors;
    // For [[2, 1], [1, 2]] the values come back as a 2 x 1 column, 1 then 3, with eigenvectors as
    // columns: (r, -r) for 1 and (r, r) for 3.
    Eigen<float>(a, values, vectors);
    ASSERT_EQ(values.rows(), 2);
    ASSERT_EQ(values.cols(), 1);
    EXPECT_FLOAT_EQ(values(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(values(1, 0), 3.0f);
    const float r = static_cast<float>(1.0 / std::sqrt(2.0));
    EXPECT_FLOAT_EQ(vectors(0, 0), r);
    EXPECT_FLOAT_EQ(vectors(0, 1), r);
    EXPECT_FLOAT_EQ(vectors(1, 0), -r);
    EXPECT_FLOAT_EQ(vectors(1, 1), r);
}

TEST(Eigen, NonSquareMatrixChangesNothing)
{
    Matrix<float> a(2, 3);
    a.InitValue(1.0f);
    Matrix<float> values(1, 1);
    values(0, 0) = 42.0f;
    Matrix<float> vectors;
    // A non-square input leaves both outputs exactly as they were.
    Eigen<float>(a, values, vectors);
    EXPECT_EQ(values.rows(), 1);
    EXPECT_EQ(values(0, 0), 42.0f);
    EXPECT_EQ(vectors.rows(), 0);
}

// ---- svdcmp and ComputeSVD -------------------------------------------------------------------

TEST(Svd, ReconstructsTallMatricesWithOrthonormalFactors)
{
    for (const auto& shape : {std::pair<int, int>{3, 2}, {6, 4}, {5, 5}, {7, 1}}) {
        SCOPED_TRACE(testing::Message() << shape.first << " x " << shape.second);
        const Matrix<double> a = Pattern(shape.first, shape.second, 0.4);
        Matrix<double> u;
        VectorZo<double> w;
        Matrix<double> v;
        // For rows >= cols, u is rows x cols, w a 1 x cols row and v cols x cols.
        ASSERT_EQ(ComputeSVD(u, w, v, a), 1);
        ASSERT_EQ(u.rows(), shape.first);
        ASSERT_EQ(u.cols(), shape.second);
        ASSERT_EQ(w.rows(), 1);
        ASSERT_EQ(w.cols(), shape.second);
        ASSERT_EQ(v.rows(), shape.second);
        ASSERT_EQ(v.cols(), shape.second);
        for (int i = 0; i < a.rows(); ++i)
            for (int j = 0; j < a.cols(); ++j) {
                double sum = 0.0;
                for (int k = 0; k < a.cols(); ++k)
                    sum += u(i, k) * w(k) * v(j, k);
                EXPECT_NEAR(sum, a.Data(i, j), 1e-12);
            }
        for (int k = 0; k < a.cols(); ++k)
            EXPECT_GE(w(k), 0.0);
        ExpectOrthonormalColumns(u, 1e-12);
        ExpectOrthonormalColumns(v, 1e-12);
    }
}

// The Householder sign convention decides the signs of stored singular vectors.
TEST(Svd, DiagonalMatricesGiveTheFixedSignsAndUnsortedOrder)
{
    struct Case
    {
        double a11, a22;
        std::vector<double> u, w, v;
    };
    // The singular values keep the diagonal order 3, 4 instead of being sorted. For diag(-3, 4)
    // the sign lands in v: u(0,0) * w(0) * v(0,0) = -1 * 3 * 1 = -3.
    const Case cases[] = {
        {3, 4, {-1, 0, 0, -1}, {3, 4}, {-1, 0, 0, -1}},
        {-3, 4, {-1, 0, 0, -1}, {3, 4}, {1, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "diag(" << c.a11 << ", " << c.a22 << ")");
        const Matrix<double> a = MakeMatrix(2, 2, {c.a11, 0, 0, c.a22});
        Matrix<double> u;
        VectorZo<double> w;
        Matrix<double> v;
        ASSERT_EQ(ComputeSVD(u, w, v, a), 1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(u(k / 2, k % 2), c.u[static_cast<size_t>(k)]);
            EXPECT_EQ(v(k / 2, k % 2), c.v[static_cast<size_t>(k)]);
        }
        EXPECT_EQ(w(0), c.w[0]);
        EXPECT_EQ(w(1), c.w[1]);
    }
}

TEST(Svd, WideMatrixIsRefusedAndOutputsStayUnchanged)
{
    const Matrix<double> a = Pattern(2, 3, 0.0);
    Matrix<double> u(1, 1);
    u(0, 0) = 5;
    VectorZo<double> w;
    Matrix<double> v;
    // A wide matrix returns 0 before any output is resized.
    EXPECT_EQ(ComputeSVD(u, w, v, a), 0);
    EXPECT_EQ(u.rows(), 1);
    EXPECT_EQ(u(0, 0), 5.0);
    EXPECT_EQ(w.size(), 0);
    EXPECT_EQ(v.size(), 0);
}

TEST(SvdDeathTest, SvdcmpRefusesFewerRowsThanColumns)
{
    // svdcmp with 2 rows and 3 columns prints this message and exits with code 1.
    EXPECT_EXIT(
        {
            double** a = dmatrix(1, 2, 1, 3);
            double** v = dmatrix(1, 3, 1, 3);
            double* w = vector_nrutil(1, 3);
            svdcmp(a, 2, 3, w, v);
        },
        testing::ExitedWithCode(1), "SVDCMP: You must augment A with extra zero rows");
}

// ---- LU, determinant, inverse ----------------------------------------------------------------

TEST(Determinant, MagnitudeAndSingularCases)
{
    struct Case
    {
        const char* name;
        int n;
        std::vector<double> elements;
        double expected;
        const char* stderrText;
    };
    // A zero pivot is replaced by 1e-20, so the singular matrix without a zero row gives 2 *
    // 1e-20; only an all-zero row makes LUdcmp report, giving 0 and the message. The third case
    // has determinant -6, reported as 6, and the 3 x 3 case has determinant 263.
    const Case cases[] = {
        {"row swap", 2, {0, 1, 1, 0}, 1.0, ""},
        {"singular without zero row", 2, {1, 2, 2, 4}, 2e-20, ""},
        {"zero row", 2, {1, 2, 0, 0}, 0.0, "Singular matrix in routine LUDCMP\n"},
        {"negative determinant", 3, {2, 0, 1, 1, 3, 2, 1, 1, 0}, 6.0, ""},
        {"3 x 3", 3, {4, -2, 1, 3, 6, -4, 2, 1, 8}, 263.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix<double> a = MakeMatrix(c.n, c.n, c.elements);
        testing::internal::CaptureStderr();
        const double det = DeterminantMagnitude(a);
        // The captured stderr must match exactly, so cases without a zero row must print nothing.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        // The tolerance scales with the expected value; for the zero case it is 0 and the result
        // must be exact.
        EXPECT_NEAR(det, c.expected, std::fabs(c.expected) * 1e-12);
        EXPECT_GE(det, 0.0);
    }
}

TEST(LUdcmp, LaterRowWinsAPivotTieAndSingularRowLeavesMatrixUnchanged)
{
    // Scaled by their largest elements, both rows give 1/2 and 2/4 = 0.5; the later row wins, so
    // indx(0, 0) is 1 and d is -1 for one swap. After the swap the pivot 2 - 0.5 * 4 = 0 becomes
    // 1e-20.
    Matrix<double> a = MakeMatrix(2, 2, {1, 2, 2, 4});
    Matrix<double> indx;
    double d = 0.0;
    ASSERT_EQ(LUdcmp<double>(a, indx, d), 0);
    EXPECT_EQ(indx(0, 0), 1.0);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(a(1, 1), 1e-20);

    Matrix<double> zeroRow = MakeMatrix(2, 2, {0, 0, 3, 4});
    testing::internal::CaptureStderr();
    // An all-zero row makes LUdcmp return -1, leaving the matrix unchanged and its message on
    // stderr, which is captured and dropped.
    EXPECT_EQ(LUdcmp<double>(zeroRow, indx, d), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(zeroRow(1, 0), 3.0);
    EXPECT_EQ(zeroRow(1, 1), 4.0);
}

TEST(LUbksb, SolvesWithRowExchanges)
{
    // The zero in a(0, 0) forces a row exchange, and b is built from the known x so the solution
    // can be checked.
    const Matrix<double> a = MakeMatrix(3, 3, {0, 2, 1, 1, 1, 1, 4, 0, -1});
    const double x[3] = {1.5, -2.0, 0.25};
    Matrix<double> b(3, 1);
    for (int i = 0; i < 3; ++i)
        b(i, 0) = a.Data(i, 0) * x[0] + a.Data(i, 1) * x[1] + a.Data(i, 2) * x[2];
    Matrix<double> lu(a);
    Matrix<double> indx;
    double d = 0.0;
    ASSERT_EQ(LUdcmp<double>(lu, indx, d), 0);
    // LUbksb overwrites b with the solution, using the pivot order stored in indx.
    LUbksb<double>(lu, indx, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b(i, 0), x[i], 1e-14);
}

TEST(Inverse, DiagonalGeneralAndSingular)
{
    Matrix<double> out;
    ASSERT_TRUE(InverseByLU(MakeMatrix(2, 2, {2, 0, 0, 4}), out));
    EXPECT_EQ(out(0, 0), 0.5);
    EXPECT_EQ(out(0, 1), 0.0);
    EXPECT_EQ(out(1, 0), 0.0);
    EXPECT_EQ(out(1, 1), 0.25);

    const Matrix<double> a = Pattern(4, 4, 1.1);
    ASSERT_TRUE(InverseByLU(a, out));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a.Data(i, k) * out(k, j);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
        }

    testing::internal::CaptureStderr();
    // A singular input returns false, prints the LUdcmp message and leaves out as a 3 x 3 zero
    // matrix.
    EXPECT_FALSE(InverseByLU(MakeMatrix(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6}), out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Singular matrix in routine LUDCMP\n");
    ASSERT_EQ(out.rows(), 3);
    ASSERT_EQ(out.cols(), 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out(i / 3, i % 3), 0.0);
}
