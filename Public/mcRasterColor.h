// Colour image of the 2-D image library: red, green and blue planes of pixel type T, the same
// image in CIE L*u*v* (three int planes) and the tables that map each distinct colour of the
// image to its L*u*v* value. Instances: unsigned char and double (mcRasterColor.cpp).
//
// The L*u*v* planes and the colour tables are derived data: only CreateLUVspace (histogram,
// then convert_RGB_LUV) brings them in step with the colour planes; resizing, cropping,
// copying, assignment and loading change the colour planes alone. Channels are taken as they
// are (no gamma), the white point is red = green = blue = 255.
#ifndef PUBLIC_MCRASTERCOLOR_H
#define PUBLIC_MCRASTERCOLOR_H

#include <cstdint>
#include <vector>

#include "Public/mcRaster.h"

template <class T>
class Raster_Color;
template <class T1, class T2>
void CopyRasterColor(Raster_Color<T1>& dst, Raster_Color<T2>& src);

// Colour image: three channel rasters of the same size plus their L*u*v* form.
template <class T>
class Raster_Color
{
public:
    Raster_Color() = default;
    // Copies the colour planes only, as assignment does.
    Raster_Color(const Raster_Color<T>& other) { *this = other; }
    virtual ~Raster_Color() { Free_histogram_space(); }

    // Reads a P2, P3, P5 or P6 file; grey files fill all three planes. A file that can't be
    // opened or read whole is reported on stderr; the image is unchanged.
    virtual void LoadPpmPGm(const char* path);
    // Writes type 2 or 5 from the grey value, 3 or 6 from the channels; false on failure.
    virtual bool SavePpmPGm(const char* path, int type);
    // Squared distance of pixel k's L*u*v* from (l, u, v).
    virtual double color_dis(int k, double l, double u, double v);
    // Every colour and L*u*v* pixel 0.
    virtual void Zero();
    // Per-colour L*u*v* values and the L*u*v* planes; needs a histogram of the same pixels.
    virtual void convert_RGB_LUV(int32_t selects);
    // One L*u*v* triple to red, green, blue (clamped to 0..255); without all of the bits 8,
    // 16 and 32 in selects the three values are copied, truncated.
    virtual void convert_LUV_RGB(double* luv, int* rgb, int32_t selects);
    // The distinct-colour tables of the colour planes.
    virtual void histogram(int32_t selects);
    // histogram, L*u*v* planes sized, convert_RGB_LUV.
    virtual void CreateLUVspace();
    // The colour of pixel (row, col) from an L*u*v* triple.
    virtual void SetPixelInLUV(int row, int col, int l, int u, int v);
    // Every pixel's colour from the L*u*v* planes.
    virtual void ToRGB();
    // Nearest-neighbour resampling into dst's own size (mode 0 only).
    virtual void Resize(Raster_Color<T>& dst, int mode);
    // The outline of rect in each channel whose value is above 0.
    virtual void DrawRectA(const ulpa_Rect& rect, T red, T green, T blue);
    // dst becomes the rows x cols block about (centreRow, centreCol).
    virtual void Crop(Raster_Color<T>& dst, int rows, int cols, int centreRow, int centreCol);
    // red (which 1) or green share of each pixel's channel sum, times 255.
    virtual Matrix<int> Chromaticity(int which);
    // L*u*v* mean and covariance of labels 1..count inside rect (needs CreateLUVspace).
    virtual void MeanVariance(Matrix<int>& labels, ulpa_Rect& rect, int count,
                              Matrix<double>* means, Matrix<double>* covariances,
                              Matrix<int32_t>& counts);
    // Unit mean colour direction of labels 0..count-1 inside rect.
    virtual void Compute2DColor(Matrix<int>& labels, ulpa_Rect& rect, int count,
                                VectorZo<double>* colours);

    // The colour planes of other (the L*u*v* planes and tables are not copied).
    Raster_Color<T>& operator=(const Raster_Color<T>& other);

    // Stores the size, then sizes each colour plane (an unchanged shape keeps its pixels).
    void SetDimension(int rows, int cols)
    {
        m_rows = rows;
        m_cols = cols;
        m_pixels = ElementMul<int32_t>(rows, cols);
        for (Raster<T>& plane : m_planes)
            plane.SetDimension(rows, cols);
    }

    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    int32_t size() const { return m_pixels; }
    int32_t Height() const { return m_rows; }
    int32_t Width() const { return m_cols; }
    bool Valid(int row, int col) const
    {
        return row >= 0 && row < m_rows && col >= 0 && col < m_cols;
    }

    // Unchecked pixel access to the red, green and blue channels and the L*u*v* planes.
    T& R(int row, int col) { return m_planes[0](row, col); }
    T& G(int row, int col) { return m_planes[1](row, col); }
    T& B(int row, int col) { return m_planes[2](row, col); }
    T& R(int32_t k) { return m_planes[0](k); }
    T& G(int32_t k) { return m_planes[1](k); }
    T& B(int32_t k) { return m_planes[2](k); }
    int& L(int row, int col) { return m_luv[0](row, col); }
    int& U(int row, int col) { return m_luv[1](row, col); }
    int& V(int row, int col) { return m_luv[2](row, col); }
    int& L(int32_t k) { return m_luv[0](k); }
    int& U(int32_t k) { return m_luv[1](k); }
    int& V(int32_t k) { return m_luv[2](k); }

    // Grey value of pixel k: a grey pixel's own value, else 0.299 R + 0.587 G + 0.114 B.
    int gray(int32_t k);
    // ((red x 256) + green) x 256 + blue of pixel k, each channel truncated to int.
    int ShiftColorValues(int32_t k);
    // Releases the colour tables (the distinct-colour count stays).
    void Free_histogram_space();
    // This image becomes the rect block of src; src's bounds are trusted.
    void CopySubImage(Raster_Color<T>& src, ulpa_Rect& rect);

    // Colour plane k (0 red, 1 green, 2 blue).
    Raster<T>& Plane(int k) { return m_planes[k]; }

    // The colour tables, as histogram and convert_RGB_LUV left them.
    int32_t NumColors() const { return m_numColors; }
    const std::vector<int32_t>& ColorList() const { return m_colorList; }
    const std::vector<int32_t>& ColorCounts() const { return m_colorCounts; }
    const std::vector<int32_t>& PixelColorIndex() const { return m_pixelColor; }
    const std::vector<int32_t>& CellTable() const { return m_cellTable; }
    // The L*u*v* value of distinct colour c (channel 0, 1, 2 = L*, u*, v*).
    int32_t ColorLUV(int channel, int32_t c) const { return m_colorLuv[channel][c]; }

private:
    template <class D, class S>
    friend void CopyRasterColor(Raster_Color<D>& dst, Raster_Color<S>& src);

    // Pixel k's colour packed as red x 65536 + green x 256 + blue from channels clamped to
    // 0..255, so that it always names a cell of the colour tables.
    int32_t PackedColor(int32_t k);

    Raster<T> m_planes[3];
    Raster<int> m_luv[3];
    int32_t m_pixels = 0;
    int32_t m_rows = 0;
    int32_t m_cols = 0;
    int32_t m_numColors = 0;
    std::vector<int32_t> m_colorLuv[3];
    std::vector<int32_t> m_colorList;
    std::vector<int32_t> m_pixelColor;
    std::vector<int32_t> m_cellTable;
    std::vector<int32_t> m_colorCounts;
};

// dst takes src's size, then channels 0, 1 and 2 are copied with conversion, in that order;
// dst's L*u*v* planes and colour tables are not touched.
template <class T1, class T2>
void CopyRasterColor(Raster_Color<T1>& dst, Raster_Color<T2>& src)
{
    dst.SetDimension(src.rows(), src.cols());
    for (int k = 0; k < 3; ++k)
        CopyRaster(dst.m_planes[k], src.m_planes[k]);
}

namespace color_detail {

// RGB (0..255 each) to rounded L*, u*, v*.
void RgbToLuv(int red, int green, int blue, int32_t luv[3]);
// The L*u*v* to RGB conversion with the 56 mask.
void LuvToRgb(const double luv[3], int rgb[3]);

}  // namespace color_detail

#include "Public/mcRasterColor.inl"

extern template class Raster_Color<unsigned char>;
extern template class Raster_Color<double>;

#endif
