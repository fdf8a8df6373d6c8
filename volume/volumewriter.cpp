// Writing volumes as NIfTI-1 files or Analyze 7.5 pairs (plain or gzip), and bit volumes as DUFF.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "vol3d/vol3d.h"
#include "vol3d/vol3dquery.h"
#include "byteorder/byteorder.h"
#include "safefiles/WriteFile.h"
#include "volume/fileio.h"
#include "volume/voxeltraits.h"

using namespace vol3d_detail;
using namespace byteorder;

namespace {

constexpr int kHeaderSize = 348;
constexpr int kNiftiVoxOffset = 352;
constexpr int kMaxHeaderDim = 32767;  // dimensions are int16 in both header formats

struct Block
{
    const void* data;
    int64_t bytes;
};

// Writes the blocks through a gzip stream on a duplicate of the temporary's held descriptor,
// then flushes and closes it; false when any step failed.
bool writeCompressed(std::FILE* out, const std::vector<Block>& blocks)
{
    if (std::fflush(out) != 0)
        return false;
    ozstream output(fcntl(fileno(out), F_DUPFD_CLOEXEC, 0), -1);
    if (!output.isOpen())
        return false;
    for (const Block& block : blocks)
        if (!output.write(block.data, block.bytes))
            return false;
    return output.close();
}

bool writePlain(std::FILE* out, const std::vector<Block>& blocks)
{
    for (const Block& block : blocks)
        if (std::fwrite(block.data, 1, size_t(block.bytes), out) != size_t(block.bytes))
            return false;
    return true;
}

// One file of a volume: its name, whether it is gzip-compressed, and its bytes in order.
struct VolumeFile
{
    std::string path;
    bool compressed;
    std::vector<Block> blocks;
};

// Writes the files through their temporaries and puts them in place together (with the run's
// other outputs inside a safefiles::CommitTogether); false after a message, the earlier files
// of those names then kept.
bool writeFiles(const std::vector<VolumeFile>& files)
{
    safefiles::FileSet set;
    for (const VolumeFile& file : files) {
        const bool written = safefiles::WriteMember(set, file.path, [&file](std::FILE* out) {
            return file.compressed ? writeCompressed(out, file.blocks)
                                   : writePlain(out, file.blocks);
        });
        if (!written)
            return false;
    }
    return set.Commit();
}

// Fields shared by the Analyze 7.5 and NIfTI-1 headers as this library writes them.
template <class T>
void fillCommonHeader(unsigned char* h, const Vol3D<T>& volume, int datatype)
{
    putI32(h, kHeaderSize);
    h[38] = 'r';
    putI16(h + 42, int16_t(volume.dimX()));
    putI16(h + 44, int16_t(volume.dimY()));
    putI16(h + 46, int16_t(volume.dimZ()));
    putI16(h + 48, 1);
    putI16(h + 70, int16_t(datatype));
    putI16(h + 72, int16_t(VoxelTraits<T>::bits));
    putF32(h + 80, volume.resx);
    putF32(h + 84, volume.resy);
    putF32(h + 88, volume.resz);
    putI32(h + 140, VoxelTraits<T>::glmax);
    putI32(h + 144, VoxelTraits<T>::glmin);
    const size_t length = std::min<size_t>(volume.description.size(), 79);
    std::memcpy(h + 148, volume.description.data(), length);  // byte 148 + length stays 0
}

// Analyze's originator field, where the volume holds one (all 0 otherwise).
constexpr int kOriginatorOffset = 253;

template <class T>
void fillAnalyzeHeader(unsigned char* h, const Vol3D<T>& volume)
{
    fillCommonHeader(h, volume, VoxelTraits<T>::analyzeCode);
    putI16(h + 40, 4);
    for (int i = 0; i < 5; ++i)
        putI16(h + kOriginatorOffset + 2 * i, volume.geometry.originator[i]);
}

// A volume placed nowhere: millimetres, no quaternion form, the affine rows of its voxel sizes.
void putPlainGeometry(unsigned char* h, const Vol3DBase& volume)
{
    h[123] = 2;
    putI16(h + 254, 1);
    putF32(h + 280, volume.resx);
    putF32(h + 296 + 4, volume.resy);
    putF32(h + 312 + 8, volume.resz);
}

// NIfTI-1's code of an sform that aligns the grid to another frame: the one an Analyze
// originator sets.
constexpr int16_t kAlignedSformCode = 2;

// A grid placed by an Analyze originator, as readers of Analyze files place it: that affine in
// the sform, no quaternion form, millimetres, the voxel sizes as magnitudes.
void putOriginatorPlacement(unsigned char* h, const Vol3DBase& volume)
{
    const float res[3] = {volume.resx, volume.resy, volume.resz};
    float srow[3][4];
    originatorAffine(volume.geometry, res, srow);
    h[123] = 2;
    putI16(h + 254, kAlignedSformCode);
    for (int row = 0; row < 3; ++row) {
        putF32(h + 80 + 4 * row, std::fabs(res[row]));
        for (int i = 0; i < 4; ++i)
            putF32(h + 280 + 16 * row + 4 * i, srow[row][i]);
    }
}

// The spatial fields as the volume holds them (from the header it was read from).
void putGeometry(unsigned char* h, const VolumeGeometry& g)
{
    putF32(h + 76, g.qfac);
    h[123] = g.xyztUnits;
    putI16(h + 252, g.qformCode);
    putI16(h + 254, g.sformCode);
    for (int i = 0; i < 3; ++i) {
        putF32(h + 256 + 4 * i, g.quatern[i]);
        putF32(h + 268 + 4 * i, g.qoffset[i]);
    }
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i)
            putF32(h + 280 + 16 * row + 4 * i, g.srow[row][i]);
}

template <class T>
void fillNiftiHeader(unsigned char* h, const Vol3D<T>& volume)
{
    fillCommonHeader(h, volume, VoxelTraits<T>::niftiCode);
    putI32(h + 32, 16384);
    putI16(h + 40, 3);
    putF32(h + 76, 1.0f);
    for (int i = 4; i < 8; ++i)
        putF32(h + 76 + 4 * i, 1.0f);
    putF32(h + 108, float(kNiftiVoxOffset));
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    if (!hasPlacingTransform(volume.geometry) && originatorPlaces(volume.geometry, dims))
        putOriginatorPlacement(h, volume);
    else if (volume.geometry.known)
        putGeometry(h, volume.geometry);
    else
        putPlainGeometry(h, volume);
    std::memcpy(h + 344, "n+1", 4);
}

// The int16 header fields cannot hold larger dimensions; writing them would corrupt the file.
bool fitsHeaderDims(const Vol3DBase& volume, const std::string& name)
{
    if (volume.dimX() <= kMaxHeaderDim && volume.dimY() <= kMaxHeaderDim &&
        volume.dimZ() <= kMaxHeaderDim)
        return true;
    std::cerr << "dimensions " << volume.dimX() << " x " << volume.dimY() << " x " << volume.dimZ()
              << " do not fit the header of " << name << std::endl;
    return false;
}

bool writeDuff(const Vol3D<VBit>& volume, const std::string& name)
{
    DuffHeader header;
    header.setDataType(DuffHeader::dataTypeBits);
    header.setDim(0, volume.dimX());
    header.setDim(1, volume.dimY());
    header.setDim(2, volume.dimZ());
    header.setRes(0, volume.resx);
    header.setRes(1, volume.resy);
    header.setRes(2, volume.resz);
    const int64_t bytes = volume.elementCount() * int64_t(sizeof(VBit));
    return writeFiles({{name, true, {{header.bytes(), DuffHeader::size}, {volume.data(), bytes}}}});
}

}  // namespace

template <class T>
bool Vol3D<T>::write(std::string name) const
{
    if constexpr (std::is_same<T, VBit>::value) {
        return writeDuff(*this, name);
    } else {
        const bool compressed = hasExtension(name, ".gz");
        const int64_t bytes = elementCount() * int64_t(sizeof(T));
        if (!fitsHeaderDims(*this, name))
            return false;
        unsigned char header[kHeaderSize] = {};

        if (hasExtension(gzStrip(name), ".nii")) {
            fillNiftiHeader(header, *this);
            const unsigned char extension[4] = {0, 0, 0, 0};
            return writeFiles(
                {{name, compressed, {{header, kHeaderSize}, {extension, 4}, {data(), bytes}}}});
        }

        const std::string image = analyzeImageName(name);
        if (hasExtension(name, ".hdr"))
            std::cout << image << std::endl;
        fillAnalyzeHeader(header, *this);
        std::string headerPath;
        headername(headerPath, gzStrip(image).c_str());
        // The pair is put in place whole or not at all.
        return writeFiles(
            {{image, compressed, {{data(), bytes}}}, {headerPath, false, {{header, kHeaderSize}}}});
    }
}

#define VOL3D_INSTANTIATE_WRITER(T) template bool Vol3D<T>::write(std::string) const;
VOL3D_FOR_EACH_VOXEL_TYPE(VOL3D_INSTANTIATE_WRITER)
