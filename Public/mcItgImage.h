// Integral images for constant-time rectangle sums over a 2-D image.
#ifndef PUBLIC_MCITGIMAGE_H
#define PUBLIC_MCITGIMAGE_H

#include "Public/Matrix.h"
#include "Public/mcRaster.h"

// Integrals of the values, their squares and their cubes: entry (y, x) is the sum over rows
// 0..y and columns 0..x. Each query keeps the four corner values it read, so one object
// serves one query at a time.
class ItgImage2D
{
public:
    ItgImage2D() = default;

    // Builds the three integrals of an image (sums in double, row by row).
    template <class T>
    void SetImage(Raster<T>& image)
    {
        Matrix<double> values;
        values.SetDimension(image.rows(), image.cols());
        for (int32_t k = 0; k < image.size(); ++k)
            values(k) = static_cast<double>(image(k));
        Build(values);
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Sum, mean, sum of squares and sum of cubes over columns x1..x2, rows y1..y2 (inclusive);
    // both corners must lie inside the image.
    double RectSum(int x1, int y1, int x2, int y2);
    double RectMean(int x1, int y1, int x2, int y2);
    double RectSumSq(int x1, int y1, int x2, int y2);
    double RectSumCb(int x1, int y1, int x2, int y2);

private:
    void Build(const Matrix<double>& values);
    double Query(Matrix<double>& table, int x1, int y1, int x2, int y2);

    int m_width = 0;
    int m_height = 0;
    Matrix<double> m_sum;
    Matrix<double> m_sumSq;
    Matrix<double> m_sumCb;
    double m_corner[4] = {0.0, 0.0, 0.0, 0.0};
};

#endif
