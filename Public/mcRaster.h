// Raster images of the 2-D image library (the core that the converting copies need).
//
//   Raster<T>       : grey-level image; a Matrix<T> whose elements are the pixels, no own fields.
//   Raster_Color<T> : colour image of three channel rasters (0, 1, 2 = red, green, blue).
#ifndef PUBLIC_MCRASTER_H
#define PUBLIC_MCRASTER_H

#include <cstdint>

#include "Public/Matrix.h"

// Grey-level image: pixel (i, j) is row i, column j of the matrix.
template <class T>
class Raster : public Matrix<T>
{
public:
    Raster() = default;
    Raster(int rows, int cols) { this->SetDimension(rows, cols); }
    Raster(const Raster<T>& other) : Matrix<T>(other) {}
    ~Raster() override = default;

    Raster<T>& operator=(const Raster<T>& other)
    {
        Matrix<T>::operator=(other);
        return *this;
    }
    Raster<T>& operator=(const Matrix<T>& other)
    {
        Matrix<T>::operator=(other);
        return *this;
    }

    // Every pixel 0.
    void Zero() override { this->InitValue(T(0)); }
};

template <class T>
class Raster_Color;
template <class T1, class T2>
void CopyRasterColor(Raster_Color<T1>& dst, Raster_Color<T2>& src);

// Colour image: three channel rasters of the same size.
template <class T>
class Raster_Color
{
public:
    Raster_Color() = default;
    virtual ~Raster_Color() = default;

    // Stores the size, then sizes each channel (an unchanged shape keeps its pixels).
    void SetDimension(int rows, int cols)
    {
        m_rows = rows;
        m_cols = cols;
        m_pixels = ElementMul<int32_t>(rows, cols);
        m_channels = 3;
        for (Raster<T>& plane : m_planes)
            plane.SetDimension(rows, cols);
    }

    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    int32_t size() const { return m_pixels; }

    // Unchecked pixel access to the red, green and blue channels.
    T& R(int row, int col) { return m_planes[0](row, col); }
    T& G(int row, int col) { return m_planes[1](row, col); }
    T& B(int row, int col) { return m_planes[2](row, col); }
    T& R(int32_t k) { return m_planes[0](k); }
    T& G(int32_t k) { return m_planes[1](k); }
    T& B(int32_t k) { return m_planes[2](k); }

private:
    template <class D, class S>
    friend void CopyRasterColor(Raster_Color<D>& dst, Raster_Color<S>& src);

    Raster<T> m_planes[3];
    int32_t m_rows = 0;
    int32_t m_cols = 0;
    int32_t m_pixels = 0;
    int32_t m_channels = 0;
};

// CopyMatrix on the two rasters' matrices.
template <class T1, class T2>
void CopyRaster(Raster<T1>& dst, const Raster<T2>& src)
{
    CopyMatrix(static_cast<Matrix<T1>&>(dst), static_cast<const Matrix<T2>&>(src));
}

// dst takes src's size, then channels 0, 1 and 2 are copied with conversion, in that order.
template <class T1, class T2>
void CopyRasterColor(Raster_Color<T1>& dst, Raster_Color<T2>& src)
{
    dst.SetDimension(src.rows(), src.cols());
    for (int k = 0; k < 3; ++k)
        CopyRaster(dst.m_planes[k], src.m_planes[k]);
}

#endif
