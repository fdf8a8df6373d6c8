// Storage, shape, assignment, filling and views of HeapMatrix3D<T>. Included by HeapMatrix.h.

#include <cstdio>
#include <cstring>
#include <new>

#include "Public/Allocation.h"
#include "Public/HeapMatrixPool.h"

template <class T>
HeapMatrix3D<T>::HeapMatrix3D(const HeapMatrix3D<T>& other)
{
    *this = other;
}

template <class T>
HeapMatrix3D<T>::~HeapMatrix3D()
{
    HeapMatrix3D<T>::MatrixFree();
}

template <class T>
void HeapMatrix3D<T>::Empty()
{
    MatrixFree();
}

template <class T>
int HeapMatrix3D<T>::MatrixFree()
{
    if (m_planes != nullptr) {
        for (int z = 0; z < m_depth; ++z)
            delete[] m_planes[z];
        delete[] m_planes;
        m_planes = nullptr;
    }
    if (!m_blockFromPool)
        delete[] m_block;
    else if (pheap_global != nullptr)
        pheap_global->DeallocateMemory(m_block);
    m_block = nullptr;
    m_blockFromPool = false;
    m_depth = m_height = m_width = 0;
    m_isView = false;
    return 1;
}

template <class T>
int HeapMatrix3D<T>::SetDimension(int depth, int height, int width)
{
    const bool sameShape = depth == m_depth && height == m_height && width == m_width;
    if (sameShape && (m_planes != nullptr || size() <= 0))
        return size();
    MatrixFree();
    m_depth = depth;
    m_height = height;
    m_width = width;
    if (depth <= 0 || height <= 0 || width <= 0)
        return 0;
    try {
        return AllocateStorage();
    } catch (...) {
        MatrixFree();
        throw;
    }
}

template <class T>
int HeapMatrix3D<T>::AllocateStorage()
{
    const int64_t count = static_cast<int64_t>(m_depth) * m_height * m_width;
    if (count > INT32_MAX)  // element counts are 32-bit
        throw std::bad_alloc();
    if (pheap_global != nullptr) {  // an installed pool supplies the voxel block
        m_block = static_cast<T*>(pheap_global->AllocateMemory(static_cast<unsigned long>(count),
                                                               static_cast<int>(sizeof(T))));
        if (m_block == nullptr) {
            std::printf("Can not allocate memory size of %d x %d x %d\n", m_depth, m_height,
                        m_width);
            return 0;
        }
        m_blockFromPool = true;
    } else {
        m_block = allocation::NewArray<T>(count);
    }
    BuildPlaneTable();
    return size();
}

template <class T>
void HeapMatrix3D<T>::BuildPlaneTable()
{
    m_planes = allocation::NewArray<T**>(m_depth);
    for (int z = 0; z < m_depth; ++z)
        m_planes[z] = nullptr;
    MapRowsOfBlock(0, m_depth, m_block);
}

// Gives planes firstPlane.. firstPlane + planeCount - 1 row arrays over consecutive rows
// starting at start.
template <class T>
void HeapMatrix3D<T>::MapRowsOfBlock(int firstPlane, int planeCount, T* start)
{
    for (int i = 0; i < planeCount; ++i) {
        T** rows = allocation::NewArray<T*>(m_height);
        T* plane = start + static_cast<int64_t>(i) * m_height * m_width;
        for (int y = 0; y < m_height; ++y)
            rows[y] = plane + static_cast<int64_t>(y) * m_width;
        m_planes[firstPlane + i] = rows;
    }
}

template <class T>
template <class F>
void HeapMatrix3D<T>::ForEachRow(F f) const
{
    if (m_planes == nullptr)
        return;
    for (int z = 0; z < m_depth; ++z)
        for (int y = 0; y < m_height; ++y)
            f(m_planes[z][y]);
}

template <class T>
HeapMatrix3D<T>& HeapMatrix3D<T>::operator=(const HeapMatrix3D<T>& other)
{
    if (this == &other)
        return *this;
    SetDimension(other.m_depth, other.m_height, other.m_width);
    if (m_planes == nullptr || other.m_planes == nullptr)
        return *this;
    const size_t rowBytes = sizeof(T) * static_cast<size_t>(m_width);
    for (int z = 0; z < m_depth; ++z)
        for (int y = 0; y < m_height; ++y)
            std::memcpy(m_planes[z][y], other.m_planes[z][y], rowBytes);
    return *this;
}

template <class T>
void HeapMatrix3D<T>::SetZero()
{
    const size_t rowBytes = sizeof(T) * static_cast<size_t>(m_width);
    ForEachRow([rowBytes](T* row) { std::memset(static_cast<void*>(row), 0, rowBytes); });
}

template <class T>
void HeapMatrix3D<T>::InitValue(T v)
{
    const int width = m_width;
    ForEachRow([v, width](T* row) {
        for (int x = 0; x < width; ++x)
            row[x] = v;
    });
}

template <class T>
void HeapMatrix3D<T>::SetDataPointersDirectly(T*** source, int sourceDepth, int sourceHeight,
                                              int sourceWidth, const Rect3D<int>& box, int before,
                                              int after, bool flip)
{
    MatrixFree();
    const int boxDepth = box.back() - box.front() + 1;
    m_depth = boxDepth + before + after;
    m_height = box.bottom() - box.top() + 1;
    m_width = box.right() - box.left() + 1;
    const int64_t count = static_cast<int64_t>(m_depth) * m_height * m_width;
    const int64_t sourceCount = static_cast<int64_t>(sourceDepth) * sourceHeight * sourceWidth;
    // Negative parts are refused: they would place margin planes outside the table.
    if (count <= 0 || sourceCount <= 0 || boxDepth < 0 || before < 0 || after < 0 || m_height <= 0)
        return;

    m_isView = true;
    try {
        MapView(source, sourceDepth, box, before, after, flip);
    } catch (...) {
        MatrixFree();
        throw;
    }
}

template <class T>
void HeapMatrix3D<T>::MapView(T*** source, int sourceDepth, const Rect3D<int>& box, int before,
                              int after, bool flip)
{
    const int boxDepth = box.back() - box.front() + 1;
    m_planes = allocation::NewArray<T**>(m_depth);
    for (int z = 0; z < m_depth; ++z)
        m_planes[z] = nullptr;
    for (int i = 0; i < boxDepth; ++i) {
        const int p = flip ? sourceDepth - 1 - (box.front() + i) : box.front() + i;
        T** rows = allocation::NewArray<T*>(m_height);
        for (int j = 0; j < m_height; ++j)
            rows[j] = source[p][box.top() + j] + box.left();
        m_planes[before + i] = rows;
    }
    const int margins = before + after;
    if (margins == 0)
        return;
    m_block = allocation::NewArray<T>(static_cast<int64_t>(margins) * m_height * m_width);
    MapRowsOfBlock(0, before, m_block);
    MapRowsOfBlock(before + boxDepth, after,
                   m_block + static_cast<int64_t>(before) * m_height * m_width);
}
