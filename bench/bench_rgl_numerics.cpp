// Gaussian smoothing of a 256 x 256 x 180 volume on three axes (FWHM 1, 4 and 8 voxels)
// against a direct separable convolution truncated at 4 sigma, and FFT throughput for
// 2-3-5-smooth and prime lengths.
#include "registration/rgl_alloc.h"
#include "registration/rgl_numerics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned kX = 256, kY = 256, kZ = 180;

// A volume of smooth structure plus noise, rebuilt for every benchmark.
struct BenchVolume
{
    RGL_Key_info stats{16, kX, kY, kZ, 1.0, 1.0, 1.0};
    RGL_Pixels*** v = RGL_create_vol3(kX, kY, kZ);

    BenchVolume()
    {
        if (v == nullptr)
            std::abort();
        size_t i = 0;
        for (unsigned z = 0; z < kZ; ++z)
            for (unsigned y = 0; y < kY; ++y)
                for (unsigned x = 0; x < kX; ++x, ++i)
                    v[z][y][x] = static_cast<RGL_Pixels>(
                        20000 + 15000 * std::sin(x * 0.05) * std::cos(y * 0.07 + z * 0.03) +
                        ((i * 2654435761u) >> 22));
    }
    ~BenchVolume() { RGL_free_vol3(v); }
};

void BM_GaussSmaller(benchmark::State& state)
{
    const float fwhm = static_cast<float>(state.range(0));
    BenchVolume vol;
    for (auto _ : state) {
        const RGL_Error code = RGL_gausssmaller(vol.v, &vol.stats, fwhm, fwhm, fwhm);
        if (code != 0)
            state.SkipWithError("smoothing failed");
        benchmark::DoNotOptimize(vol.v[0][0][0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kX) * kY * kZ);
}

// One axis of a direct convolution with a Gaussian truncated at 4 sigma, renormalised by the
// weights inside the line (the smoothing's own edge rule), rounded to whole values.
void direct_axis(RGL_Pixels* block, unsigned dim, size_t stride, size_t lines_a, size_t step_a,
                 size_t lines_b, size_t step_b, const std::vector<double>& kernel,
                 std::vector<double>& line)
{
    const int reach = static_cast<int>(kernel.size()) - 1;
    for (size_t a = 0; a < lines_a; ++a)
        for (size_t b = 0; b < lines_b; ++b) {
            RGL_Pixels* start = block + a * step_a + b * step_b;
            for (unsigned j = 0; j < dim; ++j)
                line[j] = start[j * stride];
            for (int j = 0; j < static_cast<int>(dim); ++j) {
                double sum = 0.0, weight = 0.0;
                const int lo = std::max(0, j - reach), hi = std::min<int>(dim - 1, j + reach);
                for (int m = lo; m <= hi; ++m) {
                    const double w = kernel[std::abs(j - m)];
                    sum += w * line[m];
                    weight += w;
                }
                start[j * stride] = static_cast<RGL_Pixels>(sum / weight + 0.5);
            }
        }
}

void BM_DirectSeparable(benchmark::State& state)
{
    const double sigma = state.range(0) / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    const int reach = static_cast<int>(std::ceil(4.0 * sigma));
    std::vector<double> kernel(reach + 1);
    for (int i = 0; i <= reach; ++i)
        kernel[i] = std::exp(-0.5 * (i / sigma) * (i / sigma));
    BenchVolume vol;
    std::vector<double> line(kX);
    RGL_Pixels* block = vol.v[0][0];
    const size_t plane = size_t(kX) * kY;
    for (auto _ : state) {
        direct_axis(block, kX, 1, kZ, plane, kY, kX, kernel, line);
        direct_axis(block, kY, kX, kZ, plane, kX, 1, kernel, line);
        direct_axis(block, kZ, plane, kY, kX, kX, 1, kernel, line);
        benchmark::DoNotOptimize(block[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kX) * kY * kZ);
}

// Forward and backward real transform of one line.
void BM_RealFft(benchmark::State& state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::vector<double> c(n), ch(n), wa(n);
    unsigned ifac[RGL_FFT_IFAC_SIZE];
    RGL_rffti1(n, wa.data(), ifac);
    for (unsigned i = 0; i < n; ++i)
        c[i] = std::sin(0.1 * i);
    for (auto _ : state) {
        RGL_rfftf1(n, c.data(), ch.data(), wa.data(), ifac);
        RGL_rfftb1(n, c.data(), ch.data(), wa.data(), ifac);
        for (double& v : c)
            v /= n;
        benchmark::DoNotOptimize(c[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

// Forward and backward complex transform of one line.
void BM_ComplexFft(benchmark::State& state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::vector<double> c(2 * n), ch(2 * n), wa(2 * n);
    unsigned ifac[RGL_FFT_IFAC_SIZE];
    RGL_cffti1(n, wa.data(), ifac);
    for (unsigned i = 0; i < 2 * n; ++i)
        c[i] = std::sin(0.1 * i);
    for (auto _ : state) {
        RGL_cfftf1(n, c.data(), ch.data(), wa.data(), ifac);
        RGL_cfftb1(n, c.data(), ch.data(), wa.data(), ifac);
        for (double& v : c)
            v /= n;
        benchmark::DoNotOptimize(c[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

}  // namespace

BENCHMARK(BM_GaussSmaller)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSeparable)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
// 2-3-5-smooth lengths (those the smoothing pads to for 256 and 180 voxels among them), then
// primes, which go through the general stage.
BENCHMARK(BM_RealFft)
    ->Arg(360)
    ->Arg(512)
    ->Arg(375)
    ->Arg(4096)
    ->Arg(15552)
    ->Arg(257)
    ->Arg(509)
    ->Arg(1021);
BENCHMARK(BM_ComplexFft)->Arg(360)->Arg(512)->Arg(4096)->Arg(257)->Arg(509)->Arg(1021);

BENCHMARK_MAIN();
