/*
 * Computes a 3-D Canny edge map for the volume held by the MCMC_EdgeOp3D itself. Canny builds a
 * Gaussian smoothing kernel and a derivative kernel for each axis. For each gradient component it
 * runs Conv1Dim three times: the derivative along that component's axis, then smoothing along the
 * other two. It combines the three components into a magnitude volume and hands everything to
 * NonMaximalSuppress. The helpers in the anonymous namespace return raw plane pointers, so the
 * inner loops index contiguous row-major planes, and they precompute the wrap-around tap
 * positions. Conv1Dim and NonMaximalSuppress both size and zero their own output before filling
 * it.
 */
#include "features/mcmcEdgeOp3D.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Truncation width of the Gaussian kernels, in units of their scale.
const double kKernelWidth = 3.0;
// Share of the magnitude range below which nothing is an edge.
const float kEdgeThresholdRatio = 0.05f;

// Base pointers of the planes of a volume; each plane is one row-major block of Dim2 x Dim3.
template <class V, class P>
std::vector<P> PlanePointers(V& volume)
{
    // There is one pointer for each index along axis 1. A plane with no rows or no columns gets
    // nullptr, so no element is addressed in a plane that holds none.
    std::vector<P> planes(volume.Dim1());
    for (int i = 0; i < volume.Dim1(); ++i)
        planes[i] = (volume.Dim2() > 0 && volume.Dim3() > 0) ? &volume(i, 0, 0) : nullptr;
    return planes;
}

// Used for both the input and the output of Conv1Dim, which is why Conv1Dim takes its input by
// non-const reference.
std::vector<float*> MutablePlanes(SimpleMatrix3D<float>& v)
{
    return PlanePointers<SimpleMatrix3D<float>, float*>(v);
}

// Const counterpart that goes through Data(i, 0, 0), for the const volumes NonMaximalSuppress
// reads.
std::vector<const float*> ConstPlanes(const SimpleMatrix3D<float>& v)
{
    std::vector<const float*> planes(v.Dim1());
    for (int i = 0; i < v.Dim1(); ++i)
        planes[i] = (v.Dim2() > 0 && v.Dim3() > 0) ? &v.Data(i, 0, 0) : nullptr;
    return planes;
}

// Source position of every output position s and tap p along an axis of extent n.
std::vector<int> WrappedTapIndices(int n, int taps)
{
    // Row s of this n * taps table holds the source index for each tap. With n = 5 and taps = 3
    // (so half = 1), row 0 is {1, 0, 4}: tap 2 wraps around to the last element.
    std::vector<int> index(static_cast<size_t>(n) * taps);
    const long long half = (taps - 1) / 2;
    for (int s = 0; s < n; ++s)
        for (int p = 0; p < taps; ++p) {
            // Adding 10n keeps the sum non-negative for kernels up to about 10n taps. If it still
            // goes negative, C++ % gives a value in (-n, 0), and the next line adds n. n must be
            // positive, which Conv1Dim ensures by returning early on an empty volume.
            const long long q = (s + half + 10LL * n - p) % n;
            index[static_cast<size_t>(s) * taps + p] = static_cast<int>(q < 0 ? q + n : q);
        }
    return index;
}

// Fallback 3-tap kernels. The smoothing taps sum to 0.5, and the derivative is a central
// difference scaled by 0.1.
void SetFixedKernels(VectorZo<float>& smooth, VectorZo<float>& derivative)
{
    const float g[3] = {0.125f, 0.25f, 0.125f};
    const float d[3] = {0.1f, 0.0f, -0.1f};
    smooth.SetRowVector(3);
    derivative.SetRowVector(3);
    for (int i = 0; i < 3; ++i) {
        smooth(i) = g[i];
        derivative(i) = d[i];
    }
}

// Axis 1 maps to Dim1, axis 2 to Dim2, and any other value to Dim3. Conv1Dim rejects axes outside
// 1..3 before calling this, and Canny only passes i + 1.
int Extent(const SimpleMatrix3D<float>& v, int axis)
{
    return axis == 1 ? v.Dim1() : axis == 2 ? v.Dim2() : v.Dim3();
}

}  // namespace

// Assigns through the base-class assignment and returns this operator, so assignments can chain.
MCMC_EdgeOp3D& MCMC_EdgeOp3D::operator=(const SimpleMatrix3D<float>& source)
{
    SimpleMatrix3D<float>::operator=(source);
    return *this;
}

SimpleMatrix3D<float> Conv1Dim(SimpleMatrix3D<float>& in, VectorZo<float>& kernel, int axis)
{
    SimpleMatrix3D<float> out;
    const int n1 = in.Dim1(), n2 = in.Dim2(), n3 = in.Dim3();
    out.SetDimension(n1, n2, n3);
    // The zero start is required because every loop below accumulates with +=. An invalid axis, an
    // empty volume or an empty kernel returns this all-zero result.
    out.InitValue(0.0f);
    const int taps = kernel.size();
    if (axis < 1 || axis > 3 || out.size() <= 0 || taps <= 0)
        return out;
    const int n = Extent(in, axis);
    // The tap table is built once per call, which keeps the modulo out of the inner loops.
    const std::vector<int> index = WrappedTapIndices(n, taps);
    const std::vector<float*> src = MutablePlanes(in);
    const std::vector<float*> dst = MutablePlanes(out);
    // Every output element sums its taps in order p = 0 .. K - 1.
    auto tap = [&](int s, int p) { return index[static_cast<size_t>(s) * taps + p]; };
    // A shift along axis 1 moves whole planes, so each tap adds a scaled copy of an entire plane
    // (n2 * n3 elements).
    if (axis == 1) {
        for (int s = 0; s < n; ++s)
            for (int p = 0; p < taps; ++p) {
                const float k = kernel(p);
                const float* from = src[tap(s, p)];
                float* to = dst[s];
                for (int e = 0; e < n2 * n3; ++e)
                    to[e] += k * from[e];
            }
    } else if (axis == 2) {
        // Along axis 2, each tap adds a scaled row of n3 elements within plane i.
        for (int i = 0; i < n1; ++i)
            for (int s = 0; s < n; ++s)
                for (int p = 0; p < taps; ++p) {
                    const float k = kernel(p);
                    const float* from = src[i] + static_cast<size_t>(tap(s, p)) * n3;
                    float* to = dst[i] + static_cast<size_t>(s) * n3;
                    for (int x = 0; x < n3; ++x)
                        to[x] += k * from[x];
                }
    } else {
        // Along axis 3, each output element gathers its taps individually from its own row. For
        // example, with K = 3 and n = 5, out(0) = k0 * in(1) + k1 * in(0) + k2 * in(4).
        for (int i = 0; i < n1; ++i)
            for (int j = 0; j < n2; ++j) {
                const float* from = src[i] + static_cast<size_t>(j) * n3;
                float* to = dst[i] + static_cast<size_t>(j) * n3;
                for (int s = 0; s < n; ++s)
                    for (int p = 0; p < taps; ++p)
                        to[s] += kernel(p) * from[tap(s, p)];
            }
    }
    return out;
}

// voxelSizes[i] belongs to axis i + 1. For example, sizes {1, 1, 2} with sigma 2 give s = 2, 2 and
// 1. Sizes {1, 1, 5} would give s = 0.4 on axis 3, which is raised to 0.5.
void MCMC_EdgeOp3D::Canny(SimpleMatrix3D<float>& out, float sigma, float* voxelSizes)
{
    VectorZo<float> smooth[3];
    VectorZo<float> derivative[3];
    for (int i = 0; i < 3; ++i) {
        float s = sigma;
        if (voxelSizes != nullptr) {
            const float finest = std::min(voxelSizes[0], std::min(voxelSizes[1], voxelSizes[2]));
            s = finest * sigma / voxelSizes[i];
            if (s < 0.5f)
                s = 0.5f;
        }
        // Order 0 gives the smoothing kernel and order 1 the derivative kernel. The tap count
        // comes from SetGaussian.
        smooth[i].SetGaussian(1, s, 0, kKernelWidth);
        derivative[i].SetGaussian(1, s, 1, kKernelWidth);
        const int taps = smooth[i].size();
        // The fixed kernels replace the Gaussians only when voxelSizes is given and the axis is
        // shorter than twice the kernel, or the kernel has fewer than 2 taps. Without voxelSizes,
        // a long kernel on a short axis wraps around, so its taps repeat voxels.
        if (voxelSizes != nullptr && (Extent(*this, i + 1) < 2 * taps || taps < 2))
            SetFixedKernels(smooth[i], derivative[i]);
    }

    // Gradient component k: the derivative along k, then smoothing along the other two axes
    // in increasing order.
    SimpleMatrix3D<float> gradient[3];
    for (int k = 0; k < 3; ++k) {
        // Conv1Dim returns a new volume, so g is replaced after each pass rather than updated in
        // place.
        SimpleMatrix3D<float> g = Conv1Dim(*this, derivative[k], k + 1);
        for (int j = 0; j < 3; ++j) {
            if (j == k)
                continue;
            // Smoothing runs over the two remaining axes in increasing order, skipping axis k.
            SimpleMatrix3D<float> next = Conv1Dim(g, smooth[j], j + 1);
            g = next;
        }
        gradient[k] = g;
    }

    // Holds the Euclidean norm of the three gradient components at each voxel.
    SimpleMatrix3D<float> magnitude;
    magnitude.SetDimension(Dim1(), Dim2(), Dim3());
    for (int i = 0; i < Dim1(); ++i)
        for (int j = 0; j < Dim2(); ++j)
            for (int x = 0; x < Dim3(); ++x) {
                const float a = gradient[0](i, j, x), b = gradient[1](i, j, x),
                            c = gradient[2](i, j, x);
                magnitude(i, j, x) = std::sqrt(a * a + b * b + c * c);
            }
    // The components are passed in axis order 1, 2, 3, so the index dom used in NonMaximalSuppress
    // is also the axis that p[dom] steps along.
    NonMaximalSuppress(out, magnitude, gradient[0], gradient[1], gradient[2], kEdgeThresholdRatio);
}

// Requires g1, g2 and g3 to have the same dimensions as magnitude, because every volume is indexed
// by magnitude's dimensions.
void NonMaximalSuppress(SimpleMatrix3D<float>& out, const SimpleMatrix3D<float>& magnitude,
                        const SimpleMatrix3D<float>& g1, const SimpleMatrix3D<float>& g2,
                        const SimpleMatrix3D<float>& g3, float ratio)
{
    const int n[3] = {magnitude.Dim1(), magnitude.Dim2(), magnitude.Dim3()};
    out.SetDimension(n[0], n[1], n[2]);
    out.InitValue(0.0f);
    // An empty magnitude returns the empty out. This also keeps the M[0][0] reads below in range.
    if (magnitude.size() <= 0)
        return;
    const std::vector<const float*> M = ConstPlanes(magnitude);
    const std::vector<const float*> G[3] = {ConstPlanes(g1), ConstPlanes(g2), ConstPlanes(g3)};
    const size_t planeSize = static_cast<size_t>(n[1]) * n[2];
    // The minimum and maximum are taken over every voxel, border included. With low = 0, high = 10
    // and ratio 0.05, the threshold is 0.5.
    float low = M[0][0], high = M[0][0];
    for (int i = 0; i < n[0]; ++i)
        for (size_t e = 0; e < planeSize; ++e) {
            low = std::min(low, M[i][e]);
            high = std::max(high, M[i][e]);
        }
    const float threshold = low + ratio * (high - low);
    auto at = [&](const int p[3]) { return M[p[0]][static_cast<size_t>(p[1]) * n[2] + p[2]]; };

    int p[3];
    // Neighbours at ±1 stay inside the volume. Any axis shorter than 5 leaves out entirely zero.
    for (p[0] = 2; p[0] <= n[0] - 3; ++p[0])
        for (p[1] = 2; p[1] <= n[1] - 3; ++p[1])
            for (p[2] = 2; p[2] <= n[2] - 3; ++p[2]) {
                const size_t e = static_cast<size_t>(p[1]) * n[2] + p[2];
                const float m = M[p[0]][e];
                // Written as !(m > threshold) so that a NaN magnitude is also skipped.
                if (!(m > threshold))
                    continue;
                const float g[3] = {G[0][p[0]][e], G[1][p[0]][e], G[2][p[0]][e]};
                const float a[3] = {std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2])};
                // dom is the strictly largest absolute component. For g = {-4, 1, 2}, a = {4, 1,
                // 2}, so dom = 0.
                int dom = (a[0] > a[1] && a[0] > a[2]) ? 0 : (a[1] > a[0] && a[1] > a[2]) ? 1 : 2;
                // Ties of the two largest components with a zero third: take the first of them,
                // which keeps the interpolation weights within 0 .. 1.
                if (a[dom] == 0.0f)
                    dom = static_cast<int>(std::max_element(a, a + 3) - a);
                // All three components are zero, so there is no direction and the voxel stays 0.
                if (a[dom] == 0.0f)
                    continue;
                bool keep = true;
                // Each non-dominant axis b defines a direction in the (dom, b) plane. The voxel
                // must beat both sides for every b, and the loop stops at the first b that fails.
                for (int b = 0; b < 3 && keep; ++b) {
                    if (b == dom)
                        continue;
                    // For g = {-4, 1, 2} and b = 2, r = 0.5, so the straight and the diagonal
                    // neighbours count equally.
                    const float r = a[b] / a[dom];
                    // Here the signs of g[0] and g[2] differ, so step = -1. Forward compares p +
                    // (1, 0, 0) with p + (1, 0, -1).
                    const int step = Sign(g[dom]) == Sign(g[b]) ? 1 : -1;
                    int straight[3] = {p[0], p[1], p[2]};
                    int diagonal[3] = {p[0], p[1], p[2]};
                    straight[dom] += 1;
                    diagonal[dom] += 1;
                    diagonal[b] += step;
                    const float forward = r * at(straight) + (1 - r) * at(diagonal);
                    // Subtracting twice the forward offsets reflects the two neighbours through p,
                    // giving p - (1, 0, 0) and p + (-1, 0, 1) in the example.
                    straight[dom] -= 2;
                    diagonal[dom] -= 2;
                    diagonal[b] -= 2 * step;
                    const float backward = r * at(straight) + (1 - r) * at(diagonal);
                    // Both comparisons are strict, so a voxel tied with a neighbour is suppressed.
                    keep = m > forward && m > backward;
                }
                // Suppressed voxels keep the 0 written by InitValue.
                if (keep)
                    out(p[0], p[1], p[2]) = m;
            }
}
