// Table draws of a binned distribution against bare generator draws, and preparation of a
// sampling table over a million bins.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

#include "Public/RF.h"

namespace {

constexpr int64_t kDraws = 10000000;

// Resident memory of the process now, in MiB (0 when it can't be read).
double ResidentMiB()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0.0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void BM_BareGenerator(benchmark::State& state)
{
    Rand rand;
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < kDraws; ++i)
            sum += rand.NewRand();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_BareGenerator)->Unit(benchmark::kMillisecond);

// A 1000-bin distribution with uneven weights, drawn through its table.
void BM_RFTableSampling(benchmark::State& state)
{
    RF rf;
    rf.Set(0, 999, 1);
    for (int i = 0; i < 1000; ++i)
        rf.SetOneBin(i, 1.0 + (i % 7));
    rf.PrepareMultiSampling(false);
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < kDraws; ++i)
            sum += rf.Sampling();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RFTableSampling)->Unit(benchmark::kMillisecond);

void BM_PrepareMillionBins(benchmark::State& state)
{
    const int bins = 1000000;
    const double residentBefore = ResidentMiB();
    RF rf;
    rf.Set(0, bins - 1, 1);
    for (int i = 0; i < bins; ++i)
        rf.SetOneBin(i, 1.0 + (i % 13));
    for (auto _ : state)
        rf.PrepareMultiSampling(false);
    // From 10000 bins on the table holds 10 entries per bin, 4 bytes each.
    state.counters["table_MiB"] = (10.0 * bins + 1) * 4 / (1024.0 * 1024.0);
    state.counters["bins_MiB"] = 8.0 * bins / (1024.0 * 1024.0);
    state.counters["resident_growth_MiB"] = ResidentMiB() - residentBefore;
}
BENCHMARK(BM_PrepareMillionBins)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
