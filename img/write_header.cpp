// Writing a 348-byte Analyze 7.5 header.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "img/AnalyzeHeader.h"
#include "img/AnalyzeInternal.h"
#include "safefiles/WriteFile.h"

static const char* const kSource = "img/write_header";

static int16_t DatatypeForBits(unsigned int bits)
{
    switch (bits) {
    case 8: return 2;
    case 1: return 1;
    case 16: return 4;
    case 32: return 8;
    default: return 0;
    }
}

static RGL_hdr BuildHeader(const RGL_Key_info& stats, const char* comment, const int* flag)
{
    RGL_hdr hdr;
    std::memset(&hdr, 0, sizeof hdr);
    hdr.sizeof_hdr = static_cast<int32_t>(RGL_HEADER_BYTES);
    hdr.extents = 16384;
    hdr.regular = 'r';
    hdr.dims = 4;
    hdr.x_dim = static_cast<int16_t>(stats.x_dim & 0xFFFFu);
    hdr.y_dim = static_cast<int16_t>(stats.y_dim & 0xFFFFu);
    hdr.z_dim = static_cast<int16_t>(stats.z_dim & 0xFFFFu);
    hdr.t_dim = 1;
    hdr.datatype = DatatypeForBits(stats.bits);
    hdr.bits = static_cast<int16_t>(stats.bits & 0xFFFFu);
    hdr.x_size = static_cast<float>(stats.x_size);
    hdr.y_size = static_cast<float>(stats.y_size);
    hdr.z_size = static_cast<float>(stats.z_size);
    hdr.glmax = flag[1];
    hdr.glmin = flag[0];
    if (comment != nullptr)  // at most 79 characters: descrip stays zero-terminated
        std::memcpy(hdr.descrip, comment, strnlen(comment, sizeof hdr.descrip - 1));
    std::memcpy(hdr.origin, stats.originator, sizeof hdr.origin);
    return hdr;
}

// The header name: outfile itself when it ends in ".hdr", else the clipped name plus ".hdr".
static std::string HeaderNameForOutput(const std::string& outfile)
{
    const size_t dot = outfile.rfind('.');
    if (dot != std::string::npos && outfile.compare(dot, std::string::npos, ".hdr") == 0)
        return outfile;
    return AnalyzeHeaderName(outfile);
}

bool WriteAnalyzeHeader(std::FILE* file, const RGL_Key_info& stats, const char* comment,
                        const int* flag)
{
    const RGL_hdr hdr = BuildHeader(stats, comment, flag);
    return std::fwrite(&hdr, RGL_HEADER_BYTES, 1, file) == 1;
}

RGL_Error RGL_write_header(const char* outfile, const RGL_Key_info* stats, const char* comment,
                           const int* flag)
{
    std::string name;
    try {
        name = HeaderNameForOutput(outfile);
    } catch (const std::bad_alloc&) {
        RGL_REPORT(kSource, "memory allocation error associated with %s\n", outfile);
        return RGL_MEMORY_ALLOCATION_ERROR;
    }

    // Through a temporary name (safefiles/WriteFile.h), which reports a failure; the code says
    // where it failed: no file could be made, the header's write, or its flush and close.
    bool opened = false;
    bool written = false;
    const bool placed = safefiles::WriteFile(name, [&](FILE* file) {
        opened = true;
        written = WriteAnalyzeHeader(file, *stats, comment, flag);
        return written;
    });
    if (placed)
        return 0;
    if (!opened)
        return RGL_UNSPECIFIED_FILE_WRITE_ERROR;
    return written ? RGL_CANT_CLOSE_WRITE_ERROR : RGL_WRITE_HEADER_FILE_ERROR;
}
