// PLACEHOLDER: Gabor kernel and rotation of Matrix<T>. These minimal bodies only give results
// of the right shape (all zero); the real operations replace this file. Included by Matrix.h.

template <class Type>
void Matrix<Type>::SetGabor(double frequency, double sigma, double angle)
{
    const int half = frequency > 1e-10 ? static_cast<int>(std::floor(sigma / frequency * 1.5))
                                       : static_cast<int>(std::floor(sigma * 1.5));
    SetDimension(2 * half + 1, 2 * half + 1);
    Zero();
}

template <class Type>
Matrix<Type> Matrix<Type>::Rotate(double angle)
{
    Matrix<Type> result;
    result.SetDimension(m_rows, m_cols);
    result.Zero();
    return result;
}
