// Rotation of matrices about their centre, in floating, integer, bool and complex elements.
#include "Public/Matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

template <class T>
Matrix<T> MakeMatrix(int rows, int cols, const std::vector<T>& values)
{
    Matrix<T> m;
    m.SetDimension(rows, cols);
    for (int i = 0; i < rows * cols; ++i)
        m(i) = values[static_cast<size_t>(i)];
    return m;
}

template <class T>
std::vector<double> AsDoubles(const Matrix<T>& m)
{
    std::vector<double> out;
    for (int i = 0; i < m.size(); ++i)
        out.push_back(static_cast<double>(m.Data(i)));
    return out;
}

struct RotationCase
{
    const char* name;
    int rows;
    int cols;
    std::vector<double> input;
    double angle;
    std::vector<double> expectedDouble;
    std::vector<double> expectedInt;
};

const std::vector<RotationCase>& RotationCases()
{
    static const std::vector<RotationCase> cases = {
        {"3x3 by 0",
         3,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"3x3 by 90",
         3,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         90,
         {3, 6, 9, 2, 5, 8, 1, 4, 7},
         {3, 6, 9, 2, 5, 8, 1, 4, 7}},
        {"3x3 by 180",
         3,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         180,
         {9, 8, 7, 6, 5, 4, 3, 2, 1},
         {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"2x4 by 90 keeps its frame",
         2,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8},
         90,
         {0, 3, 7, 0, 0, 2, 6, 0},
         {0, 3, 7, 0, 0, 2, 6, 0}},
        {"3x4 by 90 lands between elements",
         3,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         90,
         {3.5, 5.5, 9.5, 11.5, 2.5, 4.5, 8.5, 10.5, 1.5, 3.5, 7.5, 9.5},
         {3, 5, 9, 11, 2, 4, 8, 10, 1, 3, 7, 9}},
        {"2x2 by 45 averages two corners",
         2,
         2,
         {10, 20, 30, 40},
         45,
         {15, 30, 20, 35},
         {15, 30, 20, 35}},
    };
    return cases;
}

TEST(MatrixRotate, TableInDoubleAndInt)
{
    for (const RotationCase& c : RotationCases()) {
        SCOPED_TRACE(c.name);
        Matrix<double> d = MakeMatrix<double>(c.rows, c.cols, c.input);
        const Matrix<double> rotated = d.Rotate(c.angle);
        ASSERT_EQ(rotated.rows(), c.rows);
        ASSERT_EQ(rotated.cols(), c.cols);
        const std::vector<double> got = AsDoubles(rotated);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expectedDouble[i], 1e-9) << "element " << i;

        std::vector<int32_t> ints(c.input.begin(), c.input.end());
        Matrix<int32_t> m = MakeMatrix<int32_t>(c.rows, c.cols, ints);
        const std::vector<double> gotInt = AsDoubles(m.Rotate(c.angle));
        EXPECT_EQ(gotInt, c.expectedInt);
    }
}

TEST(MatrixRotate, SourceIsUnchanged)
{
    Matrix<double> d = MakeMatrix<double>(2, 2, {10, 20, 30, 40});
    d.Rotate(45);
    EXPECT_EQ(AsDoubles(d), (std::vector<double>{10, 20, 30, 40}));
}

TEST(MatrixRotate, CentreImpulseBy45Degrees)
{
    Matrix<double> d = MakeMatrix<double>(3, 3, {0, 0, 0, 0, 100, 0, 0, 0, 0});
    const Matrix<double> r = d.Rotate(45);
    EXPECT_NEAR(r.Data(1, 1), 100, 1e-9);
    for (const auto& edge : {std::pair<int, int>{0, 1}, {1, 0}, {1, 2}, {2, 1}})
        EXPECT_NEAR(r.Data(edge.first, edge.second), 16.6, 0.05);
    for (const auto& corner : {std::pair<int, int>{0, 0}, {0, 2}, {2, 0}, {2, 2}})
        EXPECT_NEAR(r.Data(corner.first, corner.second), 0, 1e-12);
}

TEST(MatrixRotate, SmallElementTypesWorkInTheirOwnArithmetic)
{
    // unsigned char: the 45-degree average of 200 and 250 is formed in 8 bits:
    // weights 1 (distance 1/sqrt 2 truncates to 1), sums 450 -> 194, 2 -> 194 / 2 = 97.
    Matrix<unsigned char> u = MakeMatrix<unsigned char>(2, 2, {200, 250, 0, 0});
    EXPECT_EQ(u.Rotate(45).Data(0, 0), 97);

    // bool: true when any counted corner is true; (0, 0) feeds outputs (0, 0) and (1, 0).
    Matrix<bool> b = MakeMatrix<bool>(2, 2, {true, false, false, false});
    const Matrix<bool> rb = b.Rotate(45);
    EXPECT_EQ(AsDoubles(rb), (std::vector<double>{1, 0, 1, 0}));

    Matrix<short> s = MakeMatrix<short>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(AsDoubles(s.Rotate(90)), (std::vector<double>{3, 6, 9, 2, 5, 8, 1, 4, 7}));
}

TEST(MatrixRotate, ComplexMatchesDouble)
{
    const std::vector<double> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Matrix<double> d = MakeMatrix<double>(3, 4, values);
    Matrix<ulpa_Complex> c =
        MakeMatrix<ulpa_Complex>(3, 4, std::vector<ulpa_Complex>(values.begin(), values.end()));
    for (double angle : {30.0, 90.0, 135.0}) {
        const Matrix<double> rd = d.Rotate(angle);
        const Matrix<ulpa_Complex> rc = c.Rotate(angle);
        for (int i = 0; i < rd.size(); ++i) {
            EXPECT_NEAR(rc.Data(i).re, rd.Data(i), 1e-9) << angle << " " << i;
            EXPECT_EQ(rc.Data(i).im, 0.0);
        }
    }
}

}  // namespace
