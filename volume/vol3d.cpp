// Volume model: construction, sizing, copies and masking of every voxel type.
#include "vol3d/vol3d.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "vol3d/duffregistry.h"
#include "volume/voxeltraits.h"

using vol3d_detail::elementsFor;
using vol3d_detail::reportAllocationFailure;
using vol3d_detail::VoxelTraits;

// Gives a printable name for a voxel type id; any id without a case, including the -1 of the base
// class, gives "unknown".
const char* duffTypeName(int typeId)
{
    switch (typeId) {
    case 0: return "uint8";
    case 1: return "sint8";
    case 2: return "uint16";
    case 3: return "sint16";
    case 4: return "uint32";
    case 5: return "sint32";
    case 6: return "float32";
    case 7: return "float64";
    case 8: return "rgb8";
    case 9: return "rgba8";
    case 20: return "tensor3x3f";
    case 21: return "tensor3x3f";
    case 22: return "vector3f";
    default: return "unknown";
    }
}

// ---- Vol3DBase ----

Vol3DBase::Vol3DBase()
{
    // Each volume is added to the registry when it is constructed and removed in the destructor.
    registry.add(this);
}

Vol3DBase::~Vol3DBase()
{
    registry.remove(this);
}

// These base versions stand for a volume with no voxel type and answer false, 0 or -1; Vol3D<T>
// below supplies the copying, sizing and type queries for each real voxel type.
bool Vol3DBase::copyCast(Vol3DBase*&) const
{
    return false;
}
int Vol3DBase::allocated() const
{
    return 0;
}
bool Vol3DBase::read(std::string, KERV::HeaderType)
{
    return false;
}
bool Vol3DBase::write(std::string) const
{
    return false;
}
int Vol3DBase::minVal() const
{
    return 0;
}
int Vol3DBase::maxVal() const
{
    return 0;
}
int Vol3DBase::duffTypeID() const
{
    return -1;
}
int Vol3DBase::analyzeTypeID() const
{
    return 0;
}
int Vol3DBase::databits() const
{
    return 0;
}
bool Vol3DBase::setsize(int, int, int)
{
    return false;
}
bool Vol3DBase::mask(Vol3DBase&)
{
    return false;
}

// ---- Vol3D<T> ----

void vol3d_detail::reportAllocationFailure()
{
    // __FILE__ and __LINE__ expand here, so the message names this function's line rather than the
    // failing caller.
    std::printf("%s : %d Allocation failed.\n", __FILE__, __LINE__);
    std::fflush(stdout);
}

template <class T>
Vol3D<T>::~Vol3D()
{
    // The dimensions are cleared together with the buffer so that elementCount would report 0
    // afterwards.
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    dimx = dimy = dimz = 0;
}

template <class T>
int Vol3D<T>::minVal() const
{
    // These limits and type codes come from VoxelTraits<T>, so every instantiated voxel type needs
    // a traits specialisation.
    return VoxelTraits<T>::glmin;
}
template <class T>
int Vol3D<T>::maxVal() const
{
    return VoxelTraits<T>::glmax;
}
template <class T>
int Vol3D<T>::duffTypeID() const
{
    return VoxelTraits<T>::duffId;
}
template <class T>
int Vol3D<T>::analyzeTypeID() const
{
    return VoxelTraits<T>::analyzeCode;
}
template <class T>
int Vol3D<T>::databits() const
{
    return VoxelTraits<T>::bits;
}

template <class T>
int64_t Vol3D<T>::elementCount() const
{
    // elementsFor marks an invalid size with a negative count; clamping makes such a volume report
    // 0 elements.
    int64_t n = elementsFor<T>(dimx, dimy, dimz);
    return n < 0 ? 0 : n;
}

template <class T>
bool Vol3D<T>::setsize(int x, int y, int z)
{
    const bool packed = std::is_same<T, VBit>::value;
    int64_t needed = elementsFor<T>(x, y, z);
    if (needed < 0) {
        // Bit volumes fail without printing a message.
        if (!packed)
            reportAllocationFailure();
        return false;
    }
    // Bit volumes reallocate on an equal word count as well.
    bool fits = packed ? needed < capacity_ : needed <= capacity_;
    // Growing discards the old contents. A smaller or equal request keeps the buffer and its old
    // values, and capacity_ stays at the larger size.
    if (!fits) {
        delete[] data_;
        data_ = nullptr;
        capacity_ = 0;
        // Value-initialising types come zeroed; scalar and bit buffers are left uninitialised.
        T* buffer = new T[size_t(needed)];
        if (buffer == nullptr) {
            if (!packed)
                reportAllocationFailure();
            return false;
        }
        data_ = buffer;
        capacity_ = int(needed);
    }
    dimx = x;
    dimy = y;
    dimz = z;
    return true;
}

template <class T>
bool Vol3D<T>::copyInto(Vol3D<T>& target) const
{
    // Sizing comes first, and a failure leaves the target's metadata untouched. A target whose
    // capacity is already large enough keeps its buffer, so copying 1000 voxels into one with
    // capacity 2000 needs no allocation.
    if (!target.setsize(dimx, dimy, dimz))
        return false;
    target.resx = resx;
    target.resy = resy;
    target.resz = resz;
    target.description = description;
    target.geometry = geometry;
    int64_t n = target.elementCount();
    // The voxels are copied bytewise, which relies on T being copyable as raw bytes.
    if (n > 0)
        std::memcpy(static_cast<void*>(target.data_), data_, size_t(n) * sizeof(T));
    return true;
}

template <class T>
Vol3DBase* Vol3D<T>::duplicate() const
{
    // The caller owns the returned volume and must delete it.
    Vol3D<T>* copy = new Vol3D<T>;
    if (copy == nullptr) {
        reportAllocationFailure();
        return nullptr;
    }
    if (!copyInto(*copy)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

template <class T>
bool Vol3D<T>::copyCast(Vol3DBase*& target) const
{
    // Several voxel types share the type id -1, so the target's own type decides.
    if (auto* same = dynamic_cast<Vol3D<T>*>(target))
        return copyInto(*same);
    // Otherwise the target is replaced: the old object is deleted and the pointer now refers to a
    // new copy. A null target takes this path too.
    Vol3DBase* copy = duplicate();
    if (copy == nullptr)
        return false;
    delete target;
    target = copy;
    return true;
}

namespace {

template <class T>
void zeroVoxel(T& voxel)
{
    voxel = T();
}
template <>
void zeroVoxel<VBit>(VBit& voxel)
{
    voxel.word = 0;
}

}  // namespace

template <class T>
bool Vol3D<T>::maskWith(const Vol3D<unsigned char>& mask)
{
    // The mask must match all three dimensions; on a mismatch nothing changes.
    if (mask.dimX() != dimx || mask.dimY() != dimy || mask.dimZ() != dimz)
        return false;
    // Bit volumes keep their packed words untouched.
    if (std::is_same<T, VBit>::value)
        return true;
    const int64_t n = voxelCount();
    const unsigned char* m = mask.data();
    // Mask and volume share the same linear voxel order; a voxel whose mask byte is 0 is set to
    // zero, and every other voxel is left as it is.
    for (int64_t i = 0; i < n; ++i)
        if (m[i] == 0)
            zeroVoxel(data_[i]);
    return true;
}

// Explicitly instantiates Vol3D for each type in the voxel type list, so these out-of-line
// definitions are available to other files.
#define VOL3D_INSTANTIATE(T) template class Vol3D<T>;
VOL3D_FOR_EACH_VOXEL_TYPE(VOL3D_INSTANTIATE)
