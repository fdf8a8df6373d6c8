// 3-D Canny edges: wrap-around convolution, non-maximum suppression, kernel choice and the
// thin shell of a sphere.
#include "features/mcmcEdgeOp3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

SimpleMatrix3D<float> Volume(int d1, int d2, int d3, const std::function<float(int, int, int)>& f)
{
    SimpleMatrix3D<float> v;
    v.SetDimension(d1, d2, d3);
    for (int i = 0; i < d1; ++i)
        for (int j = 0; j < d2; ++j)
            for (int k = 0; k < d3; ++k)
                v(i, j, k) = f(i, j, k);
    return v;
}

VectorZo<float> Kernel(std::vector<float> taps)
{
    VectorZo<float> k;
    k.SetRowVector(static_cast<int>(taps.size()));
    for (size_t i = 0; i < taps.size(); ++i)
        k(static_cast<int>(i)) = taps[i];
    return k;
}

int CountNonZero(const SimpleMatrix3D<float>& v)
{
    int n = 0;
    for (int i = 0; i < v.Dim1(); ++i)
        for (int j = 0; j < v.Dim2(); ++j)
            for (int k = 0; k < v.Dim3(); ++k)
                n += v.Data(i, j, k) != 0.0f;
    return n;
}

// The Canny pipeline spelled out with given kernels per axis: what Canny must equal once it
// has chosen its kernels.
SimpleMatrix3D<float> CannyWithKernels(SimpleMatrix3D<float> volume, VectorZo<float> smooth[3],
                                       VectorZo<float> derivative[3])
{
    SimpleMatrix3D<float> g[3];
    for (int k = 0; k < 3; ++k) {
        SimpleMatrix3D<float> a = Conv1Dim(volume, derivative[k], k + 1);
        for (int j = 0; j < 3; ++j) {
            if (j == k)
                continue;
            SimpleMatrix3D<float> b = Conv1Dim(a, smooth[j], j + 1);
            a = b;
        }
        g[k] = a;
    }
    SimpleMatrix3D<float> magnitude =
        Volume(volume.Dim1(), volume.Dim2(), volume.Dim3(), [&](int i, int j, int k) {
            const float a = g[0](i, j, k), b = g[1](i, j, k), c = g[2](i, j, k);
            return std::sqrt(a * a + b * b + c * c);
        });
    SimpleMatrix3D<float> out;
    NonMaximalSuppress(out, magnitude, g[0], g[1], g[2], 0.05f);
    return out;
}

// Gaussian smoothing and derivative kernels of scale sigma (truncated at 3 sigma) on every axis.
void GaussianKernels(VectorZo<float> smooth[3], VectorZo<float> derivative[3], double sigma)
{
    for (int a = 0; a < 3; ++a) {
        smooth[a].SetGaussian(1, sigma, 0, 3.0);
        derivative[a].SetGaussian(1, sigma, 1, 3.0);
    }
}

void ExpectSame(const SimpleMatrix3D<float>& a, const SimpleMatrix3D<float>& b)
{
    ASSERT_EQ(a.Dim1(), b.Dim1());
    ASSERT_EQ(a.Dim2(), b.Dim2());
    ASSERT_EQ(a.Dim3(), b.Dim3());
    for (int i = 0; i < a.Dim1(); ++i)
        for (int j = 0; j < a.Dim2(); ++j)
            for (int k = 0; k < a.Dim3(); ++k)
                ASSERT_EQ(a.Data(i, j, k), b.Data(i, j, k)) << i << "," << j << "," << k;
}

// A smooth-edged ball around c: its boundary lies at radius r. An off-grid centre keeps the
// gradient components from tying exactly on the diagonal planes.
const double kBallCentre[3] = {19.3, 19.1, 19.7};

double DistanceToCentre(int i, int j, int k)
{
    const double a = i - kBallCentre[0], b = j - kBallCentre[1], c = k - kBallCentre[2];
    return std::sqrt(a * a + b * b + c * c);
}

SimpleMatrix3D<float> Ball(int n, double r)
{
    return Volume(n, n, n, [=](int i, int j, int k) {
        const double d = DistanceToCentre(i, j, k);
        return static_cast<float>(200.0 / (1.0 + std::exp((d - r) * 2.0)));
    });
}

}  // namespace

TEST(Conv1Dim, ShiftsAndWrapsAlongEachAxis)
{
    // Taps (1, 0, 0): out(s) = in((s + 1) mod n) along the axis.
    SimpleMatrix3D<float> in =
        Volume(3, 4, 5, [](int i, int j, int k) { return 100.0f * i + 10.0f * j + k; });
    VectorZo<float> next = Kernel({1, 0, 0});
    for (int axis = 1; axis <= 3; ++axis) {
        SimpleMatrix3D<float> out = Conv1Dim(in, next, axis);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 5; ++k) {
                    const int ni = axis == 1 ? (i + 1) % 3 : i;
                    const int nj = axis == 2 ? (j + 1) % 4 : j;
                    const int nk = axis == 3 ? (k + 1) % 5 : k;
                    ASSERT_EQ(out(i, j, k), in(ni, nj, nk)) << "axis " << axis;
                }
    }
}

TEST(Conv1Dim, KernelLongerThanTheAxisWrapsSeveralTimes)
{
    SimpleMatrix3D<float> in =
        Volume(1, 1, 2, [](int, int, int k) { return k == 0 ? 1.0f : 2.0f; });
    VectorZo<float> ones = Kernel({1, 1, 1, 1, 1, 1, 1});
    SimpleMatrix3D<float> out = Conv1Dim(in, ones, 3);
    // Seven taps over a period of 2: four of one value and three of the other.
    EXPECT_FLOAT_EQ(out(0, 0, 0), 1 * 3 + 2 * 4);
    EXPECT_FLOAT_EQ(out(0, 0, 1), 1 * 4 + 2 * 3);
}

TEST(Conv1Dim, OtherAxisGivesZeros)
{
    SimpleMatrix3D<float> in = Volume(2, 2, 2, [](int, int, int) { return 5.0f; });
    VectorZo<float> k = Kernel({1});
    SimpleMatrix3D<float> out = Conv1Dim(in, k, 4);
    EXPECT_EQ(out.Dim1(), 2);
    EXPECT_EQ(CountNonZero(out), 0);
}

TEST(NonMaximalSuppress, EqualComponentsCompareTheStraightNeighbours)
{
    // Gradient (1, 1, 1): ties go to axis 3 and both ratios are 1, so the candidates are the
    // straight neighbours along axis 3.
    SimpleMatrix3D<float> m = Volume(7, 7, 7, [](int i, int j, int k) {
        return (i == 3 && j == 3) ? 10.0f - std::abs(k - 3) : 1.0f;
    });
    SimpleMatrix3D<float> ones = Volume(7, 7, 7, [](int, int, int) { return 1.0f; });
    SimpleMatrix3D<float> out;
    NonMaximalSuppress(out, m, ones, ones, ones, 0.05f);
    EXPECT_EQ(out(3, 3, 3), 10.0f);
    EXPECT_EQ(CountNonZero(out), 1);
}

TEST(NonMaximalSuppress, ZeroComponentTakesItsOwnSignAndTheDiagonalWeight)
{
    // Gradient (0, 0, 2): the dominant axis is 3 and both others have ratio 0, so only the
    // diagonal neighbours count, on the side opposite to the zero component's step.
    SimpleMatrix3D<float> zero = Volume(7, 7, 7, [](int, int, int) { return 0.0f; });
    SimpleMatrix3D<float> g3 = Volume(7, 7, 7, [](int, int, int) { return 2.0f; });
    auto base = [](int i, int j, int k) { return (i == 3 && j == 3 && k == 3) ? 10.0f : 1.0f; };

    SimpleMatrix3D<float> straightHigher = Volume(7, 7, 7, base);
    straightHigher(3, 3, 4) = 20.0f;  // weight r = 0
    SimpleMatrix3D<float> out;
    NonMaximalSuppress(out, straightHigher, zero, zero, g3, 0.05f);
    EXPECT_EQ(out(3, 3, 3), 10.0f);

    SimpleMatrix3D<float> diagonalHigher = Volume(7, 7, 7, base);
    diagonalHigher(2, 3, 4) = 20.0f;  // +1 along axis 3, step -1 along axis 1
    NonMaximalSuppress(out, diagonalHigher, zero, zero, g3, 0.05f);
    EXPECT_EQ(out(3, 3, 3), 0.0f);

    SimpleMatrix3D<float> otherDiagonal = Volume(7, 7, 7, base);
    otherDiagonal(4, 3, 4) = 20.0f;  // the step the signs would have chosen: not a candidate
    NonMaximalSuppress(out, otherDiagonal, zero, zero, g3, 0.05f);
    EXPECT_EQ(out(3, 3, 3), 10.0f);
}

TEST(NonMaximalSuppress, ZeroGradientBorderAndThresholdGiveZero)
{
    SimpleMatrix3D<float> m =
        Volume(7, 7, 7, [](int i, int, int) { return i == 1 ? 50.0f : 1.0f; });
    m(3, 3, 3) = 9.0f;
    SimpleMatrix3D<float> zero = Volume(7, 7, 7, [](int, int, int) { return 0.0f; });
    SimpleMatrix3D<float> ones = Volume(7, 7, 7, [](int, int, int) { return 1.0f; });
    SimpleMatrix3D<float> out;
    NonMaximalSuppress(out, m, zero, zero, zero, 0.05f);
    EXPECT_EQ(CountNonZero(out), 0) << "no gradient, no edge";
    NonMaximalSuppress(out, m, ones, zero, zero, 0.05f);
    EXPECT_EQ(out(1, 3, 3), 0.0f) << "plane 1 lies in the border";
    EXPECT_EQ(out(3, 3, 3), 9.0f);
    NonMaximalSuppress(out, m, ones, zero, zero, 0.2f);  // threshold 1 + 0.2 * 49 = 10.8
    EXPECT_EQ(out(3, 3, 3), 0.0f);
}

TEST(NonMaximalSuppress, TieOfTwoComponentsWithAZeroThirdStaysFinite)
{
    SimpleMatrix3D<float> m = Volume(
        7, 7, 7, [](int i, int j, int k) { return (i == 3 && j == 3 && k == 3) ? 10.0f : 1.0f; });
    SimpleMatrix3D<float> ones = Volume(7, 7, 7, [](int, int, int) { return 1.0f; });
    SimpleMatrix3D<float> zero = Volume(7, 7, 7, [](int, int, int) { return 0.0f; });
    SimpleMatrix3D<float> out;
    NonMaximalSuppress(out, m, ones, ones, zero, 0.05f);
    EXPECT_EQ(out(3, 3, 3), 10.0f);
}

TEST(MCMC_EdgeOp3D, ConstantVolumeHasNoEdges)
{
    MCMC_EdgeOp3D op;
    op = Volume(9, 9, 9, [](int, int, int) { return 77.0f; });
    SimpleMatrix3D<float> out;
    op.Canny(out, 1.0f, nullptr);
    EXPECT_EQ(out.Dim1(), 9);
    EXPECT_EQ(CountNonZero(out), 0);
}

TEST(MCMC_EdgeOp3D, SphereGivesAThinShell)
{
    const int n = 40;
    const double radius = 12.0;
    MCMC_EdgeOp3D op;
    op = Ball(n, radius);
    SimpleMatrix3D<float> out;
    op.Canny(out, 1.0f, nullptr);

    int kept = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                if (out(i, j, k) == 0.0f)
                    continue;
                ++kept;
                EXPECT_NEAR(DistanceToCentre(i, j, k), radius, 0.75) << i << "," << j << "," << k;
            }
    // One voxel thick: about the sphere's surface area in voxels.
    const double area = 4 * M_PI * radius * radius;
    EXPECT_GT(kept, 0.8 * area);
    EXPECT_LT(kept, 1.2 * area);
    // Along each axis through the centre the shell is crossed by exactly one kept voxel per side.
    for (int axis = 0; axis < 3; ++axis) {
        int crossings = 0;
        for (int t = 0; t < n; ++t) {
            const int p[3] = {axis == 0 ? t : 19, axis == 1 ? t : 19, axis == 2 ? t : 19};
            crossings += out(p[0], p[1], p[2]) != 0.0f;
        }
        EXPECT_EQ(crossings, 2) << "axis " << axis;
    }
}

TEST(MCMC_EdgeOp3D, KernelsFollowSigmaAndVoxelSizes)
{
    // Every axis at least twice the 7-tap kernel long, so no axis falls back.
    SimpleMatrix3D<float> volume = Volume(16, 15, 14, [](int i, int j, int k) {
        return static_cast<float>((i * 7 + j * 13 + k * 29) % 17 + (i > 5 ? 40 : 0));
    });
    MCMC_EdgeOp3D op;
    op = volume;

    // Without voxel sizes every axis uses sigma.
    VectorZo<float> smooth[3], derivative[3];
    GaussianKernels(smooth, derivative, 1.0);
    SimpleMatrix3D<float> out;
    op.Canny(out, 1.0f, nullptr);
    ExpectSame(out, CannyWithKernels(volume, smooth, derivative));

    // Sizes (1, 1, 3): axis 3 gets scale 1/3, raised to 0.5, which is a 3-tap Gaussian.
    float sizes[3] = {1, 1, 3};
    smooth[2].SetGaussian(1, 0.5, 0, 3.0);
    derivative[2].SetGaussian(1, 0.5, 1, 3.0);
    ASSERT_EQ(smooth[2].size(), 3);
    op.Canny(out, 1.0f, sizes);
    ExpectSame(out, CannyWithKernels(volume, smooth, derivative));
}

TEST(MCMC_EdgeOp3D, ShortAxisFallsBackToFixedKernelsOnlyWithVoxelSizes)
{
    SimpleMatrix3D<float> volume = Volume(5, 16, 16, [](int i, int j, int k) {
        return static_cast<float>((j > 7 ? 90 : 10) + (i * 3 + k) % 5);
    });
    MCMC_EdgeOp3D op;
    op = volume;
    VectorZo<float> smooth[3], derivative[3];
    GaussianKernels(smooth, derivative, 1.0);
    SimpleMatrix3D<float> out;
    op.Canny(out, 1.0f, nullptr);
    ExpectSame(out, CannyWithKernels(volume, smooth, derivative));

    // With sizes, axis 1 (5 < 2 x 7 taps) takes the fixed kernels; the 16-voxel axes (16 < 14
    // is false) keep their Gaussians.
    float sizes[3] = {1, 1, 1};
    smooth[0] = Kernel({0.125f, 0.25f, 0.125f});
    derivative[0] = Kernel({0.1f, 0.0f, -0.1f});
    op.Canny(out, 1.0f, sizes);
    ExpectSame(out, CannyWithKernels(volume, smooth, derivative));
    EXPECT_GT(CountNonZero(out), 0);
}
