// The segmentation program's 3-D volume and its whole-volume operations.
//
//   HeapMatrix3D<T> : Depth x Height x Width elements in one block, indexed (z, y, x) with x
//                     fastest, reached through a plane table [z][y] -> row; unchecked inline
//                     element access.
//   Copy3DMatrix, CopyMatrix3D, CopySubMatrix3D, Resize3DMatrix, ResizeAlong?3DMatrixTo :
//                     converting copies, box copies and resampling (HeapMatrixResample.inl).
//
// Element types: unsigned char, short, int32_t (the "long" of the volume files, the same type as
// int here), float and double with every operation; plain char is used for its accessors.
// Files (HeapMatrixFiles.inl) are the memory image of the elements, little-endian, in the
// ".3dm", mx3 and plain layouts chosen by the text after the last '.' of the path.
#ifndef PUBLIC_HEAPMATRIX_H
#define PUBLIC_HEAPMATRIX_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "Public/Matrix.h"
#include "Public/mcPoint.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "volume files are the memory image of little-endian elements");

// The file layouts of a volume.
enum class VolumeLayout { Dm3, Mx3, Plain };

// 3-D volume of T with a plane table over one contiguous block (or, for a view, over another
// volume's elements).
template <class T>
class HeapMatrix3D
{
public:
    HeapMatrix3D() = default;
    HeapMatrix3D(const HeapMatrix3D<T>& other);
    virtual ~HeapMatrix3D();

    virtual void Empty();

    // Files (HeapMatrixFiles.inl). Path operations return false when the path is null or
    // empty, the file can't be opened, or its contents are refused; the stream bodies return
    // false on a refused or short file or a failed write. A refused load leaves the volume empty.
    virtual bool LoadFromFile(const char* path);
    virtual bool LoadFromFileAsSimpleMatrix(const char* path);
    virtual bool SaveToFile(const char* path) const;
    virtual bool SaveToFileAsSimpleMatrix(const char* path) const;
    virtual bool LoadAccordingToSimpleMatrix(std::istream& in);
    virtual bool SaveAccordingToSimpleMatrix(std::ostream& out) const;
    virtual bool LoadAccordingTo3Dm(std::istream& in);
    virtual bool SaveAccordingTo3Dm(std::ostream& out) const;
    virtual bool SaveToFileHuge(const char* path) const;
    virtual bool LoadFromFileHuge(const char* path);

    virtual void InitValue(T v);

    // Statistics and reshaping (HeapMatrixStats.inl); arithmetic in T.
    virtual T Sum();
    virtual T GetMax() const;
    virtual T GetMin() const;
    virtual void GetMinMax(T& min, T& max) const;
    virtual void Normalize(T low, T high);
    // axis 0: plane index (Height x Width), 1: row index (Depth x Width), 2: column index
    // (Depth x Height); out is untouched for another axis or an index outside it.
    virtual void GetSlice(Matrix<T>& out, int index, char axis);

    // Makes this volume a view of the inclusive box of a source volume (given by its plane
    // table and dimensions), plus `before` and `after` margin planes of its own; with flip the
    // source planes are taken from the far end. The source must outlive the view unchanged.
    virtual void SetDataPointersDirectly(T*** source, int sourceDepth, int sourceHeight,
                                         int sourceWidth, const Rect3D<int>& box, int before,
                                         int after, bool flip);

    virtual void FlipoverZ();
    virtual void FlipoverY();
    virtual void FlipoverX();
    // Copies the depth x height x width box centred at (z, y, x) into out; a box reaching
    // outside leaves out zero-filled and prints "Cannot crop: out of bounds. ".
    virtual void Crop(HeapMatrix3D<T>& out, int depth, int height, int width, int z, int y, int x);

    // Connected-component labelling (HeapMatrixComponents.inl); 6-connected components of
    // equal value, forest in int32 volumes.
    virtual int GetRepresentative(HeapMatrix3D<int32_t>& parent, int32_t z, int32_t y, int32_t x,
                                  int32_t& rootZ, int32_t& rootY, int32_t& rootX);
    virtual int FindUnion(HeapMatrix3D<int32_t>& parent, HeapMatrix3D<int32_t>& size);
    virtual int Relabel(bool mergeSmall, VectorZo<short>* valueMap);
    virtual int RelabelToBackground(bool unused, bool keepTwo, VectorZo<short>* valueMap);
    virtual bool AreAllConnected();

    virtual void AddConstant(T k);
    virtual void ThresholdingLower(T v);
    virtual void ThresholdingUpper(T v);

    // Releases all storage; the volume is left empty. Always 1.
    virtual int MatrixFree();

    // Same shape keeps the contents; returns size(), or 0 (no storage) when a dimension is not
    // positive or an installed pool (pheap_global) has no room. Storage the free store cannot
    // give leaves the volume empty and throws std::bad_alloc.
    int SetDimension(int depth, int height, int width);

    int32_t Dim1() const { return m_depth; }
    int32_t Dim2() const { return m_height; }
    int32_t Dim3() const { return m_width; }
    int32_t Depth() const { return m_depth; }
    int32_t Height() const { return m_height; }
    int32_t Width() const { return m_width; }
    int32_t size() const
    {
        return ElementMul<int32_t>(ElementMul<int32_t>(m_depth, m_height), m_width);
    }
    bool Valid(int z, int y, int x) const
    {
        return z >= 0 && z < m_depth && y >= 0 && y < m_height && x >= 0 && x < m_width;
    }

    // Unchecked element access through the plane table.
    T Data(int z, int y, int x) const { return m_planes[z][y][x]; }
    T& operator()(int z, int y, int x) { return m_planes[z][y][x]; }

    // The plane table itself ([z][y] -> row), for code that fills a volume through it.
    T*** PlaneTable() { return m_planes; }
    // True when the elements lie in the volume's own block in file order from &(0, 0, 0),
    // as after SetDimension (a view's are not).
    bool IsContiguous() const { return m_block != nullptr && !m_isView && size() > 0; }

    HeapMatrix3D<T>& operator=(const HeapMatrix3D<T>& other);
    void SetZero();

    // Position (z, y, x) of the linear index (z x Height + y) x Width + x.
    void GetPos(int32_t index, int32_t& z, int32_t& y, int32_t& x) const;
    HeapMatrix3D<T> operator/(T d) const;
    // Element-wise difference; the shapes must agree (assertion).
    HeapMatrix3D<T> operator-(const HeapMatrix3D<T>& x) const;
    // Element-wise product into this volume; the shapes must agree (assertion). Returns a copy.
    HeapMatrix3D<T> DotMultiply(HeapMatrix3D<T> a);

    // Plain layout: operator>> WRITES the volume to the stream, operator<< READS it; a refused
    // or failed transfer leaves the stream failed.
    std::ostream& operator>>(std::ostream& out) const;
    std::istream& operator<<(std::istream& in);

private:
    // Calls f(row pointer) for every row, planes outermost; nothing without a plane table.
    template <class F>
    void ForEachRow(F f) const;
    // Storage for the stored shape; returns size(), or 0 when an installed pool has no room.
    int AllocateStorage();
    void BuildPlaneTable();
    // The plane table of a view (SetDataPointersDirectly) and its margin planes' block.
    void MapView(T*** source, int sourceDepth, const Rect3D<int>& box, int before, int after,
                 bool flip);
    void MapRowsOfBlock(int firstPlane, int planeCount, T* start);

    bool ReadBody(std::istream& in, VolumeLayout layout);
    bool WriteBody(std::ostream& out, VolumeLayout layout) const;
    bool ReadElements(std::istream& in, VolumeLayout layout);
    bool WriteElements(std::ostream& out, VolumeLayout layout) const;
    bool LoadFromPath(const char* path, VolumeLayout layout);
    bool SaveToPath(const char* path, VolumeLayout layout) const;

    T* m_block = nullptr;     // owned voxel block (a view: its margin planes only, or null)
    T*** m_planes = nullptr;  // owned plane table and row arrays
    int32_t m_depth = 0;
    int32_t m_height = 0;
    int32_t m_width = 0;
    bool m_isView = false;         // rows alias another volume's elements
    bool m_blockFromPool = false;  // the block came from pheap_global and goes back to it
};

// Helpers of the volume files shared by every element type (HeapMatrix.cpp).
namespace HeapMatrixFile {
// What follows the last '.' of path (a '.' in a folder counts), or the whole path when it has
// none, in lower case: the text that chooses a file format.
std::string FormatKeyOfPath(const char* path);
// "3dm" and "mx3" choose their layouts, anything else the plain layout.
VolumeLayout LayoutForPath(const char* path);
// Bytes from the read position to the end of the stream, or -1 when that can't be told.
int64_t BytesLeft(std::istream& in);
// Reads the three dimensions (16-bit for ".3dm", else 32-bit); false when the stream ends.
bool ReadDimensions(std::istream& in, VolumeLayout layout, int32_t dims[3]);
bool WriteDimensions(std::ostream& out, VolumeLayout layout, int32_t depth, int32_t height,
                     int32_t width);
// Checks dimensions read from a file against the bytes the file holds; prints why a shape
// is refused. elementBytes is the width of one element.
bool AcceptShape(const int32_t dims[3], VolumeLayout layout, size_t elementBytes,
                 int64_t bytesLeft);
// True when the dimensions fit the 16-bit fields of ".3dm"; prints why not.
bool FitsDm3(int32_t depth, int32_t height, int32_t width);
}  // namespace HeapMatrixFile

// Converting copy: dst takes src's shape and every element converted from T2 to T1.
template <class T1, class T2>
void Copy3DMatrix(HeapMatrix3D<T1>& dst, HeapMatrix3D<T2>& src);
template <class T1, class T2>
void CopyMatrix3D(HeapMatrix3D<T1>& dst, const HeapMatrix3D<T2>& src);
// dst becomes a copy of the inclusive box of src (the box must lie inside src).
template <class T>
void CopySubMatrix3D(HeapMatrix3D<T>& dst, HeapMatrix3D<T>& src, const Rect3D<int>& box);
// All of src written into dst with its origin at (at.z, at.y, at.x) (src must fit).
template <class T>
void CopySubMatrix3D(HeapMatrix3D<T>& dst, const Point3D<int>& at, HeapMatrix3D<T>& src);
// Resamples src to dst's current shape: nearest neighbour, or separable area averaging and
// linear interpolation when nearest is 0.
template <class T>
void Resize3DMatrix(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, unsigned char nearest);
// Resamples source planes (rows, columns) first..last onto all planes (rows, columns) of dst.
template <class T>
void ResizeAlongZ3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last);
template <class T>
void ResizeAlongY3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last);
template <class T>
void ResizeAlongX3DMatrixTo(HeapMatrix3D<T>& dst, const HeapMatrix3D<T>& src, int first, int last);

#include "Public/HeapMatrixCore.inl"
#include "Public/HeapMatrixStats.inl"
#include "Public/HeapMatrixResample.inl"
#include "Public/HeapMatrixFiles.inl"
#include "Public/HeapMatrixComponents.inl"

extern template class HeapMatrix3D<unsigned char>;
extern template class HeapMatrix3D<short>;
extern template class HeapMatrix3D<int32_t>;
extern template class HeapMatrix3D<float>;
extern template class HeapMatrix3D<double>;

#endif
