// Analyze 7.5 input and output of the registration library on its fixed 16-bit scale.
// Either file of a pair (name.hdr, name.img) may be present only gzip-compressed (name.hdr.gz,
// name.img.gz); compressed files are decompressed in process. Every failure prints
// "unit: line: message" on standard output and reports an RGL_Error.
#pragma once

#include "registration/rgl_types.h"

#include <cstdio>

// Size of an Analyze 7.5 header file.
constexpr int RGL_HDR_SIZE = 348;

// The Analyze 7.5 header as the library reads and writes it (byte offsets in comments; only
// these fields are used, every other byte is zero on output).
struct RGL_hdr
{
    int32_t sizeof_hdr;  // 0: 348, decides the byte order
    int32_t extents;     // 32
    char regular;        // 38
    int16_t dims;        // 40
    int16_t x_dim;       // 42
    int16_t y_dim;       // 44
    int16_t z_dim;       // 46
    int16_t t_dim;       // 48
    int16_t datatype;    // 70
    int16_t bits;        // 72
    float x_size;        // 80
    float y_size;        // 84
    float z_size;        // 88
    int32_t glmax;       // 140
    int32_t glmin;       // 144
    char descrip[80];    // 148
};

// One open header/image stream pair. A compressed member is read through a stream that
// decompresses in process; its flag says that closing it reports decompression failures.
struct RGL_Fptrs
{
    FILE* fp_img;
    FILE* fp_hdr;
    RGL_Error errcode;
    RGL_Boolean header_was_compressed;
    RGL_Boolean image_was_compressed;
    uint64_t image_offset = 0;  // the header's vox_offset: bytes before the first voxel
};

// Opens `infile` for binary reading, or, when it is missing and infile.gz exists, a stream of
// the decompressed data of infile.gz (*compression_flag 1). Null with *errcode set on failure
// (201 when infile.gz is not gzip data, 1 when memory ran out); the caller reports it.
FILE* RGL_fopen_decompress(const char* infile, RGL_Boolean* compression_flag, RGL_Error* errcode);

// Closes a stream of RGL_fopen_decompress: 201 when decompression failed, 107 when a plain
// file fails to close, else 0.
RGL_Error RGL_fclose_decompress(FILE* fp, RGL_Boolean compression_flag);

// Opens and checks the header of the pair named by `infile` (any Analyze suffix), fills
// `stats` and `flag` (glmin, glmax, byte order reversed) and leaves the header stream open.
// Returns 1.0 when read (fp->errcode may still hold 205 or 208), 0.0 on failure.
float RGL_open_header(const char* infile, RGL_Fptrs* fp, RGL_Key_info* stats, int* flag);

// Opens the image stream of the pair if needed and skips `skip_planes` planes.
// Returns 1.0 with fp->errcode 0, or 0.0 with the error in fp->errcode.
float RGL_consult_header(const char* infile, RGL_Fptrs* fp, RGL_Key_info* stats,
                         unsigned skip_planes, int* flag);

// Closes whatever of the pair is open; fp->errcode becomes 0 or the close error.
void RGL_close_header(RGL_Fptrs* fp);

// Reads one plane (x_dim*y_dim voxels) at the stream's position into `data`, mapped to 16 bits
// by the rules chosen by the header's glmin/glmax (`flag`).
RGL_Error RGL_read_image(RGL_Pixels* data, FILE** fp_img, const RGL_Key_info* stats,
                         const int* flag, float scale);

// Loads the pair named by `infile` into a new volume (free with RGL_free_vol3); stats->bits is
// 16 afterwards. 1-bit files only when `binaryok`. Null with *errcode set on failure.
RGL_Pixels*** RGL_load(const char* infile, RGL_Key_info* stats, RGL_Boolean binaryok,
                       RGL_Error* errcode);

// Loads a 1-bit pair; voxels are 0 or 1.
RGL_Pixels*** RGL_load1(const char* infile, RGL_Key_info* stats, RGL_Error* errcode);

// `value` in the stored units of `filename` mapped to the 16-bit scale as RGL_load maps voxels;
// *errcode 0, a header code, 721 (above 65535) or 722 (below 0).
RGL_Pixels RGL_map_value(const char* filename, long int value, RGL_Error* errcode);

// Writes a 16-bit volume as an Analyze pair named by `outfile`; `ow` allows replacing an
// existing image, `comment` goes into the header's description.
RGL_Error RGL_save(RGL_Pixels*** pixels, const RGL_Key_info* stats, const char* outfile,
                   RGL_Boolean ow, const char* comment);

// Writes only the header (flag[0] glmin, flag[1] glmax), replacing an existing one.
RGL_Error RGL_write_header(const char* outfile, const RGL_Key_info* stats, const char* comment,
                           const int* flag);
