// Arrays of arbitrary objects without arithmetic: SimpleMatrix<T> (2-D, one row-major block)
// and SimpleMatrix3D<T> (a row of SimpleMatrix<T> planes). Element access is unchecked
// except for the plane index of the 3-D array.
#ifndef PUBLIC_SIMPLEMATRIX_H
#define PUBLIC_SIMPLEMATRIX_H

#include <cassert>
#include <climits>
#include <cstdint>
#include <new>

#include "Public/Allocation.h"

// 2-D array of objects in one row-major block with a row table.
template <class T>
class SimpleMatrix
{
public:
    SimpleMatrix() = default;
    SimpleMatrix(const SimpleMatrix<T>& o) { *this = o; }
    virtual ~SimpleMatrix() { SimpleMatrix<T>::MatrixFree(); }

    // Frees the block (element destructors run) and stores the new shape; storage only when
    // both are positive. The same shape keeps the elements. Always 0; storage that cannot be
    // had leaves the array empty and throws std::bad_alloc.
    int SetDimension(int r, int c)
    {
        if (r == m_rows && c == m_cols)
            return 0;
        MatrixFree();
        m_rows = r;
        m_cols = c;
        if (r > 0 && c > 0)
            AllocateOrThrow();
        return 0;
    }

    // Storage for n elements and the row table; throws std::bad_alloc when it cannot be had.
    virtual int MatrixAlloc(int32_t n)
    {
        m_data = allocation::NewArray<T>(n);
        try {
            m_rowTable = allocation::NewArray<T*>(m_rows > 0 ? m_rows : 0);
        } catch (...) {
            delete[] m_data;
            m_data = nullptr;
            throw;
        }
        for (int i = 0; i < m_rows; ++i)
            m_rowTable[i] = m_data + static_cast<int64_t>(i) * m_cols;
        return 0;
    }

    virtual int MatrixAlloc(int r, int c)
    {
        const int64_t n = static_cast<int64_t>(r) * c;
        if (r < 0 || c < 0 || n > INT32_MAX)
            return -1;
        return MatrixAlloc(static_cast<int32_t>(n));
    }

    virtual int MatrixFree()
    {
        delete[] m_data;
        delete[] m_rowTable;
        m_data = nullptr;
        m_rowTable = nullptr;
        m_rows = 0;
        m_cols = 0;
        return 0;
    }

    T& operator()(int r, int c) { return m_rowTable[r][c]; }
    const T& Data(int r, int c) const { return m_rowTable[r][c]; }
    T& operator()(int32_t i) { return m_data[i]; }
    const T& Data(int32_t i) const { return m_data[i]; }

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    int size() const { return m_rows * m_cols; }

    SimpleMatrix<T>& operator=(const SimpleMatrix<T>& o)
    {
        if (this == &o)
            return *this;
        if (m_rows != o.m_rows || m_cols != o.m_cols) {
            MatrixFree();
            m_rows = o.m_rows;
            m_cols = o.m_cols;
            if (m_rows > 0 && m_cols > 0)
                AllocateOrThrow();
        }
        if (m_data == nullptr)
            return *this;
        for (int i = 0; i < m_rows; ++i)
            for (int j = 0; j < m_cols; ++j)
                m_rowTable[i][j] = o.m_rowTable[i][j];
        return *this;
    }

private:
    // Storage for the stored shape; a shape beyond 32 bits of elements or a failed allocation
    // leaves the array empty and throws std::bad_alloc.
    void AllocateOrThrow()
    {
        int result = -1;
        try {
            result = MatrixAlloc(m_rows, m_cols);
        } catch (const std::bad_alloc&) {
        }
        if (result != 0) {
            MatrixFree();
            throw std::bad_alloc();
        }
    }

    T* m_data = nullptr;
    T** m_rowTable = nullptr;
    int m_rows = 0;
    int m_cols = 0;
};

// 3-D array: m_ndim1 planes of m_ndim2 x m_ndim3 elements; the planes are separate blocks.
template <class T>
class SimpleMatrix3D
{
public:
    SimpleMatrix3D() { InitPyramidMask(); }
    SimpleMatrix3D(const SimpleMatrix3D<T>& o)
    {
        InitPyramidMask();
        *this = o;
    }
    virtual ~SimpleMatrix3D() { SimpleMatrix3D<T>::MatrixFree(); }

    virtual void InitPyramidMask()
    {
        static const int kMask[8] = {3, 3, 1, 3, 3, 2, 1, 2};
        for (int i = 0; i < 8; ++i)
            m_pyramidMask[i] = kMask[i];
    }
    virtual void Empty() { MatrixFree(); }
    virtual int MatrixFree()
    {
        m_ndim1 = m_ndim2 = m_ndim3 = 0;
        delete[] m_planes;
        m_planes = nullptr;
        return 1;
    }

    // A new depth rebuilds the planes; a new plane shape resizes every plane. Element values
    // do not survive a change of shape. Returns size(); storage that cannot be had leaves the
    // array empty and throws std::bad_alloc.
    int SetDimension(int d1, int d2, int d3)
    {
        try {
            Reshape(d1, d2, d3);
        } catch (...) {
            MatrixFree();
            throw;
        }
        return size();
    }

    T& operator()(int dim1, int dim2, int dim3)
    {
        assert(dim1>=0 && dim1<m_ndim1);
        return m_planes[dim1](dim2, dim3);
    }
    const T& Data(int dim1, int dim2, int dim3) const
    {
        assert(dim1>=0 && dim1<m_ndim1);
        return m_planes[dim1].Data(dim2, dim3);
    }

    int Dim1() const { return m_ndim1; }
    int Dim2() const { return m_ndim2; }
    int Dim3() const { return m_ndim3; }
    int Depth() const { return m_ndim1; }
    int Height() const { return m_ndim2; }
    int Width() const { return m_ndim3; }
    int size() const { return m_ndim1 * m_ndim2 * m_ndim3; }

    bool Valid(int d1, int d2, int d3) const
    {
        return d1 >= 0 && d1 < m_ndim1 && d2 >= 0 && d2 < m_ndim2 && d3 >= 0 && d3 < m_ndim3;
    }
    // Position of an element in a contiguous volume of the same shape.
    int GetIndex(int d1, int d2, int d3) const { return (d1 * m_ndim2 + d2) * m_ndim3 + d3; }

    void InitValue(T v)
    {
        for (int i = 0; i < m_ndim1; ++i)
            for (int j = 0; j < m_ndim2; ++j)
                for (int k = 0; k < m_ndim3; ++k)
                    m_planes[i](j, k) = v;
    }

    SimpleMatrix3D<T>& operator=(const SimpleMatrix3D<T>& o)
    {
        if (this == &o)
            return *this;
        SetDimension(o.Dim1(), o.Dim2(), o.Dim3());
        for (int i = 0; i < m_ndim1; ++i)
            for (int j = 0; j < m_ndim2; ++j)
                for (int k = 0; k < m_ndim3; ++k)
                    (*this)(i, j, k) = o.Data(i, j, k);
        return *this;
    }

private:
    void Reshape(int d1, int d2, int d3)
    {
        if (d1 != m_ndim1) {
            MatrixFree();
            m_ndim1 = d1;
            m_ndim2 = d2;
            m_ndim3 = d3;
            if (d1 > 0) {
                m_planes = allocation::NewArray<SimpleMatrix<T>>(d1);
                for (int i = 0; i < d1; ++i)
                    m_planes[i].SetDimension(d2, d3);
            }
        } else if (d2 != m_ndim2 || d3 != m_ndim3) {
            m_ndim2 = d2;
            m_ndim3 = d3;
            for (int i = 0; i < m_ndim1; ++i)
                m_planes[i].SetDimension(d2, d3);
        }
    }

    int m_pyramidMask[8];
    SimpleMatrix<T>* m_planes = nullptr;
    int m_ndim1 = 0;
    int m_ndim2 = 0;
    int m_ndim3 = 0;
};

#endif
