// Analyze 7.5 header routines of the segmentation program: open, check, close and write a
// 348-byte header, plus the name, probe and byte-swap helpers they stand on.
//
// The registration library has its own routines under the same RGL_ names; the two families
// live in different libraries and must never be linked into one program.
#ifndef IMG_ANALYZEHEADER_H
#define IMG_ANALYZEHEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "headercheck/Scaling.h"
#include "headercheck/Transforms.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "headers are written in machine order, which must be little-endian");

using RGL_Error = int;
using RGL_Boolean = int;

// Numbered error codes (0 is success).
constexpr RGL_Error RGL_MEMORY_ALLOCATION_ERROR = 1;
constexpr RGL_Error RGL_CANT_CLOSE_READ_ERROR = 107;
constexpr RGL_Error RGL_NO_STAT_FILE_READ_ERROR = 114;
constexpr RGL_Error RGL_UNSPECIFIED_FILE_READ_ERROR = 117;
constexpr RGL_Error RGL_BAD_CODE_READ_ERROR = 200;
constexpr RGL_Error RGL_INFO_BITS_ERROR = 204;
constexpr RGL_Error RGL_INFO_DIM_ERROR = 205;
constexpr RGL_Error RGL_INFO_HLENGTHFIELD_ERROR = 206;
constexpr RGL_Error RGL_INFO_LIMIT_ERROR = 207;
constexpr RGL_Error RGL_INFO_SIZE_ERROR = 208;
constexpr RGL_Error RGL_INFO_OFFSET_ERROR = 209;
constexpr RGL_Error RGL_READ_HEADER_FILE_ERROR = 211;
constexpr RGL_Error RGL_READ_IMAGE_FILE_ERROR = 212;
constexpr RGL_Error RGL_CANT_CLOSE_WRITE_ERROR = 406;
constexpr RGL_Error RGL_UNSPECIFIED_FILE_WRITE_ERROR = 416;
constexpr RGL_Error RGL_WRITE_HEADER_FILE_ERROR = 503;

// Description of a volume: bits per voxel, dimensions (x fastest), voxel sizes in mm and the
// datatype code read from its header.
struct RGL_Key_info
{
    unsigned int bits = 0;
    unsigned int x_dim = 0;
    unsigned int y_dim = 0;
    unsigned int z_dim = 0;
    double x_size = 0.0;
    double y_size = 0.0;
    double z_size = 0.0;
    // The header's datatype code (4 signed and 512 unsigned 16-bit, 2 unsigned and 256 signed
    // 8-bit; 0 unknown): whether the voxels are signed. Headers are written by bits alone.
    int datatype = 0;
    // Bytes before the first voxel in the image file (the header's vox_offset); never written.
    int64_t image_offset = 0;
    // The stored values' scaling (a NIfTI-1 header's scl_slope, scl_inter); never written.
    headercheck::Scaling scaling;
    // A NIfTI-1 header (magic "ni1"): its datatype alone says whether 16-bit voxels are signed;
    // glmax decides that only in an Analyze header. Never written.
    bool nifti = false;
    // An Analyze header's originator field (bytes 253 to 262) as five 16-bit numbers in the
    // machine's order, written as it is read; all 0 for a NIfTI-1 header, which uses those
    // bytes otherwise.
    int16_t originator[5] = {0, 0, 0, 0, 0};
    // pixdim[1..3] as stored, a negative voxel size with its sign, and a NIfTI-1 header's spatial
    // fields (headercheck::Transforms; none in an Analyze header). Never written.
    float storedPixdim[3] = {0.0f, 0.0f, 0.0f};
    headercheck::Transforms transforms;
    // The header's warnings, each one line without the file's name (a negative voxel size, a
    // NIfTI-1 datatype 4 whose glmin or glmax says its voxels may be unsigned): the reader says
    // them once per file, after the voxels were read (SayHeaderWarnings). Never written.
    std::vector<std::string> warnings;
};

// An open header/image stream pair.
struct RGL_Fptrs
{
    FILE* fp_img = nullptr;
    FILE* fp_hdr = nullptr;
    RGL_Error errcode = 0;
    RGL_Boolean header_was_compressed = 0;
    RGL_Boolean image_was_compressed = 0;
};

// The 348-byte Analyze 7.5 header; only the named fields are used, the rest stay zero.
struct RGL_hdr
{
    int32_t sizeof_hdr;  // 0
    char unused0[28];    // 4
    int32_t extents;     // 32
    char unused1[2];     // 36
    char regular;        // 38
    char unused2;        // 39
    int16_t dims;        // 40  dim[0]
    int16_t x_dim;       // 42  dim[1]
    int16_t y_dim;       // 44  dim[2]
    int16_t z_dim;       // 46  dim[3]
    int16_t t_dim;       // 48  dim[4]
    char unused3[20];    // 50
    int16_t datatype;    // 70
    int16_t bits;        // 72  bitpix
    char unused4[6];     // 74
    float x_size;        // 80  pixdim[1]
    float y_size;        // 84  pixdim[2]
    float z_size;        // 88  pixdim[3]
    char unused5[16];    // 92  pixdim[4] .. pixdim[7]
    float vox_offset;    // 108
    char unused5b[28];   // 112
    int32_t glmax;       // 140
    int32_t glmin;       // 144
    char descrip[80];    // 148
    char unused6[25];    // 228
    char origin[10];     // 253  originator: five 16-bit numbers, unaligned
    char unused7[85];    // 263
};
static_assert(sizeof(RGL_hdr) == 348, "Analyze header must be 348 bytes");
static_assert(offsetof(RGL_hdr, extents) == 32 && offsetof(RGL_hdr, regular) == 38 &&
                  offsetof(RGL_hdr, dims) == 40 && offsetof(RGL_hdr, datatype) == 70 &&
                  offsetof(RGL_hdr, bits) == 72 && offsetof(RGL_hdr, x_size) == 80 &&
                  offsetof(RGL_hdr, vox_offset) == 108 && offsetof(RGL_hdr, glmax) == 140 &&
                  offsetof(RGL_hdr, glmin) == 144 && offsetof(RGL_hdr, descrip) == 148 &&
                  offsetof(RGL_hdr, origin) == 253,
              "Analyze header field offsets");

constexpr size_t RGL_HEADER_BYTES = sizeof(RGL_hdr);

// Opens and checks the header of filename's pair ("x", "x.img" and "x.hdr" name "x.hdr"),
// fills stats and flag {glmin, glmax, swapped}; the outcome is fp->errcode. Negative voxel
// sizes (208) leave the header open and a line in stats->warnings; a header that can't describe
// a volume this program reads (headercheck::CheckPairHeader: 204 datatype or bitpix, 205
// dimensions, 206 sizeof_hdr, 209 vox_offset, 211 length, extensions or voxel sizes) and an
// Analyze header's glmax out of range (207; NIfTI-1 leaves glmax unused) end the reading with one
// line on standard error naming the kind of header (Analyze or NIfTI-1), the file and the field.
// The header stream stays open for RGL_close_header except after the errors that end the
// reading.
void RGL_open_header(const char* filename, RGL_Fptrs* fp, RGL_Key_info* stats, int* flag);

// Closes whatever of the pair is open; the outcome is fp->errcode.
void RGL_close_header(RGL_Fptrs* fp);

// Writes a 348-byte header for stats; comment goes to descrip, flag {glmin, glmax}. The file is
// written under a temporary name and put in place only whole; a failure is reported and keeps
// an earlier file of that name.
RGL_Error RGL_write_header(const char* outfile, const RGL_Key_info* stats, const char* comment,
                           const int* flag);

// Removes a trailing ".img" or ".hdr" of the file-name part, in place.
void RGL_clip_suffix(char* filename);

// Tests that a regular file can be opened for reading (without blocking on a FIFO).
RGL_Error RGL_fprobr(const char* filename);

// Opens a regular file for binary reading, never blocking on a FIFO or device, which are
// refused (114, the reason in *why when given); never decompressed: *compression_flag
// becomes 0. The stream is the one descriptor every read of the file goes through.
FILE* RGL_fopen_decompress(const char* filename, int* compression_flag, int* errcode,
                           std::string* why = nullptr);

// Closes a file opened by RGL_fopen_decompress.
RGL_Error RGL_fclose_decompress(FILE* file, int compression_flag);

// Reverses the bytes of each of `elements` elements of 2 x byte_pairs bytes, in place.
void RGL_swapbytes(void* array, unsigned byte_pairs, unsigned elements);

// Detects the header's byte order: 0 machine order, 1 swapped (the used fields are then
// swapped in place), -1 not a header.
int swapanalyzehdr(RGL_hdr* hdr);

#endif
