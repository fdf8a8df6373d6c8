// Copying, cropping, resampling and rotation of Raster<T>; included by mcRaster.h.
//
// A point is a Point2D<double> with x the row and y the column; the centre of pixel (i, j)
// is the point (i, j). Rectangles are inclusive ulpa_Rects. The copies do not clip: their
// blocks must lie inside both rasters, which an assertion checks.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <type_traits>

namespace raster_detail {

// First and last index of a centred block of length n in a raster of length total: with odd
// slack the extra row or column falls on the low side.
inline void CentredRange(int total, int n, int& first, int& last)
{
    if ((n - total) % 2 == 0) {
        first = (total - n) / 2;
        last = total - first - 1;
    } else {
        first = (total - n + 1) / 2;
        last = total - first;
    }
}

// The rectangle lies inside a raster of rows x cols (an empty rectangle always does).
inline bool RectInside(const ulpa_Rect& r, int rows, int cols)
{
    if (r.right < r.left || r.bottom < r.top)
        return true;
    return r.left >= 0 && r.top >= 0 && r.right < cols && r.bottom < rows;
}

// The rows x cols block about (centreRow, centreCol); an even size puts the extra row below
// and the extra column right of the centre.
inline ulpa_Rect CropBlock(int rows, int cols, int centreRow, int centreCol)
{
    return ulpa_Rect(centreCol - (cols - 1) / 2, centreRow - (rows - 1) / 2, centreCol + cols / 2,
                     centreRow + rows / 2);
}

// The two lines of a crop that does not fit the image, on standard output.
inline void ReportCropOutOfBounds(int rows, int cols, const ulpa_Rect& block)
{
    std::cout << "Cannot crop: out of bounds. "
              << "\n";
    std::cout << " rows: " << rows << " cols: " << cols << " row_start: " << block.top
              << " row_end: " << block.bottom << " col_start: " << block.left
              << " col_end: " << block.right << "\n";
}

// The far corner index of a bilinear sample at position v with near corner v0 = (int)v:
// (int)(v + 1), which is v0 for -1 < v < 0, never beyond v0 + 1 (v just below a whole number
// can round v + 1 up to the next but one).
inline int FarCorner(double v, int v0)
{
    return std::min(TruncToInt(v + 1), v0 + 1);
}

}  // namespace raster_detail

template <class T>
void Raster<T>::CopySubImage(ulpa_Rect source, Raster<T>& dst, ulpa_Rect target) const
{
    const ulpa_Rect shifted(target.left, target.top, target.left + source.Width() - 1,
                            target.top + source.Height() - 1);
    assert(raster_detail::RectInside(source, this->rows(), this->cols()));
    assert(raster_detail::RectInside(shifted, dst.rows(), dst.cols()));
    for (int i = source.top; i <= source.bottom; ++i)
        for (int j = source.left; j <= source.right; ++j)
            dst(target.top + i - source.top, target.left + j - source.left) = this->Data(i, j);
}

template <class T>
void Raster<T>::CopySubImage(ulpa_Rect source, Raster<T>& dst) const
{
    assert(raster_detail::RectInside(source, this->rows(), this->cols()));
    dst.SetDimension(source.Height(), source.Width());
    for (int i = source.top; i <= source.bottom; ++i)
        for (int j = source.left; j <= source.right; ++j)
            dst(i - source.top, j - source.left) = this->Data(i, j);
}

template <class T>
void Raster<T>::Crop(Raster<T>& dst, int rows, int cols, int centreRow, int centreCol)
{
    const ulpa_Rect block = raster_detail::CropBlock(rows, cols, centreRow, centreCol);
    dst.SetDimension(rows, cols);
    if (this->Valid(block.top, block.left) && this->Valid(block.bottom, block.right)) {
        CopySubImage(block, dst);
        return;
    }
    dst.InitValue(T(0));
    raster_detail::ReportCropOutOfBounds(this->rows(), this->cols(), block);
}

template <class T>
void Raster<T>::CopyCentredBlock(Raster<T>& dst, int rows, int cols, T fill) const
{
    int top, bottom, left, right;
    raster_detail::CentredRange(this->rows(), rows, top, bottom);
    raster_detail::CentredRange(this->cols(), cols, left, right);
    const ulpa_Rect block(left, top, right, bottom);
    if (raster_detail::RectInside(block, this->rows(), this->cols())) {
        CopySubImage(block, dst);
        return;
    }
    dst.SetDimension(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            dst(i, j) = this->Valid(top + i, left + j) ? this->Data(top + i, left + j) : fill;
}

template <class T>
void Raster<T>::CropCenter(Raster<T>& dst, int rows, int cols)
{
    assert(rows >= 0 && rows <= this->rows() && cols >= 0 && cols <= this->cols());
    CopyCentredBlock(dst, rows, cols, T(0));
}

template <class T>
double Raster<T>::R(double t) const
{
    auto cube = [](double u) { return u >= 0.0 ? u * u * u : 0.0; };
    return (cube(t + 2) - 4 * cube(t + 1) + 6 * cube(t) - 4 * cube(t - 1)) / 6;
}

template <class T>
double Raster<T>::Bilinear(int y0, int y1, int x0, int x1, double fy, double fx) const
{
    const T tl = this->Data(y0, x0);
    const T tr = this->Data(y0, x1);
    const T bl = this->Data(y1, x0);
    const T br = this->Data(y1, x1);
    // The differences of pixel values in T's arithmetic (int for the integer types).
    if constexpr (std::is_floating_point_v<T>) {
        const T cross = tl + br - tr - bl;
        return tl + cross * fy * fx + (tr - tl) * fx + (bl - tl) * fy;
    } else {
        const int64_t cross = int64_t{tl} + br - tr - bl;
        return static_cast<double>(tl) + static_cast<double>(cross) * fy * fx +
               static_cast<double>(int64_t{tr} - tl) * fx +
               static_cast<double>(int64_t{bl} - tl) * fy;
    }
}

template <class T>
void Raster<T>::ResizeTo(Raster<T>& dst, char mode) const
{
    if (this->size() <= 1 || dst.size() <= 1)
        return;
    const int r0 = this->rows();
    const int c0 = this->cols();
    const int r1 = dst.rows();
    const int c1 = dst.cols();
    // Shapes held without storage (negative dimensions) have no pixels to sample.
    if (r0 <= 0 || c0 <= 0 || r1 <= 0 || c1 <= 0 || (mode != 0 && mode != 1))
        return;
    const double rowRatio = static_cast<double>(r0) / r1;
    const double colRatio = static_cast<double>(c0) / c1;
    for (int i = 0; i < r1; ++i)
        for (int j = 0; j < c1; ++j) {
            const double y = rowRatio * (i + 0.5) - 0.5;
            const double x = colRatio * (j + 0.5) - 0.5;
            const int y0 = static_cast<int>(y);
            const int x0 = static_cast<int>(x);
            double value = 0.0;
            if (mode == 0) {
                const int y1 = std::min(raster_detail::FarCorner(y, y0), r0 - 1);
                const int x1 = std::min(raster_detail::FarCorner(x, x0), c0 - 1);
                value = Bilinear(y0, y1, x0, x1, y - y0, x - x0);
            } else {
                const double dy = y - y0;
                const double dx = x - x0;
                for (int k = -1; k <= 2; ++k)
                    for (int l = -1; l <= 2; ++l)
                        if (this->Valid(y0 + k, x0 + l))
                            value += static_cast<double>(this->Data(y0 + k, x0 + l)) * R(dx - l) *
                                     R(k - dy);
            }
            dst(i, j) = ElementFromDouble<T>(value);
        }
}

template <class T>
void Raster<T>::ResizeTo(Raster<T>& dst, float rowScale, float colScale, char mode) const
{
    const float rows = static_cast<float>(this->rows()) * rowScale;
    const float cols = static_cast<float>(this->cols()) * colScale;
    dst.SetDimension(ElementFromDouble<int32_t>(rows), ElementFromDouble<int32_t>(cols));
    ResizeTo(dst, mode);
}

template <class T>
void Raster<T>::RotatedPosition(Point2D<double>& out, Matrix<double>& M, Point2D<double>& in)
{
    const double x = M(0, 0) * in.x() + M(0, 1) * in.y();
    const double y = M(1, 0) * in.x() + M(1, 1) * in.y();
    out.x() = x;
    out.y() = y;
}

template <class T>
void Raster<T>::Rotate(Raster<T>& dst, double angle, SimpleMatrix<Point2D<double>>* pointsOut,
                       SimpleMatrix<Point2D<double>>* pointsIn)
{
    const bool mapPoints = pointsOut != nullptr && pointsIn != nullptr;
    // An empty raster turns into an empty raster.
    if (angle == 0.0 || this->rows() <= 0 || this->cols() <= 0) {
        if (mapPoints)
            *pointsOut = *pointsIn;
        dst = *this;
        return;
    }
    double sum = 0.0;
    for (int32_t k = 0; k < this->size(); ++k)
        sum += static_cast<double>(this->Data(k));
    const double mean = sum / this->size();

    const double cx = (this->rows() - 1) / 2.0;
    const double cy = (this->cols() - 1) / 2.0;
    Matrix<double> M(2, 2);
    M(0, 0) = std::cos(angle);
    M(0, 1) = -std::sin(angle);
    M(1, 0) = std::sin(angle);
    M(1, 1) = std::cos(angle);

    double minX = 1e10, maxX = -1e10, minY = 1e10, maxY = -1e10;
    const double cornerRows[2] = {-0.5, this->rows() - 0.5};
    const double cornerCols[2] = {-0.5, this->cols() - 0.5};
    for (double cr : cornerRows)
        for (double cc : cornerCols) {
            Point2D<double> corner(cr - cx, cc - cy);
            Point2D<double> turned;
            RotatedPosition(turned, M, corner);
            minX = std::min(minX, turned.X());
            maxX = std::max(maxX, turned.X());
            minY = std::min(minY, turned.Y());
            maxY = std::max(maxY, turned.Y());
        }
    // Bounds on whole numbers would add a row or column of pure fill.
    if (maxX - std::floor(maxX) < 1e-4 && minX - std::floor(minX) < 1e-4)
        minX += 1;
    if (maxY - std::floor(maxY) < 1e-4 && minY - std::floor(minY) < 1e-4)
        minY += 1;

    dst.SetDimension(raster_detail::TruncToInt(maxX - minX + 1),
                     raster_detail::TruncToInt(maxY - minY + 1));
    dst.InitValue(ElementFromDouble<T>(mean));
    const double dcx = (dst.rows() - 1) / 2.0;
    const double dcy = (dst.cols() - 1) / 2.0;
    Matrix<double> Mi(2, 2);
    Mi(0, 0) = std::cos(-angle);
    Mi(0, 1) = -std::sin(-angle);
    Mi(1, 0) = std::sin(-angle);
    Mi(1, 1) = std::cos(-angle);

    for (int i = 0; i < dst.rows(); ++i)
        for (int j = 0; j < dst.cols(); ++j) {
            Point2D<double> q(i - dcx, j - dcy);
            Point2D<double> p;
            RotatedPosition(p, Mi, q);
            p.x() += cx;
            p.y() += cy;
            const int y0 = raster_detail::TruncToInt(p.X());
            const int x0 = raster_detail::TruncToInt(p.Y());
            int y1 = raster_detail::FarCorner(p.X(), y0);
            int x1 = raster_detail::FarCorner(p.Y(), x0);
            if (!this->Valid(y0, x0) || y1 > this->rows() || x1 > this->cols())
                continue;
            y1 = std::min(y1, this->rows() - 1);
            x1 = std::min(x1, this->cols() - 1);
            dst(i, j) = ElementFromDouble<T>(Bilinear(y0, y1, x0, x1, p.X() - y0, p.Y() - x0));
        }

    if (!mapPoints)
        return;
    pointsOut->SetDimension(pointsIn->rows(), pointsIn->cols());
    for (int32_t k = 0; k < pointsIn->size(); ++k) {
        Point2D<double> q(pointsIn->Data(k).X() - cx, pointsIn->Data(k).Y() - cy);
        Point2D<double> r;
        RotatedPosition(r, M, q);
        (*pointsOut)(k).x() = dcx + r.X();
        (*pointsOut)(k).y() = dcy + r.Y();
    }
}

template <class T>
void Raster<T>::RotateCrop(Raster<T>& dst, double angle, SimpleMatrix<Point2D<double>>* pointsOut,
                           SimpleMatrix<Point2D<double>>* pointsIn)
{
    Raster<T> turned;
    Rotate(turned, angle, pointsOut, pointsIn);
    // Near a quarter turn a non-square raster's box is narrower than the raster on one side;
    // that side is completed with the rotation's fill value, the mean.
    double sum = 0.0;
    for (int32_t k = 0; k < this->size(); ++k)
        sum += static_cast<double>(this->Data(k));
    const T fill = this->size() > 0 ? ElementFromDouble<T>(sum / this->size()) : T(0);
    turned.CopyCentredBlock(dst, this->rows(), this->cols(), fill);
}
