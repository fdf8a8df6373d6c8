// Fourier transforms of Matrix<T>; included by Matrix.h.
//
// Conventions for a matrix zero-padded to R x C (powers of two):
//   FFT : X(u, v) = 1/(R*C) * sum x(r, c) * exp(+2*pi*i*(u*r/R + v*c/C))
//   IFFT: x(r, c) =           sum X(u, v) * exp(-2*pi*i*(u*r/R + v*c/C))
// so IFFT(FFT(x)) gives x back. The results are always complex.

#include <cassert>
#include <cmath>
#include <type_traits>

inline void FFT_1D(Matrix<ulpa_Complex>& matrix, int direction, int row);

namespace matrix_detail {

// Smallest power of two that holds n elements (1 -> 1, 3 -> 4, 100 -> 128); 0 for an empty
// dimension. Computed on integers so exact powers of two always keep their size.
inline int FFTPaddedSize(int n)
{
    if (n <= 0)
        return 0;
    int padded = 1;
    while (padded < n)
        padded *= 2;
    return padded;
}

inline bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// An element as it enters the transforms: complex unchanged, anything else as (value, 0).
template <class Type>
inline ulpa_Complex ToComplex(const Type& value)
{
    if constexpr (std::is_same_v<Type, ulpa_Complex>)
        return value;
    else
        return ulpa_Complex(static_cast<double>(value));
}

// A rows x cols complex matrix of zeros holding source converted in its top-left corner.
template <class Type>
Matrix<ulpa_Complex> PaddedComplexCopy(const Matrix<Type>& source, int rows, int cols)
{
    Matrix<ulpa_Complex> padded;
    padded.SetDimension(rows, cols);
    padded.Zero();
    for (int r = 0; r < source.rows() && r < rows; ++r)
        for (int c = 0; c < source.cols() && c < cols; ++c)
            padded(r, c) = ToComplex(source.Data(r, c));
    return padded;
}

// Separable 2-D transform in place: every row, then every column through a transpose, with
// the 1/(R*C) factor applied between the second pass and the transpose back when scale holds.
inline void Transform2D(Matrix<ulpa_Complex>& m, int direction, bool scale)
{
    for (int r = 0; r < m.rows(); ++r)
        FFT_1D(m, direction, r);
    m = m.T();
    for (int r = 0; r < m.rows(); ++r)
        FFT_1D(m, direction, r);
    if (scale) {
        const double count = static_cast<double>(m.size());
        for (int32_t i = 0; i < m.size(); ++i)
            m(i) = m.Data(i) / count;
    }
    m = m.T();
}

}  // namespace matrix_detail

// Radix-2 decimation in time, in place on one row, unnormalised:
// X[k] = sum x[n] * exp(direction * 2*pi*i * n*k / N). The row length must be a power of two.
inline void FFT_1D(Matrix<ulpa_Complex>& matrix, int direction, int row)
{
    const int n = matrix.cols();
    assert(row >= 0 && row < matrix.rows());
    assert(matrix_detail::IsPowerOfTwo(n));

    ulpa_Complex* x = &matrix(row, 0);

    // Bit-reversed reordering.
    for (int i = 0, j = 0; i < n; ++i) {
        if (j > i) {
            const ulpa_Complex t = x[i];
            x[i] = x[j];
            x[j] = t;
        }
        int bit = n >> 1;
        while (bit > 0 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }

    // Butterflies; the twiddle factor advances by the recurrence w = w*wp + w.
    for (int half = 1; half < n; half *= 2) {
        const double theta = direction * 6.283185307179586 / (2 * half);
        const double t = std::sin(0.5 * theta);
        ulpa_Complex wp;
        wp.Set(-2.0 * t * t, std::sin(theta));
        ulpa_Complex w(1.0);
        for (int m = 0; m < half; ++m) {
            for (int s = m; s < n; s += 2 * half) {
                const ulpa_Complex temp = w * x[s + half];
                x[s + half] = x[s] - temp;
                x[s] = x[s] + temp;
            }
            w = w * wp + w;
        }
    }
}

template <class Type>
Matrix<ulpa_Complex> Matrix<Type>::FFT()
{
    using namespace matrix_detail;
    Matrix<ulpa_Complex> result =
        PaddedComplexCopy(*this, FFTPaddedSize(m_rows), FFTPaddedSize(m_cols));
    Transform2D(result, +1, true);
    return result;
}

template <class Type>
Matrix<ulpa_Complex> Matrix<Type>::IFFT()
{
    using namespace matrix_detail;
    Matrix<ulpa_Complex> result =
        PaddedComplexCopy(*this, FFTPaddedSize(m_rows), FFTPaddedSize(m_cols));
    Transform2D(result, -1, false);
    return result;
}

// Circular convolution on the R x C torus (no padding to the sum of the extents), divided by
// R*C; the kernel's origin is its element (0, 0). The result has this matrix's shape.
template <class Type>
Matrix<ulpa_Complex> Matrix<Type>::ConvFFT(const Matrix<Type>& kernel)
{
    using namespace matrix_detail;
    const int paddedRows = FFTPaddedSize(m_rows > kernel.rows() ? m_rows : kernel.rows());
    const int paddedCols = FFTPaddedSize(m_cols > kernel.cols() ? m_cols : kernel.cols());
    Matrix<ulpa_Complex> signal = PaddedComplexCopy(*this, paddedRows, paddedCols);
    Matrix<ulpa_Complex> filter = PaddedComplexCopy(kernel, paddedRows, paddedCols);
    signal = signal.FFT();
    filter = filter.FFT();
    signal ^ filter;
    const Matrix<ulpa_Complex> product = signal.IFFT();

    Matrix<ulpa_Complex> result;
    result.SetDimension(m_rows, m_cols);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c)
            result(r, c) = product.Data(r, c);
    return result;
}
