// Strict float parsing.
#include "registration/rgl_parse.h"
#include "registration/rgl_errors.h"
#include "registration/report_location.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

const char* const kUnit = "parse_float";

constexpr double kLargestFloat = 3.4028234663852886e38;
constexpr double kSmallestNormalFloat = 1.1754943508222875e-38;

float refuse(const char* str, RGL_Error* errcode)
{
    std::printf("%s is not a valid float\n", str);
    *errcode = RGL_STRING_NOT_FLOAT_ERROR;
    return 0.0f;
}

}  // namespace

float RGL_parse_float(const char* str, RGL_Error* errcode)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(str, &end);
    // Any character left after the number refuses the string, e.g. "1.5x".
    if (*end != '\0') {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    // Refuses values that float cannot hold, e.g. "1e39" or "inf", before the cast below.
    if (std::fabs(value) > kLargestFloat) {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    // Non-zero values below the smallest normal float, e.g. "1e-40", are refused; exact zero
    // passes.
    if (value != 0.0 && std::fabs(value) < kSmallestNormalFloat) {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    // errno catches strtod's own range errors, such as "1e-400" underflowing the double to zero,
    // which the checks above let through.
    if (errno != 0) {
        RGL_PRINT_LOCATION();
        return refuse(str, errcode);
    }
    *errcode = 0;
    return static_cast<float>(value);
}
