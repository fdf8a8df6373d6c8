// Raster images of the 2-D image library.
//
//   Raster<T>       : grey-level image; a Matrix<T> whose elements are the pixels, no own fields,
//                     with the image operations appended to the matrix's virtual operations.
//   Raster_Color<T> : colour image (mcRasterColor.h).
//
// Pixel (i, j) is row i (downwards) and column j (rightwards). A Point2D<double> handed to the
// geometry operations holds the row in x and the column in y. The operations that call one
// another do so through the virtual table, so a derived class that overrides one changes the
// others. The order of the virtual operations below is part of the class's contract.
//
// Instances used by the library: unsigned char, int, float and double (compiled once in
// mcRaster.cpp). What differs by element type: a double result stored into a pixel follows
// ElementFromDouble (truncation toward zero, unsigned char keeps the low 8 bits); a pixel used
// as a label is its value truncated to int; sums kept in T wrap as T does.
#ifndef PUBLIC_MCRASTER_H
#define PUBLIC_MCRASTER_H

#include <cstdint>

#include "Public/LinkList.h"
#include "Public/Matrix.h"
#include "Public/SimpleMatrix.h"
#include "Public/mcPoint.h"

// Grey-level image: pixel (i, j) is row i, column j of the matrix.
template <class T>
class Raster : public Matrix<T>
{
public:
    Raster() = default;
    // rows x cols; the pixels are not set.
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

    // The matrix's own rotation by degrees stays reachable beside the image rotation below.
    using Matrix<T>::Rotate;

    // --- display, padding, filtering (mcRasterCore.inl) ---
    // Bytes of the same shape: binary gives 255 where a pixel is > 0; otherwise the range
    // GetMin..GetMax is stretched to 0..255. A constant raster gives all 0.
    virtual Raster<unsigned char> ToVisibleRaster(bool binary);
    // Pixels clamped to minv..maxv and stretched to 0..255; minv must be below maxv.
    virtual Raster<unsigned char> ToVisibleRaster(T minv, T maxv);
    // A larger raster filled with value with this one copied at (top, left); margins >= 0.
    virtual Raster<T> PadArray(T value, int top, int bottom, int left, int right);
    // Convolution with the zero-sum form of the 2-D Gaussian-family kernel of extent 3.
    virtual void DoGauss(double sigma, int type);
    // Convolution with a float Gaussian-family kernel of the given extent.
    virtual void GaussSmooth(double sigma, int type, double extent);

    // --- region labelling and pixel sets (mcRasterLabel.inl) ---
    // Joins pixels that touch only at a corner by filling the pixel below.
    virtual void MergeDanglingPixels();
    // One label per 4-connected region; 2001 when a label outside 0..1999 is met.
    virtual int Relabel(bool mergeSmall, VectorZo<short>* oldLabels);
    // Regions of positive pixels numbered 1..n, those under minSize merged into a neighbour.
    virtual int RelabelAndMergeTinyRegions(short minSize);
    // The values >= minLabel renumbered 1..k in increasing order; returns k.
    virtual int Reorder(int minLabel);
    // No equal side neighbour but at least two equal diagonal neighbours.
    virtual bool DanglingPixel(int row, int col);
    // Union-find over equal 4-neighbours (see mcRasterLabel.inl); the largest value as int.
    virtual int FindUnion(Matrix<int32_t>& parent, Matrix<int32_t>& count);
    // Root of the tree holding (row, col); returns the root's (negative) parent entry.
    virtual int GetRepresentative(Matrix<int32_t>& parent, int32_t row, int32_t col,
                                  int32_t& rootRow, int32_t& rootCol);

    // --- PNM files (mcRasterPnm.inl) ---
    // Reads a P2, P3, P5 or P6 file; colour becomes the integer mean of the three samples.
    // A file that can't be opened or read whole is reported on stderr; the raster is unchanged.
    virtual void LoadPpmPGm(const char* path);
    // Writes type 2, 3, 5 or 6 with maximum value 255; false (with a message) on failure.
    virtual bool SavePpmPGm(const char* path, int type);

    // --- geometry (mcRasterGeometry.inl) ---
    // Copies the source block to dst at target's top-left corner; nothing is clipped.
    virtual void CopySubImage(ulpa_Rect source, Raster<T>& dst, ulpa_Rect target) const;
    // dst becomes exactly the source block.
    virtual void CopySubImage(ulpa_Rect source, Raster<T>& dst) const;
    // Resamples into dst's own size: mode 0 bilinear, 1 cubic B-spline.
    virtual void ResizeTo(Raster<T>& dst, char mode) const;
    virtual void ResizeTo(Raster<T>& dst, float rowScale, float colScale, char mode) const;

    // --- drawing (mcRasterCore.inl); everything is clipped to the image ---
    // Outlines of r grown by 1, 2 and 3 pixels.
    virtual void DrawRect(const ulpa_Rect& r, T value);
    // The outline of r.
    virtual void DrawRectA(const ulpa_Rect& r, T value);
    virtual void DrawSolidRect(const ulpa_Rect& r, T value);
    // 50 x radius samples of the circle, rounded to pixels.
    virtual void DrawCircle(int radius, double centreRow, double centreCol, T value);
    // Pixels strictly inside the circle.
    virtual void DrawSolidCircle(double radius, double centreRow, double centreCol, T value);
    // The disc of diameter min(rows, cols) against the top-left corner.
    virtual void DrawSolidCircle(T value);

    // --- pixel sets (mcRasterLabel.inl) ---
    // Mean of the set (order 1) or sign * |central moment|^(1/order), kept in T.
    virtual T GetStat(MCMC_PixelSet& pixels, short order);
    // Erodes up to steps times; axis receives the pixels that went last. Returns the runs.
    virtual int MedialAxes(MCMC_PixelSet& axis, int steps);
    // Clears the boundary of every positive region; returns the count of cleared pixels.
    virtual int32_t ErodeOneStep(MCMC_PixelSet& axis);

    // --- rotation and cropping (mcRasterGeometry.inl) ---
    // dst becomes the raster turned by angle radians inside its bounding box, the uncovered
    // area filled with the mean; pointsOut receives the positions of pointsIn in dst.
    virtual void Rotate(Raster<T>& dst, double angle, SimpleMatrix<Point2D<double>>* pointsOut,
                        SimpleMatrix<Point2D<double>>* pointsIn);
    // As Rotate, then cut to this raster's size about the centre (points stay uncropped).
    virtual void RotateCrop(Raster<T>& dst, double angle, SimpleMatrix<Point2D<double>>* pointsOut,
                            SimpleMatrix<Point2D<double>>* pointsIn);
    // dst becomes the central rows x cols block.
    virtual void CropCenter(Raster<T>& dst, int rows, int cols);
    // dst becomes the rows x cols block about (centreRow, centreCol).
    virtual void Crop(Raster<T>& dst, int rows, int cols, int centreRow, int centreCol);

    // Cubic B-spline kernel.
    double R(double t) const;
    // out = M applied to in.
    void RotatedPosition(Point2D<double>& out, Matrix<double>& M, Point2D<double>& in);

private:
    // dst = the rows x cols block whose corner the centring rule puts at (top, left); pixels
    // outside this raster take fill.
    void CopyCentredBlock(Raster<T>& dst, int rows, int cols, T fill) const;
    // The bilinear value at the position (y, x) from the corner rows y0, y1 and columns x0, x1.
    double Bilinear(int y0, int y1, int x0, int x1, double fy, double fx) const;
};

// CopyMatrix on the two rasters' matrices.
template <class T1, class T2>
void CopyRaster(Raster<T1>& dst, const Raster<T2>& src)
{
    CopyMatrix(static_cast<Matrix<T1>&>(dst), static_cast<const Matrix<T2>&>(src));
}

#include "Public/mcRasterCore.inl"
#include "Public/mcRasterLabel.inl"
#include "Public/mcRasterPnm.inl"
#include "Public/mcRasterGeometry.inl"

// The instances are compiled once, in mcRaster.cpp.
extern template class Raster<unsigned char>;
extern template class Raster<int32_t>;
extern template class Raster<float>;
extern template class Raster<double>;

// The colour image builds on the grey raster.
#include "Public/mcRasterColor.h"

#endif
