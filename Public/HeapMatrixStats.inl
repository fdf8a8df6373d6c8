// Statistics, rescaling, thresholds, flips, crop, slices and arithmetic of HeapMatrix3D<T>.
// Included by HeapMatrix.h. Whole-volume passes go through the plane table (z outermost,
// x innermost), so they also work on views.

#include <cassert>
#include <cstdio>
#include <type_traits>
#include <utility>

// The low bits of v as element type T (an integer result "added in T" wraps this way).
template <class T>
inline T WrapToVolumeElement(int64_t v)
{
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<uint64_t>(v)));
}

template <class T>
T HeapMatrix3D<T>::Sum()
{
    T sum = T(0);
    const int width = m_width;
    ForEachRow([&sum, width](T* row) {
        for (int x = 0; x < width; ++x)
            sum = ElementAdd<T>(sum, row[x]);
    });
    return sum;
}

template <class T>
T HeapMatrix3D<T>::GetMax() const
{
    if (size() <= 0 || m_planes == nullptr)
        return T(0);
    T best = m_planes[0][0][0];
    const int width = m_width;
    ForEachRow([&best, width](T* row) {
        for (int x = 0; x < width; ++x)
            if (row[x] > best)
                best = row[x];
    });
    return best;
}

template <class T>
T HeapMatrix3D<T>::GetMin() const
{
    if (size() <= 0 || m_planes == nullptr)
        return T(0);
    T best = m_planes[0][0][0];
    const int width = m_width;
    ForEachRow([&best, width](T* row) {
        for (int x = 0; x < width; ++x)
            if (row[x] < best)
                best = row[x];
    });
    return best;
}

template <class T>
void HeapMatrix3D<T>::GetMinMax(T& min, T& max) const
{
    if (size() <= 0 || m_planes == nullptr)
        return;
    T lo = m_planes[0][0][0];
    T hi = lo;
    const int width = m_width;
    ForEachRow([&lo, &hi, width](T* row) {
        for (int x = 0; x < width; ++x) {
            if (row[x] < lo)
                lo = row[x];
            if (row[x] > hi)
                hi = row[x];
        }
    });
    min = lo;
    max = hi;
}

template <class T>
void HeapMatrix3D<T>::Normalize(T low, T high)
{
    if (size() <= 0 || m_planes == nullptr)
        return;
    T min = T(0);
    T max = T(0);
    GetMinMax(min, max);
    if (min == max) {
        InitValue(low);
        return;
    }
    const int width = m_width;
    if constexpr (std::is_integral_v<T>) {
        // Integer quotient of the two ranges, held as a double (a [0, 100] -> [0, 255] map
        // gets factor 2).
        const int32_t span = WrapToVolumeElement<int32_t>(static_cast<int64_t>(high) - low);
        const int32_t range = WrapToVolumeElement<int32_t>(static_cast<int64_t>(max) - min);
        const double factor = static_cast<double>(ElementDiv<int32_t>(span, range));
        ForEachRow([=](T* row) {
            for (int x = 0; x < width; ++x) {
                const int32_t offset =
                    WrapToVolumeElement<int32_t>(static_cast<int64_t>(row[x]) - min);
                const int64_t scaled = TruncateToInt64(static_cast<double>(offset) * factor);
                row[x] = WrapToVolumeElement<T>(
                    static_cast<int64_t>(static_cast<uint64_t>(scaled) +
                                         static_cast<uint64_t>(static_cast<int64_t>(low))));
            }
        });
    } else {
        // float: quotient in single precision, product in double, result back in single.
        const T factor = (high - low) / (max - min);
        ForEachRow([=](T* row) {
            for (int x = 0; x < width; ++x) {
                const T offset = row[x] - min;
                const T scaled =
                    static_cast<T>(static_cast<double>(offset) * static_cast<double>(factor));
                row[x] = low + scaled;
            }
        });
    }
}

template <class T>
void HeapMatrix3D<T>::GetSlice(Matrix<T>& out, int index, char axis)
{
    switch (axis) {
    case 0:
        if (index < 0 || index >= m_depth)
            return;
        out.SetDimension(m_height, m_width);
        for (int r = 0; r < m_height; ++r)
            for (int c = 0; c < m_width; ++c)
                out(r, c) = m_planes[index][r][c];
        return;
    case 1:
        if (index < 0 || index >= m_height)
            return;
        out.SetDimension(m_depth, m_width);
        for (int r = 0; r < m_depth; ++r)
            for (int c = 0; c < m_width; ++c)
                out(r, c) = m_planes[r][index][c];
        return;
    case 2:
        if (index < 0 || index >= m_width)
            return;
        out.SetDimension(m_depth, m_height);
        for (int r = 0; r < m_depth; ++r)
            for (int c = 0; c < m_height; ++c)
                out(r, c) = m_planes[r][c][index];
        return;
    default: return;
    }
}

template <class T>
void HeapMatrix3D<T>::FlipoverZ()
{
    for (int k = 0; k < m_depth / 2; ++k)
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                std::swap(m_planes[k][y][x], m_planes[m_depth - 1 - k][y][x]);
}

template <class T>
void HeapMatrix3D<T>::FlipoverY()
{
    for (int z = 0; z < m_depth; ++z)
        for (int k = 0; k < m_height / 2; ++k)
            for (int x = 0; x < m_width; ++x)
                std::swap(m_planes[z][k][x], m_planes[z][m_height - 1 - k][x]);
}

template <class T>
void HeapMatrix3D<T>::FlipoverX()
{
    const int width = m_width;
    ForEachRow([width](T* row) {
        for (int k = 0; k < width / 2; ++k)
            std::swap(row[k], row[width - 1 - k]);
    });
}

template <class T>
void HeapMatrix3D<T>::Crop(HeapMatrix3D<T>& out, int depth, int height, int width, int z, int y,
                           int x)
{
    out.SetDimension(depth, height, width);
    out.SetZero();
    const int z0 = z - (depth - 1) / 2, y0 = y - (height - 1) / 2, x0 = x - (width - 1) / 2;
    const int z1 = z + depth / 2, y1 = y + height / 2, x1 = x + width / 2;
    if (!Valid(z0, y0, x0) || !Valid(z1, y1, x1)) {
        std::printf("Cannot crop: out of bounds. \n");
        return;
    }
    if (out.size() <= 0)  // a size of 0 or less has nowhere to put the box
        return;
    for (int i = z0; i <= z1; ++i)
        for (int j = y0; j <= y1; ++j)
            for (int k = x0; k <= x1; ++k)
                out(i - z0, j - y0, k - x0) = m_planes[i][j][k];
}

template <class T>
void HeapMatrix3D<T>::AddConstant(T k)
{
    const int width = m_width;
    ForEachRow([k, width](T* row) {
        for (int x = 0; x < width; ++x)
            row[x] = ElementAdd<T>(row[x], k);
    });
}

template <class T>
void HeapMatrix3D<T>::ThresholdingLower(T v)
{
    const int width = m_width;
    ForEachRow([v, width](T* row) {
        for (int x = 0; x < width; ++x)
            if (row[x] < v)
                row[x] = v;
    });
}

template <class T>
void HeapMatrix3D<T>::ThresholdingUpper(T v)
{
    const int width = m_width;
    ForEachRow([v, width](T* row) {
        for (int x = 0; x < width; ++x)
            if (row[x] > v)
                row[x] = v;
    });
}

template <class T>
void HeapMatrix3D<T>::GetPos(int32_t index, int32_t& z, int32_t& y, int32_t& x) const
{
    const int32_t planeSize = m_width * m_height;
    z = index / planeSize;
    y = (index - z * planeSize) / m_width;
    x = index - z * planeSize - y * m_width;
}

template <class T>
HeapMatrix3D<T> HeapMatrix3D<T>::operator/(T d) const
{
    HeapMatrix3D<T> result;
    result.SetDimension(m_depth, m_height, m_width);
    for (int z = 0; z < result.m_depth; ++z)
        for (int y = 0; y < result.m_height; ++y)
            for (int x = 0; x < result.m_width; ++x)
                result(z, y, x) = ElementDiv<T>(Data(z, y, x), d);
    return result;
}

template <class T>
HeapMatrix3D<T> HeapMatrix3D<T>::operator-(const HeapMatrix3D<T>& x) const
{
    HeapMatrix3D<T> result;
    result.SetDimension(m_depth, m_height, m_width);
    assert(x.Width()==Width() && x.Height()==Height() && x.Depth()==Depth());
    for (int k = 0; k < result.m_depth; ++k)
        for (int j = 0; j < result.m_height; ++j)
            for (int i = 0; i < result.m_width; ++i)
                result(k, j, i) = ElementSub<T>(Data(k, j, i), x.Data(k, j, i));
    return result;
}

template <class T>
HeapMatrix3D<T> HeapMatrix3D<T>::DotMultiply(HeapMatrix3D<T> a)
{
    assert(a.Width()==this->Width() && a.Height() == this->Height() && a.Depth() == this->Depth());
    for (int z = 0; z < m_depth; ++z)
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                m_planes[z][y][x] = ElementMul<T>(a(z, y, x), m_planes[z][y][x]);
    return HeapMatrix3D<T>(*this);
}
