// Reslicing speed: affine trilinear and nearest-neighbour reslicing of a 256^3 volume against a
// naive per-voxel matrix-product reslicer (textbook interpolation, and the library's point
// interpolators called per voxel), warp reslicing at orders 1, 3, 5 and 12, and windowed sinc.
// Every figure is reported as time per output voxel ("per_voxel").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_reslice.h"
#include "registration/rgl_warp.h"

namespace {

constexpr unsigned kSide = 256;

// A smooth, non-trivial 16-bit volume, built once.
struct Input
{
    RGL_Pixels*** v;
    RGL_Key_info stats{16, kSide, kSide, kSide, 1.0, 1.0, 1.0};
    Input() : v(RGL_create_vol3(kSide, kSide, kSide))
    {
        for (unsigned z = 0; z < kSide; ++z)
            for (unsigned y = 0; y < kSide; ++y)
                for (unsigned x = 0; x < kSide; ++x)
                    v[z][y][x] =
                        RGL_Pixels(30000 + 12000 * std::sin(x * 0.05) * std::cos(y * 0.07) +
                                   8000 * std::sin(z * 0.03 + x * 0.01));
    }
};

const Input& input()
{
    static const Input volume;
    return volume;
}

// Rotation of 10 degrees about z and 5 about x, a 2 % scale and a shift, about the centre.
struct Affine
{
    double m[4][4];
    double* rows[4];
    Affine()
    {
        const double a = 10 * M_PI / 180, b = 5 * M_PI / 180, s = 1.02;
        const double r[3][3] = {
            {std::cos(a) * s, std::sin(a) * s, 0},
            {-std::sin(a) * std::cos(b) * s, std::cos(a) * std::cos(b) * s, std::sin(b) * s},
            {std::sin(a) * std::sin(b) * s, -std::cos(a) * std::sin(b) * s, std::cos(b) * s}};
        const double c = (kSide - 1) / 2.0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] = r[i][j];
            m[i][3] = 0;
        }
        for (int j = 0; j < 3; ++j)
            m[3][j] = c + 1.5 - c * (r[0][j] + r[1][j] + r[2][j]);
        m[3][3] = 1;
        for (int i = 0; i < 4; ++i)
            rows[i] = m[i];
    }
};

void report_per_voxel(benchmark::State& state, double voxels)
{
    state.counters["per_voxel"] = benchmark::Counter(
        voxels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Reslice>
void run_matrix_reslice(benchmark::State& state, Reslice reslice, unsigned side = kSide)
{
    input();  // built before timing starts
    Affine affine;
    RGL_Key_info out_stats{16, side, side, side, 1.0, 1.0, 1.0};
    for (auto _ : state) {
        RGL_Error code = 0;
        RGL_Pixels*** out = reslice(input().v, &input().stats, &out_stats, affine.rows, 1.0, &code);
        benchmark::DoNotOptimize(out[side / 2][side / 2][side / 2]);
        RGL_free_vol3(out);
    }
    report_per_voxel(state, double(side) * side * side);
}

// Textbook interpolation: per axis std::floor / std::ceil and a loop over the neighbours used.
double textbook_trilinear(RGL_Pixels*** v, double x, double y, double z)
{
    const double p[3] = {x, y, z};
    unsigned lo[3], count[3];
    double w[3][2];
    for (int a = 0; a < 3; ++a) {
        const double up = std::ceil(p[a]), down = std::floor(p[a]);
        lo[a] = unsigned(down);
        count[a] = up != down ? 2 : 1;
        w[a][0] = up != down ? up - p[a] : 1.0;
        w[a][1] = p[a] - down;
    }
    double sum = 0;
    for (unsigned c = 0; c < count[2]; ++c)
        for (unsigned b = 0; b < count[1]; ++b)
            for (unsigned a = 0; a < count[0]; ++a)
                sum += v[lo[2] + c][lo[1] + b][lo[0] + a] * (w[0][a] * w[1][b] * w[2][c]);
    return sum;
}

RGL_Pixels to_pixel(double value)
{
    const double v = value + 0.5;
    return v > 65535 ? 65535 : RGL_Pixels(v);
}

enum class Naive { trilinear, nearest, point_interpolator };

// Naive reslicer: a new zero-filled output, the full matrix product and perspective division
// for every voxel, the inside test on every voxel; interpolation written out (trilinear or
// nearest) or the library's point interpolator called through a pointer.
RGL_Pixels*** naive_reslice(Naive kind, RGL_Interp3D interp, double** es, const RGL_Key_info& in,
                            RGL_Pixels*** volume)
{
    RGL_Pixels*** out = RGL_create_vol3(kSide, kSide, kSide);
    std::fill(out[0][0], out[0][0] + size_t(kSide) * kSide * kSide, RGL_Pixels(0));
    const double pi = 2 * std::acos(0.0);
    for (unsigned k = 0; k < kSide; ++k)
        for (unsigned j = 0; j < kSide; ++j)
            for (unsigned i = 0; i < kSide; ++i) {
                double p[4];
                for (int c = 0; c < 4; ++c)
                    p[c] = es[3][c] + i * es[0][c] + j * es[1][c] + k * es[2][c];
                const double x = p[0] / p[3], y = p[1] / p[3], z = p[2] / p[3];
                if (!(x >= 0 && x <= in.x_dim - 1.0 && y >= 0 && y <= in.y_dim - 1.0 && z >= 0 &&
                      z <= in.z_dim - 1.0))
                    continue;
                switch (kind) {
                case Naive::trilinear:
                    out[k][j][i] = to_pixel(textbook_trilinear(volume, x, y, z));
                    break;
                case Naive::nearest:
                    out[k][j][i] = to_pixel(volume[unsigned(std::floor(z + 0.5))][unsigned(
                        std::floor(y + 0.5))][unsigned(std::floor(x + 0.5))]);
                    break;
                case Naive::point_interpolator:
                    out[k][j][i] = interp(&in, volume, x, y, z, 1.0, nullptr, pi);
                    break;
                }
            }
    return out;
}

void run_naive(benchmark::State& state, Naive kind, RGL_Interp3D interp = nullptr)
{
    input();
    Affine affine;
    for (auto _ : state) {
        RGL_Pixels*** out = naive_reslice(kind, interp, affine.rows, input().stats, input().v);
        benchmark::DoNotOptimize(out[kSide / 2][kSide / 2][kSide / 2]);
        RGL_free_vol3(out);
    }
    report_per_voxel(state, double(kSide) * kSide * kSide);
}

void BM_AffineTrilinear(benchmark::State& state)
{
    run_matrix_reslice(state, RGL_r_affine_lin);
}
void BM_NaiveTrilinear(benchmark::State& state)
{
    run_naive(state, Naive::trilinear);
}
void BM_ProductPlusPointTrilinear(benchmark::State& state)
{
    run_naive(state, Naive::point_interpolator, RGL_interp_lin_3D);
}
void BM_AffineNearest(benchmark::State& state)
{
    run_matrix_reslice(state, RGL_r_persp_nn);
}
void BM_NaiveNearest(benchmark::State& state)
{
    run_naive(state, Naive::nearest);
}
void BM_ProductPlusPointNearest(benchmark::State& state)
{
    run_naive(state, Naive::point_interpolator, RGL_interp_nn_3D);
}

// Windowed sinc with half-width 3 on every axis, on a 64^3 output grid.
void BM_WindowedSinc(benchmark::State& state)
{
    const auto reslice = [](RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                            double scale, RGL_Error* e) {
        return RGL_r_persp_wsinc(v, s, n, es, scale, 3, 3, 3, e);
    };
    run_matrix_reslice(state, reslice, 64);
}

// Warp of the given order on a 128^3 output grid: the affine map plus small higher terms.
void BM_WarpTrilinear(benchmark::State& state)
{
    const unsigned order = unsigned(state.range(0));
    const unsigned terms = RGL_warp_term_count(order, 3);
    Affine affine;
    std::vector<double> coefficients(3 * terms, 0.0);
    double* es[3] = {&coefficients[0], &coefficients[terms], &coefficients[2 * terms]};
    for (int c = 0; c < 3; ++c) {
        es[c][0] = affine.m[3][c];
        for (int a = 0; a < 3; ++a)
            es[c][1 + a] = affine.m[a][c];
        for (unsigned t = 4; t < terms; ++t)
            es[c][t] = 1e-9 / t;
    }
    const unsigned side = 128;
    input();
    RGL_Key_info out_stats{16, side, side, side, 1.0, 1.0, 1.0};
    for (auto _ : state) {
        RGL_Error code = 0;
        RGL_Pixels*** out = RGL_r_warp_3D(input().v, &input().stats, &out_stats, es, 1.0, order,
                                          nullptr, RGL_interp_lin_3D, &code);
        benchmark::DoNotOptimize(out[side / 2][side / 2][side / 2]);
        RGL_free_vol3(out);
    }
    report_per_voxel(state, double(side) * side * side);
}

BENCHMARK(BM_AffineTrilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveTrilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductPlusPointTrilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AffineNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductPlusPointNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpTrilinear)->Arg(1)->Arg(3)->Arg(5)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowedSinc)->Unit(benchmark::kMillisecond);

}  // namespace

// Freed volumes stay with the allocator, so that every reslice (and every baseline) reuses
// memory instead of paying fresh page faults for its 32 MB output; on virtual machines those
// faults otherwise dominate and hide the reslicing work being compared.
int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
