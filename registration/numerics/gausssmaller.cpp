// Separable Gaussian smoothing of a 16-bit volume in place. Each line is convolved through
// real FFTs with the Gaussian integrated over every voxel interval, then divided by the
// kernel's response to a line of ones, so that weights falling outside the volume are dropped
// instead of counted as zeros.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_numerics.h"

namespace {

const char* const kUnit = "gausssmaller";

// Unnormalised standard normal density, in units of one standard deviation.
double bell(const double x)
{
    return std::exp(-x * x * 0.5);
}

void free_function(double* data1, double* data2, double* data3, double* ch, double* wa)
{
    for (double* p : {data1, data2, data3, ch, wa})
        if (p != nullptr)
            RGL_free_1(p);
}

// The working arrays shared by the three axes.
struct Workspace
{
    double* line;        // one line of voxels, zero-padded, transformed in place
    double* kernel;      // Gaussian weights, then their spectrum
    double* normaliser;  // the kernel's response to a line of ones
    double* ch;          // FFT scratch
    double* wa;          // FFT twiddles
    unsigned ifac[RGL_FFT_IFAC_SIZE];
};

// One axis of the volume: its lines start at `first(a, b)` and step by `stride` voxels.
struct Axis
{
    char name;
    unsigned dim;
    double voxel_size;
    float width;
    unsigned fft_length;
    unsigned lines_a, lines_b;  // the two other dimensions, outer first
    size_t outer_step, inner_step, stride;
};

// Smallest length not below twice the dimension whose prime factors are all 2, 3 or 5.
unsigned smooth_fft_length(unsigned dim)
{
    unsigned n = 2 * dim;
    while (RGL_pfactor(n) > 5)
        ++n;
    return n;
}

// Product with the kernel spectrum in the packed order of the real transform.
void spectral_product(double* data, const double* kernel, unsigned n)
{
    data[0] *= kernel[0];
    if (n % 2 == 0)
        data[n - 1] *= kernel[n - 1];
    for (unsigned m = 1; m <= (n - 1) / 2; ++m) {
        const double a = data[2 * m - 1], b = data[2 * m];
        const double p = kernel[2 * m - 1], q = kernel[2 * m];
        data[2 * m - 1] = a * p - b * q;
        data[2 * m] = a * q + p * b;
    }
}

// The low 16 bits of the value truncated to a 32-bit integer (the means stay within
// 0 ... 65535; anything not representable gives 0 rather than an undefined conversion).
RGL_Pixels low_bits_of_truncation(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    const int32_t truncated = static_cast<int32_t>(v);
    return static_cast<RGL_Pixels>(static_cast<uint32_t>(truncated) & 0xFFFFu);
}

// Integrates the Gaussian over each voxel interval of the half kernel; false when the
// quadrature does not reach its accuracy.
bool integrate_kernel(double* kernel, unsigned half, float c)
{
    constexpr unsigned kLimit = 100;
    double alist[kLimit], blist[kLimit], rlist[kLimit], elist[kLimit];
    unsigned iord[kLimit];
    double abserr;
    unsigned neval, ier, last;
    for (unsigned i = 0; i < half; ++i) {
        kernel[i] = RGL_dqage(bell, (i - 0.5) * c, (i + 0.5) * c, 1e-14, 1e-11, kLimit, &abserr,
                              &neval, &ier, alist, blist, rlist, elist, iord, &last);
        if (ier != 0)
            return false;
    }
    return true;
}

RGL_Error smooth_axis(RGL_Pixels*** data, const Axis& axis, Workspace& w)
{
    const unsigned n = axis.fft_length;
    const unsigned d = axis.dim;
    for (double* p : {w.line, w.kernel, w.normaliser, w.ch, w.wa})
        for (unsigned i = 0; i < n; ++i)
            p[i] = 0.0;

    // Voxel size in standard deviations; both roundings to single precision are deliberate.
    const float half_width_in_voxels = static_cast<float>(axis.width / (2.0 * axis.voxel_size));
    const float c = static_cast<float>(std::sqrt(-2.0 * std::log(0.5)) / half_width_in_voxels);

    const unsigned half = d / 2;
    if (!integrate_kernel(w.kernel, half, c)) {
        RGL_PRINT_LOCATION();
        std::puts("Failed to integrate gaussian to required accuracy");
        return RGL_DQAGE_INTEGRATION_ERROR;
    }
    if (w.kernel[0] == 0.0 || w.kernel[1] == 0.0) {
        w.kernel[0] = 1.0;
        RGL_PRINT_LOCATION();
        std::printf("WARNING: %c dimension of filter was too small, no %c smoothing applied\n",
                    axis.name, axis.name);
    }
    for (unsigned i = 1; i < half; ++i)
        w.kernel[n - i] = w.kernel[i];

    RGL_rffti1(n, w.wa, w.ifac);
    RGL_rfftf1(n, w.kernel, w.ch, w.wa, w.ifac);

    for (unsigned j = 0; j < d; ++j)
        w.normaliser[j] = 1.0;
    RGL_rfftf1(n, w.normaliser, w.ch, w.wa, w.ifac);
    spectral_product(w.normaliser, w.kernel, n);
    RGL_rfftb1(n, w.normaliser, w.ch, w.wa, w.ifac);

    RGL_Pixels* block = data[0][0];
    for (unsigned a = 0; a < axis.lines_a; ++a)
        for (unsigned b = 0; b < axis.lines_b; ++b) {
            RGL_Pixels* voxel = block + a * axis.outer_step + b * axis.inner_step;
            for (unsigned j = 0; j < d; ++j)
                w.line[j] = voxel[j * axis.stride];
            for (unsigned j = d; j < n; ++j)
                w.line[j] = 0.0;
            RGL_rfftf1(n, w.line, w.ch, w.wa, w.ifac);
            spectral_product(w.line, w.kernel, n);
            RGL_rfftb1(n, w.line, w.ch, w.wa, w.ifac);
            for (unsigned j = 0; j < d; ++j)
                voxel[j * axis.stride] =
                    w.normaliser[j] != 0.0
                        ? low_bits_of_truncation(w.line[j] / w.normaliser[j] + 0.5)
                        : 0;
        }
    return 0;
}

}  // namespace

RGL_Error RGL_gausssmaller(RGL_Pixels*** data, const RGL_Key_info* datastats, float kx, float ky,
                           float kz)
{
    // A NaN width is not a nonnegative number either (it would turn every voxel into 0).
    if (!(kx >= 0.0f && ky >= 0.0f && kz >= 0.0f)) {
        RGL_PRINT_LOCATION();
        std::puts("Smoothing kernels must all be nonnegative numbers");
        return RGL_NEGATIVE_SMOOTHING_ERROR;
    }
    const size_t nx = datastats->x_dim, ny = datastats->y_dim, nz = datastats->z_dim;
    // A volume without voxels has nothing to smooth.
    if (nx == 0 || ny == 0 || nz == 0)
        return 0;

    Axis axes[3] = {
        {'x', datastats->x_dim, datastats->x_size, kx, 0, datastats->z_dim, datastats->y_dim,
         nx * ny, nx, 1},
        {'y', datastats->y_dim, datastats->y_size, ky, 0, datastats->z_dim, datastats->x_dim,
         nx * ny, 1, nx},
        {'z', datastats->z_dim, datastats->z_size, kz, 0, datastats->y_dim, datastats->x_dim, nx, 1,
         nx * ny},
    };
    unsigned nnmax = 0;
    for (Axis& axis : axes) {
        if (axis.dim == 1)
            axis.width = 0.0f;
        axis.fft_length = smooth_fft_length(axis.dim);
        if (axis.width != 0.0f && axis.fft_length > nnmax)
            nnmax = axis.fft_length;
    }
    if (nnmax == 0)
        return 0;

    Workspace w;
    w.line = RGL_matrix1(nnmax);
    w.kernel = RGL_matrix1(nnmax);
    w.normaliser = RGL_matrix1(nnmax);
    w.ch = RGL_matrix1(nnmax);
    w.wa = RGL_matrix1(nnmax);
    if (!w.line || !w.kernel || !w.normaliser || !w.ch || !w.wa) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        free_function(w.line, w.kernel, w.normaliser, w.ch, w.wa);
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    RGL_Error result = 0;
    for (const Axis& axis : axes) {
        if (axis.width == 0.0f)
            continue;
        result = smooth_axis(data, axis, w);
        if (result != 0)
            break;
    }
    free_function(w.line, w.kernel, w.normaliser, w.ch, w.wa);
    return result;
}
