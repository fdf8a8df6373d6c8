// Typed 3-D volumes of the labelling tool: geometry, description and one voxel buffer.
#pragma once

#include <cstdint>
#include <string>

#include "vol3d/geometry.h"
#include "vol3d/voxeltypes.h"

namespace KERV {
// File format of a volume; passed as an int, 0 lets the reader detect it.
enum HeaderType {
    Undetermined = 0,
    Analyze75 = 1,
    Duff = 2,
    Tiff = 3,
    Dicom = 4,
    Uif = 5,
    Nifti1 = 6
};
}  // namespace KERV

template <class T>
class Vol3D;

namespace vol3d_detail {
template <class T>
struct BufferAccess;  // lets the rotations install a new buffer
}

// Abstract volume: dimensions, voxel sizes, description and the name it was read from.
class Vol3DBase
{
public:
    Vol3DBase();
    virtual ~Vol3DBase();
    Vol3DBase(const Vol3DBase&) = delete;
    Vol3DBase& operator=(const Vol3DBase&) = delete;

    // Makes `target` hold a copy of this volume in this volume's voxel type; false when
    // the copy could not be allocated (target is then left as it was).
    virtual bool copyCast(Vol3DBase*& target) const;
    // Buffer capacity in elements (32-bit words for bit volumes).
    virtual int allocated() const;
    // Reads the named file; format 0 detects it.
    virtual bool read(std::string name, KERV::HeaderType type);
    // Writes the volume; the name selects NIfTI-1 (".nii", ".nii.gz") or an Analyze 7.5 pair.
    virtual bool write(std::string name) const;
    // Header glmin/glmax constants of the voxel type (not extremes of the data).
    virtual int minVal() const;
    virtual int maxVal() const;
    virtual int duffTypeID() const;
    virtual int analyzeTypeID() const;
    virtual int databits() const;
    virtual int dimX() const { return dimx; }
    virtual int dimY() const { return dimy; }
    virtual int dimZ() const { return dimz; }
    virtual float resX() const { return resx; }
    virtual float resY() const { return resy; }
    virtual float resZ() const { return resz; }
    // New copy owned by the caller; null when its buffer could not be allocated.
    virtual Vol3DBase* duplicate() const = 0;
    // Gives the volume the dimensions x, y, z, keeping a buffer that is large enough.
    virtual bool setsize(int x, int y, int z);
    // Not supported by any volume type: always false.
    virtual bool mask(Vol3DBase& other);
    // Zeroes the voxels where `mask` is 0; false when the dimensions differ.
    virtual bool maskWith(const Vol3D<unsigned char>& mask) = 0;

    // dimX * dimY * dimZ computed in 64 bits without overflow; -1 when it cannot be held.
    int64_t voxelCount() const;

    // Voxel sizes; a negative size marks an axis stored mirrored in a file.
    float resx = 1.0f;
    float resy = 1.0f;
    float resz = 1.0f;
    // Free text stored in the descrip field of written headers (79 characters at most).
    std::string description;
    // The file the volume was last read from.
    std::string filename;
    // Where the voxel grid lies in the world: read from NIfTI-1 headers, written to NIfTI-1
    // files, kept by copies, flips and rotations; unknown for the other formats.
    VolumeGeometry geometry;

protected:
    int dimx = 0;
    int dimy = 0;
    int dimz = 0;
    // Held for the file formats' origin; no operation reads or changes them.
    float origin[3] = {0.0f, 0.0f, 0.0f};
};

// Volume of voxels of type T stored in one block, x fastest, then y, then z.
template <class T>
class Vol3D : public Vol3DBase
{
public:
    Vol3D() = default;
    ~Vol3D() override;

    bool copyCast(Vol3DBase*& target) const override;
    int allocated() const override { return capacity_; }
    bool read(std::string name, KERV::HeaderType type) override;
    bool write(std::string name) const override;
    int minVal() const override;
    int maxVal() const override;
    int duffTypeID() const override;
    int analyzeTypeID() const override;
    int databits() const override;
    Vol3DBase* duplicate() const override;
    bool setsize(int x, int y, int z) override;
    bool maskWith(const Vol3D<unsigned char>& mask) override;

    // Reads a UIF file (8-bit into unsigned char volumes, 24-bit into rgb8 volumes).
    bool loadUIF(std::string name);

    // Elements the current dimensions use: voxels, or packed words for bit volumes.
    int64_t elementCount() const;
    T* data() { return data_; }
    const T* data() const { return data_; }

private:
    friend struct vol3d_detail::BufferAccess<T>;
    bool copyInto(Vol3D<T>& target) const;

    int capacity_ = 0;
    T* data_ = nullptr;
};

// Packed 32-bit words per row of a bit volume with dimX voxels.
inline int64_t vbitWordsPerRow(int dimX)
{
    return dimX / 32 + (dimX % 32 != 0 ? 1 : 0);
}

// a * b * c for non-negative factors; -1 when a factor is negative or the product, or any
// partial product, exceeds `limit`. Header dimensions are multiplied only through this, so no
// product of file values can wrap.
inline int64_t boundedProduct(int64_t a, int64_t b, int64_t c, int64_t limit)
{
    if (a < 0 || b < 0 || c < 0)
        return -1;
    if (a == 0 || b == 0 || c == 0)
        return 0;
    int64_t ab = 0;
    int64_t abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || ab > limit || __builtin_mul_overflow(ab, c, &abc) ||
        abc > limit)
        return -1;
    return abc;
}

inline int64_t Vol3DBase::voxelCount() const
{
    return boundedProduct(dimx, dimy, dimz, INT64_MAX);
}

extern template class Vol3D<unsigned char>;
extern template class Vol3D<signed char>;
extern template class Vol3D<unsigned short>;
extern template class Vol3D<short>;
extern template class Vol3D<unsigned int>;
extern template class Vol3D<int>;
extern template class Vol3D<float>;
extern template class Vol3D<double>;
extern template class Vol3D<rgb8>;
extern template class Vol3D<VBit>;
extern template class Vol3D<DSPoint>;
extern template class Vol3D<Eigenstate3x3f>;
extern template class Vol3D<Tensor3x3<float>>;
