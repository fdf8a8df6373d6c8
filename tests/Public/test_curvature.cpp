// Curvature of volumes: gradients, second-order differences, curvatures and normals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Public/Curvature3D.h"

namespace {
using Field = std::function<int(int z, int y, int x)>;

// Builds a depth x height x width volume indexed (z, y, x) from f; a value outside 0..255 is
// flagged but still stored after wrapping into unsigned char.
HeapMatrix3D<unsigned char> MakeVolume(int depth, int height, int width, const Field& f)
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(depth, height, width);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int value = f(z, y, x);
                EXPECT_TRUE(value >= 0 && value <= 255) << "field value " << value;
                v(z, y, x) = static_cast<unsigned char>(value);
            }
    return v;
}

// Takes the volume by value and loads it with SetMatrix(volume, true), which stores the values
// unchanged as the SetMatrix test shows.
Curvature3D<unsigned char> CurvatureOf(HeapMatrix3D<unsigned char> volume)
{
    Curvature3D<unsigned char> c;
    c.SetMatrix(volume, true);
    return c;
}

// Pre-filling with -99 exposes any entry ComputeHessian fails to write. The call also leaves gx,
// gy and gz of that voxel in c, which ComputeCurvature reads, so it must come first.
Matrix<float> Hessian(Curvature3D<unsigned char>& c, int z, int y, int x)
{
    Matrix<float> h(3, 3);
    h.InitValue(-99.0f);
    c.ComputeHessian(h, z, y, x);
    return h;
}
}  // namespace

TEST(Curvature3D, SaddleOfValueFourXY)
{
    Curvature3D<unsigned char> c =
        CurvatureOf(MakeVolume(3, 8, 8, [](int, int y, int x) { return 4 * x * y; }));
    Point3D<float> g;
    // Interior gradients are undivided central differences: gx = f(x+1) - f(x-1) = 4*4*3 - 4*2*3 =
    // 24, gy likewise 24, gz 0.
    c.ComputeGrad(g, 1, 3, 3);
    EXPECT_EQ(g, Point3D<float>(24, 24, 0));
    const Matrix<float> h = Hessian(c, 1, 3, 3);
    // Second derivatives are backward differences of the gradient: fxy = gx(y=3) - gx(y=2) = 8*3 -
    // 8*2 = 8, while fxx = 8y - 8y = 0.
    const float expected[3][3] = {{0, 8, 0}, {8, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(h.Data(i, j), expected[i][j]) << i << ", " << j;
    float gaussian = -1.0f;
    float mean = -1.0f;
    c.ComputeCurvature(gaussian, mean);
    EXPECT_EQ(gaussian, 0.0f);
    // The numerator -9216 is -2 * 24 * 24 * 8, and 1152 = 24^2 + 24^2 is the squared gradient
    // length, so the denominator is twice its cube.
    EXPECT_EQ(mean, -9216.0f / static_cast<float>(2 * 1152 * std::sqrt(1152.0)));
    EXPECT_NEAR(mean, -0.118, 1e-3);
}

// For a quadratic field the undivided differences are exact, so the iso-surface curvatures
// match the analytic ones: a sphere of radius r has Gaussian curvature 1/r^2 and mean 1/r.
TEST(Curvature3D, SphereMatchesTheAnalyticCurvatures)
{
    // f is the squared distance from the centre; at the chosen offsets (at most 83) every stencil
    // voxel stays below the 255 cap.
    const int centre = 10;
    Curvature3D<unsigned char> c = CurvatureOf(MakeVolume(21, 21, 21, [](int z, int y, int x) {
        const int r2 =
            (z - centre) * (z - centre) + (y - centre) * (y - centre) + (x - centre) * (x - centre);
        return std::min(r2, 255);
    }));
    const int offsets[][3] = {{3, 5, 7}, {-7, 4, 2}, {0, 0, -9}, {-5, -5, -5}};
    for (const auto& d : offsets) {
        SCOPED_TRACE(testing::Message() << d[0] << ", " << d[1] << ", " << d[2]);
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        Matrix<float> h = Hessian(c, centre + d[0], centre + d[1], centre + d[2]);
        // gx = (d+1)^2 - (d-1)^2 = 4d with d the x offset, held in d[2] because voxels are indexed
        // (z, y, x).
        EXPECT_EQ(c.gx, 4.0 * d[2]);
        EXPECT_EQ(c.gy, 4.0 * d[1]);
        EXPECT_EQ(c.gz, 4.0 * d[0]);
        float gaussian = 0.0f;
        float mean = 0.0f;
        c.ComputeCurvature(gaussian, mean);
        EXPECT_NEAR(gaussian, 1.0 / r2, 1e-6);
        EXPECT_NEAR(mean, 1.0 / std::sqrt(r2), 1e-6);
    }
}

TEST(Curvature3D, PlaneHasNoCurvatureAndAUnitNormal)
{
    Curvature3D<unsigned char> c = CurvatureOf(
        MakeVolume(8, 8, 8, [](int z, int y, int x) { return 12 * x + 10 * y + 8 * z; }));
    Hessian(c, 3, 4, 2);
    EXPECT_EQ(c.gx, 24.0);
    EXPECT_EQ(c.gy, 20.0);
    EXPECT_EQ(c.gz, 16.0);
    float gaussian = -1.0f;
    float mean = -1.0f;
    c.ComputeCurvature(gaussian, mean);  // e = 1232, above the threshold
    EXPECT_EQ(gaussian, 0.0f);
    EXPECT_EQ(mean, 0.0f);

    Point3D<float> normal;
    // The normal is the unit vector against the gradient, each component divided by sqrt(1232).
    c.GetAverageNormalAt(normal, 4, 4, 4);
    const double length = std::sqrt(24.0 * 24 + 20 * 20 + 16 * 16);
    EXPECT_NEAR(normal.x(), -24 / length, 1e-6);
    EXPECT_NEAR(normal.y(), -20 / length, 1e-6);
    EXPECT_NEAR(normal.z(), -16 / length, 1e-6);
    // The negated gradient of the last visited voxel stays behind.
    EXPECT_EQ(c.gx, -24.0);
}

TEST(Curvature3D, WeakGradientGivesNoCurvature)
{
    Curvature3D<unsigned char> c =
        CurvatureOf(MakeVolume(5, 5, 5, [](int, int, int x) { return x; }));
    Hessian(c, 2, 2, 2);
    EXPECT_EQ(c.gx, 2.0);
    float gaussian = -1.0f;
    float mean = -1.0f;
    c.ComputeCurvature(gaussian, mean);
    EXPECT_EQ(gaussian, 0.0f);
    EXPECT_EQ(mean, 0.0f);
}

TEST(Curvature3D, GradientsAreOneSidedOnFacesAndZeroAcrossAnExtentOfOne)
{
    Curvature3D<unsigned char> c = CurvatureOf(
        MakeVolume(3, 4, 6, [](int z, int y, int x) { return x * x + 3 * y + 50 * z; }));
    // On a face the difference is one-sided, as the trailing comments show.
    EXPECT_EQ(c.ComputeGradientX(1, 1, 0), 1.0);   // v(1) - v(0)
    EXPECT_EQ(c.ComputeGradientX(1, 1, 1), 4.0);   // v(2) - v(0)
    EXPECT_EQ(c.ComputeGradientX(1, 1, 4), 16.0);  // v(5) - v(3)
    EXPECT_EQ(c.ComputeGradientX(1, 1, 5), 9.0);   // v(5) - v(4)
    // At y = 3, the last row, gy = f(3) - f(2) = 3; at z = 0 and z = 2 gz is 50 either way.
    EXPECT_EQ(c.ComputeGradientY(1, 3, 2), 3.0);
    EXPECT_EQ(c.ComputeGradientZ(0, 1, 2), 50.0);
    EXPECT_EQ(c.ComputeGradientZ(2, 1, 2), 50.0);

    Curvature3D<unsigned char> thin =
        CurvatureOf(MakeVolume(2, 3, 1, [](int z, int y, int) { return 7 * y + z; }));
    // With a width of 1 there is no neighbour in x, so gx is 0; gy at y = 1 is 7*2 - 7*0 = 14.
    EXPECT_EQ(thin.ComputeGradientX(1, 1, 0), 0.0);
    EXPECT_EQ(thin.ComputeGradientY(1, 1, 0), 14.0);
}

// A focus on a low face reads no index -1: the backward step stays on the face.
TEST(Curvature3D, SecondOrderAtLowFacesStaysInside)
{
    Curvature3D<unsigned char> c =
        CurvatureOf(MakeVolume(3, 8, 8, [](int, int y, int x) { return 4 * x * y; }));
    Matrix<float> h = Hessian(c, 1, 0, 3);
    // At the face y = 0, gy = f(y=1) - f(y=0) = 12.
    EXPECT_EQ(c.gy, 12.0);
    EXPECT_EQ(h(0, 1), 0.0f);  // fxy: gx - gx at the same row
    EXPECT_EQ(h(1, 0), 4.0f);  // fyx = 12 - gy(x = 2)
    // At the corner every backward step stays on the face, so each mixed entry checked is 0.
    h = Hessian(c, 0, 0, 0);
    EXPECT_EQ(h(1, 0), 0.0f);
    EXPECT_EQ(h(0, 2), 0.0f);
    EXPECT_EQ(h(2, 1), 0.0f);
}

TEST(Curvature3D, NormalDirectionOverBoxes)
{
    Curvature3D<unsigned char> flat =
        CurvatureOf(MakeVolume(7, 7, 7, [](int, int, int) { return 90; }));
    Rect3D<int> box;
    box.Set(1, 1, 1, 5, 5, 5);
    // A constant volume has zero gradient everywhere, so the averaged direction is the zero
    // vector.
    EXPECT_EQ(flat.ComputeNormalDirection(box), Point3D<float>(0, 0, 0));

    Curvature3D<unsigned char> ramp =
        CurvatureOf(MakeVolume(5, 5, 13, [](int, int, int x) { return 20 * x; }));
    box.Set(2, 1, 1, 9, 3, 3);
    // A ramp rising along x gives a unit normal pointing down x.
    EXPECT_EQ(ramp.ComputeNormalDirection(box), Point3D<float>(-1, 0, 0));
}

// The averaging box: at (0, 0, 0) x runs over 1..4 only; further in it reaches voxels whose
// gradient points the other way.
TEST(Curvature3D, AverageNormalUsesTheEnlargedBoxCutToTheVolume)
{
    Curvature3D<unsigned char> c = CurvatureOf(
        MakeVolume(7, 7, 13, [](int, int, int x) { return x <= 6 ? 20 * x : 20 * (12 - x); }));
    Point3D<float> normal;
    c.GetAverageNormalAt(normal, 0, 0, 0);
    EXPECT_EQ(normal, Point3D<float>(-1, 0, 0));
    // Around x = 9: x from 5 to 11; x = 5 points down x, x = 7..11 up x, x = 6 is flat.
    c.GetAverageNormalAt(normal, 3, 3, 9);
    EXPECT_EQ(normal, Point3D<float>(1, 0, 0));
    // Around x = 6: x from 2 to 10; four voxels each way cancel.
    c.GetAverageNormalAt(normal, 3, 3, 6);
    EXPECT_EQ(normal, Point3D<float>(0, 0, 0));
}

TEST(Curvature3D, SetMatrixCopiesWithOrWithoutTheSmoothingHook)
{
    HeapMatrix3D<unsigned char> source =
        MakeVolume(2, 3, 4, [](int z, int y, int x) { return z + 2 * y + 3 * x; });
    Curvature3D<unsigned char> plain;
    Curvature3D<unsigned char> hooked;
    plain.SetMatrix(source, true);
    hooked.SetMatrix(source, false);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // With either flag the stored values equal the source here.
                EXPECT_EQ(plain.volume.Data(z, y, x), source.Data(z, y, x));
                EXPECT_EQ(hooked.volume.Data(z, y, x), source.Data(z, y, x));
            }
    // Changing the source afterwards leaves the stored copy at 0, and Empty releases it.
    source(0, 0, 0) = 200;
    EXPECT_EQ(plain.volume.Data(0, 0, 0), 0);
    plain.Empty();
    EXPECT_EQ(plain.volume.size(), 0);
}
