// RelabelToBackground on a 256^3 label volume (about 40 labels in blocky regions, 1% noise
// islands) against a plain two-pass union-find that does the same job.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "Public/HeapMatrixComponents.h"

namespace {
const int kSide = 256;
const int kLabels = 40;

// Deterministic 32-bit generator for the noise.
struct Lcg
{
    uint32_t state = 12345u;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Labels 1..40 on 32^3 blocks (a label owns several blocks, some touching), then 1% of the
// voxels set to a random label 0..40.
const HeapMatrix3D<short>& SourceVolume()
{
    static HeapMatrix3D<short> volume;
    if (volume.size() == 0) {
        volume.SetDimension(kSide, kSide, kSide);
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    volume(z, y, x) =
                        static_cast<short>(1 + (x / 32 + 3 * (y / 32) + 7 * (z / 32)) % kLabels);
        Lcg random;
        const int64_t noise = int64_t(kSide) * kSide * kSide / 100;
        for (int64_t i = 0; i < noise; ++i) {
            const uint32_t at = random.Next() % (kSide * kSide * kSide);
            volume(static_cast<int>(at / (kSide * kSide)), static_cast<int>(at / kSide % kSide),
                   static_cast<int>(at % kSide)) =
                static_cast<short>(random.Next() % (kLabels + 1));
        }
    }
    return volume;
}

// The baseline: union-find with path halving over the voxel block, union toward the smaller
// index. Like the operation it is compared with, it takes its working arrays afresh on every
// call, unless told to keep them (then it measures the labelling work alone).
class TwoPassBaseline
{
public:
    explicit TwoPassBaseline(bool keepArrays = false) : keep(keepArrays) {}

    void Run(short* v, int side)
    {
        const int32_t plane = side * side;
        const int32_t count = plane * side;
        parent.assign(static_cast<size_t>(count), 0);
        size.assign(static_cast<size_t>(count), 0);
        std::iota(parent.begin(), parent.end(), 0);
        // Pass 1: union every voxel with its equal backward face neighbours.
        for (int32_t i = 0; i < count; ++i) {
            const int x = i % side;
            const int y = i / side % side;
            if (x > 0 && v[i - 1] == v[i])
                Union(i, i - 1);
            if (y > 0 && v[i - side] == v[i])
                Union(i, i - side);
            if (i >= plane && v[i - plane] == v[i])
                Union(i, i - plane);
        }
        // Pass 2: resolve roots, count component sizes, pick the largest per label.
        std::fill(size.begin(), size.end(), 0);
        for (int32_t i = 0; i < count; ++i) {
            parent[static_cast<size_t>(i)] = Find(i);
            ++size[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        }
        std::vector<int32_t> bestSize(2000, 0), bestRoot(2000, -1);
        for (int32_t i = 0; i < count; ++i)
            if (parent[static_cast<size_t>(i)] == i &&
                size[static_cast<size_t>(i)] > bestSize[static_cast<size_t>(v[i])]) {
                bestSize[static_cast<size_t>(v[i])] = size[static_cast<size_t>(i)];
                bestRoot[static_cast<size_t>(v[i])] = i;
            }
        for (int32_t i = 0; i < count; ++i)
            if (bestRoot[static_cast<size_t>(v[i])] != parent[static_cast<size_t>(i)])
                v[i] = 0;
        if (!keep) {
            std::vector<int32_t>().swap(parent);
            std::vector<int32_t>().swap(size);
        }
    }

private:
    int32_t Find(int32_t i)
    {
        while (parent[static_cast<size_t>(i)] != i) {
            parent[static_cast<size_t>(i)] =
                parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
            i = parent[static_cast<size_t>(i)];
        }
        return i;
    }
    void Union(int32_t a, int32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a < b)
            parent[static_cast<size_t>(b)] = a;
        else if (b < a)
            parent[static_cast<size_t>(a)] = b;
    }

    bool keep;
    std::vector<int32_t> parent;
    std::vector<int32_t> size;
};

void BM_RelabelToBackground(benchmark::State& state)
{
    const HeapMatrix3D<short>& source = SourceVolume();
    HeapMatrix3D<short> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(VolumeComponents::RelabelToBackground(work, true, false, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.size()));
}

// state.range(0) = 1 keeps the baseline's arrays between calls.
void BM_TwoPassUnionFindBaseline(benchmark::State& state)
{
    const HeapMatrix3D<short>& source = SourceVolume();
    HeapMatrix3D<short> work;
    TwoPassBaseline baseline(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        baseline.Run(&work(0, 0, 0), kSide);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.size()));
}

// Both must leave the same volume; checked once so the comparison is of equal work.
void BM_ResultsAgree(benchmark::State& state)
{
    const HeapMatrix3D<short>& source = SourceVolume();
    HeapMatrix3D<short> a = source;
    HeapMatrix3D<short> b = source;
    VolumeComponents::RelabelToBackground(a, true, false, nullptr);
    TwoPassBaseline().Run(&b(0, 0, 0), kSide);
    const bool same =
        std::memcmp(&a(0, 0, 0), &b(0, 0, 0), sizeof(short) * size_t(source.size())) == 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(same);
    state.counters["agree"] = same ? 1 : 0;
}
}  // namespace

BENCHMARK(BM_ResultsAgree)->Iterations(1);
BENCHMARK(BM_RelabelToBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoPassUnionFindBaseline)
    ->ArgName("keepArrays")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
