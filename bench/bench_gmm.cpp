// Gaussian mixtures: a three-state fit by expectation maximisation of 10^6 intensities.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "gmm-gmr/GaussianMixture.h"

namespace {
const int kSamples = 1000000;

// Three tissue classes in proportions 0.3, 0.5, 0.2, drawn with a fixed seed.
const Matrix2& Samples()
{
    static Matrix2 data;
    if (data.RowSize() == 0) {
        data.Resize(kSamples, 1, false);
        std::mt19937 engine(5);
        std::normal_distribution<double> csf(50, 8), gm(120, 10), wm(200, 12);
        for (int i = 0; i < kSamples; ++i) {
            const int k = i % 10;
            data(i, 0) = k < 3 ? csf(engine) : k < 8 ? gm(engine) : wm(engine);
        }
    }
    return data;
}

// One whole fit per iteration: start values from the data, then EM to convergence.
void BM_EmThreeStates(benchmark::State& state)
{
    Matrix2 data = Samples();
    int passes = 0;
    for (auto _ : state) {
        GaussianMixture g;
        g.initEM_TimeSplit(3, data);
        passes = g.doEM(data);
        benchmark::DoNotOptimize(g._means(0, 0));
    }
    state.counters["passes"] = passes;
    state.counters["per_pass"] =
        benchmark::Counter(double(passes), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

// One E-step's worth of state densities: 3 x 10^6 evaluations.
void BM_StateDensities(benchmark::State& state)
{
    const Matrix2& data = Samples();
    GaussianMixture g;
    g.Initializer(3, 1);
    for (auto _ : state) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const gmr_detail::StateDensity density(g, k);
            for (unsigned i = 0; i < data.RowSize(); ++i)
                sum += density.Evaluate(data.RowArray(i));
        }
        benchmark::DoNotOptimize(sum);
    }
}
}  // namespace

BENCHMARK(BM_EmThreeStates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StateDensities)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
