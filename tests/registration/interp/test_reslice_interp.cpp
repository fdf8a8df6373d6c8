// Point interpolators: nearest neighbour, linear and windowed sinc at chosen positions, the
// window extent, and the conversion of the scaled value to a voxel.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "registration/rgl_interp.h"
#include "tests/registration/ResliceTestSupport.h"

namespace {

using reslicetest::Volume;

const double kPi = 2.0 * std::acos(0.0);

// Every kind of interpolator, through a 3-D position (2-D kinds at plane z).
struct Kind
{
    const char* name;
    RGL_Interp3D interp3D;
    RGL_Interp2D interp2D;
};

const Kind kKinds[] = {
    {"nn_3D", RGL_interp_nn_3D, nullptr},       {"nn_2D", nullptr, RGL_interp_nn_2D},
    {"lin_3D", RGL_interp_lin_3D, nullptr},     {"lin_2D", nullptr, RGL_interp_lin_2D},
    {"wsinc_3D", RGL_interp_wsinc_3D, nullptr}, {"wsinc_2D", nullptr, RGL_interp_wsinc_2D},
    {"wsinc_xy", RGL_interp_wsinc_xy, nullptr}, {"wsinc_xz", RGL_interp_wsinc_xz, nullptr},
    {"wsinc_yz", RGL_interp_wsinc_yz, nullptr},
};

RGL_Pixels sample(const Kind& kind, const Volume& v, double x, double y, unsigned z, double scale,
                  const unsigned* window)
{
    if (kind.interp3D != nullptr)
        return kind.interp3D(&v.stats, v.v, x, y, z, scale, window, kPi);
    return kind.interp2D(&v.stats, v.v, x, y, z, scale, window, kPi);
}

TEST(PointInterpolators, WholeNumberPositionsGiveTheVoxelWithEveryKind)
{
    Volume v(6, 5, 4);
    v.fill(reslicetest::pattern);
    const unsigned window[3] = {3, 2, 2};
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        for (unsigned z = 0; z < 4; ++z)
            for (unsigned y = 0; y < 5; ++y)
                for (unsigned x = 0; x < 6; ++x) {
                    const int got = sample(kind, v, x, y, z, 1.0, window);
                    // Sinc weights at the other whole offsets are zero only to rounding.
                    EXPECT_NEAR(got, v.at(x, y, z), kind.name[0] == 'w' ? 1 : 0);
                }
    }
}

TEST(PointInterpolators, NearestTakesTheHigherVoxelHalfWay)
{
    Volume v(5, 1, 1);
    v.fill([](unsigned x, unsigned, unsigned) { return 10 * (x + 1); });
    EXPECT_EQ(RGL_interp_nn_3D(&v.stats, v.v, 2.5, 0, 0, 1.0, nullptr, kPi), 40);
    EXPECT_EQ(RGL_interp_nn_3D(&v.stats, v.v, 2.4999, 0, 0, 1.0, nullptr, kPi), 30);
    EXPECT_EQ(RGL_interp_nn_2D(&v.stats, v.v, 3.5, 0, 0, 1.0, nullptr, kPi), 50);
    // The scaled value is rounded: 30 * 0.51 + 0.5 = 15.8 -> 15.
    EXPECT_EQ(RGL_interp_nn_3D(&v.stats, v.v, 2.0, 0, 0, 0.51, nullptr, kPi), 15);
}

TEST(PointInterpolators, LinearWeightsAndEdges)
{
    Volume v(3, 2, 2);
    v.fill([](unsigned x, unsigned y, unsigned z) { return 100 * x + 1000 * y + 10000 * z; });
    // Trilinear in a ramp is the ramp: 100 * 1.25 + 1000 * 0.5 + 10000 * 0.75 = 8125.
    EXPECT_EQ(RGL_interp_lin_3D(&v.stats, v.v, 1.25, 0.5, 0.75, 1.0, nullptr, kPi), 8125);
    EXPECT_EQ(RGL_interp_lin_2D(&v.stats, v.v, 0.5, 0.25, 1, 1.0, nullptr, kPi), 10300);
    // On the last voxel of every axis nothing beyond it is read (ASan would see it).
    EXPECT_EQ(RGL_interp_lin_3D(&v.stats, v.v, 2, 1, 1, 1.0, nullptr, kPi), 11200);

    Volume line(1, 1, 1);
    line.v[0][0][0] = 777;
    EXPECT_EQ(RGL_interp_lin_3D(&line.stats, line.v, 0, 0, 0, 1.0, nullptr, kPi), 777);
    EXPECT_EQ(RGL_interp_lin_2D(&line.stats, line.v, 0, 0, 0, 1.0, nullptr, kPi), 777);
}

TEST(PointInterpolators, ConversionCapsAtTheTopWithEveryKind)
{
    Volume v(4, 4, 4);
    v.fill([](unsigned, unsigned, unsigned) { return 50000; });
    const unsigned window[3] = {2, 2, 2};
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(sample(kind, v, 1.5, 1.25, 2, 2.0, window), 65535);
    }
}

TEST(PointInterpolators, NegativeSincSumsBecomeZero)
{
    // A bright voxel next to dark ones: the sinc side lobe at offset 1.5 is negative.
    Volume v(8, 1, 1);
    v.v[0][0][4] = 60000;
    const unsigned window[2] = {3, 1};
    EXPECT_EQ(RGL_interp_wsinc_2D(&v.stats, v.v, 2.5, 0, 0, 1.0, window, kPi), 0);
    EXPECT_GT(RGL_interp_wsinc_2D(&v.stats, v.v, 3.5, 0, 0, 1.0, window, kPi), 20000);
}

// Windowed-sinc value along x alone, from the weight formula over the given indices.
double sinc_sum_x(const Volume& v, double x, unsigned first, unsigned last, unsigned k)
{
    double sum = 0;
    for (unsigned i = first; i <= last; ++i) {
        const double t = kPi * (x - i);
        const double w = (x == i) ? 1.0 : std::sin(t) / t * (0.5 * (1 + std::cos(t / k)));
        sum += v.at(i, 0, 0) * w;
    }
    return sum;
}

TEST(PointInterpolators, SincWindowExtentOnOneAxis)
{
    Volume v(9, 1, 1);
    v.fill([](unsigned x, unsigned, unsigned) { return 1000 + 3000 * x; });
    const unsigned window[2] = {2, 1};
    struct Case
    {
        double x;
        unsigned first, last;  // samples the window of half-width 2 uses
    };
    for (const Case c : {Case{3.5, 2, 5}, Case{3.0, 2, 4}, Case{0.5, 0, 2}, Case{7.5, 6, 8}}) {
        SCOPED_TRACE(c.x);
        const double want = sinc_sum_x(v, c.x, c.first, c.last, 2) + 0.5;
        EXPECT_EQ(RGL_interp_wsinc_2D(&v.stats, v.v, c.x, 0, 0, 1.0, window, kPi),
                  RGL_Pixels(want));
        // A sample just outside the window does not count.
        if (c.last + 1 < 9) {
            Volume changed(9, 1, 1);
            changed.fill([&](unsigned x, unsigned y, unsigned z) {
                return x == c.last + 1 ? 0 : v.at(x, y, z);
            });
            EXPECT_EQ(RGL_interp_wsinc_2D(&changed.stats, changed.v, c.x, 0, 0, 1.0, window, kPi),
                      RGL_interp_wsinc_2D(&v.stats, v.v, c.x, 0, 0, 1.0, window, kPi));
        }
    }
}

TEST(PointInterpolators, SincWeightIsAHannWindowedSinc)
{
    EXPECT_EQ(wsinc(0.0, kPi, 3), 1.0);
    EXPECT_NEAR(wsinc(0.5, kPi, 2), std::sin(kPi / 2) / (kPi / 2) * 0.5 * (1 + std::cos(kPi / 4)),
                1e-15);
    EXPECT_NEAR(wsinc(2.0, kPi, 2), 0.0, 1e-15);
    EXPECT_NEAR(wsinc(-1.5, kPi, 3), wsinc(1.5, kPi, 3), 1e-15);
}

TEST(PointInterpolators, PlanarFormsAreLinearAcrossSlices)
{
    Volume v(6, 6, 6);
    v.fill(reslicetest::pattern);
    const unsigned window[2] = {2, 3};
    // At a whole-number position on the linear axis: the in-plane value of that slice alone.
    EXPECT_EQ(RGL_interp_wsinc_xy(&v.stats, v.v, 2.3, 3.6, 4.0, 1.0, window, kPi),
              RGL_interp_wsinc_2D(&v.stats, v.v, 2.3, 3.6, 4, 1.0, window, kPi));
    // On the last slice nothing beyond it is read.
    EXPECT_EQ(RGL_interp_wsinc_xy(&v.stats, v.v, 2.3, 3.6, 5.0, 1.0, window, kPi),
              RGL_interp_wsinc_2D(&v.stats, v.v, 2.3, 3.6, 5, 1.0, window, kPi));

    // Between slices: the two in-plane sums weighted by distance. A volume constant along the
    // linear axis gives the same value as either slice.
    Volume flat(6, 6, 6);
    flat.fill([](unsigned x, unsigned y, unsigned) { return reslicetest::pattern(x, y, 0); });
    EXPECT_EQ(RGL_interp_wsinc_xy(&flat.stats, flat.v, 2.3, 3.6, 1.25, 1.0, window, kPi),
              RGL_interp_wsinc_2D(&flat.stats, flat.v, 2.3, 3.6, 0, 1.0, window, kPi));
    Volume flat_y(6, 6, 6);
    flat_y.fill([](unsigned x, unsigned, unsigned z) { return reslicetest::pattern(x, z, 0); });
    // xz: window[0] along x, window[1] along z; same as the xy form on the transposed data.
    EXPECT_EQ(RGL_interp_wsinc_xz(&flat_y.stats, flat_y.v, 2.3, 4.5, 3.6, 1.0, window, kPi),
              RGL_interp_wsinc_2D(&flat.stats, flat.v, 2.3, 3.6, 0, 1.0, window, kPi));
    Volume flat_x(6, 6, 6);
    flat_x.fill([](unsigned, unsigned y, unsigned z) { return reslicetest::pattern(y, z, 0); });
    EXPECT_EQ(RGL_interp_wsinc_yz(&flat_x.stats, flat_x.v, 0.7, 2.3, 3.6, 1.0, window, kPi),
              RGL_interp_wsinc_2D(&flat.stats, flat.v, 2.3, 3.6, 0, 1.0, window, kPi));
}

TEST(PointInterpolators, ThreeDimensionalSincIsSeparable)
{
    // A volume that is a product f(x) g(y) h(z) interpolates to the product of the 1-D values.
    Volume v(7, 7, 7);
    const auto f = [](unsigned i) { return 1.0 + (i * 37 % 11); };
    v.fill([&](unsigned x, unsigned y, unsigned z) { return int(f(x) * f(y + 3) * f(z + 5)); });
    const unsigned window[3] = {3, 2, 2};
    const double x = 3.3, y = 2.6, z = 4.1;
    double sx = 0, sy = 0, sz = 0;
    for (unsigned i = 1; i < 7; ++i)
        sx += f(i) * wsinc(x - i, kPi, 3);
    for (unsigned i = 1; i < 5; ++i)
        sy += f(i + 3) * wsinc(y - i, kPi, 2);
    for (unsigned i = 3; i < 7; ++i)
        sz += f(i + 5) * wsinc(z - i, kPi, 2);
    EXPECT_NEAR(RGL_interp_wsinc_3D(&v.stats, v.v, x, y, z, 1.0, window, kPi), sx * sy * sz + 0.5,
                1.0);
}

}  // namespace
