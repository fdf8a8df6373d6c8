// Windowed-sinc weight shared by the windowed-sinc interpolators and reslicers.
#include <cmath>

#include "registration/rgl_interp.h"

double wsinc(double alpha, double pi, unsigned int kern)
{
    if (alpha == 0.0)
        return 1.0;
    const double t = pi * alpha;
    return std::sin(t) / t * (0.5 * (1.0 + std::cos(t / kern)));
}
