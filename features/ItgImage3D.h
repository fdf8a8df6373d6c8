// Integral volume of an 8-bit image: any box sum (and box sum of squares) in eight lookups.
//
// S(z, y, x) is the sum of the image over z' <= z, y' <= y, x' <= x and Q the same of the
// squared values; both have exactly the image's dimensions. A box is given by its inclusive
// corners (left, top, front, right, bottom, back) = (x0, y0, z0, x1, y1, z1).
//
// The plain RectSum reads lookups outside the volume as 0 (index -1 is the empty prefix).
// The clamped ("Safe") statistics clamp every lookup index into the volume, which makes
// index 0 of every axis act as the empty prefix: they never include the first plane, row or
// column, and their voxel count excludes them too. Stored models rely on this.
#ifndef FEATURES_ITGIMAGE3D_H
#define FEATURES_ITGIMAGE3D_H

#include <cstdint>

#include "Public/HeapMatrix.h"

// Integral volume with plain and clamped box statistics (instantiated for double).
template <class T>
class ItgImage3D
{
public:
    ItgImage3D() = default;
    ItgImage3D(const ItgImage3D&) = delete;
    ItgImage3D& operator=(const ItgImage3D&) = delete;
    virtual ~ItgImage3D() = default;

    // Releases both volumes; the size fields keep their values.
    virtual void Clear();

    // S (Q) at (z, y, x), 0 outside the volume.
    T GetSumValueAt(int z, int y, int x) const { return LookupOrZero(m_sum, z, y, x); }
    T GetSqValueAt(int z, int y, int x) const { return LookupOrZero(m_sq, z, y, x); }

    T RectSum(int left, int top, int front, int right, int bottom, int back);
    // Clamped statistics. A box with no voxel beyond index 0 on some axis has count 0: the
    // sum is then 0 and the means are non-finite. On a volume without sums (never built,
    // cleared, or squares of another shape) nothing is read and the same is returned.
    T RectSumSafe(int left, int top, int front, int right, int bottom, int back);
    T RectMeanSafe(int left, int top, int front, int right, int bottom, int back);
    T RectSqSafe(int left, int top, int front, int right, int bottom, int back);
    T RectStdSafe(int left, int top, int front, int right, int bottom, int back);
    T RectMean(int left, int top, int front, int right, int bottom, int back);

    int Width() const { return width; }
    int Height() const { return height; }
    int Depth() const { return depth; }
    const HeapMatrix3D<T>& SumVolume() const { return m_sum; }
    const HeapMatrix3D<T>& SqVolume() const { return m_sq; }

private:
    template <class T2, class U>
    friend int PrepareIntegralImage(ItgImage3D<T2>& itg, const HeapMatrix3D<U>& image,
                                    bool withSquares);

    // Lookup corners of the most recent box query: z0, y0, x0 (below the box), z1, y1, x1.
    struct Box
    {
        int z0, y0, x0, z1, y1, x1;
    };

    static T LookupOrZero(const HeapMatrix3D<T>& v, int z, int y, int x)
    {
        return v.Valid(z, y, x) ? v.Data(z, y, x) : T(0);
    }
    // True when v holds sums of the recorded size, so clamped lookups stay inside it.
    bool Holds(const HeapMatrix3D<T>& v) const;
    // Points the direct lookups at the volumes that hold sums of the recorded size.
    void UpdateLookups();
    static int ClampIndex(int i, int n) { return i <= 0 ? 0 : (i > n - 1 ? n - 1 : i); }
    // Records the clamped lookup corners of a box.
    void ClampBox(int left, int top, int front, int right, int bottom, int back)
    {
        m_lastBox = {ClampIndex(front - 1, depth), ClampIndex(top - 1, height),
                     ClampIndex(left - 1, width),  ClampIndex(back, depth),
                     ClampIndex(bottom, height),   ClampIndex(right, width)};
    }
    // Eight-term inclusion-exclusion over the recorded corners, read directly from the
    // contiguous elements of a volume of the recorded size.
    T CornerSum(const T* v) const
    {
        const Box& b = m_lastBox;
        const int64_t pz0 = int64_t(b.z0) * m_planeStride, pz1 = int64_t(b.z1) * m_planeStride;
        const int64_t ry0 = int64_t(b.y0) * width, ry1 = int64_t(b.y1) * width;
        return v[pz0 + ry1 + b.x0] + v[pz0 + ry0 + b.x1] + v[pz1 + ry0 + b.x0] -
               v[pz0 + ry0 + b.x0] -
               (v[pz1 + ry1 + b.x0] + v[pz0 + ry1 + b.x1] + v[pz1 + ry0 + b.x1]) +
               v[pz1 + ry1 + b.x1];
    }
    // The same through GetSumValueAt.
    T CornerSumChecked() const;
    // Voxels of the recorded clamped box, multiplied as integers.
    double ClampedCount() const;
    // Stores the sum as the last box sum and returns it divided by the clamped count.
    T StoreMean(T sum);
    // Clamped mean of the box over data (NaN without it); checked reads the sums through
    // GetSumValueAt instead of directly.
    T ClampedMean(const T* data, bool checked, int left, int top, int front, int right, int bottom,
                  int back);

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    HeapMatrix3D<T> m_sum;
    HeapMatrix3D<T> m_sq;
    Box m_lastBox = {0, 0, 0, 0, 0, 0};
    double m_lastSum = 0.0;
    // First element of each volume when it holds sums of the recorded size, else null.
    const T* m_sumData = nullptr;
    const T* m_sqData = nullptr;
    int64_t m_planeStride = 0;
};

template <class T>
inline T ItgImage3D<T>::RectSumSafe(int left, int top, int front, int right, int bottom, int back)
{
    if (m_sumData == nullptr)
        return T(0);
    ClampBox(left, top, front, right, bottom, back);
    return CornerSum(m_sumData);
}

// A box or voxel coordinate computed in 64 bits (from offsets and lengths a model supplies)
// brought into the int range without changing what any lookup along an axis of n voxels
// answers: below -2 it becomes -2 and above n + 1 it becomes n + 1, so that it, and its
// neighbours one step away on either side, stay outside the volume.
inline int OutsideClampedCoordinate(int64_t i, int n)
{
    const int64_t high = int64_t(n) + 1;
    return static_cast<int>(i < -2 ? -2 : (i > high ? high : i));
}

// Builds the integral volume of image into itg (and the squares when withSquares; otherwise
// the squared-sum volume keeps what it held). Returns 1.
template <class T, class U>
int PrepareIntegralImage(ItgImage3D<T>& itg, const HeapMatrix3D<U>& image, bool withSquares);

extern template class ItgImage3D<double>;
extern template int PrepareIntegralImage<double, unsigned char>(ItgImage3D<double>&,
                                                                const HeapMatrix3D<unsigned char>&,
                                                                bool);

#endif
