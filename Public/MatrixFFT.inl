// PLACEHOLDER: Fourier transforms of Matrix<T>. These minimal bodies only give results of the
// right shape (all zero) and leave FFT_1D's row unchanged; the real transforms replace this
// file. Included by Matrix.h.

inline void FFT_1D(Matrix<ulpa_Complex>& matrix, int direction, int row)
{
}

namespace matrix_detail {

// Next power of two of n >= 1.
inline int FFTPaddedSize(int n)
{
    int padded = 1;
    while (padded < n)
        padded *= 2;
    return padded;
}

}  // namespace matrix_detail

template <class Type>
Matrix<ulpa_Complex> Matrix<Type>::FFT()
{
    Matrix<ulpa_Complex> result;
    result.SetDimension(matrix_detail::FFTPaddedSize(m_rows), matrix_detail::FFTPaddedSize(m_cols));
    result.Zero();
    return result;
}

template <class Type>
Matrix<ulpa_Complex> Matrix<Type>::IFFT()
{
    return Matrix<Type>::FFT();
}

template <class Type>
Matrix<ulpa_Complex> Matrix<Type>::ConvFFT(const Matrix<Type>& kernel)
{
    Matrix<ulpa_Complex> result;
    result.SetDimension(m_rows, m_cols);
    result.Zero();
    return result;
}
