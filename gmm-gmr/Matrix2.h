// Small owned row-major matrices of double for the Gaussian-mixture code, with a Gauss-Jordan
// inverse (a pseudo-inverse for non-square matrices).
//
// Like Vector2 they never fail: an element outside the matrix is Vector2::undef, sizes that
// differ are combined over their common block, and a failed inverse is told by
// Matrix2::IsInverseOk().
#ifndef GMMGMR_MATRIX2_H
#define GMMGMR_MATRIX2_H

#include "gmm-gmr/Vector2.h"

// Dense rows x columns array of doubles with products, transposes and sub-selection.
class Matrix2
{
public:
    // 1 after a successful Inverse anywhere in the process, 0 after a failed one.
    static int bInverseOk;
    static bool IsInverseOk() { return bInverseOk != 0; }

    Matrix2() = default;
    // Elements are zeroed when zero is true (they are zeroed in any case here).
    Matrix2(unsigned rows, unsigned columns, bool zero);
    Matrix2(const Matrix2& m);
    virtual ~Matrix2();

    virtual Matrix2& operator=(const Matrix2& m);
    // Same dimensions: nothing happens. A zero dimension: Release(). Otherwise new storage;
    // with keep the leading common block stays at its (i, j) and the rest is 0.
    virtual void Resize(unsigned rows, unsigned columns, bool keep);

    void Release();
    void Zero();
    void Identity();
    unsigned RowSize() const { return m_rows; }
    unsigned ColumnSize() const { return m_columns; }

    double& operator()(unsigned i, unsigned j)
    {
        return (i < m_rows && j < m_columns) ? m_data[static_cast<size_t>(i) * m_columns + j]
                                             : Vector2::undef;
    }
    double operator()(unsigned i, unsigned j) const
    {
        return (i < m_rows && j < m_columns) ? m_data[static_cast<size_t>(i) * m_columns + j]
                                             : Vector2::undef;
    }
    // Row i as a contiguous array; i must be below RowSize().
    const double* RowArray(unsigned i) const { return m_data + static_cast<size_t>(i) * m_columns; }

    // "Matrix2 <rows>x<columns>" and the rows, on standard output.
    void Print() const;

    Matrix2& operator+=(const Matrix2& m);
    Matrix2& Add(const Matrix2& m, Matrix2& out) const;
    Matrix2& Sub(const Matrix2& m, Matrix2& out) const;
    Matrix2& Mult(double x, Matrix2& out) const;
    // A true division, unlike Vector2::Div.
    Matrix2& Div(double x, Matrix2& out) const;
    Vector2& Mult(const Vector2& v, Vector2& out) const;
    Matrix2& Mult(const Matrix2& m, Matrix2& out) const;
    Matrix2 operator+(const Matrix2& m) const;
    Matrix2 operator-(const Matrix2& m) const;
    Matrix2 operator*(double x) const;
    Matrix2 operator/(double x) const;
    Vector2 operator*(const Vector2& v) const;
    Matrix2 operator*(const Matrix2& m) const;

    Matrix2& Transpose(Matrix2& out) const;
    Matrix2 Transpose() const;

    // Row i (elements of Vector2::undef when i is outside the matrix).
    Vector2& GetRow(unsigned i, Vector2& out) const;
    Vector2 GetRow(unsigned i) const;
    void SetRow(const Vector2& v, unsigned i);
    void SetColumn(const Vector2& v, unsigned j);
    // Columns named by idx (rounded as Vector2::GetSubVector); a zero column past the end.
    Matrix2& GetColumnSpace(const Vector2& idx, Matrix2& out) const;
    // Rows named by ri and columns named by ci; zeros past the ends.
    Matrix2& GetMatrix2Space(const Vector2& ri, const Vector2& ci, Matrix2& out) const;
    void SwapRow(unsigned a, unsigned b);
    // out[j] = sum over the rows of element (i, j).
    void SumRow(Vector2& out) const;

    // Gauss-Jordan inverse of a square matrix (det gets the product of the pivots, its sign
    // unreliable after a row exchange); (A^T A)^-1 A^T or A^T (A A^T)^-1 otherwise, with det
    // 0. On failure bInverseOk is 0, det is 0 and out holds a partly transformed matrix.
    Matrix2& Inverse(Matrix2& out, double* det = nullptr) const;

private:
    void SquareInverse(Matrix2& out, double* det) const;

    double* m_data = nullptr;
    unsigned m_rows = 0;
    unsigned m_columns = 0;
};

#endif
