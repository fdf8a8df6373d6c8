// Machine constants of IEEE double precision.
#include <cmath>
#include <cstdio>

#include "registration/report_location.h"
#include "registration/rgl_numerics.h"

namespace {
const char* const kUnit = "d1mach";
}

// i selects the smallest positive normal double, the largest double, half the epsilon, the
// epsilon, and log10 of the radix 2.
double RGL_d1mach(const unsigned int i)
{
    switch (i) {
    case 1: return 2.2250738585072014e-308;
    case 2: return 1.7976931348623157e308;
    case 3: return 1.1102230246251565e-16;
    case 4: return 2.220446049250313e-16;
    case 5: return std::log10(2.0);
    // Any other i prints the caller's location and a message, then returns 0.
    default:
        RGL_PRINT_LOCATION();
        std::puts("d1mach: called with value out of range 1-5");
        return 0.0;
    }
}
