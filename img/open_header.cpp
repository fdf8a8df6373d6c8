// Reading and checking an Analyze 7.5 header, and closing the stream pair.
#include <cmath>
#include <cstdlib>
#include <new>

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

// The checks that only warn: dimensions, voxel sizes and the 16-bit range of glmax.
static void CheckHeaderValues(const RGL_hdr& hdr, const char* name, RGL_Fptrs* fp, int* flag)
{
    if (hdr.x_dim <= 0 || hdr.y_dim <= 0 || hdr.z_dim <= 0) {
        RGL_REPORT(kSource, "invalid dimensions less than or equal to zero in header file %s",
                   name);
        std::printf("\n");
        fp->errcode = RGL_INFO_DIM_ERROR;
    }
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
    if (hdr.bits != 1 && hdr.bits != 8 && hdr.bits != 16) {
        RGL_REPORT(kSource, "cannot read %i bit/pixel data from file %s",
                   static_cast<int>(hdr.bits), name.c_str());
        std::printf("\n");
        AbandonHeader(fp, RGL_INFO_BITS_ERROR);
        return;
    }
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
