// May an Analyze pair be written? The header is always replaceable, the image only with
// `permission`; compressed names are not probed.
#include "registration/rgl_probe.h"
#include "registration/rgl_errors.h"
#include "io/file_names.h"
#include "registration/report_location.h"

#include <string>

namespace {
const char* const kUnit = "save_probw";
}

RGL_Error RGL_save_probw(const char* outfile, const RGL_Boolean permission)
{
    std::string header;
    std::string image;
    if (!rgl_detail::analyze_member_name(header, outfile, ".hdr") ||
        !rgl_detail::analyze_member_name(image, outfile, ".img")) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    if (const RGL_Error code = RGL_fprobw(header.c_str(), 1))
        return code;
    return RGL_fprobw(image.c_str(), permission);
}
