// Separable Gaussian-derivative filtering of the edge operators.
#include "Public/mcEdgeFilters.h"

#include <cmath>

namespace edge_filters {

namespace {

// image filtered along its rows with the row kernel first, then down its columns with the
// row kernel second (as a column).
Raster<double> RowsThenColumns(Raster<double>& image, const Matrix<double>& first,
                               const Matrix<double>& second)
{
    Matrix<double> rowsDone = image.ConvHor(first);
    Raster<double> out;
    out = rowsDone.ConvVer(second.T());
    return out;
}

}  // namespace

void SeparableGradients(Raster<double>& image, const Matrix<double>& smooth,
                        const Matrix<double>& derivative, Raster<double>& gradX,
                        Raster<double>& gradY)
{
    gradX = RowsThenColumns(image, derivative, smooth);
    gradY = RowsThenColumns(image, smooth, derivative);
}

int GaussianGradients(Raster<double>& image, double sigma, Raster<double>& gradX,
                      Raster<double>& gradY)
{
    Matrix<double> smooth;
    smooth.SetGaussian(1, sigma, 0, 3.0);
    Matrix<double> derivative;
    derivative.SetGaussian(1, sigma, 1, 3.0);
    SeparableGradients(image, smooth, derivative, gradX, gradY);
    return smooth.cols();
}

Raster<double> Magnitude(const Raster<double>& gradX, const Raster<double>& gradY)
{
    Raster<double> magnitude(gradX.rows(), gradX.cols());
    for (int32_t k = 0; k < magnitude.size(); ++k)
        magnitude(k) = std::sqrt(gradY.Data(k) * gradY.Data(k) + gradX.Data(k) * gradX.Data(k));
    return magnitude;
}

}  // namespace edge_filters
