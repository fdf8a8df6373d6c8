// The grey Canny operator and the non-maximum suppression shared with the colour operator.
#include <algorithm>
#include <cmath>

#include "Public/mcEdgeOp.h"
#include "Public/mcEdgeFilters.h"

// Grey Canny edges. Canny smooths and differentiates the image with Gaussian kernels, and
// Suppressed turns the two gradients into a magnitude for NonMaximalSuppress. Canny then zeroes a
// border as wide as about half the kernel. CannySmallImage takes the same path with fixed 3-tap
// kernels and no extra border clearing. NonMaximalSuppress is also called by the colour operator,
// which passes its own magnitude and direction. It keeps a pixel's magnitude only where that pixel
// is a local peak and at least a threshold placed between the magnitude's minimum and maximum;
// euclid_dist is the Euclidean distance between two integer points.
float euclid_dist(int x1, int y1, int x2, int y2)
{
    // The differences are taken in double, so subtracting extreme ints cannot overflow.
    const double dx = static_cast<double>(x1) - x2;
    const double dy = static_cast<double>(y1) - y2;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

namespace {

int Sign(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The interpolated test along the gradient (a, b) at (i, j): keeps m when it is not below
// either interpolated neighbour nor the threshold.
bool KeepsAlongGradient(const Raster<double>& mag, int i, int j, double a, double b, double t)
{
    // A zero gradient has no direction, so such a pixel is never kept; this also avoids dividing
    // by zero in the ratio below.
    if (a == 0.0 && b == 0.0)
        return false;
    // When both components have the same sign, the gradient line runs through the (i-1, j-1)/(i+1,
    // j+1) diagonal; otherwise it runs through the other diagonal.
    const bool agree = Sign(a) == Sign(b);
    double r, s1, s2, d1, d2;
    // When the y component dominates, r = |a|/|b| lies in [0, 1] and is used to interpolate
    // between the j-side neighbours and the diagonals. For example, a = 1 and b = 2 give r = 0.5
    // and u = the mean of mag(i-1, j-1) and mag(i, j-1).
    if (std::fabs(b) > std::fabs(a)) {
        r = std::fabs(a) / std::fabs(b);
        s1 = mag.Data(i, j - 1);
        s2 = mag.Data(i, j + 1);
        d1 = agree ? mag.Data(i - 1, j - 1) : mag.Data(i + 1, j - 1);
        d2 = agree ? mag.Data(i + 1, j + 1) : mag.Data(i - 1, j + 1);
    } else {
        r = std::fabs(b) / std::fabs(a);
        s1 = mag.Data(i + 1, j);
        s2 = mag.Data(i - 1, j);
        d1 = agree ? mag.Data(i + 1, j + 1) : mag.Data(i + 1, j - 1);
        d2 = agree ? mag.Data(i - 1, j - 1) : mag.Data(i - 1, j + 1);
    }
    const double m = mag.Data(i, j);
    // u and v are the magnitudes estimated on either side of the pixel along the gradient. The
    // comparisons use >=, so a flat ridge of equal values is kept in full.
    const double u = (1 - r) * d1 + r * s1;
    const double v = (1 - r) * d2 + r * s2;
    return m >= u && m >= v && m >= t;
}

bool KeepsFourNeighbour(const Raster<double>& mag, int i, int j, double a, double b, double t)
{
    // If both components are within 1e-10 of zero, the gradient counts as having no direction.
    if (!(std::fabs(a) > 1e-10 || std::fabs(b) > 1e-10))
        return false;
    const double m = mag.Data(i, j);
    // Unlike the interpolated test, this test is strict: a pixel equal to a neighbour fails. A
    // peak down the column or along the row is enough, whatever the gradient direction.
    const bool vertical = m > mag.Data(i - 1, j) && m > mag.Data(i + 1, j);
    const bool horizontal = m > mag.Data(i, j - 1) && m > mag.Data(i, j + 1);
    return (vertical || horizontal) && m > t;
}

}  // namespace

Raster<double> NonMaximalSuppress(const Raster<double>& magnitude, const Raster<double>& gradX,
                                  const Raster<double>& gradY, double fraction, bool fourNeighbour)
{
    Raster<double> out(magnitude.rows(), magnitude.cols());
    out.InitValue(0.0);
    // An empty raster returns before Data(0) is read.
    if (magnitude.size() <= 0)
        return out;
    double low = magnitude.Data(0);
    double high = magnitude.Data(0);
    for (int32_t k = 1; k < magnitude.size(); ++k) {
        low = std::min(low, magnitude.Data(k));
        high = std::max(high, magnitude.Data(k));
    }
    // The threshold is relative to the image's own range. For example, low 0, high 200 and
    // fraction 0.05 give t = 10.
    const double t = low + fraction * (high - low);
    // The outer two rows and columns are never tested and keep 0, which also keeps the ±1
    // neighbour reads inside the image.
    for (int i = 2; i <= magnitude.rows() - 3; ++i)
        for (int j = 2; j <= magnitude.cols() - 3; ++j) {
            const double a = gradX.Data(i, j);
            const double b = gradY.Data(i, j);
            const bool keep = fourNeighbour ? KeepsFourNeighbour(magnitude, i, j, a, b, t)
                                            : KeepsAlongGradient(magnitude, i, j, a, b, t);
            if (keep)
                out(i, j) = magnitude.Data(i, j);
        }
    return out;
}

MCMC_EdgeOp& MCMC_EdgeOp::operator=(const Raster<unsigned char>& other)
{
    // Byte and float sources go through CopyRaster, while a double source uses the base
    // assignment.
    CopyRaster(*this, other);
    return *this;
}

MCMC_EdgeOp& MCMC_EdgeOp::operator=(const Raster<double>& other)
{
    Raster<double>::operator=(other);
    return *this;
}

MCMC_EdgeOp& MCMC_EdgeOp::operator=(const Raster<float>& other)
{
    CopyRaster(*this, other);
    return *this;
}

Raster<double> MCMC_EdgeOp::Suppressed(const Raster<double>& gradX, const Raster<double>& gradY,
                                       double fraction, Raster<double>* gradXOut,
                                       Raster<double>* gradYOut)
{
    // The gradient outputs receive the gradients exactly as passed in, not anything derived from
    // the suppressed map.
    const Raster<double> magnitude = edge_filters::Magnitude(gradX, gradY);
    // This always uses the interpolated test.
    Raster<double> out = NonMaximalSuppress(magnitude, gradX, gradY, fraction, false);
    if (gradXOut != nullptr)
        *gradXOut = gradX;
    if (gradYOut != nullptr)
        *gradYOut = gradY;
    return out;
}

Raster<double> MCMC_EdgeOp::Canny(double sigma, double fraction, Raster<double>* gradX,
                                  Raster<double>* gradY)
{
    // A negative sigma has no kernel: no edges.
    if (sigma < 0) {
        Raster<double> none(rows(), cols());
        none.InitValue(0.0);
        return none;
    }
    Raster<double> gx, gy;
    // taps is the width of the smoothing kernel and sets the border cleared below.
    const int taps = edge_filters::GaussianGradients(*this, sigma, gx, gy);
    Raster<double> out = Suppressed(gx, gy, fraction, gradX, gradY);
    // The border where the kernels reached outside the image (clipped to small images).
    const int w = static_cast<int>(std::ceil(taps / 2.0)) + 1;
    for (int i = 0; i < out.rows(); ++i)
        for (int j = 0; j < out.cols(); ++j)
            if (i < w || i >= out.rows() - w || j < w || j >= out.cols() - w)
                out(i, j) = 0.0;
    return out;
}

Raster<double> MCMC_EdgeOp::CannySmallImage(double, double fraction, Raster<double>* gradX,
                                            Raster<double>* gradY)
{
    // The binomial smoother 0.25 0.5 0.25 and the difference 1 0 -1 replace the Gaussian, so the
    // unnamed sigma has no effect.
    Matrix<double> smooth(1, 3);
    smooth(0) = 0.25;
    smooth(1) = 0.5;
    smooth(2) = 0.25;
    Matrix<double> derivative(1, 3);
    derivative(0) = 1.0;
    derivative(1) = 0.0;
    derivative(2) = -1.0;
    Raster<double> gx, gy;
    edge_filters::SeparableGradients(*this, smooth, derivative, gx, gy);
    // No border is cleared here; only the two-pixel border of NonMaximalSuppress stays 0.
    return Suppressed(gx, gy, fraction, gradX, gradY);
}
