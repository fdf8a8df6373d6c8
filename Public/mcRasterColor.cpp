// L*u*v* conversions of the colour image and its compiled instances.
#include "Public/mcRasterColor.h"

#include <cmath>

namespace color_detail {

namespace {

// Linear RGB to XYZ scaled by 10,000 (rows X, Y, Z; columns red, green, blue).
constexpr int kXyz[3][3] = {{4125, 3576, 1804}, {2125, 7154, 721}, {193, 1192, 9502}};
// XYZ to linear RGB (rows red, green, blue; columns X, Y, Z).
constexpr double kRgb[3][3] = {
    {3.2405, -1.5371, -0.4985}, {-0.9693, 1.876, 0.0416}, {0.0556, -0.204, 1.0573}};
constexpr double kUn = 0.1978;
constexpr double kVn = 0.4683;

// (int)(x + 0.5) for x > 0, (int)(x - 0.5) otherwise: halves away from zero.
int32_t RoundAway(double x)
{
    return ElementFromDouble<int32_t>(x > 0 ? x + 0.5 : x - 0.5);
}

}  // namespace

void RgbToLuv(int red, int green, int blue, int32_t luv[3])
{
    const int channel[3] = {red, green, blue};
    int xyz[3];
    for (int row = 0; row < 3; ++row)
        xyz[row] =
            kXyz[row][0] * channel[0] + kXyz[row][1] * channel[1] + kXyz[row][2] * channel[2];
    const double y = xyz[1] / 2550000.0;
    double L;
    if (y > 0.008856) {
        // The cube-root curve sampled at 256 steps, with the exponent 0.3333333 as tabulated.
        const int step = ElementFromDouble<int32_t>(y * 255 + 0.5);
        L = 116 * std::pow(step / 255.0, 0.3333333) - 16;
    } else {
        L = 903.3 * y;
    }
    const int d = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
    double up = 4.0;
    double vp = 0.6;
    if (d != 0) {
        up = 4.0 * xyz[0] / d;
        vp = 9.0 * xyz[1] / d;
    }
    const double u = 13 * L * (up - kUn);
    const double v = 13 * L * (vp - kVn);
    luv[0] = ElementFromDouble<int32_t>(L + 0.5);
    luv[1] = RoundAway(u);
    luv[2] = RoundAway(v);
}

void LuvToRgb(const double luv[3], int rgb[3])
{
    const double L = luv[0];
    if (L < 0.1) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const double Y = L < 8.0 ? L / 903.3 : std::pow((L + 16) / 116, 3);
    const double up = luv[1] / (13 * L) + kUn;
    const double vp = luv[2] / (13 * L) + kVn;
    const double X = 9 * up * Y / (4 * vp);
    const double Z = (12 - 3 * up - 20 * vp) * Y / (4 * vp);
    for (int i = 0; i < 3; ++i) {
        const int value =
            ElementFromDouble<int32_t>((kRgb[i][0] * X + kRgb[i][1] * Y + kRgb[i][2] * Z) * 255);
        rgb[i] = value > 255 ? 255 : (value < 0 ? 0 : value);
    }
}

}  // namespace color_detail

template class Raster_Color<unsigned char>;
template class Raster_Color<double>;
