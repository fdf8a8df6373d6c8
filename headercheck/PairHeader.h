// The one check of an Analyze 7.5 / NIfTI-1 pair's header (.hdr bytes) and of its image file's
// size, shared by every reader of such pairs; it holds no reader's own names or types.
#ifndef HEADERCHECK_PAIRHEADER_H
#define HEADERCHECK_PAIRHEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "headercheck/Transforms.h"

namespace headercheck {

// Bytes of the header record; a .hdr may add the 4-byte extender and extensions after it.
constexpr size_t kRecordBytes = 348;
constexpr size_t kExtenderBytes = 4;
// A .hdr longer than this is refused before it is read whole.
constexpr size_t kLargestHeaderFile = size_t(1) << 24;

// The voxel types a reader holds: datatype codes, the bitpix values it reads under datatype 0
// (unknown), and a sentence saying so (and what to do) for the refusal of any other type.
struct ReadableTypes
{
    std::vector<int> datatypes;
    std::vector<int> unknownTypeBits;
    std::string description;
    // Every Analyze datatype and every bitpix under datatype 0 pass (datatype and bitpix must
    // still agree): for a reader that refuses the types it does not hold with its own message.
    bool anyType = false;
};

// What an accepted header says, in the machine's byte order.
struct PairLayout
{
    bool swapped = false;  // stored in the other byte order
    bool nifti = false;    // magic "ni1" (or "n+1"): glmin and glmax decide nothing
    int datatype = 0;
    int bitpix = 0;
    int dim0 = 0;
    int dims[3] = {0, 0, 0};      // dim[1..3], each above 0
    float pixdim[3] = {0, 0, 0};  // pixdim[1..3] as stored (a negative size keeps its sign)
    uint64_t voxOffset = 0;       // bytes before the first voxel in the image file
    int32_t glmax = 0;
    int32_t glmin = 0;
    float sclSlope = 0;  // NIfTI-1 scl_slope and scl_inter (finite; 0 in an Analyze layout)
    float sclInter = 0;
    // A NIfTI-1 header's spatial fields (all 0 and qfac 1 in an Analyze layout, whose bytes there
    // hold other things): where they place the grid is CheckTransforms' to tell.
    Transforms transforms;

    // Bytes of the voxels of one volume: dim[1] x dim[2] x dim[3] x bitpix / 8 (rounded up).
    uint64_t VoxelBytes() const;
};

// An accepted layout, or the refusal: the field named and why it can't describe a volume.
struct PairCheck
{
    std::string field;    // "" when accepted (or "glmax" for a range that can't tell the sign)
    std::string refusal;  // names the field and its value
    PairLayout layout;

    bool Accepted() const { return refusal.empty(); }
};

// Checks the whole .hdr file's bytes: a 348-byte record in either byte order (sizeof_hdr 348,
// in the order in which dim[0] is 1 to 7 when it is so in either), optionally followed by the
// extender and extensions that fill the file exactly; datatype and bitpix agree on a type the
// reader holds; dim[0] 3 or 4 with dim[1..3] above 0 (dims past dim[0] are unused, dim[4] of a
// 4-D header 0 or 1); vox_offset a finite whole number of bytes;
// pixdim[1..3] finite, non-zero numbers of at most kLargestVoxelSize in magnitude; a NIfTI-1
// header's scl_slope and scl_inter finite; an Analyze header of 16-bit voxels a glmin and glmax
// that can tell their sign (StoredSigned): no glmax below 0 under a glmin of 0 or more, nor one
// of -32768 or less under a negative glmin.
PairCheck CheckPairHeader(const unsigned char* bytes, size_t size, const ReadableTypes& readable);

// Voxels of a single NIfTI-1 file start at byte 352 or later (after the record and extender).
constexpr uint64_t kSmallestSingleFileOffset = 352;

// The same field rules for the header of a single-file volume (".nii"): `bytes` holds at least
// its first 348 bytes, of which only the record is checked (extensions lie before vox_offset
// and are not read); vox_offset must be kSmallestSingleFileOffset or more. Whether the file
// holds exactly vox_offset and the voxels is ImageSizeRefusal's to tell.
PairCheck CheckSingleFileHeader(const unsigned char* bytes, size_t size,
                                const ReadableTypes& readable);

// How a pair's header names itself in a message: "NIfTI-1" when its record (at least 348 of the
// `size` bytes) carries the magic "ni1" or "n+1", else "Analyze".
const char* HeaderKindName(const unsigned char* bytes, size_t size);

// "" when an image file of `imageBytes` bytes holds exactly vox_offset plus the voxels the
// layout describes; otherwise why not, naming both sizes.
std::string ImageSizeRefusal(const PairLayout& layout, uint64_t imageBytes);

// Reads a whole .hdr from an open stream into `bytes`; "" or why it could not (a read error,
// or a file longer than kLargestHeaderFile).
std::string ReadHeaderFile(std::FILE* stream, std::vector<unsigned char>& bytes);

// Whether stored integer voxels are signed, by the one rule every reader of pairs and single
// files follows: the datatype says it (256, 4 and 8 signed; 2, 512 and 768 unsigned), except
// in an Analyze header (not NIfTI-1), which has no unsigned 16-bit code: there datatype 4 with
// glmax above 32767 marks unsigned 16-bit data, and datatype 0 (unknown) is taken as its
// width's Analyze type, 16 bits as datatype 4 and 8 bits signed only when glmin is below 0.
// NIfTI-1 leaves glmin and glmax unused.
bool StoredSigned(int datatype, int bitpix, bool nifti, int32_t glmin, int32_t glmax);
bool StoredSigned(const PairLayout& layout);

// "" unless a NIfTI-1 header's datatype 4 (signed 16-bit, as NIfTI-1 defines it) comes with a
// glmax above 32767 or a glmin below -32768: then why the voxels may be unsigned values stored
// under the signed code, naming the field, for a reader's one warning line.
std::string SignWarning(const PairLayout& layout);

// Magnitude limits of a voxel size in millimetres.
constexpr float kSmallestVoxelSize = 1e-6f;
constexpr float kLargestVoxelSize = 1e6f;

}  // namespace headercheck

#endif
