// Loading and reading volumes: Analyze 7.5, NIfTI-1, DUFF and UIF voxels into typed volumes.
#include "vol3d/volumeloader.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <new>
#include <type_traits>

#include "vol3d/flips.h"
#include "vol3d/vol3dquery.h"
#include "volume/byteorder.h"
#include "volume/fileio.h"
#include "volume/voxeltraits.h"

using namespace vol3d_detail;

namespace {

constexpr int64_t kUifDataOffset = 512;

void printError(const std::string& text) { std::cerr << text << std::endl; }

// Runs the query; a name that resolves to no file is reported here, detection's own
// refusals print their own messages.
bool runQuery(Vol3DQuery& query, const std::string& name)
{
    if (query.query(name))
        return true;
    if (query.imageFile.empty())
        printError("unable to find " + name);
    return false;
}

// Validates the geometry a header gives against the voxel buffer and what the file can
// hold from `offset` on (`available` bytes in all); the voxel byte count, or -1 after a message.
template <class T>
int64_t checkedVoxelBytes(int x, int y, int z, int64_t offset, int64_t available, const std::string& path)
{
    if (x <= 0 || y <= 0 || z <= 0) {
        std::cerr << "invalid dimensions " << x << " x " << y << " x " << z << " in " << path << std::endl;
        return -1;
    }
    const int64_t elements = std::is_same<T, VBit>::value ? int64_t(y) * z * vbitWordsPerRow(x)
                                                           : int64_t(x) * y * z;
    if (elements > INT_MAX) {
        std::cerr << "too many voxels (" << x << " x " << y << " x " << z << ") in " << path << std::endl;
        return -1;
    }
    const int64_t bytes = elements * int64_t(sizeof(T));
    if (offset < 0 || offset > available) {
        std::cerr << "invalid voxel offset " << offset << " in " << path << std::endl;
        return -1;
    }
    if (bytes > available - offset) {
        std::cerr << path << " is too short for " << x << " x " << y << " x " << z << " voxels" << std::endl;
        return -1;
    }
    return bytes;
}

bool reportAllocation()
{
    std::cerr << "Unable to allocate memory.\n" << std::endl;
    return false;
}

// Reads exactly `bytes` voxel bytes; a short read clears what it did not supply and fails.
template <class Input>
bool readVoxelBytes(Input& input, void* buffer, int64_t bytes, const std::string& path)
{
    const int64_t got = input.read(buffer, bytes);
    if (got == bytes)
        return true;
    if (got >= 0) {
        std::cerr << "warning: read " << got << " bytes; expected " << bytes << std::endl;
        std::memset(static_cast<unsigned char*>(buffer) + got, 0, size_t(bytes - got));
    } else {
        std::memset(buffer, 0, size_t(bytes));
    }
    printError("unable to read " + path);
    return false;
}

// Undoes the mirroring that negative voxel sizes mark.
template <class T>
void mirrorNegativeAxes(Vol3D<T>& volume)
{
    if (volume.resx < 0.0f)
        flipdimX(&volume);
    if (volume.resy < 0.0f)
        flipdimY(&volume);
    if (volume.resz < 0.0f)
        flipdimZ(&volume);
}

// Analyze 7.5 voxels start the image file; NIfTI-1 voxels start at the header's vox_offset.
template <class T>
bool readAnalyzeOrNifti(Vol3D<T>& volume, const Vol3DQuery& query, bool nifti)
{
    const std::string& path = query.imageFile;
    volume.filename = path;
    GzInput input(path);
    if (!input.isOpen()) {
        printError("unable to read " + path);
        return false;
    }
    const int64_t offset = nifti ? query.dataOffset : 0;
    const int64_t bytes = checkedVoxelBytes<T>(query.dimX, query.dimY, query.dimZ, offset,
                                               readableContentBound(path), path);
    if (bytes < 0)
        return false;
    if (!volume.setsize(query.dimX, query.dimY, query.dimZ))
        return reportAllocation();
    volume.resx = query.resX;
    volume.resy = query.resY;
    volume.resz = query.resZ;
    if (offset > 0 && !input.seek(offset)) {
        printError("unable to read " + path);
        return false;
    }
    if (!readVoxelBytes(input, volume.data(), bytes, path))
        return false;
    if (query.swapped)
        swapComponents(volume.data(), size_t(bytes), VoxelTraits<T>::swapBytes);
    mirrorNegativeAxes(volume);
    return true;
}

// DUFF voxels follow the 256-byte header; they are never swapped or mirrored.
template <class T>
bool readDuff(Vol3D<T>& volume, const Vol3DQuery& query)
{
    const std::string& path = query.imageFile;
    GzInput input(path);
    if (!input.isOpen())
        return false;
    DuffHeader header;
    if (input.read(header.bytes(), DuffHeader::size) != DuffHeader::size) {
        printError("unable to read " + path);
        return false;
    }
    const int x = header.dim(0), y = header.dim(1), z = header.dim(2);
    const int64_t bytes = checkedVoxelBytes<T>(x, y, z, DuffHeader::size, readableContentBound(path), path);
    if (bytes < 0)
        return false;
    if (!volume.setsize(x, y, z))
        return reportAllocation();
    volume.resx = header.res(0);
    volume.resy = header.res(1);
    volume.resz = header.res(2);
    return readVoxelBytes(input, volume.data(), bytes, path);
}

// Plain-file reader with the interface readVoxelBytes expects.
class PlainInput {
public:
    PlainInput(const std::string& path, int64_t offset) : path_(path), offset_(offset) {}
    int64_t read(void* buffer, int64_t bytes) { return readPlainBytes(path_, offset_, buffer, bytes); }

private:
    std::string path_;
    int64_t offset_;
};

template <class T>
Vol3DBase* newVolume()
{
    Vol3DBase* volume = new (std::nothrow) Vol3D<T>;
    if (volume == nullptr)
        reportAllocationFailure();
    return volume;
}

Vol3DBase* createVolumeForType(int typeId)
{
    switch (typeId) {
    case 0: return newVolume<unsigned char>();
    case 1: return newVolume<signed char>();
    case 2: return newVolume<unsigned short>();
    case 3: return newVolume<short>();
    case 4: return newVolume<unsigned int>();
    case 5: return newVolume<int>();
    case 6: return newVolume<float>();
    case 7: return newVolume<double>();
    case 8: return newVolume<rgb8>();
    case 20: return newVolume<Tensor3x3<float>>();
    case 21: return newVolume<Eigenstate3x3f>();
    case 22: return newVolume<DSPoint>();
    default:
        std::cerr << "File datatype (" << typeId
                  << ")is unknown.  Assuming data is 8-bit unsigned integer." << std::endl;
        return newVolume<unsigned char>();
    }
}

}  // namespace

Vol3DBase* readDicomSlice(std::string) { return nullptr; }

Vol3DBase* VolumeLoader::load(std::string name)
{
    Vol3DQuery query;
    if (!runQuery(query, name))
        return nullptr;
    if (query.headerType == KERV::Dicom)
        return readDicomSlice(name);
    Vol3DBase* volume = createVolumeForType(query.typeID);
    if (volume == nullptr)
        return nullptr;
    if (!volume->read(name, query.headerType)) {
        delete volume;
        return nullptr;
    }
    return volume;
}

template <class T>
bool Vol3D<T>::read(std::string name, KERV::HeaderType type)
{
    filename = name;
    Vol3DQuery query;
    if (!runQuery(query, name))
        return false;
    int format = type;
    if (format == KERV::Undetermined) {
        format = query.headerType;
        filename = query.imageFile;
    }
    switch (format) {
    case KERV::Analyze75: return readAnalyzeOrNifti(*this, query, false);
    case KERV::Nifti1: return readAnalyzeOrNifti(*this, query, true);
    case KERV::Duff: return readDuff(*this, query);
    case KERV::Uif: return loadUIF(filename);
    case KERV::Tiff:
        printError("error.  attempted to read tiff as non-rgb datatype.  not currently supported.");
        return false;
    default:
        printError("Unknown format for " + filename);
        return false;
    }
}

template <class T>
bool Vol3D<T>::loadUIF(std::string name)
{
    std::cout << "loading UIF" << std::endl;
    Vol3DQuery query;
    if (!runQuery(query, name))
        return false;
    resx = query.resX;
    resy = query.resY;
    resz = query.resZ;
    filename = query.imageFile;
    std::FILE* probe = std::fopen(filename.c_str(), "rb");
    if (probe == nullptr) {
        std::cout << "failed opening " << filename << std::endl;
        return false;
    }
    std::fclose(probe);

    const char* sizeFailure = nullptr;
    if (query.bits == 8 && duffTypeID() == 0)
        sizeFailure = "set size failed (8bit)";
    else if (query.bits == 24 && duffTypeID() == 8)
        sizeFailure = "set size failed (24bit)";
    if (sizeFailure == nullptr) {
        std::cout << "bits not recognized" << std::endl;
        return false;
    }
    const int64_t bytes = checkedVoxelBytes<T>(query.dimX, query.dimY, 1, kUifDataOffset,
                                               fileSizeOnDisk(filename), filename);
    if (bytes < 0)
        return false;
    if (!setsize(query.dimX, query.dimY, 1)) {
        std::cout << sizeFailure << std::endl;
        return false;
    }
    PlainInput input(filename, kUifDataOffset);
    return readVoxelBytes(input, data(), bytes, filename);
}

#define VOL3D_INSTANTIATE_READERS(T)                                  \
    template bool Vol3D<T>::read(std::string, KERV::HeaderType);      \
    template bool Vol3D<T>::loadUIF(std::string);
VOL3D_FOR_EACH_VOXEL_TYPE(VOL3D_INSTANTIATE_READERS)
