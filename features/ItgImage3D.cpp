/*
 * Implements ItgImage3D's box queries and the builder of its sum volumes. PrepareIntegralImage
 * records the size and calls UpdateLookups, which caches direct pointers that the clamped queries
 * depend on; Clear releases the volumes and refreshes those pointers. Each box query first records
 * its lookup corners in m_lastBox. It then sums them with CornerSum (direct indexing) or
 * CornerSumChecked (through GetSumValueAt), and the means divide by ClampedCount after storing the
 * sum in m_lastSum.
 */
#include "features/ItgImage3D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

template <class T>
void ItgImage3D<T>::Clear()
{
    // The size fields keep their values, so Holds fails afterwards and both cached pointers become
    // null.
    m_sum.SetDimension(0, 0, 0);
    m_sq.SetDimension(0, 0, 0);
    UpdateLookups();
}

template <class T>
bool ItgImage3D<T>::Holds(const HeapMatrix3D<T>& v) const
{
    // A volume of zero size or of a shape other than the recorded one never qualifies, e.g. a
    // square volume left from an earlier, differently sized build.
    return depth > 0 && height > 0 && width > 0 && v.Depth() == depth && v.Height() == height &&
           v.Width() == width;
}

template <class T>
void ItgImage3D<T>::UpdateLookups()
{
    // The plane stride is held in 64 bits so that the offsets CornerSum forms from it are computed
    // in 64 bits.
    m_planeStride = int64_t(height) * width;
    auto first = [this](HeapMatrix3D<T>& v) -> const T* {
        // CornerSum indexes as z * plane + y * width + x, which needs contiguous storage as well
        // as the right shape.
        return Holds(v) && v.IsContiguous() ? &v(0, 0, 0) : nullptr;
    };
    m_sumData = first(m_sum);
    m_sqData = first(m_sq);
}

template <class T>
T ItgImage3D<T>::CornerSumChecked() const
{
    const Box& b = m_lastBox;
    // Corners outside the volume read 0. Example: RectSum(0, 0, 0, 0, 0, 0) records corners -1 and
    // 0 on each axis, every term but S(0, 0, 0) reads 0, and the result is voxel (0, 0, 0).
    return GetSumValueAt(b.z0, b.y1, b.x0) + GetSumValueAt(b.z0, b.y0, b.x1) +
           GetSumValueAt(b.z1, b.y0, b.x0) - GetSumValueAt(b.z0, b.y0, b.x0) -
           (GetSumValueAt(b.z1, b.y1, b.x0) + GetSumValueAt(b.z0, b.y1, b.x1) +
            GetSumValueAt(b.z1, b.y0, b.x1)) +
           GetSumValueAt(b.z1, b.y1, b.x1);
}

template <class T>
double ItgImage3D<T>::ClampedCount() const
{
    const Box& b = m_lastBox;
    // Example: a clamped box from RectMeanSafe(0, 0, 0, 3, 3, 3) on a large volume has corners 0
    // and 3 on each axis, giving 3 * 3 * 3 = 27 voxels (indices 1 to 3).
    return double((b.y1 - b.y0) * (b.z1 - b.z0) * (b.x1 - b.x0));
}

template <class T>
T ItgImage3D<T>::StoreMean(T sum)
{
    m_lastSum = double(sum);
    return sum / ClampedCount();
}

template <class T>
T ItgImage3D<T>::RectSum(int left, int top, int front, int right, int bottom, int back)
{
    // No clamping here: the low corner is one below the box on each axis, which may be -1.
    m_lastBox = {front - 1, top - 1, left - 1, back, bottom, right};
    return CornerSumChecked();
}

template <class T>
T ItgImage3D<T>::ClampedMean(const T* data, bool checked, int left, int top, int front, int right,
                             int bottom, int back)
{
    // Without a cached volume nothing is clamped or read.
    if (data == nullptr)
        return std::numeric_limits<T>::quiet_NaN();
    ClampBox(left, top, front, right, bottom, back);
    // The checked path reads the sum volume through GetSumValueAt whatever data points to; data
    // only has to be non-null.
    return StoreMean(checked ? CornerSumChecked() : CornerSum(data));
}

template <class T>
T ItgImage3D<T>::RectMeanSafe(int left, int top, int front, int right, int bottom, int back)
{
    return ClampedMean(m_sumData, false, left, top, front, right, bottom, back);
}

template <class T>
T ItgImage3D<T>::RectSqSafe(int left, int top, int front, int right, int bottom, int back)
{
    return ClampedMean(m_sqData, false, left, top, front, right, bottom, back);
}

template <class T>
T ItgImage3D<T>::RectMean(int left, int top, int front, int right, int bottom, int back)
{
    return ClampedMean(m_sumData, true, left, top, front, right, bottom, back);
}

template <class T>
T ItgImage3D<T>::RectStdSafe(int left, int top, int front, int right, int bottom, int back)
{
    const T m = RectMeanSafe(left, top, front, right, bottom, back);
    const T q = RectSqSafe(left, top, front, right, bottom, back);
    // Both calls clamp the same box, so the two means share one voxel count.
    return std::sqrt(q - m * m);
}

// The sums are built plane by plane: a running sum along each row, added into the plane's
// running 2-D prefix, added to the sum volume's value one plane below. With integer voxels every
// partial sum is an integer held exactly in double (and in the 64-bit row sums), so this gives
// the same values as the seven-term plane/row/column recurrence, with one dependent integer
// addition per voxel instead of seven dependent floating-point ones.
template <class T, class U>
int PrepareIntegralImage(ItgImage3D<T>& itg, const HeapMatrix3D<U>& image, bool withSquares)
{
    static_assert(std::is_integral<U>::value, "exact sums need integer voxels");
    const int d = image.Depth(), h = image.Height(), w = image.Width();
    HeapMatrix3D<T>& S = itg.m_sum;
    HeapMatrix3D<T>& Q = itg.m_sq;
    S.SetDimension(d, h, w);
    if (withSquares)
        Q.SetDimension(d, h, w);
    itg.depth = d;
    itg.height = h;
    itg.width = w;
    itg.UpdateLookups();
    // An empty image still leaves both lookups null after UpdateLookups.
    if (S.size() <= 0)
        return 1;
    // This row stands in for plane -1, so plane 0 adds nothing from below.
    const std::vector<T> zeros(static_cast<size_t>(w), T(0));
    std::vector<T> planeS(static_cast<size_t>(w)), planeQ(static_cast<size_t>(w));
    for (int z = 0; z < d; ++z) {
        // planeS[x] accumulates, row by row, the sum of the current plane over rows up to y and
        // columns up to x. Example: plane [[1, 2], [3, 4]] gives planeS = {1, 3} after row 0 and
        // {4, 10} after row 1.
        std::fill(planeS.begin(), planeS.end(), T(0));
        std::fill(planeQ.begin(), planeQ.end(), T(0));
        for (int y = 0; y < h; ++y) {
            const U* src = &const_cast<HeapMatrix3D<U>&>(image)(z, y, 0);
            T* s = &S(z, y, 0);
            const T* below = z > 0 ? &S(z - 1, y, 0) : zeros.data();
            int64_t run = 0;  // integer row sums: a one-cycle dependency instead of a float add
            if (!withSquares) {
                for (int x = 0; x < w; ++x) {
                    run += src[x];
                    planeS[static_cast<size_t>(x)] += T(run);
                    s[x] = below[x] + planeS[static_cast<size_t>(x)];
                }
                // Without squares Q is left untouched.
                continue;
            }
            T* q = &Q(z, y, 0);
            const T* belowQ = z > 0 ? &Q(z - 1, y, 0) : zeros.data();
            int64_t runQ = 0;
            for (int x = 0; x < w; ++x) {
                run += src[x];
                // The square is formed in 64 bits, so 255 * 255 and its running total do not
                // overflow.
                runQ += int64_t(src[x]) * src[x];
                planeS[static_cast<size_t>(x)] += T(run);
                planeQ[static_cast<size_t>(x)] += T(runQ);
                s[x] = below[x] + planeS[static_cast<size_t>(x)];
                q[x] = belowQ[x] + planeQ[static_cast<size_t>(x)];
            }
        }
    }
    return 1;
}

template class ItgImage3D<double>;
template int PrepareIntegralImage<double, unsigned char>(ItgImage3D<double>&,
                                                         const HeapMatrix3D<unsigned char>&, bool);
