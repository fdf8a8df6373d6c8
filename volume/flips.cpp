// Flips and quarter-turn rotations of volumes.
#include "vol3d/flips.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <new>
#include <type_traits>

#include "volume/bufferaccess.h"
#include "volume/voxeltraits.h"

namespace {

// Elements per stored row: voxels, or packed words for bit volumes.
template <class T>
int64_t rowElements(const Vol3D<T>& volume)
{
    // Bit volumes store each row as packed 32-bit words, so a row spans vbitWordsPerRow words
    // rather than dimX elements.
    return std::is_same<T, VBit>::value ? vbitWordsPerRow(volume.dimX()) : int64_t(volume.dimX());
}

// Exchanges two runs of `span` elements (two rows, or two slices).
template <class T>
void swapBlocks(T* data, int64_t first, int64_t second, int64_t span)
{
    std::swap_ranges(data + first, data + first + span, data + second);
}

template <class T>
void reverseRow(T* row, int dimX)
{
    std::reverse(row, row + dimX);
}

bool getBit(const VBit* row, int k)
{
    // Bit k of a row lives in word k/32 at bit k%32, least significant first, so bit 37 is bit 5
    // of word 1.
    return (row[k / 32].word >> (k % 32)) & 1u;
}

void setBit(VBit* row, int k, bool value)
{
    uint32_t mask = 1u << (k % 32);
    row[k / 32].word = value ? (row[k / 32].word | mask) : (row[k / 32].word & ~mask);
}

void reverseRow(VBit* row, int dimX)
{
    // Bits are exchanged pairwise from both ends, since packed bits cannot go through
    // std::reverse.
    for (int a = 0, b = dimX - 1; a < b; ++a, --b) {
        bool left = getBit(row, a);
        setBit(row, a, getBit(row, b));
        setBit(row, b, left);
    }
}

// The placement of the voxels after `axis` was mirrored.
template <class T>
void mirrorGeometry(Vol3D<T>& volume, int axis)
{
    AxisRearrangement mirror;
    mirror.reversed[axis] = true;
    // The geometry is derived from the current dimensions and resolutions, before the caller
    // changes the resolution's sign.
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    const float res[3] = {volume.resx, volume.resy, volume.resz};
    volume.geometry = rearrangedGeometry(volume.geometry, mirror, dims, res);
}

}  // namespace

template <class T>
bool flipdimX(Vol3D<T>* volume)
{
    // The geometry is mirrored before resx changes sign, because mirrorGeometry reads the
    // resolutions as they are.
    mirrorGeometry(*volume, 0);
    volume->resx = -volume->resx;
    const int64_t rows = int64_t(volume->dimY()) * volume->dimZ();
    const int64_t span = rowElements(*volume);
    for (int64_t r = 0; r < rows; ++r)
        reverseRow(volume->data() + r * span, volume->dimX());
    return true;
}

template <class T>
bool flipdimY(Vol3D<T>* volume)
{
    std::cout << "flipdim y" << std::endl;
    mirrorGeometry(*volume, 1);
    volume->resy = -volume->resy;
    const int Y = volume->dimY();
    const int64_t span = rowElements(*volume);
    for (int z = 0; z < volume->dimZ(); ++z) {
        const int64_t slice = int64_t(z) * Y * span;
        // Rows k and Y-1-k are swapped; with an odd Y the middle row stays where it is.
        for (int k = 0; k < Y / 2; ++k)
            swapBlocks(volume->data(), slice + k * span, slice + (Y - 1 - k) * span, span);
    }
    return true;
}

template <class T>
bool flipdimZ(Vol3D<T>* volume)
{
    std::cout << "flipZ" << std::endl;
    mirrorGeometry(*volume, 2);
    volume->resz = -volume->resz;
    const int Z = volume->dimZ();
    // A slice is Y rows of span elements, so whole slices i and Z-1-i are swapped.
    const int64_t span = rowElements(*volume) * volume->dimY();
    for (int i = 0; i < Z / 2; ++i)
        swapBlocks(volume->data(), i * span, (Z - 1 - i) * span, span);
    return true;
}

template <class T>
bool rearrangeAxes(Vol3D<T>& volume, const AxisRearrangement& r)
{
    const int X = volume.dimX(), Y = volume.dimY(), Z = volume.dimZ();
    const int oldDims[3] = {X, Y, Z};
    const float oldRes[3] = {volume.resx, volume.resy, volume.resz};
    int dims[3];
    float res[3];
    r.apply(oldDims, dims);
    r.apply(oldRes, res);
    const int64_t n = boundedProduct(X, Y, Z, INT_MAX);
    T* buffer = nullptr;
    // An empty volume (n == 0) needs no buffer. A negative count leaves buffer null and fails as
    // an allocation failure.
    if (n != 0) {
        if (n > 0)
            buffer = new T[size_t(n)];
        if (buffer == nullptr) {
            vol3d_detail::reportAllocationFailure();
            return false;
        }
    }
    // Offset in the new buffer of one step along each old axis, and of old voxel (0, 0, 0).
    const int64_t newStride[3] = {1, int64_t(dims[0]), int64_t(dims[0]) * dims[1]};
    int64_t step[3] = {0, 0, 0};
    int64_t start = 0;
    for (int k = 0; k < 3; ++k) {
        // Old axis r.from[k] runs along new axis k, stepping backwards when reversed. For PosX,
        // step[2] becomes -dims[0] and start moves to the last new y, so old z = 0 lands on the
        // highest new y.
        step[r.from[k]] = r.reversed[k] ? -newStride[k] : newStride[k];
        if (r.reversed[k])
            start += int64_t(dims[k] - 1) * newStride[k];
    }
    const T* old = volume.data();
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y) {
            const int64_t row = start + y * step[1] + z * step[2];
            // Old voxels are read in storage order, x fastest, then y, then z.
            const T* in = old + int64_t(X) * (y + int64_t(Y) * z);
            for (int x = 0; x < X; ++x)
                buffer[row + x * step[0]] = in[x];
        }
    // Reached only for an empty volume holding no data.
    if (buffer == nullptr && old == nullptr)
        return false;
    // The geometry is computed from the old dimensions and resolutions before install overwrites
    // them.
    const VolumeGeometry geometry = rearrangedGeometry(volume.geometry, r, oldDims, oldRes);
    // install releases the old buffer, which is no longer read after the copy loop.
    vol3d_detail::BufferAccess<T>::install(volume, buffer, int(n > 0 ? n : 0), dims, res);
    volume.geometry = geometry;
    return true;
}

namespace {

// Positive and negative quarter turns about x, y and z; their order indexes the table in turnAxes.
enum class Turn { PosX, NegX, PosY, NegY, PosZ, NegZ };

// The quarter turns as rearrangements: PosX puts old z, read backwards, on the new y axis and
// old y on the new z axis; the other turns likewise.
AxisRearrangement turnAxes(Turn turn)
{
    struct Table
    {
        int from[3];
        bool reversed[3];
    };
    static const Table tables[] = {
        {{0, 2, 1}, {false, true, false}},  // PosX
        {{0, 2, 1}, {false, false, true}},  // NegX
        {{2, 1, 0}, {false, false, true}},  // PosY
        {{2, 1, 0}, {true, false, false}},  // NegY
        {{1, 0, 2}, {false, true, false}},  // PosZ
        {{1, 0, 2}, {true, false, false}},  // NegZ
    };
    // int(turn) picks the table row, so the rows must keep Turn's order.
    const Table& t = tables[int(turn)];
    AxisRearrangement r;
    for (int k = 0; k < 3; ++k) {
        r.from[k] = t.from[k];
        r.reversed[k] = t.reversed[k];
    }
    return r;
}

template <class T>
bool rotate(Vol3D<T>& volume, Turn turn)
{
    return rearrangeAxes(volume, turnAxes(turn));
}

// Runs the typed turn for the rotatable voxel types, selected by type id.
bool dispatchTurn(Vol3DBase* volume, Turn turn)
{
    if (volume == nullptr)
        return false;
    // Type ids not listed, 6 and 7 among them, fall to false and the volume is left unchanged.
    switch (volume->duffTypeID()) {
    case 0: return rotate(*static_cast<Vol3D<unsigned char>*>(volume), turn);
    case 1: return rotate(*static_cast<Vol3D<signed char>*>(volume), turn);
    case 2: return rotate(*static_cast<Vol3D<unsigned short>*>(volume), turn);
    case 3: return rotate(*static_cast<Vol3D<short>*>(volume), turn);
    case 4: return rotate(*static_cast<Vol3D<unsigned int>*>(volume), turn);
    case 5: return rotate(*static_cast<Vol3D<int>*>(volume), turn);
    case 8: return rotate(*static_cast<Vol3D<rgb8>*>(volume), turn);
    default: return false;
    }
}

}  // namespace

template <class T>
bool rotPosXT(Vol3D<T>& volume)
{
    return rotate(volume, Turn::PosX);
}
template <class T>
bool rotNegXT(Vol3D<T>& volume)
{
    return rotate(volume, Turn::NegX);
}
template <class T>
bool rotPosYT(Vol3D<T>& volume)
{
    return rotate(volume, Turn::PosY);
}
template <class T>
bool rotNegYT(Vol3D<T>& volume)
{
    return rotate(volume, Turn::NegY);
}
template <class T>
bool rotPosZT(Vol3D<T>& volume)
{
    return rotate(volume, Turn::PosZ);
}
template <class T>
bool rotNegZT(Vol3D<T>& volume)
{
    return rotate(volume, Turn::NegZ);
}

// The untyped entry points choose the voxel type from the volume's type id through dispatchTurn.
bool rotPosX(Vol3DBase* volume)
{
    return dispatchTurn(volume, Turn::PosX);
}
bool rotNegX(Vol3DBase* volume)
{
    return dispatchTurn(volume, Turn::NegX);
}
bool rotPosY(Vol3DBase* volume)
{
    return dispatchTurn(volume, Turn::PosY);
}
bool rotNegY(Vol3DBase* volume)
{
    return dispatchTurn(volume, Turn::NegY);
}
bool rotPosZ(Vol3DBase* volume)
{
    return dispatchTurn(volume, Turn::PosZ);
}
bool rotNegZ(Vol3DBase* volume)
{
    return dispatchTurn(volume, Turn::NegZ);
}

#define VOL3D_INSTANTIATE_FLIPS(T)        \
    template bool flipdimX<T>(Vol3D<T>*); \
    template bool flipdimY<T>(Vol3D<T>*); \
    template bool flipdimZ<T>(Vol3D<T>*);
// Flips are instantiated for each type that VOL3D_FOR_EACH_VOXEL_TYPE lists. rearrangeAxes and the
// rotations use the explicit lists below, and the rotation list has no float or double.
VOL3D_FOR_EACH_VOXEL_TYPE(VOL3D_INSTANTIATE_FLIPS)

#define VOL3D_INSTANTIATE_ROTATIONS(T)    \
    template bool rotPosXT<T>(Vol3D<T>&); \
    template bool rotNegXT<T>(Vol3D<T>&); \
    template bool rotPosYT<T>(Vol3D<T>&); \
    template bool rotNegYT<T>(Vol3D<T>&); \
    template bool rotPosZT<T>(Vol3D<T>&); \
    template bool rotNegZT<T>(Vol3D<T>&);
#define VOL3D_INSTANTIATE_REARRANGE(T) \
    template bool rearrangeAxes<T>(Vol3D<T>&, const AxisRearrangement&);
VOL3D_INSTANTIATE_REARRANGE(unsigned char)
VOL3D_INSTANTIATE_REARRANGE(signed char)
VOL3D_INSTANTIATE_REARRANGE(unsigned short)
VOL3D_INSTANTIATE_REARRANGE(short)
VOL3D_INSTANTIATE_REARRANGE(unsigned int)
VOL3D_INSTANTIATE_REARRANGE(int)
VOL3D_INSTANTIATE_REARRANGE(float)
VOL3D_INSTANTIATE_REARRANGE(double)
VOL3D_INSTANTIATE_REARRANGE(rgb8)

VOL3D_INSTANTIATE_ROTATIONS(unsigned char)
VOL3D_INSTANTIATE_ROTATIONS(signed char)
VOL3D_INSTANTIATE_ROTATIONS(unsigned short)
VOL3D_INSTANTIATE_ROTATIONS(short)
VOL3D_INSTANTIATE_ROTATIONS(unsigned int)
VOL3D_INSTANTIATE_ROTATIONS(int)
VOL3D_INSTANTIATE_ROTATIONS(rgb8)
