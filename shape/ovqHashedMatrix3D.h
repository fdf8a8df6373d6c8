// OVQ_HashedMatrix3D<T>: sparse 3-D store of T keyed by three non-negative short coordinates.
//
// Every bucket holds one element inline plus an overflow list; a key is stored once. The
// standard store has 5000 buckets and puts key (a, b, c) in bucket (111 a + 35 b + c) mod 5000.
// A store may be given more buckets and other multipliers (SetHashing): that changes only
// where elements sit, never which element a key finds. A pointer to an element stays valid
// until an Add appends to, or an Erase removes from, the overflow list of its bucket.
// T needs short key fields c1, c2, c3, IsValid, Clear, a default constructor and copying.
#ifndef SHAPE_OVQHASHEDMATRIX3D_H
#define SHAPE_OVQHASHEDMATRIX3D_H

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Public/SimpleMatrix.h"

template <class T>
class OVQ_HashedMatrix3D
{
public:
    static const int kStandardBuckets = 5000;
    static const int kStandardPlaneStride = 111;
    static const int kStandardRowStride = 35;

    OVQ_HashedMatrix3D() { SetHashing(kStandardBuckets, kStandardPlaneStride, kStandardRowStride); }
    virtual ~OVQ_HashedMatrix3D()
    {
        _overflow.clear();
        _buckets.MatrixFree();
    }
    OVQ_HashedMatrix3D(const OVQ_HashedMatrix3D<T>&) = delete;
    OVQ_HashedMatrix3D<T>& operator=(const OVQ_HashedMatrix3D<T>&) = delete;

    // Empties the store; buckets and overflow lists keep their capacity.
    virtual void Clear()
    {
        for (int i = 0; i < _buckets.cols(); ++i)
            _buckets(0, i).Clear();
        for (std::vector<T>& list : _overflow)
            list.clear();
        _num_elements = 0;
    }

    // Empties the store and makes key (a, b, c) go to bucket
    // (planeStride a + rowStride b + c) mod buckets. False (store unchanged) for a bucket
    // count below 1 or a negative multiplier.
    bool SetHashing(int buckets, int64_t planeStride, int64_t rowStride)
    {
        if (buckets < 1 || planeStride < 0 || rowStride < 0 || planeStride > INT32_MAX ||
            rowStride > INT32_MAX)
            return false;
        _buckets.SetDimension(1, buckets);
        _overflow.resize(static_cast<std::size_t>(buckets));
        _overflow.shrink_to_fit();
        _plane_stride = planeStride;
        _row_stride = rowStride;
        Clear();
        return true;
    }

    // The bucket of a key; -1 for a key outside 0..32767 in any coordinate.
    int HashEntry(int a, int b, int c) const
    {
        if (!IsKey(a, b, c))
            return -1;
        const int64_t h = _plane_stride * a + _row_stride * b + c;
        return static_cast<int>(h % _buckets.cols());
    }

    // The element with key (a, b, c), or null.
    T* operator()(int a, int b, int c)
    {
        return const_cast<T*>(static_cast<const OVQ_HashedMatrix3D<T>&>(*this)(a, b, c));
    }
    const T* operator()(int a, int b, int c) const
    {
        const int h = HashEntry(a, b, c);
        if (h < 0)
            return nullptr;
        const T& inBucket = _buckets.Data(0, h);
        if (HasKey(inBucket, a, b, c))
            return &inBucket;
        for (const T& e : _overflow[static_cast<std::size_t>(h)])
            if (HasKey(e, a, b, c))
                return &e;
        return nullptr;
    }

    // The element with key (a, b, c), created when absent; null for a key outside 0..32767.
    T* Add(int a, int b, int c)
    {
        if (T* existing = (*this)(a, b, c))
            return existing;
        const int h = HashEntry(a, b, c);
        if (h < 0)
            return nullptr;
        ++_num_elements;
        T& inBucket = _buckets(0, h);
        if (!inBucket.IsValid()) {
            SetKey(inBucket, a, b, c);
            return &inBucket;
        }
        std::vector<T>& list = _overflow[static_cast<std::size_t>(h)];
        list.emplace_back();
        SetKey(list.back(), a, b, c);
        return &list.back();
    }

    // Removes the element with key (a, b, c); false when there is none. An element in the
    // bucket is cleared in place; nothing moves from the overflow list into the bucket.
    bool Erase(int a, int b, int c)
    {
        const int h = HashEntry(a, b, c);
        if (h < 0)
            return false;
        T& inBucket = _buckets(0, h);
        if (HasKey(inBucket, a, b, c)) {
            inBucket.Clear();
        } else {
            std::vector<T>& list = _overflow[static_cast<std::size_t>(h)];
            std::size_t i = 0;
            while (i < list.size() && !HasKey(list[i], a, b, c))
                ++i;
            if (i == list.size())
                return false;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
        --_num_elements;
        assert(_num_elements >= 0);
        return true;
    }

    int NumElements() const { return _num_elements; }
    int NumBuckets() const { return _buckets.cols(); }

private:
    static bool IsKey(int a, int b, int c)
    {
        return a >= 0 && a <= SHRT_MAX && b >= 0 && b <= SHRT_MAX && c >= 0 && c <= SHRT_MAX;
    }
    static bool HasKey(const T& e, int a, int b, int c)
    {
        return e.c1 == a && e.c2 == b && e.c3 == c;
    }
    static void SetKey(T& e, int a, int b, int c)
    {
        e.c1 = static_cast<short>(a);
        e.c2 = static_cast<short>(b);
        e.c3 = static_cast<short>(c);
    }

    SimpleMatrix<T> _buckets;
    std::vector<std::vector<T>> _overflow;
    int _num_elements = 0;
    int64_t _plane_stride = kStandardPlaneStride;
    int64_t _row_stride = kStandardRowStride;
};

#endif
