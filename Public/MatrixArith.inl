// Element-wise arithmetic, matrix product and converting copies; included by Matrix.h.

template <class Type>
Matrix<Type> Matrix<Type>::operator/(Type s)
{
    Matrix<Type> result;
    result.SetDimension(m_rows, m_cols);
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t c = 0; c < m_cols; ++c)
            result(r, c) = ElementDiv(Data(r, c), s);
    return result;
}

template <class Type>
Matrix<Type>& Matrix<Type>::operator^(Matrix<Type> m)
{
    for (int32_t i = 0; i < size(); ++i)
        m_data[i] = ElementMul(m.Data(i), m_data[i]);
    return *this;
}

template <class Type>
Matrix<Type> operator-(const Matrix<Type>& a, const Matrix<Type>& b)
{
    Matrix<Type> result;
    result.SetDimension(a.rows(), a.cols());
    for (int32_t r = 0; r < a.rows(); ++r)
        for (int32_t c = 0; c < a.cols(); ++c)
            result(r, c) = ElementSub(a.Data(r, c), b.Data(r, c));
    return result;
}

template <class Type>
Matrix<Type> operator*(const Matrix<Type>& a, const Matrix<Type>& b)
{
    const int32_t n = a.rows();
    const int32_t m = b.cols();
    const int32_t p = a.cols();
    Matrix<Type> result;
    result.SetDimension(n, m);
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < m; ++c) {
            Type total = Type(0);
            for (int32_t k = 0; k < p; ++k)
                total = ElementAdd(total, ElementMul(a.Data(r, k), b.Data(k, c)));
            result(r, c) = total;
        }
    }
    return result;
}

template <class T1, class T2>
void CopyMatrix(Matrix<T1>& dst, const Matrix<T2>& src)
{
    dst.SetDimension(src.rows(), src.cols());
    for (int32_t r = 0; r < src.rows(); ++r)
        for (int32_t c = 0; c < src.cols(); ++c)
            dst(r, c) = ConvertElement<T1>(src.Data(r, c));
}

// -1, 0 or 1 from comparing 0 - x with 0: NaN gives 1, -0.0 gives 0. Integers are negated in
// 64 bits so that the most negative int is still negative.
template <class T>
int Sign(T x)
{
    if constexpr (std::is_integral_v<T>) {
        const int64_t negated = -static_cast<int64_t>(x);
        if (negated > 0)
            return -1;
        return negated == 0 ? 0 : 1;
    } else {
        const T negated = T(0) - x;
        if (negated > T(0))
            return -1;
        if (negated == T(0))
            return 0;
        return 1;
    }
}
