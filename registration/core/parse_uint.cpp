// Strict unsigned 32-bit integer parsing.
#include "registration/rgl_parse.h"
#include "registration/rgl_errors.h"
#include "registration/report_location.h"

#include <cerrno>
#include <cstdlib>

namespace {

const char* const kUnit = "parse_uint";

unsigned int refuse(const char* str, RGL_Error* errcode)
{
    std::printf("%s is not a valid unsigned integer\n", str);
    *errcode = RGL_STRING_NOT_UINT_ERROR;
    return 0;
}

}  // namespace

unsigned int RGL_parse_uint(const char* str, RGL_Error* errcode)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(str, &end, 10);
    // Trailing text, e.g. "12 ", is refused.
    if (*end != '\0') {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    // strtoul works in unsigned long, so a value it accepts but which needs more than 32 bits,
    // e.g. "4294967296", is refused here.
    if (value > 4294967295UL) {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    // Input beyond unsigned long itself sets ERANGE and is refused too.
    if (errno != 0) {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    *errcode = 0;
    return static_cast<unsigned int>(value);
}
