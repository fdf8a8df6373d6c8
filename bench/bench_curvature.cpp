// Curvature3D: Hessian (gradient and second-order differences) per voxel, and the curvatures.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Public/Curvature3D.h"

namespace {
// Side of the cube, so each iteration visits 94^3 = 830,584 interior voxels.
const int kSide = 96;

const HeapMatrix3D<unsigned char>& SourceVolume()
{
    // Static so the volume is built on the first call only; the size() == 0 test stops later calls
    // from refilling it.
    static HeapMatrix3D<unsigned char> volume;
    if (volume.size() == 0) {
        volume.SetDimension(kSide, kSide, kSide);
        // Values run from 0.5 to 254.5 before the cast truncates them, so every voxel fits in an
        // unsigned char.
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    volume(z, y, x) = static_cast<unsigned char>(
                        127.5 + 127 * std::sin(0.11 * x) * std::cos(0.07 * y + 0.05 * z));
    }
    return volume;
}

// Every interior voxel once per iteration; the counter reports time per voxel.
template <bool kWithCurvature>
void HessianSweep(benchmark::State& state)
{
    HeapMatrix3D<unsigned char> source = SourceVolume();
    Curvature3D<unsigned char> curvature;
    curvature.SetMatrix(source, true);
    Matrix<float> h(3, 3);
    float gaussian = 0.0f;
    float mean = 0.0f;
    const int64_t voxels = int64_t(kSide - 2) * (kSide - 2) * (kSide - 2);
    for (auto _ : state) {
        // The bounds 1 and kSide - 2 match the (kSide - 2)^3 count in voxels, so the counter
        // divides by the voxels actually visited.
        for (int z = 1; z < kSide - 1; ++z)
            for (int y = 1; y < kSide - 1; ++y)
                for (int x = 1; x < kSide - 1; ++x) {
                    curvature.ComputeHessian(h, z, y, x);
                    // ComputeCurvature takes no position and is called right after ComputeHessian
                    // for the same voxel.
                    if (kWithCurvature)
                        curvature.ComputeCurvature(gaussian, mean);
                }
        // Keeps the last results observed, so the sweep cannot be dropped as dead code.
        benchmark::DoNotOptimize(h(2, 2));
        benchmark::DoNotOptimize(mean);
    }
    // The rate flag multiplies voxels by iterations and divides by time; kInvert turns that into
    // seconds per voxel.
    state.counters["per_voxel"] =
        benchmark::Counter(double(voxels), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_Hessian(benchmark::State& state)
{
    HessianSweep<false>(state);
}
void BM_HessianAndCurvature(benchmark::State& state)
{
    HessianSweep<true>(state);
}
}  // namespace

BENCHMARK(BM_Hessian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HessianAndCurvature)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
