// Dense matrix and row vector templates of the core library.
//
//   Matrix<T>   : dense row-major 2-D array with a row-pointer table; element access is unchecked.
//   VectorZo<T> : a Matrix<T> normally shaped 1 x n, with flat access and 1-D convolution.
//
// Element types: ulpa_Complex, double, float, int32_t (the "long" of records and files, the same
// type as int here), unsigned char, bool and short. All arithmetic is done in the element type
// (see MatrixElement.h). The stored form of both templates is the matrix record: int32 rows,
// int32 cols, then rows x cols raw little-endian elements; operator>> WRITES it to a stream and
// operator<< READS it.
//
// The order of the virtual operations below is part of the class's contract; add new virtual
// operations only at the end of a derived class.
#ifndef PUBLIC_MATRIX_H
#define PUBLIC_MATRIX_H

#include <cstdint>
#include <iosfwd>

#include "Public/Complex.h"
#include "Public/MatrixElement.h"

// Dense 2-D array of Type in one row-major block with a table of row pointers.
template <class Type>
class Matrix
{
public:
    Matrix();
    // rows x cols of fresh storage when both are positive, else the empty matrix. Throws
    // std::bad_alloc when storage can't be had (as do resizing, assignment and copying).
    Matrix(int rows, int cols);
    Matrix(const Matrix<Type>& other);

    virtual ~Matrix();
    virtual void Empty();
    // Record alone in a file, written whole or not at all; Save returns false (after a message)
    // when the file can't be written, SaveTo only reports it.
    virtual bool Save(const char* path);
    virtual void SaveTo(const char* path);
    virtual void LoadFrom(const char* path);
    virtual void Identity();
    virtual void Zero();
    virtual Type GetMin() const;
    virtual Type GetMax() const;
    virtual void GetMinMax(Type& min, Type& max);
    virtual Type Sum() const;
    virtual Type SumL2() const;
    virtual Type Mean() const;
    virtual Matrix<Type> mabs() const;
    virtual void GetPos(int32_t index, int32_t& row, int32_t& col);
    // Squared Euclidean distance of two column vectors of equal length, else Type(0).
    virtual Type Dist(const Matrix<Type>& other);
    // Copy turned about the centre by angle degrees (MatrixRotate.inl).
    virtual Matrix<Type> Rotate(double angle);
    virtual Matrix<Type> DotMultiply(const Matrix<Type>& other);
    // Convolutions (MatrixFilters.inl); each returns a matrix of this matrix's shape.
    virtual Matrix<Type> Conv(const Matrix<Type>& kernel);
    // Circular convolution through the frequency domain (MatrixFFT.inl).
    virtual Matrix<ulpa_Complex> ConvFFT(const Matrix<Type>& kernel);
    virtual Matrix<Type> ConvHor(const Matrix<Type>& kernel);
    virtual Matrix<Type> ConvVer(const Matrix<Type>& kernel);
    virtual Matrix<Type> Conv2(const Matrix<Type>& kernel);
    virtual void NormalizeToZero();
    virtual void NormalizeToOne();
    virtual bool SameColValue(Type& value, int col);
    // Kernel builders (MatrixFilters.inl, SetGabor in MatrixRotate.inl).
    virtual void SetGaussian(int dim, double sigma, int type, double extent);
    virtual void SetDoG(double sigma1, double sigma2);
    virtual void SetGabor(double frequency, double sigma, double angle);
    virtual void SetLaplaicanOfGaussian(double sigma);
    // Fourier transforms (MatrixFFT.inl).
    virtual Matrix<ulpa_Complex> FFT();
    virtual Matrix<ulpa_Complex> IFFT();
    // Storage: allocate for the stored dimensions / release; 0 on success, -1 on failure.
    virtual int MatrixAlloc(int32_t count);
    virtual int MatrixAlloc(int rows, int cols);
    virtual int MatrixFree();

    // Same shape keeps the contents; a new shape discards them and allocates only when both
    // dimensions are positive. Always 0.
    int SetDimension(int rows, int cols);

    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    int32_t size() const { return ElementMul<int32_t>(m_rows, m_cols); }
    void GetDimension(int& rows, int& cols) const
    {
        rows = m_rows;
        cols = m_cols;
    }
    bool Valid(int row, int col) const
    {
        return row >= 0 && row < m_rows && col >= 0 && col < m_cols;
    }
    bool Valid(int index) const { return index >= 0 && index < size(); }

    // Unchecked element access.
    Type& operator()(int row, int col) { return m_rowTable[row][col]; }
    Type& operator()(int32_t index) { return m_data[index]; }
    Type Data(int row, int col) const { return m_rowTable[row][col]; }
    Type Data(int index) const { return m_data[index]; }

    Matrix<Type>& operator=(const Matrix<Type>& other);
    // Transpose: a cols x rows copy.
    Matrix<Type> T() const;
    // |determinant| and inverse by LU decomposition (mcDecompose.cpp); Matrix<double> only.
    double Det() const;
    bool Inv(Matrix<Type>& out) const;
    void InitValue(Type value);
    void SetZero();

    // Every element divided by s.
    Matrix<Type> operator/(Type s);
    // Element-wise product in place: element i = m(i) * element i.
    Matrix<Type>& operator^(Matrix<Type> m);

    // Writes the matrix record; the stream's state tells whether it was written.
    std::ostream& operator>>(std::ostream& out);
    // Reads a matrix record; a truncated or oversized record leaves the matrix empty and the
    // stream failed.
    std::istream& operator<<(std::istream& in);

protected:
    // Allocates rows x cols for the stored dimensions; storage that cannot be had leaves the
    // matrix empty and throws std::bad_alloc. Negative dimensions leave it without storage.
    void AllocateOrThrow();
    void CopyElementsFrom(const Matrix<Type>& other);

    Type* m_data = nullptr;
    Type** m_rowTable = nullptr;
    int32_t m_rows = 0;
    int32_t m_cols = 0;
};

// Row vector: a Matrix<Type> normally shaped 1 x n.
template <class Type>
class VectorZo : public Matrix<Type>
{
public:
    VectorZo() = default;
    explicit VectorZo(int n);
    VectorZo(int n, Type value);
    VectorZo(const VectorZo<Type>& other);
    ~VectorZo() override;

    // 1-D convolution; circular wraps the border (MatrixFilters.inl).
    virtual VectorZo<Type> Conv1D(const VectorZo<Type>& kernel, bool circular);
    // Linear index of the largest element, the lowest on ties; -1 when empty.
    virtual int GetIndex4Max() const;

    void SetRowVector(int n) { this->SetDimension(1, n); }
    void SetColVector(int n) { this->SetDimension(n, 1); }

    Type& operator()(int32_t index) { return this->m_data[index]; }
    Type& operator()(int row, int col) { return this->m_data[row * this->m_cols + col]; }

    VectorZo<Type>& operator=(const VectorZo<Type>& other);
    VectorZo<Type> operator*(Type s);
    VectorZo<Type> operator/(Type s);

    // p-norm; defined for VectorZo<double> only.
    double Norm(double p);

    void operator>>(std::ostream& out);
    void operator<<(std::istream& in);
};

template <>
double VectorZo<double>::Norm(double p);
template <>
double Matrix<double>::Det() const;
template <>
bool Matrix<double>::Inv(Matrix<double>& out) const;

// Free operators over matrices; none checks the operands' shapes.
template <class Type>
Matrix<Type> operator-(const Matrix<Type>& a, const Matrix<Type>& b);
// Matrix product rows(a) x cols(b); reads the first cols(a) rows of b.
template <class Type>
Matrix<Type> operator*(const Matrix<Type>& a, const Matrix<Type>& b);
Matrix<float> operator+(const Matrix<float>& a, const Matrix<float>& b);
VectorZo<int32_t> operator+(const VectorZo<int32_t>& a, const VectorZo<int32_t>& b);

// dst takes src's shape and its elements converted to T1 (see ConvertElement).
template <class T1, class T2>
void CopyMatrix(Matrix<T1>& dst, const Matrix<T2>& src);

// Scalar helpers.
template <class T>
int Sign(T x);
// The nearest integer when x lies within 1e-4 of one (isInt true), else -1 (isInt false).
int IsIntegerValue(bool& isInt, double x);
int IsDigit(int c);
// x + 0.5 truncated toward zero.
int IntClose(double x);

#include "Public/MatrixCore.inl"
#include "Public/MatrixStats.inl"
#include "Public/MatrixArith.inl"
#include "Public/MatrixFilters.inl"
#include "Public/MatrixRotate.inl"
#include "Public/MatrixFFT.inl"

// The instances are compiled once, in Matrix.cpp.
extern template class Matrix<ulpa_Complex>;
extern template class Matrix<double>;
extern template class Matrix<float>;
extern template class Matrix<int32_t>;
extern template class Matrix<unsigned char>;
extern template class Matrix<bool>;
extern template class Matrix<short>;
extern template class VectorZo<double>;
extern template class VectorZo<float>;
extern template class VectorZo<int32_t>;
extern template class VectorZo<unsigned char>;
extern template class VectorZo<bool>;
extern template class VectorZo<short>;

#endif
