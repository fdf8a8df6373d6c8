// AdaBoost training with depth-2 tree weak learners on F = 5000 features and S = 4000
// samples (the node-classifier setting of the training driver: 60 rounds), against its floor:
// 180 plain passes (3 tree nodes x 60 rounds) over an F x S byte table of bin indices, each
// adding the sample weights into a 35-bin histogram per feature. Also one tree-weak-learner
// round with the training's shared candidate stumps against new candidates at every node.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtAdaWeakParams.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtStumpBank.h"
#include "pbt/PbtSwitches.h"
#include "pbt/PbtTreeWeak.h"

namespace {

constexpr int kFeatures = 5000;
constexpr int kSamples = 4000;  // half positive
constexpr int kRounds = 60;
constexpr int kNodesPerRound = 3;
constexpr int kBins = 35;

// Deterministic value noise in [-1, 1).
float Noise(uint32_t a, uint32_t b)
{
    uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return static_cast<float>(h & 0xffffff) / 8388608.0f - 1.0f;
}

// Sample r: every tenth feature carries a weak class signal, the others are noise.
class NoiseSample : public PbtSample
{
public:
    NoiseSample()
    {
        for (int f = 0; f < kFeatures; ++f) {
            PbtFid fid;
            fid._kind = 'N';
            fid._index = f;
            _fids.push_back(fid);
        }
    }
    float calculateFeature(const PbtFid& fid) override
    {
        const float signal = (fid._index % 10 == 0) ? (row < kSamples / 2 ? 0.15f : -0.15f) : 0.0f;
        return signal + Noise(static_cast<uint32_t>(row), static_cast<uint32_t>(fid._index));
    }
    int row = 0;
};

class NoiseSet : public PbtSampleSet
{
public:
    NoiseSet()
    {
        _sample = new NoiseSample();
        _ownSample = true;
        PbtSampleSetParams params;
        initialize(params);
        initializeWeights(kSamples / 2, kSamples / 2, 0.5f);
        initializeOrder();
    }
    PbtSampleSet* copyOne() override { return nullptr; }
    PbtSampleSet* create() override { return nullptr; }
    PbtSample* setCurrentSample(int index, bool positive) override
    {
        static_cast<NoiseSample*>(_sample)->row = positive ? index : kSamples / 2 + index;
        return _sample;
    }
};

void BM_AdaBoostTrain60RoundsTreeWeakDepth2(benchmark::State& state)
{
    for (auto _ : state) {
        ResetProcessStateForTests();
        NoiseSet set;
        PbtAdaBoostParams params;
        params.numWeak = kRounds;
        params.treeWeakDepth = 2;
        params.verbose = false;
        params.setLogFile("/dev/null");
        PbtAdaBoost boost;
        const float error = boost.train(set, params);
        state.counters["rounds"] = boost.numWeak();
        state.counters["error"] = error;
    }
}
BENCHMARK(BM_AdaBoostTrain60RoundsTreeWeakDepth2)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Floor180BytePasses(benchmark::State& state)
{
    std::vector<int8_t> table(static_cast<size_t>(kFeatures) * kSamples);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<int8_t>((Noise(static_cast<uint32_t>(i), 7u) + 1.0f) * 0.5f * kBins);
    std::vector<double> weights(kSamples, 1.0 / kSamples);
    for (auto _ : state) {
        double checksum = 0;
        for (int pass = 0; pass < kRounds * kNodesPerRound; ++pass) {
            for (int f = 0; f < kFeatures; ++f) {
                double histogram[kBins] = {};
                const int8_t* row = table.data() + static_cast<size_t>(f) * kSamples;
                for (int s = 0; s < kSamples; ++s)
                    histogram[row[s]] += weights[static_cast<size_t>(s)];
                checksum += histogram[pass % kBins];
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
}
BENCHMARK(BM_Floor180BytePasses)->Unit(benchmark::kSecond)->Iterations(1);

// One tree-weak-learner training (three nodes) on a set whose table is computed.
void TreeWeakRound(benchmark::State& state, bool shared)
{
    ResetProcessStateForTests();
    NoiseSet set;
    set.calculateAllFeatures();
    PbtStumpBank bank;
    PbtAdaWeakParams params;
    params.treeDepth = 2;
    params.stumpBank = shared ? &bank : nullptr;
    PbtTreeWeak warm;
    warm.train(set, params);  // the bank prepares its candidates once per training
    for (auto _ : state) {
        PbtTreeWeak tree;
        tree.train(set, params);
        benchmark::DoNotOptimize(tree.stump());
    }
}

void BM_TreeWeakRoundSharedCandidates(benchmark::State& state)
{
    TreeWeakRound(state, true);
}
void BM_TreeWeakRoundNewCandidates(benchmark::State& state)
{
    TreeWeakRound(state, false);
}
BENCHMARK(BM_TreeWeakRoundSharedCandidates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreeWeakRoundNewCandidates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
