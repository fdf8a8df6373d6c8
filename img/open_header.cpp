// Reading and checking an Analyze 7.5 header, and closing the stream pair.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "headercheck/PairHeader.h"
#include "img/AnalyzeHeader.h"
#include "img/AnalyzeInternal.h"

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

// The voxel types this program reads.
const headercheck::ReadableTypes& ReadTypes()
{
    static const headercheck::ReadableTypes types{
        {2, 4, 256, 512},
        {8, 16},
        "this program reads 8- and 16-bit integer voxels (datatype 2 or 256 with bitpix 8, 4 or "
        "512 with bitpix 16, or datatype 0 with bitpix 8 or 16); convert the volume to 8- or "
        "16-bit "
        "integers"};
    return types;
}

// The error code of a refusal, by the field it names.
RGL_Error RefusalCode(const std::string& field)
{
    if (field == "datatype" || field == "bitpix")
        return RGL_INFO_BITS_ERROR;
    if (field.rfind("dim[", 0) == 0)
        return RGL_INFO_DIM_ERROR;
    if (field == "vox_offset")
        return RGL_INFO_OFFSET_ERROR;
    if (field == "glmax")
        return RGL_INFO_LIMIT_ERROR;
    if (field == "sizeof_hdr")
        return RGL_INFO_HLENGTHFIELD_ERROR;
    return RGL_READ_HEADER_FILE_ERROR;  // extensions and voxel sizes
}

}  // namespace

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

// An Analyze header's originator, its five numbers in the machine's order; NIfTI-1 keeps its
// transform codes in those bytes, so a NIfTI-1 pair has none.
static void ReadOriginator(const RGL_hdr& hdr, const headercheck::PairLayout& layout,
                           RGL_Key_info* stats)
{
    for (int i = 0; i < 5; ++i) {
        int16_t value = 0;
        if (!layout.nifti)
            std::memcpy(&value, hdr.origin + 2 * i, sizeof value);
        if (layout.swapped)
            RGL_swapbytes(&value, 1, 1);
        stats->originator[i] = value;
    }
}

// The checks that only warn, kept for the reader to say once the voxels are read: negative voxel
// sizes (read as their absolute values), and a NIfTI-1 datatype 4 whose glmin or glmax says its
// voxels may be unsigned (headercheck::SignWarning). glmin and glmax go to flag[0] and flag[1].
static void CheckHeaderValues(const RGL_hdr& hdr, const headercheck::PairLayout& layout,
                              RGL_Fptrs* fp, RGL_Key_info* stats, int* flag)
{
    stats->warnings.clear();
    if (hdr.x_size <= 0 || hdr.y_size <= 0 || hdr.z_size <= 0) {
        stats->warnings.push_back(
            "negative voxel sizes (pixdim[1..3]) are read as their absolute values");
        fp->errcode = RGL_INFO_SIZE_ERROR;
    }
    const std::string warning = headercheck::SignWarning(layout);
    if (!warning.empty())
        stats->warnings.push_back(warning);
    flag[0] = hdr.glmin;
    flag[1] = hdr.glmax;
}

// One line on standard error, the header's refusal.
static void SayRefused(const std::string& name, const std::vector<unsigned char>& bytes,
                       const std::string& why)
{
    std::fprintf(stderr, "%s header %s refused: %s\n",
                 headercheck::HeaderKindName(bytes.data(), bytes.size()), name.c_str(),
                 why.c_str());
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
        std::fprintf(stderr, "out of memory while reading the Analyze header of %s\n", filename);
        fp->errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return;
    }

    std::string why;
    fp->fp_hdr = RGL_fopen_decompress(name.c_str(), &fp->header_was_compressed, &fp->errcode, &why);
    if (fp->fp_hdr == nullptr) {
        std::fprintf(stderr, "Analyze header %s can't be opened: %s\n", name.c_str(),
                     OpenFailureText(why).c_str());
        return;
    }

    std::vector<unsigned char> bytes;
    const std::string unread = headercheck::ReadHeaderFile(fp->fp_hdr, bytes);
    if (!unread.empty()) {
        SayRefused(name, bytes, unread);
        AbandonHeader(fp, RGL_READ_HEADER_FILE_ERROR);
        return;
    }
    // The key is filled from the record before the checks, as callers that report it expect.
    RGL_hdr hdr{};
    if (!bytes.empty())
        std::memcpy(&hdr, bytes.data(), std::min(bytes.size(), RGL_HEADER_BYTES));
    const int order = swapanalyzehdr(&hdr);
    if (order >= 0) {
        flag[2] = order;
        FillKey(hdr, stats);
    }
    const headercheck::PairCheck check =
        headercheck::CheckPairHeader(bytes.data(), bytes.size(), ReadTypes());
    if (!check.Accepted()) {
        // Said without the source line: the header is at fault, not this program.
        SayRefused(name, bytes, check.refusal);
        AbandonHeader(fp, RefusalCode(check.field));
        return;
    }
    stats->image_offset = static_cast<int64_t>(check.layout.voxOffset);  // whole, 0 .. 1e15
    stats->scaling = headercheck::Scaling(check.layout);
    stats->nifti = check.layout.nifti;
    std::copy(check.layout.pixdim, check.layout.pixdim + 3, stats->storedPixdim);
    stats->transforms = check.layout.transforms;
    ReadOriginator(hdr, check.layout, stats);
    CheckHeaderValues(hdr, check.layout, fp, stats, flag);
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
