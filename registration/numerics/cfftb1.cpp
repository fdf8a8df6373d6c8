// Backward complex transform.
#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"
#include "registration/rgl_numerics.h"

void RGL_cfftb1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac)
{
    // wa and ifac come from RGL_cffti1 for the same n; the result is not divided by n.
    rgl_fft::complex_transform(n, c, ch, wa, ifac, rgl_fft::kBackward);
}
