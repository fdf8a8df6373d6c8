// Reading and checking an Analyze 7.5 header, and closing the stream pair.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "img/AnalyzeHeader.h"
#include "img/AnalyzeInternal.h"

static const char* const kSource = "img/open_header";

int swapanalyzehdr(RGL_hdr* hdr)
{
    if (hdr->sizeof_hdr == static_cast<int32_t>(RGL_HEADER_BYTES))
        return 0;
    int32_t length = hdr->sizeof_hdr;
    RGL_swapbytes(&length, 2, 1);
    if (length != static_cast<int32_t>(RGL_HEADER_BYTES))
        return -1;
    hdr->sizeof_hdr = length;
    RGL_swapbytes(&hdr->extents, 2, 1);
    RGL_swapbytes(&hdr->dims, 1, 5);  // dim[0] .. dim[4]
    RGL_swapbytes(&hdr->datatype, 1, 1);
    RGL_swapbytes(&hdr->bits, 1, 1);
    RGL_swapbytes(&hdr->x_size, 2, 3);  // pixdim[1] .. pixdim[3]
    RGL_swapbytes(&hdr->vox_offset, 2, 1);
    RGL_swapbytes(&hdr->glmax, 2, 1);
    RGL_swapbytes(&hdr->glmin, 2, 1);
    return 1;
}

// Closes the header stream after a failure that ends the reading.
static void AbandonHeader(RGL_Fptrs* fp, RGL_Error code)
{
    RGL_fclose_decompress(fp->fp_hdr, fp->header_was_compressed);
    fp->fp_hdr = nullptr;
    fp->errcode = code;
}

namespace {

// An Analyze datatype code with the bitpix it implies; `read` marks the ones this program reads.
struct AnalyzeDatatype
{
    int code;
    int bits;
    const char* name;
    bool read;
};

constexpr AnalyzeDatatype kDatatypes[] = {
    {1, 1, "1-bit binary", false},
    {2, 8, "unsigned 8-bit integer", true},
    {4, 16, "signed 16-bit integer", true},
    {8, 32, "signed 32-bit integer", false},
    {16, 32, "32-bit float", false},
    {32, 64, "64-bit complex", false},
    {64, 64, "64-bit float", false},
    {128, 24, "24-bit RGB", false},
    {256, 8, "signed 8-bit integer", true},
    {512, 16, "unsigned 16-bit integer", true},
    {768, 32, "unsigned 32-bit integer", false},
    {1024, 64, "signed 64-bit integer", false},
    {1280, 64, "unsigned 64-bit integer", false},
    {1536, 128, "128-bit float", false},
    {1792, 128, "128-bit complex", false},
    {2048, 256, "256-bit complex", false},
    {2304, 32, "32-bit RGBA", false},
};

const char* const kReadTypes =
    "this program reads 8- and 16-bit integer voxels (datatype 2 or 256 with bitpix 8, 4 or 512 "
    "with bitpix 16, or datatype 0 with bitpix 8 or 16)";

const AnalyzeDatatype* FindDatatype(int code)
{
    for (const AnalyzeDatatype& type : kDatatypes)
        if (type.code == code)
            return &type;
    return nullptr;
}

RGL_HeaderRefusal Refusal(RGL_Error code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

RGL_HeaderRefusal Refusal(RGL_Error code, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return RGL_HeaderRefusal{code, text};
}

RGL_HeaderRefusal DatatypeRefusal(int datatype, int bits)
{
    if (datatype == 0) {
        if (bits == 8 || bits == 16)
            return {};
        return Refusal(RGL_INFO_BITS_ERROR,
                       "datatype 0 (unknown) with bitpix %d is not read: %s; convert the volume "
                       "to 8- or 16-bit integers",
                       bits, kReadTypes);
    }
    const AnalyzeDatatype* type = FindDatatype(datatype);
    if (type == nullptr)
        return Refusal(RGL_INFO_BITS_ERROR, "datatype %d is no Analyze datatype; %s", datatype,
                       kReadTypes);
    if (type->bits != bits)
        return Refusal(RGL_INFO_BITS_ERROR,
                       "datatype %d (%s) and bitpix %d disagree: that datatype has bitpix %d",
                       datatype, type->name, bits, type->bits);
    if (!type->read)
        return Refusal(RGL_INFO_BITS_ERROR,
                       "datatype %d (%s) is not read: %s; convert the volume to 8- or 16-bit "
                       "integers",
                       datatype, type->name, kReadTypes);
    return {};
}

RGL_HeaderRefusal DimensionRefusal(const RGL_hdr& hdr)
{
    if (hdr.dims < 3 || hdr.dims > 4)
        return Refusal(RGL_INFO_DIM_ERROR,
                       "dim[0] %d is not 3 or 4: a volume has three dimensions and at most one "
                       "time point",
                       static_cast<int>(hdr.dims));
    const int16_t sizes[3] = {hdr.x_dim, hdr.y_dim, hdr.z_dim};
    for (int i = 0; i < 3; ++i)
        if (sizes[i] <= 0)
            return Refusal(RGL_INFO_DIM_ERROR, "dim[%d] %d is not a dimension above 0", i + 1,
                           static_cast<int>(sizes[i]));
    if (hdr.t_dim < 0 || hdr.t_dim > 1)
        return Refusal(RGL_INFO_DIM_ERROR,
                       "dim[4] %d is not 0 or 1: only volumes of one time point are read",
                       static_cast<int>(hdr.t_dim));
    return {};
}

// A larger vox_offset lies beyond any image file.
constexpr float kLargestVoxelOffset = 1e15f;

RGL_HeaderRefusal OffsetRefusal(float offset)
{
    if (!(offset >= 0.0f) || offset != std::floor(offset) || offset > kLargestVoxelOffset)
        return Refusal(RGL_INFO_OFFSET_ERROR,
                       "vox_offset %g is not a whole number of bytes from 0 to %g",
                       static_cast<double>(offset), static_cast<double>(kLargestVoxelOffset));
    return {};
}

}  // namespace

RGL_HeaderRefusal AnalyzeHeaderRefusal(const RGL_hdr& hdr)
{
    RGL_HeaderRefusal refusal = DatatypeRefusal(hdr.datatype, hdr.bits);
    if (refusal.code == 0)
        refusal = DimensionRefusal(hdr);
    if (refusal.code == 0)
        refusal = OffsetRefusal(hdr.vox_offset);
    return refusal;
}

static void FillKey(const RGL_hdr& hdr, RGL_Key_info* stats)
{
    stats->bits = static_cast<unsigned int>(hdr.bits);
    stats->x_dim = static_cast<unsigned int>(std::abs(static_cast<int>(hdr.x_dim)));
    stats->y_dim = static_cast<unsigned int>(std::abs(static_cast<int>(hdr.y_dim)));
    stats->z_dim = static_cast<unsigned int>(std::abs(static_cast<int>(hdr.z_dim)));
    stats->x_size = static_cast<double>(std::fabs(hdr.x_size));
    stats->y_size = static_cast<double>(std::fabs(hdr.y_size));
    stats->z_size = static_cast<double>(std::fabs(hdr.z_size));
    stats->datatype = hdr.datatype;
}

// The checks that only warn: voxel sizes and the 16-bit range of glmax.
static void CheckHeaderValues(const RGL_hdr& hdr, const char* name, RGL_Fptrs* fp, int* flag)
{
    if (hdr.x_size <= 0 || hdr.y_size <= 0 || hdr.z_size <= 0) {
        RGL_REPORT(kSource, "invalid voxel sizes less than or equal to zero in header file %s",
                   name);
        std::printf("\n");
        fp->errcode = RGL_INFO_SIZE_ERROR;
    }
    flag[0] = hdr.glmin;
    flag[1] = hdr.glmax;
    if (hdr.bits != 16)
        return;
    if (hdr.glmin < 0 && hdr.glmax <= -32768) {
        RGL_REPORT(kSource, "global maximum is out of possible range in header file %s", name);
        std::printf("\n");
        fp->errcode = RGL_INFO_LIMIT_ERROR;
    }
    if (hdr.glmin >= 0 && hdr.glmax < 0) {
        RGL_REPORT(kSource, "global maximum is <= global minimum in header file %s", name);
        std::printf("\n");
        fp->errcode = RGL_INFO_LIMIT_ERROR;
    }
}

void RGL_open_header(const char* filename, RGL_Fptrs* fp, RGL_Key_info* stats, int* flag)
{
    fp->fp_hdr = nullptr;
    fp->fp_img = nullptr;
    fp->errcode = 0;
    fp->header_was_compressed = 0;
    fp->image_was_compressed = 0;

    std::string name;
    try {
        name = AnalyzeHeaderName(filename);
    } catch (const std::bad_alloc&) {
        RGL_REPORT(kSource, "memory allocation failure related to %s\n", filename);
        fp->errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return;
    }

    fp->fp_hdr = RGL_fopen_decompress(name.c_str(), &fp->header_was_compressed, &fp->errcode);
    if (fp->fp_hdr == nullptr) {
        RGL_REPORT(kSource, "unable to open input file %s", name.c_str());
        std::printf("\n");
        return;
    }

    RGL_hdr hdr{};
    if (std::fread(&hdr, 1, RGL_HEADER_BYTES, fp->fp_hdr) != RGL_HEADER_BYTES) {
        RGL_REPORT(kSource, "failed to read data from file %s", name.c_str());
        std::printf("\n");
        AbandonHeader(fp, RGL_READ_HEADER_FILE_ERROR);
        return;
    }
    if (std::fgetc(fp->fp_hdr) != EOF) {
        RGL_REPORT(kSource, "more data than expected was found in file %s", name.c_str());
        std::printf("\n");
        AbandonHeader(fp, RGL_READ_HEADER_FILE_ERROR);
        return;
    }

    const int order = swapanalyzehdr(&hdr);
    if (order < 0) {
        RGL_REPORT(kSource, "invalid header for file %s", name.c_str());
        std::printf("\n");
        AbandonHeader(fp, RGL_INFO_HLENGTHFIELD_ERROR);
        return;
    }
    flag[2] = order;

    FillKey(hdr, stats);
    const RGL_HeaderRefusal refusal = AnalyzeHeaderRefusal(hdr);
    if (refusal.code != 0) {
        // Said without the source line: the header is at fault, not this program.
        std::printf("Analyze header %s refused: %s\n", name.c_str(), refusal.message.c_str());
        AbandonHeader(fp, refusal.code);
        return;
    }
    stats->image_offset = static_cast<int64_t>(hdr.vox_offset);  // whole, 0 .. 1e15
    CheckHeaderValues(hdr, name.c_str(), fp, flag);
}

void RGL_close_header(RGL_Fptrs* fp)
{
    fp->errcode = 0;
    if (fp->fp_hdr != nullptr) {
        fp->errcode = RGL_fclose_decompress(fp->fp_hdr, fp->header_was_compressed);
        fp->fp_hdr = nullptr;
    }
    if (fp->fp_img != nullptr) {
        const RGL_Error code = RGL_fclose_decompress(fp->fp_img, fp->image_was_compressed);
        fp->fp_img = nullptr;
        if (code != 0)
            fp->errcode = code;
    }
}
