// Converting copies, box copies and resampling of volumes. Included by HeapMatrix.h.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <vector>

#include "Public/Allocation.h"

template <class T1, class T2>
void Copy3DMatrix(HeapMatrix3D<T1>& dst, HeapMatrix3D<T2>& src)
{
    const int depth = src.Dim1(), height = src.Dim2(), width = src.Dim3();
    dst.SetDimension(depth, height, width);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                dst(z, y, x) = ConvertElement<T1, T2>(src(z, y, x));
}

template <class T1, class T2>
void CopyMatrix3D(HeapMatrix3D<T1>& dst, const HeapMatrix3D<T2>& src)
{
    dst.SetDimension(src.Depth(), src.Height(), src.Width());
    for (int z = 0; z < dst.Depth(); ++z)
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x)
                dst(z, y, x) = ConvertElement<T1, T2>(src.Data(z, y, x));
}

template <class T>
void CopySubMatrix3D(HeapMatrix3D<T>& dst, HeapMatrix3D<T>& src, const Rect3D<int>& box)
{
    dst.SetDimension(box.back() - box.front() + 1, box.bottom() - box.top() + 1,
                     box.right() - box.left() + 1);
    for (int z = box.front(); z <= box.back(); ++z)
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                dst(z - box.front(), y - box.top(), x - box.left()) = src(z, y, x);
}

template <class T>
void CopySubMatrix3D(HeapMatrix3D<T>& dst, const Point3D<int>& at, HeapMatrix3D<T>& src)
{
    for (int z = 0; z < src.Depth(); ++z)
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x)
                dst(z + at.z(), y + at.y(), x + at.x()) = src(z, y, x);
}

namespace HeapMatrixResampling {

// One target index of a resampled axis: the source indices it reads and their weights.
struct ResampleTap
{
    std::vector<int> index;
    std::vector<double> weight;
};

// End-point scale (from - 1) / (to - 1) of an axis mapped without resampling; an axis one
// element long maps every index to 0.
inline double EndPointScale(int from, int to)
{
    return to > 1 ? static_cast<double>(from - 1) / (to - 1) : 0.0;
}

// Source index of target index i along an axis mapped by an end-point scale.
inline int MapAxisIndex(int i, double scale, bool rounded)
{
    const double position = i * scale;
    return rounded ? IntClose(position) : static_cast<int>(position);
}

// Overlap weights of the source indices covering [t0, t0 + c), each taken as [p, p + 1).
inline void AddAveragingTap(ResampleTap& tap, double t0, double c, int last, double* p_weights)
{
    const double t1 = t0 + c;
    const int p0 = IntClose(std::floor(t0));
    const int p1 = std::min(last, IntClose(std::floor(t1)));
    double a = t0;
    double b = std::min(t1, std::floor(t0) + 1);
    int n = 0;
    for (int p = p0; p <= p1; ++p, ++n) {
        p_weights[n] = b - a;
        a = b;
        b = std::min(t1, std::floor(a) + 1);
    }
    for (int i = 0; i < n; ++i) {
        tap.index.push_back(p0 + i);
        tap.weight.push_back(p_weights[i] / c);
    }
}

// The taps of target indices 0..count - 1 that resample source indices first..last: straight
// copy for ratio 1, overlap-weighted means for reduction, linear interpolation for
// enlargement (end points on first and last). ratio receives the ratio c.
inline std::vector<ResampleTap> ResampleTaps(int count, int first, int last, double& ratio)
{
    ratio = 1.0;
    if (count <= 0)
        return {};
    double c = static_cast<double>(last - first + 1) / count;
    if (!(c >= 1))
        c = count > 1 ? static_cast<double>(last - first) / (count - 1) : 0.0;
    ratio = c;
    std::vector<ResampleTap> taps(static_cast<size_t>(std::max(count, 0)));
    double* p_weights = nullptr;
    if (c > 1) {
        p_weights = allocation::NewArray<double>(static_cast<int64_t>(std::ceil(c)) + 2);
    }
    for (int k = 0; k < count; ++k) {
        ResampleTap& tap = taps[static_cast<size_t>(k)];
        if (c == 1) {
            tap.index = {first + k};
            tap.weight = {1.0};
        } else if (c > 1) {
            AddAveragingTap(tap, first + k * c, c, last, p_weights);
        } else {
            const double t = first + k * c;
            const int p = IntClose(std::floor(t));
            tap.index = {p, std::min(last, p + 1)};
            tap.weight = {p + 1 - t, t - p};
        }
    }
    delete[] p_weights;
    return taps;
}

enum class ResampleAxis { Z, Y, X };

// Resamples src along one axis onto all of dst's extent on that axis; the two other axes map
// by end-point scales. Along z the other indices and interpolated values are rounded with
// IntClose; along y and x the remaining axis is truncated, the plane index rounded only when
// the lengths differ, and interpolated values are stored unrounded.
template <class T>
void ResizeAlong3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last,
                           ResampleAxis axis)
{
    const int dstExtent[3] = {dst.Depth(), dst.Height(), dst.Width()};
    const int srcExtent[3] = {src.Depth(), src.Height(), src.Width()};
    const int along = static_cast<int>(axis);
    double c = 0.0;
    const std::vector<ResampleTap> taps = ResampleTaps(dstExtent[along], first, last, c);

    // Index maps of the two other axes.
    std::vector<int> map[3];
    for (int a = 0; a < 3; ++a) {
        if (a == along)
            continue;
        bool rounded = true;
        if (axis != ResampleAxis::Z)
            rounded = (a == 0) && c != 1;
        const double scale = EndPointScale(srcExtent[a], dstExtent[a]);
        map[a].resize(static_cast<size_t>(std::max(dstExtent[a], 0)));
        for (int i = 0; i < dstExtent[a]; ++i)
            map[a][static_cast<size_t>(i)] = MapAxisIndex(i, scale, rounded);
    }
    const bool roundInterpolated = axis == ResampleAxis::Z && c < 1;

    for (int z = 0; z < dstExtent[0]; ++z)
        for (int y = 0; y < dstExtent[1]; ++y)
            for (int x = 0; x < dstExtent[2]; ++x) {
                const int target[3] = {z, y, x};
                int source[3] = {0, 0, 0};
                for (int a = 0; a < 3; ++a)
                    if (a != along)
                        source[a] = map[a][static_cast<size_t>(target[a])];
                const ResampleTap& tap = taps[static_cast<size_t>(target[along])];
                double value = 0.0;
                for (size_t i = 0; i < tap.weight.size(); ++i) {
                    source[along] = tap.index[i];
                    value += tap.weight[i] *
                             static_cast<double>(src.Data(source[0], source[1], source[2]));
                }
                if (roundInterpolated)
                    value = IntClose(value);
                dst(z, y, x) = ConvertElement<T, double>(value);
            }
}

}  // namespace HeapMatrixResampling

template <class T>
void ResizeAlongZ3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last)
{
    HeapMatrixResampling::ResizeAlong3DMatrixTo(dst, src, first, last,
                                                HeapMatrixResampling::ResampleAxis::Z);
}

template <class T>
void ResizeAlongY3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last)
{
    HeapMatrixResampling::ResizeAlong3DMatrixTo(dst, src, first, last,
                                                HeapMatrixResampling::ResampleAxis::Y);
}

template <class T>
void ResizeAlongX3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last)
{
    HeapMatrixResampling::ResizeAlong3DMatrixTo(dst, src, first, last,
                                                HeapMatrixResampling::ResampleAxis::X);
}

template <class T>
void Resize3DMatrix(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, unsigned char nearest)
{
    const int depth = dst.Depth(), height = dst.Height(), width = dst.Width();
    if (depth == src.Depth() && height == src.Height() && width == src.Width()) {
        dst = src;
        return;
    }
    if (nearest != 0) {
        const float sz =
            depth > 1 ? static_cast<float>(src.Depth() - 1) / static_cast<float>(depth - 1) : 0.0f;
        const float sy = height > 1
                             ? static_cast<float>(src.Height() - 1) / static_cast<float>(height - 1)
                             : 0.0f;
        const float sx =
            width > 1 ? static_cast<float>(src.Width() - 1) / static_cast<float>(width - 1) : 0.0f;
        for (int i = 0; i < depth; ++i)
            for (int j = 0; j < height; ++j)
                for (int k = 0; k < width; ++k)
                    dst(i, j, k) = src.Data(IntClose(static_cast<float>(i) * sz),
                                            IntClose(static_cast<float>(j) * sy),
                                            IntClose(static_cast<float>(k) * sx));
        return;
    }
    HeapMatrix3D<T> work;
    dst.SetDimension(depth, src.Height(), src.Width());
    ResizeAlongZ3DMatrixTo(dst, src, 0, src.Depth() - 1);
    work.SetDimension(depth, height, src.Width());
    ResizeAlongY3DMatrixTo(work, dst, 0, src.Height() - 1);
    dst.SetDimension(depth, height, width);
    ResizeAlongX3DMatrixTo(dst, work, 0, src.Width() - 1);
}
