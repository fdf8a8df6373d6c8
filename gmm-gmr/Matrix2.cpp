/*
 * Implements Matrix2 on a single row-major block allocated by gmr_detail::AllocateDoubles, with
 * (i, j) stored at i * columns + j. Most producing methods build into a local result and then
 * assign it to out, so out may be the same object as an operand. Operations on matrices of
 * different sizes use only their common leading block. Inverse reports success through the
 * process-wide bInverseOk flag; each call resets it, so the flag describes only the latest
 * inversion, including ones made inside other calls.
 */
#include "gmm-gmr/Matrix2.h"

#include <algorithm>
#include <cmath>
#include <iostream>

// One flag shared by every matrix, set to 1 at the start of every Inverse call and to 0 by a
// failed square inversion.
int Matrix2::bInverseOk = 1;

Matrix2::Matrix2(unsigned rows, unsigned columns, bool zero)
{
    (void)zero;  // fresh storage is always zeroed
    // Starting from 0 x 0, any zero dimension leaves the matrix empty, with a null buffer.
    Resize(rows, columns, false);
}

// Members begin empty from their default initialisers, so assignment allocates fresh storage for
// the copy.
Matrix2::Matrix2(const Matrix2& m)
{
    *this = m;
}

Matrix2::~Matrix2()
{
    Release();
}

void Matrix2::Release()
{
    delete[] m_data;
    m_data = nullptr;
    m_rows = 0;
    m_columns = 0;
}

Matrix2& Matrix2::operator=(const Matrix2& m)
{
    if (this == &m)
        return *this;
    // When the sizes already match, Resize keeps the existing buffer and the copy overwrites it in
    // place; copying an empty matrix releases this one.
    Resize(m.m_rows, m.m_columns, false);
    std::copy(m.m_data, m.m_data + static_cast<size_t>(m_rows) * m_columns, m_data);
    return *this;
}

void Matrix2::Resize(unsigned rows, unsigned columns, bool keep)
{
    // With equal dimensions nothing changes, so even with keep false the old values stay: callers
    // relying on zeros must use the constructor or Zero.
    if (rows == m_rows && columns == m_columns)
        return;
    if (rows == 0 || columns == 0) {
        Release();
        return;
    }
    double* data = gmr_detail::AllocateDoubles(static_cast<size_t>(rows) * columns);
    if (keep) {
        // Example: resizing 3 x 4 to 2 x 5 with keep copies the 2 x 4 block and leaves column 4 at
        // the fresh storage's value.
        const unsigned r = std::min(rows, m_rows);
        const unsigned c = std::min(columns, m_columns);
        for (unsigned i = 0; i < r; ++i)
            for (unsigned j = 0; j < c; ++j)
                data[static_cast<size_t>(i) * columns + j] =
                    m_data[static_cast<size_t>(i) * m_columns + j];
    }
    delete[] m_data;
    m_data = data;
    m_rows = rows;
    m_columns = columns;
}

void Matrix2::Zero()
{
    std::fill(m_data, m_data + static_cast<size_t>(m_rows) * m_columns, 0.0);
}

void Matrix2::Identity()
{
    Zero();
    // A non-square matrix gets ones only on its leading diagonal, min(rows, columns) of them.
    const unsigned n = std::min(m_rows, m_columns);
    for (unsigned i = 0; i < n; ++i)
        (*this)(i, i) = 1.0;
}

void Matrix2::Print() const
{
    std::cout << "Matrix2 " << m_rows << "x" << m_columns << std::endl;
    for (unsigned i = 0; i < m_rows; ++i) {
        for (unsigned j = 0; j < m_columns; ++j)
            std::cout << (*this)(i, j) << " ";
        std::cout << std::endl;
    }
}

Matrix2& Matrix2::operator+=(const Matrix2& m)
{
    // Elements of this outside m's extent keep their values.
    const unsigned r = std::min(m_rows, m.m_rows);
    const unsigned c = std::min(m_columns, m.m_columns);
    for (unsigned i = 0; i < r; ++i)
        for (unsigned j = 0; j < c; ++j)
            (*this)(i, j) += m(i, j);
    return *this;
}

Matrix2& Matrix2::Add(const Matrix2& m, Matrix2& out) const
{
    // The sum takes this matrix's size; only the common block is added.
    Matrix2 result(*this);
    result += m;
    out = result;
    return out;
}

Matrix2& Matrix2::Sub(const Matrix2& m, Matrix2& out) const
{
    // Outside the common block, result keeps this matrix's elements.
    Matrix2 result(*this);
    const unsigned r = std::min(m_rows, m.m_rows);
    const unsigned c = std::min(m_columns, m.m_columns);
    for (unsigned i = 0; i < r; ++i)
        for (unsigned j = 0; j < c; ++j)
            result(i, j) = (*this)(i, j) - m(i, j);
    out = result;
    return out;
}

// Writes straight into out; when out is this matrix, Resize changes nothing and each element is
// scaled in place.
Matrix2& Matrix2::Mult(double x, Matrix2& out) const
{
    out.Resize(m_rows, m_columns, false);
    const size_t n = static_cast<size_t>(m_rows) * m_columns;
    for (size_t k = 0; k < n; ++k)
        out.m_data[k] = x * m_data[k];
    return out;
}

Matrix2& Matrix2::Div(double x, Matrix2& out) const
{
    out.Resize(m_rows, m_columns, false);
    const size_t n = static_cast<size_t>(m_rows) * m_columns;
    for (size_t k = 0; k < n; ++k)
        out.m_data[k] = m_data[k] / x;
    return out;
}

Vector2& Matrix2::Mult(const Vector2& v, Vector2& out) const
{
    Vector2 result(m_rows, true);
    // When v is shorter than a row, its missing entries count as zero; longer vectors have their
    // extra entries ignored.
    const unsigned n = std::min(m_columns, v.Size());
    for (unsigned i = 0; i < m_rows; ++i) {
        double sum = 0.0;
        for (unsigned k = 0; k < n; ++k)
            sum += (*this)(i, k) * v(k);
        result(i) = sum;
    }
    out = result;
    return out;
}

Matrix2& Matrix2::Mult(const Matrix2& m, Matrix2& out) const
{
    Matrix2 result(m_rows, m.m_columns, true);
    // The inner sum runs over min(columns, m's rows); the result is rows x m's columns either way.
    const unsigned n = std::min(m_columns, m.m_rows);
    for (unsigned i = 0; i < m_rows; ++i)
        for (unsigned j = 0; j < m.m_columns; ++j) {
            double sum = 0.0;
            for (unsigned k = 0; k < n; ++k)
                sum += (*this)(i, k) * m(k, j);
            result(i, j) = sum;
        }
    out = result;
    return out;
}

Matrix2 Matrix2::operator+(const Matrix2& m) const
{
    Matrix2 out;
    return Add(m, out);
}

Matrix2 Matrix2::operator-(const Matrix2& m) const
{
    Matrix2 out;
    return Sub(m, out);
}

Matrix2 Matrix2::operator*(double x) const
{
    Matrix2 out;
    return Mult(x, out);
}

Matrix2 Matrix2::operator/(double x) const
{
    Matrix2 out;
    return Div(x, out);
}

Vector2 Matrix2::operator*(const Vector2& v) const
{
    Vector2 out;
    return Mult(v, out);
}

Matrix2 Matrix2::operator*(const Matrix2& m) const
{
    Matrix2 out;
    return Mult(m, out);
}

Matrix2& Matrix2::Transpose(Matrix2& out) const
{
    Matrix2 result(m_columns, m_rows, true);
    for (unsigned i = 0; i < m_rows; ++i)
        for (unsigned j = 0; j < m_columns; ++j)
            result(j, i) = (*this)(i, j);
    out = result;
    return out;
}

Matrix2 Matrix2::Transpose() const
{
    Matrix2 out;
    return Transpose(out);
}

Vector2& Matrix2::GetRow(unsigned i, Vector2& out) const
{
    Vector2 result(m_columns, true);
    for (unsigned j = 0; j < m_columns; ++j)
        result(j) = (*this)(i, j);
    out = result;
    return out;
}

Vector2 Matrix2::GetRow(unsigned i) const
{
    Vector2 out;
    return GetRow(i, out);
}

void Matrix2::SetRow(const Vector2& v, unsigned i)
{
    // A row index outside the matrix is ignored; a short vector sets only its leading columns.
    if (i >= m_rows)
        return;
    const unsigned n = std::min(m_columns, v.Size());
    for (unsigned j = 0; j < n; ++j)
        (*this)(i, j) = v(j);
}

void Matrix2::SetColumn(const Vector2& v, unsigned j)
{
    if (j >= m_columns)
        return;
    const unsigned n = std::min(m_rows, v.Size());
    for (unsigned i = 0; i < n; ++i)
        (*this)(i, j) = v(i);
}

Matrix2& Matrix2::GetColumnSpace(const Vector2& idx, Matrix2& out) const
{
    Matrix2 result(m_rows, idx.Size(), true);
    for (unsigned c = 0; c < idx.Size(); ++c) {
        // Example: idx = (0, 2) on a 3 x 4 matrix gives a 3 x 2 matrix of columns 0 and 2; an
        // index of 4 or more leaves its column zero.
        const unsigned k = gmr_detail::RoundedIndex(idx(c));
        if (k >= m_columns)
            continue;
        for (unsigned i = 0; i < m_rows; ++i)
            result(i, c) = (*this)(i, k);
    }
    out = result;
    return out;
}

Matrix2& Matrix2::GetMatrix2Space(const Vector2& ri, const Vector2& ci, Matrix2& out) const
{
    Matrix2 result(ri.Size(), ci.Size(), true);
    for (unsigned i = 0; i < ri.Size(); ++i) {
        // Example: ri = ci = (1, 2) picks the 2 x 2 block at rows and columns 1 and 2, as the
        // regression does for covariance blocks.
        const unsigned r = gmr_detail::RoundedIndex(ri(i));
        if (r >= m_rows)
            continue;
        for (unsigned j = 0; j < ci.Size(); ++j) {
            const unsigned c = gmr_detail::RoundedIndex(ci(j));
            if (c < m_columns)
                result(i, j) = (*this)(r, c);
        }
    }
    out = result;
    return out;
}

void Matrix2::SwapRow(unsigned a, unsigned b)
{
    if (a >= m_rows || b >= m_rows)
        return;
    for (unsigned j = 0; j < m_columns; ++j)
        std::swap((*this)(a, j), (*this)(b, j));
}

void Matrix2::SumRow(Vector2& out) const
{
    // Column sums: out has one entry per column, each the sum of that column over every row.
    Vector2 result(m_columns, true);
    for (unsigned i = 0; i < m_rows; ++i)
        for (unsigned j = 0; j < m_columns; ++j)
            result(j) += (*this)(i, j);
    out = result;
}

Matrix2& Matrix2::Inverse(Matrix2& out, double* det) const
{
    bInverseOk = 1;
    // Square matrices go to Gauss-Jordan; the other cases reach it through the inner Inverse call,
    // which sets the flag.
    if (m_rows == m_columns) {
        SquareInverse(out, det);
        return out;
    }
    if (det != nullptr)
        *det = 0.0;
    const Matrix2 t = Transpose();
    Matrix2 inner;
    // Example: a 3 x 2 matrix inverts the 2 x 2 product A^T A and returns a 2 x 3 left
    // pseudo-inverse; a 2 x 3 one inverts A A^T and returns 3 x 2.
    if (m_rows > m_columns) {
        (t * *this).Inverse(inner);
        out = inner * t;
    } else {
        (*this * t).Inverse(inner);
        out = t * inner;
    }
    return out;
}

void Matrix2::SquareInverse(Matrix2& out, double* det) const
{
    const unsigned n = m_rows;
    if (det != nullptr)
        *det = 1.0;
    Matrix2 c(*this);  // copied before out changes, so out may be this matrix
    out.Resize(n, n, false);
    out.Identity();
    for (unsigned i = 0; i < n; ++i) {
        double pivot = c(i, i);
        // For a pivot at or below 1e-6 in size, the first lower row with any non-zero entry in
        // column i is swapped in, and out's rows are swapped too so out keeps recording the same
        // row operations.
        if (std::fabs(pivot) <= 1e-6) {
            for (unsigned j = i + 1; j < n; ++j)
                if (c(j, i) != 0.0) {
                    c.SwapRow(i, j);
                    out.SwapRow(i, j);
                    pivot = c(i, i);
                    break;
                }
        }
        // A NaN pivot fails too.
        if (!(std::fabs(pivot) > 1e-6)) {
            bInverseOk = 0;
            if (det != nullptr)
                *det = 0.0;
            return;
        }
        if (det != nullptr)
            *det *= pivot;
        // Scales row i so its pivot becomes 1.
        const double scale = 1.0 / pivot;
        for (unsigned k = 0; k < n; ++k) {
            c(i, k) *= scale;
            out(i, k) *= scale;
        }
        // Clears column i from every other row, above and below, so after the last pivot c is the
        // identity and out is the inverse; example: diag(2, 4) yields diag(0.5, 0.25) with det 8.
        for (unsigned l = 0; l < n; ++l) {
            if (l == i)
                continue;
            const double f = c(l, i);
            for (unsigned k = 0; k < n; ++k) {
                c(l, k) -= f * c(i, k);
                out(l, k) -= f * out(i, k);
            }
        }
    }
}
