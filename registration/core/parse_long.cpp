// Strict signed 64-bit integer parsing.
#include "registration/rgl_parse.h"
#include "registration/rgl_errors.h"
#include "registration/report_location.h"

#include <cerrno>
#include <cstdlib>

namespace {

const char* const kUnit = "parse_long";

long int refuse(const char* str, RGL_Error* errcode)
{
    std::printf("%s is not a valid long integer\n", str);
    *errcode = RGL_STRING_NOT_LONG_ERROR;
    return 0;
}

}  // namespace

// Makes the accepted range that of a 64-bit integer, -9223372036854775808 to 9223372036854775807.
static_assert(sizeof(long int) == 8, "RGL_parse_long returns a 64-bit integer");

long int RGL_parse_long(const char* str, RGL_Error* errcode)
{
    // errno is cleared because strtol sets it only on failure and would otherwise leave an earlier
    // value in place.
    errno = 0;
    char* end = nullptr;
    const long int value = std::strtol(str, &end, 10);
    if (*end != '\0') {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    // Out-of-range input such as "9223372036854775808" makes strtol clamp and set ERANGE, and it
    // is refused here.
    if (errno != 0) {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    *errcode = 0;
    return value;
}
