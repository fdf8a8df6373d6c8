// The compiled instances of the matrix and vector templates, and the non-template helpers.
#include "Public/Matrix.h"

#include <cmath>

// Every type the header declares extern must be instantiated here; otherwise its members would
// have no definition at link time.
template class Matrix<ulpa_Complex>;
template class Matrix<double>;
template class Matrix<float>;
template class Matrix<int32_t>;  // also the "long" instance
template class Matrix<unsigned char>;
template class Matrix<bool>;
template class Matrix<short>;
template class VectorZo<double>;
template class VectorZo<float>;
template class VectorZo<int32_t>;
template class VectorZo<unsigned char>;
template class VectorZo<bool>;
template class VectorZo<short>;

template <>
double VectorZo<double>::Norm(double p)
{
    double total = 0.0;
    for (int32_t i = 0; i < size(); ++i)
        total += std::pow(std::fabs(Data(i)), p);
    // For p = 2 and elements 3 and -4: 9 + 16 = 25, and 25 to the power 0.5 is 5.
    return std::pow(total, 1.0 / p);
}

Matrix<float> operator+(const Matrix<float>& a, const Matrix<float>& b)
{
    // The result takes a's shape; b is indexed by a's rows and columns.
    Matrix<float> result(a.rows(), a.cols());
    for (int32_t r = 0; r < a.rows(); ++r)
        for (int32_t c = 0; c < a.cols(); ++c)
            result(r, c) = a.Data(r, c) + b.Data(r, c);
    return result;
}

VectorZo<int32_t> operator+(const VectorZo<int32_t>& a, const VectorZo<int32_t>& b)
{
    VectorZo<int32_t> result;
    result.SetDimension(a.rows(), a.cols());
    const int32_t cols = a.cols();
    for (int32_t r = 0; r < a.rows(); ++r)
        for (int32_t c = 0; c < cols; ++c)
            result(r, c) = ElementAdd(a.Data(r * cols + c), b.Data(r * cols + c));
    return result;
}

int IsIntegerValue(bool& isInt, double x)
{
    // -1 is also the answer for x near -1, so isInt, not the return value, tells the cases apart.
    isInt = false;
    const double below = std::floor(x);
    // The floor is tried first: 2.99995 fails there (off by 0.99995) and passes against the
    // ceiling as 3; 2.5 fails both and returns -1.
    if (std::fabs(below - x) < 0.0001) {
        isInt = true;
        return ElementFromDouble<int32_t>(below);
    }
    const double above = std::ceil(x);
    if (std::fabs(above - x) < 0.0001) {
        isInt = true;
        return ElementFromDouble<int32_t>(above);
    }
    return -1;
}

int IsDigit(int c)
{
    return (c >= '0' && c <= '9') ? 1 : 0;
}

int IntClose(double x)
{
    // Example: 2.6 becomes 3.1 and gives 3; 2.4 becomes 2.9 and gives 2.
    return ElementFromDouble<int32_t>(x + 0.5);
}
