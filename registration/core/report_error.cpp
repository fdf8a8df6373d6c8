// Prints one error code as its message and symbolic name.
#include "registration/rgl_errors.h"

#include <cstdio>

void RGL_report_error(const RGL_Error errornumber)
{
    char problem[255];
    char shortcode[255];
    RGL_fprob_errs(errornumber, problem, shortcode);
    std::printf("%s (%s)\n", problem, shortcode);
}
