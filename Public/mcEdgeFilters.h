// Separable Gaussian-derivative filtering shared by the grey and colour edge operators.
#ifndef PUBLIC_MCEDGEFILTERS_H
#define PUBLIC_MCEDGEFILTERS_H

// Internal header: Public_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PUBLIC_INTERNALS
#error "internal header of the Public library: use its public headers instead"
#endif

#include "Public/mcRaster.h"

namespace edge_filters {

// gradX = image along the rows with derivative, then down the columns with smooth; gradY =
// along the rows with smooth, then down the columns with derivative (true convolutions with
// zero continuation; both kernels are 1 x n rows).
void SeparableGradients(Raster<double>& image, const Matrix<double>& smooth,
                        const Matrix<double>& derivative, Raster<double>& gradX,
                        Raster<double>& gradY);
// The same with the unnormalised Gaussian and its derivative of half-width (int)(3 sigma);
// returns the number of taps.
int GaussianGradients(Raster<double>& image, double sigma, Raster<double>& gradX,
                      Raster<double>& gradY);
// sqrt(gradY^2 + gradX^2) per pixel.
Raster<double> Magnitude(const Raster<double>& gradX, const Raster<double>& gradY);

}  // namespace edge_filters

#endif
