// Loading and reading volumes: Analyze 7.5, NIfTI-1, DUFF and UIF voxels into typed volumes.
#include "vol3d/volumeloader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <limits>
#include <type_traits>

#include "headercheck/Scaling.h"

#include "vol3d/flips.h"
#include "vol3d/vol3dquery.h"
#include "volume/bufferaccess.h"
#include "byteorder/byteorder.h"
#include "volume/fileio.h"
#include "volume/voxeltraits.h"

using namespace vol3d_detail;
using namespace byteorder;

namespace {

constexpr int64_t kUifDataOffset = 512;

void printError(const std::string& text)
{
    std::cerr << text << std::endl;
}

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

// The warnings of a header whose volume was read: one line each, after the voxels arrived, so
// that a file refused while its voxels are read gets its refusal alone.
void printHeaderWarnings(const Vol3DQuery& query)
{
    if (query.headerType != KERV::Analyze75 && query.headerType != KERV::Nifti1)
        return;
    for (const std::string& warning :
         {headercheck::SignWarning(query.pairLayout), query.transformWarning})
        if (!warning.empty())
            printError("warning: " + query.headerFile + ": " + warning);
}

// Names of the published datatype codes the library does not hold.
const char* unsupportedDatatypeName(int datatype)
{
    switch (datatype) {
    case 1: return "binary";
    case 32: return "complex64";
    case 255: return "all";
    case 1024: return "int64";
    case 1280: return "uint64";
    case 1536: return "float128";
    case 1792: return "complex128";
    case 2048: return "complex256";
    case 2304: return "rgba32";
    default: return nullptr;
    }
}

bool isDuffBitVolume(const Vol3DQuery& query)
{
    return query.headerType == KERV::Duff && query.datatype == DuffHeader::dataTypeBits;
}

// True, after a message naming the type, when a header describes voxels the library does not
// hold (they would otherwise be taken as bytes of another type).
bool refuseUnsupportedType(const Vol3DQuery& query)
{
    if (query.headerType == KERV::Duff) {
        if (query.typeID >= 0 || isDuffBitVolume(query))
            return false;
        std::cerr << "unsupported DUFF data type " << query.datatype << " in " << query.imageFile
                  << std::endl;
        return true;
    }
    if ((query.headerType != KERV::Analyze75 && query.headerType != KERV::Nifti1) ||
        query.typeID >= 0)
        return false;
    std::cerr << "unsupported datatype " << query.datatype;
    if (const char* name = unsupportedDatatypeName(query.datatype))
        std::cerr << " (" << name << ")";
    else if (query.datatype == 0)
        std::cerr << " with " << query.bits << " bits per voxel";
    std::cerr << " in " << query.imageFile << std::endl;
    return true;
}

// Validates the geometry a header gives against the voxel buffer and what the file can
// hold from `offset` on (`available` bytes in all); the voxel byte count, or -1 after a message.
template <class T>
int64_t checkedVoxelBytes(int x, int y, int z, int64_t offset, int64_t available,
                          const std::string& path)
{
    if (x <= 0 || y <= 0 || z <= 0) {
        std::cerr << "invalid dimensions " << x << " x " << y << " x " << z << " in " << path
                  << std::endl;
        return -1;
    }
    const int64_t elements = elementsFor<T>(x, y, z);
    if (elements < 0) {
        std::cerr << "too many voxels (" << x << " x " << y << " x " << z << ") in " << path
                  << std::endl;
        return -1;
    }
    const int64_t bytes = elements * int64_t(sizeof(T));
    if (offset < 0 || offset > available) {
        std::cerr << "invalid voxel offset " << offset << " in " << path << std::endl;
        return -1;
    }
    if (bytes > available - offset) {
        std::cerr << path << " is too short for " << x << " x " << y << " x " << z << " voxels"
                  << std::endl;
        return -1;
    }
    return bytes;
}

bool reportAllocation()
{
    std::cerr << "Unable to allocate memory.\n" << std::endl;
    return false;
}

// Reports a read that delivered `got` of `bytes` bytes (-1: a read error).
bool reportShortRead(int64_t got, int64_t bytes, const std::string& path)
{
    if (got >= 0)
        std::cerr << "warning: read " << got << " bytes; expected " << bytes << std::endl;
    printError("unable to read " + path);
    return false;
}

// Reads exactly `bytes` voxel bytes; a short read clears what it did not supply and fails.
template <class Input>
bool readVoxelBytes(Input& input, void* buffer, int64_t bytes, const std::string& path)
{
    const int64_t got = input.read(buffer, bytes);
    if (got == bytes)
        return true;
    const int64_t kept = got > 0 ? got : 0;
    std::memset(static_cast<unsigned char*>(buffer) + kept, 0, size_t(bytes - kept));
    return reportShortRead(got, bytes, path);
}

// Reads `elements` voxels from gzip data into a new buffer (null after a message). The size of
// the decompressed data is not known in advance, so the buffer starts at what the gzip trailer
// announces (the whole content of a single-member file) and is enlarged only once the stream
// has delivered more: a file that ends early never holds much more memory than it gave.
// `got` of readGrowing after a failed allocation, which it reports itself.
constexpr int64_t kAllocationFailed = -2;

// A short or failed read leaves the delivered count (-1: a read error) in `got` and reports
// nothing; only a failed allocation is reported here (got kAllocationFailed).
template <class T>
std::unique_ptr<T[]> readGrowing(GzInput& input, int64_t elements, int64_t announcedBytes,
                                 int64_t& got)
{
    constexpr int64_t kUnannouncedBytes = int64_t(1)
                                          << 16;  // first buffer when the trailer tells nothing
    const int64_t bytes = elements * int64_t(sizeof(T));
    const int64_t first = announcedBytes > 0 ? announcedBytes : kUnannouncedBytes;
    int64_t capacity = std::min(elements, first / int64_t(sizeof(T)) + 1);
    std::unique_ptr<T[]> buffer(new T[size_t(capacity)]);
    if (!buffer) {
        reportAllocation();
        got = kAllocationFailed;
        return nullptr;
    }
    got = 0;
    for (;;) {
        unsigned char* raw = reinterpret_cast<unsigned char*>(buffer.get());
        const int64_t room = capacity * int64_t(sizeof(T)) - got;
        const int64_t delivered = input.read(raw + got, room);
        if (delivered < 0) {
            got = -1;
            return nullptr;
        }
        got += delivered;
        if (got == bytes)
            return buffer;
        unsigned char next = 0;
        const int64_t more = delivered < room ? 0 : input.read(&next, 1);
        if (more <= 0) {
            got = more < 0 ? -1 : got;
            return nullptr;
        }
        capacity = std::min(elements, capacity * 2);
        std::unique_ptr<T[]> larger(new T[size_t(capacity)]);
        if (!larger) {
            reportAllocation();
            got = kAllocationFailed;
            return nullptr;
        }
        std::memcpy(static_cast<void*>(larger.get()), buffer.get(), size_t(got));
        reinterpret_cast<unsigned char*>(larger.get())[got++] = next;
        buffer = std::move(larger);
    }
}

// The delivered length of gzip data whose header describes `layout`: after the voxels, one
// byte more tells a longer image, which is then counted (up to kLongestTail more) for the
// message; "" when the data end right after the voxels.
constexpr int64_t kLongestTail = int64_t(1) << 30;

std::string compressedSizeRefusal(GzInput& input, const headercheck::PairLayout& layout,
                                  int64_t delivered, const std::string& path)
{
    unsigned char block[65536];
    int64_t more = input.read(block, 1);
    if (more == 0)
        return "";
    int64_t tail = 0;
    while (more > 0 && tail < kLongestTail) {
        tail += more;
        more = input.read(block, int64_t(sizeof block));
    }
    if (more < 0)
        return damagedGzipRefusal(path);
    const std::string refused = "image file " + path + " refused: ";
    if (more == 0)
        return refused + headercheck::ImageSizeRefusal(layout, uint64_t(delivered + tail));
    return refused + "it holds more than " + std::to_string(delivered + tail) +
           " bytes, its header describes " + std::to_string(layout.voxOffset + layout.VoxelBytes());
}

// A read of gzip data that fell short (got >= 0) or failed (-1); with a layout, the delivered
// length is named as for a plain file.
bool reportCompressedShortRead(int64_t got, int64_t bytes, int64_t offset,
                               const headercheck::PairLayout* layout, const std::string& path)
{
    if (got < 0) {
        printError(damagedGzipRefusal(path));
        return false;
    }
    if (layout == nullptr)
        return reportShortRead(got, bytes, path);
    printError("image file " + path +
               " refused: " + headercheck::ImageSizeRefusal(*layout, uint64_t(offset + got)));
    return false;
}

// Reads the rest of gzip data; false when they are damaged or cut.
bool gzipDataWhole(GzInput& input)
{
    unsigned char block[65536];
    int64_t got;
    while ((got = input.read(block, int64_t(sizeof block))) > 0) {
    }
    return got == 0;
}

// Reads the voxels of an x, y, z volume that start `offset` bytes into the content of `input`
// and gives the volume that geometry and the voxel sizes `res`. A plain file (its size checked)
// or a volume whose buffer is already large enough is read in place; gzip data go through
// readGrowing, so the volume changes only once all its voxels have arrived. Gzip data of a
// header's `layout` must end right after the voxels.
template <class T>
bool readVoxels(Vol3D<T>& volume, GzInput& input, const int dims[3], const float res[3],
                int64_t offset, const ContentSize& content, const std::string& path,
                const headercheck::PairLayout* layout = nullptr)
{
    // Gzip data that cannot hold the voxels even at deflate's largest expansion are refused
    // for their length only once they are known to be whole: cut data are named as such.
    const int64_t unbounded = std::numeric_limits<int64_t>::max();
    const int64_t bytes = checkedVoxelBytes<T>(
        dims[0], dims[1], dims[2], offset, content.compressed ? unbounded : content.onDisk, path);
    if (bytes < 0)
        return false;
    if (content.compressed && (offset > content.bound() || bytes > content.bound() - offset)) {
        if (gzipDataWhole(input))
            checkedVoxelBytes<T>(dims[0], dims[1], dims[2], offset, content.bound(), path);
        else
            printError(damagedGzipRefusal(path));
        return false;
    }
    if (offset > 0 && !input.seek(offset)) {
        printError(content.compressed ? damagedGzipRefusal(path) : "unable to read " + path);
        return false;
    }
    const int64_t elements = bytes / int64_t(sizeof(T));
    if (!content.compressed || volume.allocated() >= elements) {
        if (!volume.setsize(dims[0], dims[1], dims[2]))
            return reportAllocation();
        volume.resx = res[0];
        volume.resy = res[1];
        volume.resz = res[2];
        if (!content.compressed)
            return readVoxelBytes(input, volume.data(), bytes, path);
        const int64_t got = input.read(volume.data(), bytes);
        if (got != bytes) {
            const int64_t kept = got > 0 ? got : 0;
            std::memset(reinterpret_cast<unsigned char*>(volume.data()) + kept, 0,
                        size_t(bytes - kept));
            return reportCompressedShortRead(got, bytes, offset, layout, path);
        }
    } else {
        const int64_t announced = content.trailer > offset ? content.trailer - offset : 0;
        int64_t got = 0;
        std::unique_ptr<T[]> buffer = readGrowing<T>(input, elements, announced, got);
        if (!buffer)
            return got != kAllocationFailed &&
                   reportCompressedShortRead(got, bytes, offset, layout, path);
        BufferAccess<T>::install(volume, buffer.release(), int(elements), dims, res);
    }
    if (layout == nullptr)
        return true;
    const std::string refusal = compressedSizeRefusal(input, *layout, offset + bytes, path);
    if (refusal.empty())
        return true;
    printError(refusal);
    return false;
}

// The image file holds exactly vox_offset plus the voxels its header describes; a compressed
// image is measured while it is read.
bool imageSizeAgrees(const headercheck::PairLayout& layout, const ContentSize& content,
                     const std::string& path)
{
    if (content.compressed)
        return true;
    const std::string refusal = headercheck::ImageSizeRefusal(layout, uint64_t(content.onDisk));
    if (refusal.empty())
        return true;
    printError("image file " + path + " refused: " + refusal);
    return false;
}

// Places the stored grid as its header says. Without a transform (Analyze 7.5, NIfTI-1 with
// both codes 0) a negative voxel size marks an axis stored mirrored, which is undone; a NIfTI-1
// transform places every voxel itself, so there the sizes' signs change nothing.
template <class T>
void placeStoredGrid(Vol3D<T>& volume, const VolumeGeometry& geometry)
{
    volume.geometry = geometry;
    if (hasPlacingTransform(geometry)) {
        volume.resx = std::fabs(volume.resx);
        volume.resy = std::fabs(volume.resy);
        volume.resz = std::fabs(volume.resz);
        return;
    }
    const float stored[3] = {volume.resx, volume.resy, volume.resz};
    const AxisRearrangement mirrored = mirroredOnReading(geometry, stored);
    if (mirrored.reversed[0])
        flipdimX(&volume);
    if (mirrored.reversed[1])
        flipdimY(&volume);
    if (mirrored.reversed[2])
        flipdimZ(&volume);
}

// Voxels start at the header's vox_offset, in a NIfTI-1 file and in an Analyze or NIfTI-1 pair;
// they are read as stored (the header's scaling is applied afterwards).
template <class T>
bool readAnalyzeOrNifti(Vol3D<T>& volume, const Vol3DQuery& query)
{
    const std::string& path = query.imageFile;
    volume.filename = path;
    if (refuseUnsupportedType(query))
        return false;
    const InputFile& file = *query.imageInput;
    const ContentSize content = probeContent(file);
    if (!imageSizeAgrees(query.pairLayout, content, path))
        return false;
    GzInput input(file, content.onDisk);
    if (!input.isOpen()) {
        printError("unable to read " + path);
        return false;
    }
    const int64_t offset = query.dataOffset;
    const int dims[3] = {query.dimX, query.dimY, query.dimZ};
    const float res[3] = {query.resX, query.resY, query.resZ};
    if (!readVoxels(volume, input, dims, res, offset, content, path, &query.pairLayout))
        return false;
    if (query.swapped)
        swapComponents(volume.data(), size_t(volume.elementCount()) * sizeof(T),
                       VoxelTraits<T>::swapBytes);
    placeStoredGrid(volume, query.geometry);
    return true;
}

// DUFF voxels follow the 256-byte header; they are never swapped or mirrored.
template <class T>
bool readDuff(Vol3D<T>& volume, const Vol3DQuery& query)
{
    const std::string& path = query.imageFile;
    if (refuseUnsupportedType(query))
        return false;
    const ContentSize content = probeContent(*query.imageInput);
    GzInput input(*query.imageInput, content.onDisk);
    if (!input.isOpen()) {
        printError("unable to read " + path);
        return false;
    }
    DuffHeader header;
    if (input.read(header.bytes(), DuffHeader::size) != DuffHeader::size) {
        printError(input.isCompressed() ? damagedGzipRefusal(path) : "unable to read " + path);
        return false;
    }
    const int dims[3] = {header.dim(0), header.dim(1), header.dim(2)};
    const float res[3] = {header.res(0), header.res(1), header.res(2)};
    if (!readVoxels(volume, input, dims, res, DuffHeader::size, content, path))
        return false;
    volume.geometry = VolumeGeometry();
    return true;
}

// Plain-file reader with the interface readVoxelBytes expects.
class PlainInput
{
public:
    PlainInput(const InputFile& file, int64_t offset) : file_(file), offset_(offset) {}
    int64_t read(void* buffer, int64_t bytes) { return file_.readAt(offset_, buffer, bytes); }

private:
    const InputFile& file_;
    int64_t offset_;
};

// UIF voxels follow the 512-byte text header: 8-bit into unsigned char volumes, 24-bit into
// rgb8 volumes.
template <class T>
bool readUif(Vol3D<T>& volume, const Vol3DQuery& query)
{
    volume.resx = query.resX;
    volume.resy = query.resY;
    volume.resz = query.resZ;
    volume.filename = query.imageFile;
    const char* sizeFailure = nullptr;
    if (query.bits == 8 && volume.duffTypeID() == 0)
        sizeFailure = "set size failed (8bit)";
    else if (query.bits == 24 && volume.duffTypeID() == 8)
        sizeFailure = "set size failed (24bit)";
    if (sizeFailure == nullptr) {
        printError("bits not recognized: the UIF file " + volume.filename + " holds " +
                   std::to_string(query.bits) + "-bit voxels, which are not read");
        return false;
    }
    const int64_t bytes = checkedVoxelBytes<T>(query.dimX, query.dimY, 1, kUifDataOffset,
                                               query.imageInput->size(), volume.filename);
    if (bytes < 0)
        return false;
    if (!volume.setsize(query.dimX, query.dimY, 1)) {
        printError(sizeFailure);
        return false;
    }
    volume.geometry = VolumeGeometry();
    PlainInput input(*query.imageInput, kUifDataOffset);
    return readVoxelBytes(input, volume.data(), bytes, volume.filename);
}

// Reads the stored voxels of a queried file in `format`, from the descriptors the query opened.
template <class T>
bool readQueried(Vol3D<T>& volume, const Vol3DQuery& query, int format)
{
    switch (format) {
    case KERV::Analyze75:
    case KERV::Nifti1: return readAnalyzeOrNifti(volume, query);
    case KERV::Duff: return readDuff(volume, query);
    case KERV::Uif: std::cout << "loading UIF" << std::endl; return readUif(volume, query);
    case KERV::Tiff:
        printError("error.  attempted to read tiff as non-rgb datatype.  not currently supported.");
        return false;
    default: printError("Unknown format for " + volume.filename); return false;
    }
}

// Applies a NIfTI-1 header's scaling in place. Integer voxels must stay whole numbers of their
// type: otherwise false, the volume unchanged and the first stored value that does not fit
// named in *refusal. Voxels that are no plain numbers (RGB and the like) are never scaled.
template <class T>
bool scaleInPlace(Vol3D<T>& volume, const headercheck::Scaling& scaling, std::string* refusal)
{
    if constexpr (std::is_arithmetic<T>::value) {
        if (!scaling.Changes())
            return true;
        T* voxels = volume.data();
        const int64_t count = volume.elementCount();
        if constexpr (std::is_integral<T>::value) {
            const double lowest = double(std::numeric_limits<T>::lowest());
            const double highest = double(std::numeric_limits<T>::max());
            for (int64_t i = 0; i < count; ++i)
                if (!headercheck::IsWholeWithin(scaling.Apply(double(voxels[i])), lowest,
                                                highest)) {
                    *refusal =
                        headercheck::NotWholeRefusal(scaling, double(voxels[i]), lowest, highest);
                    return false;
                }
            for (int64_t i = 0; i < count; ++i)
                voxels[i] = T(headercheck::WholeValue(scaling.Apply(double(voxels[i]))));
        } else {
            for (int64_t i = 0; i < count; ++i)
                voxels[i] = T(scaling.Apply(double(voxels[i])));
        }
    }
    return true;
}

template <class T>
Vol3D<T>* newVolume()
{
    Vol3D<T>* volume = new Vol3D<T>;
    if (volume == nullptr)
        reportAllocationFailure();
    return volume;
}

// The scaled values of integer voxels that their type can't hold, in the floating-point volume
// a float (or, for 32-bit voxels, a double) file gives: what a program does with a float file
// it then does with these. Null after a message when memory runs out.
template <class T>
Vol3DBase* widenedScaled(const Vol3D<T>& stored, const headercheck::Scaling& scaling)
{
    using Wide = std::conditional_t<(sizeof(T) >= 4), double, float>;
    std::unique_ptr<Vol3D<Wide>> wide(newVolume<Wide>());
    if (!wide)
        return nullptr;
    if (!wide->setsize(stored.dimX(), stored.dimY(), stored.dimZ())) {
        reportAllocation();
        return nullptr;
    }
    wide->resx = stored.resx;
    wide->resy = stored.resy;
    wide->resz = stored.resz;
    wide->description = stored.description;
    wide->filename = stored.filename;
    wide->geometry = stored.geometry;
    const int64_t count = stored.elementCount();
    for (int64_t i = 0; i < count; ++i)
        wide->data()[i] = Wide(scaling.Apply(double(stored.data()[i])));
    return wide.release();
}

// Reads a queried file into a new volume of its stored type, scaled as its header says.
template <class T>
Vol3DBase* loadAs(const Vol3DQuery& query, const std::string& name)
{
    std::unique_ptr<Vol3D<T>> volume(newVolume<T>());
    if (!volume)
        return nullptr;
    volume->filename = name;
    if (!readQueried(*volume, query, query.headerType))
        return nullptr;
    const headercheck::Scaling scaling(query.pairLayout);
    std::string unheld;
    if (scaleInPlace(*volume, scaling, &unheld))
        return volume.release();
    if constexpr (std::is_integral<T>::value)
        return widenedScaled(*volume, scaling);
    return nullptr;
}

Vol3DBase* loadForType(int typeId, const Vol3DQuery& query, const std::string& name)
{
    switch (typeId) {
    case 0: return loadAs<unsigned char>(query, name);
    case 1: return loadAs<signed char>(query, name);
    case 2: return loadAs<unsigned short>(query, name);
    case 3: return loadAs<short>(query, name);
    case 4: return loadAs<unsigned int>(query, name);
    case 5: return loadAs<int>(query, name);
    case 6: return loadAs<float>(query, name);
    case 7: return loadAs<double>(query, name);
    case 8: return loadAs<rgb8>(query, name);
    case 20: return loadAs<Tensor3x3<float>>(query, name);
    case 21: return loadAs<Eigenstate3x3f>(query, name);
    case 22: return loadAs<DSPoint>(query, name);
    default:
        // Never guessed: bytes of another type read as 8-bit voxels would be another volume.
        printError("cannot read " + query.imageFile + ": its voxel type is none this library " +
                   "holds (type id " + std::to_string(typeId) + ")");
        return nullptr;
    }
}

}  // namespace

Vol3DBase* readDicomSlice(std::string)
{
    return nullptr;
}

Vol3DBase* VolumeLoader::load(std::string name)
{
    Vol3DQuery query;
    if (!runQuery(query, name))
        return nullptr;
    if (query.headerType == KERV::Dicom) {
        printError("cannot read " + query.imageFile + ": DICOM files are not read");
        return readDicomSlice(name);
    }
    if (query.headerType == KERV::Undetermined) {
        printError("cannot read " + query.imageFile +
                   ": it is no Analyze 7.5, NIfTI-1, DUFF or UIF volume");
        return nullptr;
    }
    if (refuseUnsupportedType(query))
        return nullptr;
    // Bit volumes have no type id of their own; the DUFF writer marks them in the header.
    Vol3DBase* volume =
        isDuffBitVolume(query) ? loadAs<VBit>(query, name) : loadForType(query.typeID, query, name);
    if (volume != nullptr)
        printHeaderWarnings(query);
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
    if (!readQueried(*this, query, format))
        return false;
    std::string unheld;
    if (scaleInPlace(*this, headercheck::Scaling(query.pairLayout), &unheld)) {
        printHeaderWarnings(query);
        return true;
    }
    printError("image file " + query.imageFile + " refused: " + unheld);
    return false;
}

template <class T>
bool Vol3D<T>::loadUIF(std::string name)
{
    std::cout << "loading UIF" << std::endl;
    Vol3DQuery query;
    if (!runQuery(query, name))
        return false;
    return readUif(*this, query);
}

#define VOL3D_INSTANTIATE_READERS(T)                             \
    template bool Vol3D<T>::read(std::string, KERV::HeaderType); \
    template bool Vol3D<T>::loadUIF(std::string);
VOL3D_FOR_EACH_VOXEL_TYPE(VOL3D_INSTANTIATE_READERS)
