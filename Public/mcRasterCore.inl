// Display conversion, padding, Gaussian filtering and drawing of Raster<T>; included by
// mcRaster.h.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <type_traits>

namespace raster_detail {

constexpr double kTwoPi = 6.283185307179586;

// (value - low) / (high - low) * 255 as a byte: both differences in T's arithmetic (promoted
// for unsigned char), the quotient and product in double, truncated toward zero.
template <class T>
inline unsigned char StretchToByte(T value, T low, T high)
{
    double num;
    double den;
    if constexpr (std::is_floating_point_v<T>) {
        num = static_cast<double>(value - low);
        den = static_cast<double>(high - low);
    } else {
        num = static_cast<double>(static_cast<int64_t>(value) - static_cast<int64_t>(low));
        den = static_cast<double>(static_cast<int64_t>(high) - static_cast<int64_t>(low));
    }
    return ElementFromDouble<unsigned char>(num / den * 255.0);
}

// A double pixel coordinate truncated toward zero; values beyond int give INT32_MIN, which
// every bounds test rejects.
inline int TruncToInt(double x)
{
    return ElementFromDouble<int32_t>(x);
}

}  // namespace raster_detail

template <class T>
Raster<unsigned char> Raster<T>::ToVisibleRaster(bool binary)
{
    Raster<unsigned char> out(this->rows(), this->cols());
    out.InitValue(0);
    const T minv = this->GetMin();
    const T maxv = this->GetMax();
    if (maxv == minv)
        return out;
    for (int32_t k = 0; k < this->size(); ++k) {
        if (binary)
            out(k) = this->Data(k) > T(0) ? 255 : 0;
        else
            out(k) = raster_detail::StretchToByte(this->Data(k), minv, maxv);
    }
    return out;
}

template <class T>
Raster<unsigned char> Raster<T>::ToVisibleRaster(T minv, T maxv)
{
    assert(minv < maxv);
    Raster<T> clamped(*this);
    for (int32_t k = 0; k < clamped.size(); ++k)
        clamped(k) = std::min(std::max(clamped.Data(k), minv), maxv);
    Raster<unsigned char> out(this->rows(), this->cols());
    for (int32_t k = 0; k < clamped.size(); ++k)
        out(k) = raster_detail::StretchToByte(clamped.Data(k), minv, maxv);
    return out;
}

template <class T>
Raster<T> Raster<T>::PadArray(T value, int top, int bottom, int left, int right)
{
    assert(top >= 0 && bottom >= 0 && left >= 0 && right >= 0);
    Raster<T> out(top + this->rows() + bottom, left + this->cols() + right);
    out.InitValue(value);
    const ulpa_Rect whole(0, 0, this->cols() - 1, this->rows() - 1);
    const ulpa_Rect at(left, top, left + this->cols() - 1, top + this->rows() - 1);
    CopySubImage(whole, out, at);
    return out;
}

template <class T>
void Raster<T>::DoGauss(double sigma, int type)
{
    Matrix<T> kernel;
    kernel.SetGaussian(2, sigma, type, 3.0);
    kernel.NormalizeToZero();
    *this = this->Conv(kernel);
}

template <class T>
void Raster<T>::GaussSmooth(double sigma, int type, double extent)
{
    Matrix<float> kernel;
    kernel.SetGaussian(2, sigma, type, extent);
    Raster<float> work;
    CopyRaster(work, *this);
    work = work.Conv(kernel);
    CopyRaster(*this, work);
}

template <class T>
void Raster<T>::DrawRectA(const ulpa_Rect& r, T value)
{
    const bool topInside = r.top >= 0 && r.top < this->rows();
    const bool bottomInside = r.bottom >= 0 && r.bottom < this->rows();
    for (int c = std::max(r.left, 0); c <= r.right && c < this->cols(); ++c) {
        if (topInside)
            (*this)(r.top, c) = value;
        if (bottomInside)
            (*this)(r.bottom, c) = value;
    }
    const bool leftInside = r.left >= 0 && r.left < this->cols();
    const bool rightInside = r.right >= 0 && r.right < this->cols();
    for (int w = std::max(r.top, 0); w <= r.bottom && w < this->rows(); ++w) {
        if (leftInside)
            (*this)(w, r.left) = value;
        if (rightInside)
            (*this)(w, r.right) = value;
    }
}

template <class T>
void Raster<T>::DrawRect(const ulpa_Rect& r, T value)
{
    for (int d = 1; d <= 3; ++d)
        DrawRectA(ulpa_Rect(r.left - d, r.top - d, r.right + d, r.bottom + d), value);
}

template <class T>
void Raster<T>::DrawSolidRect(const ulpa_Rect& r, T value)
{
    const int rowEnd = std::min(r.bottom, this->rows() - 1);
    const int colEnd = std::min(r.right, this->cols() - 1);
    for (int i = std::max(r.top, 0); i <= rowEnd; ++i)
        for (int j = std::max(r.left, 0); j <= colEnd; ++j)
            (*this)(i, j) = value;
}

template <class T>
void Raster<T>::DrawCircle(int radius, double centreRow, double centreCol, T value)
{
    // A negative radius draws nothing (its angle step would never reach a full turn).
    if (radius < 0)
        return;
    if (radius == 0) {
        const int row = raster_detail::TruncToInt(centreRow + 0.5);
        const int col = raster_detail::TruncToInt(centreCol + 0.5);
        if (this->Valid(row, col))
            (*this)(row, col) = value;
        return;
    }
    const double step = raster_detail::kTwoPi / (50.0 * radius);
    for (double t = 0.0; t < raster_detail::kTwoPi; t += step) {
        const int row = raster_detail::TruncToInt(radius * std::cos(t) + centreRow + 0.5);
        const int col = raster_detail::TruncToInt(radius * std::sin(t) + centreCol + 0.5);
        if (this->Valid(row, col))
            (*this)(row, col) = value;
    }
}

template <class T>
void Raster<T>::DrawSolidCircle(double radius, double centreRow, double centreCol, T value)
{
    const double limit = radius * radius;
    for (int i = 0; i < this->rows(); ++i)
        for (int j = 0; j < this->cols(); ++j) {
            const double dc = j - centreCol;
            const double dr = i - centreRow;
            if (dc * dc + dr * dr < limit)
                (*this)(i, j) = value;
        }
}

template <class T>
void Raster<T>::DrawSolidCircle(T value)
{
    const double m = static_cast<double>(std::min(this->rows(), this->cols()));
    DrawSolidCircle(m / 2.0, m / 2.0 - 0.5, m / 2.0 - 0.5, value);
}
