// Convolution and filter kernels of Matrix<T> and VectorZo<T>, and the sampled Gaussian
// functions; included by Matrix.h.
//
// All convolutions are true convolutions (the kernel is mirrored) with a zero border and no
// renormalisation near it; tap k of a kernel of length m weighs the input at
// (output position + (m - 1) / 2 - k). Kernel values are computed in double and stored into
// the element type; sums are formed in the element type.

#include <cassert>
#include <cmath>
#include <type_traits>

// x^n by repeated squaring, in the order of the compiler runtime's integer power function
// (x^6 = x^2 * x^4).
inline double IntegerPower(double x, int n)
{
    unsigned int e = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    double result = (e & 1u) ? x : 1.0;
    while (e >>= 1) {
        x = x * x;
        if (e & 1u)
            result = result * x;
    }
    return n < 0 ? 1.0 / result : result;
}

// Normal density of mean 0 and deviation sigma, and its first and second derivatives.
inline double gauss(double x, double sigma)
{
    return std::exp((0 - x * x) / (sigma * (sigma + sigma))) / (sigma * 2.5066282746310002);
}

inline double dgauss(double x, double sigma)
{
    return (0 - x * gauss(x, sigma)) / (sigma * sigma);
}

inline double d2gauss(double x, double sigma)
{
    return gauss(x, sigma) * (x * x / IntegerPower(sigma, 4) - 1.0 / IntegerPower(sigma, 2));
}

namespace matrix_detail {

// acc + k * x in the element type.
template <class Type>
inline Type MultiplyAdd(const Type& k, const Type& x, const Type& acc)
{
    return ElementAdd(ElementMul(k, x), acc);
}

// Half-width of a kernel from a double, truncated toward zero; out-of-range values give
// INT32_MIN, so the kernel size then fails its assertion.
inline int64_t KernelHalf(double x)
{
    return ElementFromDouble<int32_t>(x);
}

}  // namespace matrix_detail

template <class Type>
Matrix<Type> Matrix<Type>::Conv(const Matrix<Type>& kernel)
{
    Matrix<Type> result;
    result.SetDimension(m_rows, m_cols);
    result.Zero();
    const int kr = kernel.size() > 0 ? kernel.rows() : 0;
    const int kc = kernel.size() > 0 ? kernel.cols() : 0;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            Type acc = result(i, j);
            for (int a = 0; a < kr; ++a) {
                const int u = i + (kr - 1) / 2 - a;
                if (u < 0 || u >= m_rows)
                    continue;
                for (int b = 0; b < kc; ++b) {
                    const int v = j + (kc - 1) / 2 - b;
                    if (v >= 0 && v < m_cols)
                        acc = matrix_detail::MultiplyAdd(kernel.Data(a, b), Data(u, v), acc);
                }
            }
            result(i, j) = acc;
        }
    return result;
}

// Filters every row with the kernel's first row (a one-column kernel acts as one tap).
template <class Type>
Matrix<Type> Matrix<Type>::ConvHor(const Matrix<Type>& kernel)
{
    Matrix<Type> result;
    result.SetDimension(m_rows, m_cols);
    result.Zero();
    const int m = kernel.size() > 0 ? kernel.cols() : 0;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            Type acc = result(i, j);
            for (int k = 0; k < m; ++k) {
                const int v = j + (m - 1) / 2 - k;
                if (v >= 0 && v < m_cols)
                    acc = matrix_detail::MultiplyAdd(kernel.Data(k), Data(i, v), acc);
            }
            result(i, j) = acc;
        }
    return result;
}

// Filters every column with the kernel's first column, through transposed copies.
template <class Type>
Matrix<Type> Matrix<Type>::ConvVer(const Matrix<Type>& kernel)
{
    Matrix<Type> transposed = T();
    const Matrix<Type> kernelT = kernel.T();
    const Matrix<Type> filtered = transposed.Matrix<Type>::ConvHor(kernelT);
    return filtered.T();
}

// The same row kernel along the rows, then as a column along the columns.
template <class Type>
Matrix<Type> Matrix<Type>::Conv2(const Matrix<Type>& kernel)
{
    Matrix<Type> rowsFiltered = ConvHor(kernel);
    return rowsFiltered.Matrix<Type>::ConvVer(kernel.T());
}

template <class Type>
VectorZo<Type> VectorZo<Type>::Conv1D(const VectorZo<Type>& kernel, bool circular)
{
    VectorZo<Type> result;
    result.SetDimension(this->m_rows, this->m_cols);
    result.Zero();
    const int n = this->size();
    const int m = kernel.size();
    const int centre = (m - 1) / 2;
    for (int p = 0; p < n; ++p) {
        Type acc = result.Data(p);
        for (int q = 0; q < m; ++q) {
            int s;
            if (circular) {
                // The 100 * n term keeps the index non-negative for every sensible kernel;
                // longer kernels still wrap into range.
                const int64_t raw = static_cast<int64_t>(p) + centre + int64_t{100} * n - q;
                s = static_cast<int>(((raw % n) + n) % n);
            } else {
                s = p + centre - q;
                if (s < 0 || s >= n)
                    continue;
            }
            acc = matrix_detail::MultiplyAdd(kernel.Data(q), this->Data(s), acc);
        }
        result(p) = acc;
    }
    return result;
}

// dim 1: a 1 x size row of gauss (type 0), dgauss (1) or d2gauss (2) at -half .. half,
// unnormalised. Otherwise size x size: type 0 the radial Gaussian scaled to sum one (left
// unnormalised when its sum in the element type is zero, as for integer elements whose
// values all truncate to 0), type 2 the Laplacian of Gaussian. Other types give zeros.
template <class Type>
void Matrix<Type>::SetGaussian(int dim, double sigma, int type, double extent)
{
    const int64_t half = matrix_detail::KernelHalf(sigma * extent);
    const int64_t size = 2 * half + 1;
    assert(size > 0);
    const int n = static_cast<int>(size);
    const int h = static_cast<int>(half);

    Matrix<Type> K;
    if (dim == 1) {
        K.SetDimension(1, n);
        K.Zero();
        for (int i = 0; i < n; ++i) {
            const double x = static_cast<double>(i - h);
            if (type == 0)
                K(0, i) = ElementFromDouble<Type>(gauss(x, sigma));
            else if (type == 1)
                K(0, i) = ElementFromDouble<Type>(dgauss(x, sigma));
            else if (type == 2)
                K(0, i) = ElementFromDouble<Type>(d2gauss(x, sigma));
        }
    } else {
        K.SetDimension(n, n);
        K.Zero();
        const double sigma2 = sigma * sigma;
        const double sigma6 = IntegerPower(sigma, 6);
        for (int r = 0; r < n && (type == 0 || type == 2); ++r)
            for (int c = 0; c < n; ++c) {
                const int dr = r - h;
                const int dc = c - h;
                const int q = dc * dc + dr * dr;
                double value;
                if (type == 0)
                    value = gauss(std::sqrt(static_cast<double>(q)), sigma);
                else
                    value = (q - 2 * sigma2) * std::exp((0 - q) / (2 * sigma2)) /
                            (sigma6 * 6.283185307179586);
                K(r, c) = ElementFromDouble<Type>(value);
            }
        if (type == 0) {
            const Type sum = K.Sum();
            if (!(sum == Type(0)))
                K = K / sum;
        }
    }
    *this = K;
}

// Difference of two radial Gaussians; only sigma2 sets the size, nothing is normalised.
template <class Type>
void Matrix<Type>::SetDoG(double sigma1, double sigma2)
{
    const int64_t size = 5 * matrix_detail::KernelHalf(sigma2) + 1;
    assert(size > 0);
    const int n = static_cast<int>(size);
    const int half = (n - 1) / 2;
    Matrix<Type> K;
    K.SetDimension(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int dr = r - half;
            const int dc = c - half;
            const double d = std::sqrt(static_cast<double>(dc * dc + dr * dr));
            K(r, c) = ElementFromDouble<Type>(gauss(d, sigma2) - gauss(d, sigma1));
        }
    *this = K;
}

// Mean-free Laplacian-of-Gaussian kernel scaled by 10; every sigma below 2 gives the 1 x 1
// kernel 0. A negative sigma (no kernel size) leaves the matrix empty.
template <class Type>
void Matrix<Type>::SetLaplaicanOfGaussian(double sigma)
{
    const int64_t half = ElementFromDouble<int32_t>(std::floor(sigma / 2.0));
    const int64_t size = 2 * half + 1;
    if (size <= 0) {
        Empty();
        return;
    }
    const int n = static_cast<int>(size);
    const int h = static_cast<int>(half);
    SetDimension(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int q = (c - h) * (c - h) + (r - h) * (r - h);
            const double value = std::exp((0 - q) / (sigma * (sigma + sigma))) *
                                 (q - sigma * sigma) / (sigma * sigma);
            (*this)(r, c) = ElementFromDouble<Type>(value);
        }
    const Type s = Sum();
    for (int32_t i = 0; i < this->size(); ++i) {
        if constexpr (std::is_same_v<Type, ulpa_Complex>) {
            (*this)(i) = (Data(i) - s / static_cast<double>(this->size())) * 10.0;
        } else {
            const double mean = static_cast<double>(s) / static_cast<double>(this->size());
            (*this)(i) = ElementFromDouble<Type>((static_cast<double>(Data(i)) - mean) * 10.0);
        }
    }
}
