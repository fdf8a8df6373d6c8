// May an Analyze pair be read? Header as .hdr or .hdr.gz, image as .img or (when the caller
// can decompress) .img.gz.
#include "registration/rgl_probe.h"
#include "registration/rgl_errors.h"
#include "io/file_names.h"
#include "registration/report_location.h"

#include <new>
#include <string>

namespace {

const char* const kUnit = "load_probr";

// Probes base + suffix, then base + suffix + ".gz"; the plain probe's code when both fail.
RGL_Error probe_member(const std::string& base, const char* suffix, bool& compressed)
{
    compressed = false;
    const std::string plain = base + suffix;
    const RGL_Error plain_code = RGL_fprobr(plain.c_str());
    if (plain_code == 0)
        return 0;
    if (RGL_fprobr((plain + ".gz").c_str()) != 0)
        return plain_code;
    compressed = true;
    return 0;
}

}  // namespace

RGL_Error RGL_load_probr(const char* infile, const RGL_Boolean decompressable_read)
{
    std::string base;
    if (!rgl_detail::analyze_member_name(base, infile, "")) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    try {
        bool compressed = false;
        if (const RGL_Error code = probe_member(base, ".hdr", compressed))
            return code;
        if (const RGL_Error code = probe_member(base, ".img", compressed))
            return code;
        return (compressed && !decompressable_read) ? RGL_PLANEWISE_DECOMPRESS_READ_ERROR : 0;
    } catch (const std::bad_alloc&) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
}
