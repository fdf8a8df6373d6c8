// Maps an intensity in a file's stored units to the library's 16-bit scale.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"

#include <algorithm>

RGL_Pixels RGL_map_value(const char* filename, long int value, RGL_Error* errcode)
{
    RGL_Fptrs fp;
    RGL_Key_info stats{};
    int flag[3] = {0, 0, 0};
    RGL_open_header(filename, &fp, &stats, flag);
    if (fp.errcode != 0) {
        *errcode = fp.errcode;
        RGL_close_header(&fp);
        return 0;
    }
    RGL_close_header(&fp);
    if (fp.errcode != 0) {
        *errcode = fp.errcode;
        return 0;
    }
    // Every mapping keeps a value above 65535 too large and one below -65535 too small, so
    // bounding the value first changes no outcome and keeps the arithmetic from overflowing.
    const long int bounded = std::clamp(value, -65536L, 65536L);
    long int mapped = bounded;
    if (stats.bits == 8)
        mapped = bounded * 256;
    else if (stats.bits == 16 && flag[0] < 0)
        mapped = bounded + 32768;
    else if (stats.bits == 16 && flag[1] <= 32767)
        mapped = bounded * 2;
    if (mapped < 0) {
        *errcode = RGL_THRESHOLD_TOO_SMALL_ERROR;
        return 0;
    }
    if (mapped > 65535) {
        *errcode = RGL_THRESHOLD_TOO_LARGE_ERROR;
        return 0;
    }
    *errcode = 0;
    return static_cast<RGL_Pixels>(mapped);
}
