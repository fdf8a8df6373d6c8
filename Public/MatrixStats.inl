// Reductions and in-place normalisations of Matrix<T> and VectorZo<T>; included by Matrix.h.
// Elements are visited in increasing linear index and every result is formed in the element type.

#include <iostream>

namespace matrix_detail {

// sum / count with the quotient formed in double and stored into Type (complex: divided by
// the count as a double).
template <class Type>
inline Type MeanOfSum(const Type& sum, int32_t count)
{
    if constexpr (std::is_same_v<Type, ulpa_Complex>)
        return sum / static_cast<double>(count);
    else
        return ElementFromDouble<Type>(static_cast<double>(sum) / static_cast<double>(count));
}

}  // namespace matrix_detail

template <class Type>
Type Matrix<Type>::GetMin() const
{
    if (size() <= 0)
        return Type(0);
    Type best = Data(0);
    for (int32_t i = 1; i < size(); ++i)
        if (Data(i) < best)
            best = Data(i);
    return best;
}

template <class Type>
Type Matrix<Type>::GetMax() const
{
    if (size() <= 0)
        return Type(0);
    Type best = Data(0);
    for (int32_t i = 1; i < size(); ++i)
        if (Data(i) > best)
            best = Data(i);
    return best;
}

template <class Type>
void Matrix<Type>::GetMinMax(Type& min, Type& max)
{
    if (size() <= 0)
        return;
    min = Data(0);
    max = Data(0);
    for (int32_t i = 1; i < size(); ++i) {
        if (Data(i) < min)
            min = Data(i);
        if (Data(i) > max)
            max = Data(i);
    }
}

template <class Type>
Type Matrix<Type>::Sum() const
{
    Type total = Type(0);
    for (int32_t i = 0; i < size(); ++i)
        total = ElementAdd(total, Data(i));
    return total;
}

template <class Type>
Type Matrix<Type>::SumL2() const
{
    Type total = Type(0);
    for (int32_t i = 0; i < size(); ++i)
        total = ElementAdd(total, ElementMul(Data(i), Data(i)));
    return total;
}

template <class Type>
Type Matrix<Type>::Mean() const
{
    if (size() <= 0)
        return Type(0);
    // Division in Type's own arithmetic: floating, truncated integer, complex by a double.
    return static_cast<Type>(Sum() / size());
}

template <class Type>
Matrix<Type> Matrix<Type>::mabs() const
{
    Matrix<Type> result;
    result.SetDimension(m_rows, m_cols);
    const Type zero = Type(0);
    for (int32_t i = 0; i < size(); ++i)
        result(i) = (Data(i) < zero) ? ElementSub(zero, Data(i)) : Data(i);
    return result;
}

template <class Type>
void Matrix<Type>::GetPos(int32_t index, int32_t& row, int32_t& col)
{
    if (m_cols == 0) {
        // No columns: every index lies in row 0.
        row = 0;
        col = index;
        return;
    }
    row = ElementDiv<int32_t>(index, m_cols);
    col = ElementSub<int32_t>(index, ElementMul<int32_t>(m_cols, row));
}

template <class Type>
Type Matrix<Type>::Dist(const Matrix<Type>& other)
{
    if (other.cols() != 1 || cols() != 1 || rows() != other.rows())
        return Type(0);
    const Matrix<Type> diff = *this - other;
    const Matrix<Type> square = diff.T() * diff;
    return square.Data(0);
}

template <class Type>
Matrix<Type> Matrix<Type>::DotMultiply(const Matrix<Type>& other)
{
    if (m_rows != other.m_rows || m_cols != other.m_cols)
        std::cerr << "DotMultiply: matricies must have same dimensions" << std::endl;
    Matrix<Type> result(m_rows, m_cols);
    for (int32_t r = 0; r < result.rows(); ++r)
        for (int32_t c = 0; c < result.cols(); ++c)
            result(r, c) = other.Valid(r, c) ? ElementMul(other.Data(r, c), Data(r, c)) : Type(0);
    return result;
}

template <class Type>
void Matrix<Type>::NormalizeToZero()
{
    const Type sum = Sum();
    if (sum == Type(0))
        return;
    const Type mean = matrix_detail::MeanOfSum(sum, size());
    for (int32_t i = 0; i < size(); ++i)
        (*this)(i) = ElementSub(Data(i), mean);
}

template <class Type>
void Matrix<Type>::NormalizeToOne()
{
    const Type sum = Sum();
    if (sum == Type(0))
        return;
    for (int32_t i = 0; i < size(); ++i)
        (*this)(i) = ElementDiv(Data(i), sum);
}

template <class Type>
bool Matrix<Type>::SameColValue(Type& value, int col)
{
    const bool columnInside = col >= 0 && col < m_cols;
    if (m_rows > 0 && columnInside)
        value = Data(0, col);
    if (m_rows <= 1)
        return true;
    if (!columnInside)
        return false;
    for (int32_t r = 1; r < m_rows; ++r)
        if (!(Data(r, col) == Data(0, col)))
            return false;
    return true;
}

template <class Type>
int VectorZo<Type>::GetIndex4Max() const
{
    if (this->size() <= 0)
        return -1;
    int best = 0;
    Type bestValue = this->Data(0);
    for (int32_t i = 1; i < this->size(); ++i) {
        if (this->Data(i) > bestValue) {
            best = i;
            bestValue = this->Data(i);
        }
    }
    return best;
}
