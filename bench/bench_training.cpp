// One auto-context stage of tree training on the synthetic training folder (three 48^3
// volumes, three structures and background): the whole stage (label preparation, the tree
// with re-sampling through bootstrap masks, the probability-map pass over one voxel in eight)
// with its peak memory, and the shares of time spent in feature tables, in re-sampling, in
// the bootstrap pass, in boosting and node splits, and in the probability-map pass.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "Public/StopWatch.h"
#include "features/Brain3DSampleSet.h"
#include "features/Edg3DSampleSet.h"
#include "features/EdgSampleSetParams.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtSwitches.h"
#include "tests/features/SyntheticTrainingFolder.h"

namespace {

// Processor seconds per step of the stage.
struct Shares
{
    double featureTables = 0;  // two-class tables and the class grouping's tables
    double sampling = 0;       // drawing the samples (re-sampling included, bootstrap pass not)
    double bootstrap = 0;      // bootstrap masks
    double maps = 0;           // probability-map pass
};

// Adds the processor time of a call to a share.
template <class F>
void Timed(double& share, F f)
{
    StopWatch watch(true);
    f();
    share += watch.Elapsed();
}

class TimedTwoClassSet : public Edg3DSampleSet
{
public:
    explicit TimedTwoClassSet(Shares& shares) : m_shares(shares) {}
    void calculateAllFeatures() override
    {
        Timed(m_shares.featureTables, [this] { Edg3DSampleSet::calculateAllFeatures(); });
    }

private:
    Shares& m_shares;
};

class TimedBrainSet : public Brain3DSampleSet
{
public:
    explicit TimedBrainSet(Shares& shares) : m_shares(shares) {}
    PbtMSampleSet* copyOne() override
    {
        auto* copy = new TimedBrainSet(m_shares);
        *static_cast<Brain3DSampleSet*>(copy) = *this;
        return copy;
    }
    void initialize(PbtSampleSetParams& params) override
    {
        const double before = m_shares.bootstrap;
        StopWatch watch(true);
        Brain3DSampleSet::initialize(params);
        m_shares.sampling += watch.Elapsed() - (m_shares.bootstrap - before);
    }
    void Classify(PbtSampleSetParams& params, const char* suffix) override
    {
        const bool bootstrap = static_cast<EdgSampleSetParams&>(params).dataPrepared;
        Timed(bootstrap ? m_shares.bootstrap : m_shares.maps,
              [&] { Brain3DSampleSet::Classify(params, suffix); });
    }
    void GeneratePseudoPositiveNegative(const VectorZo<double>& weights, bool simple) override
    {
        Timed(m_shares.featureTables,
              [&] { Brain3DSampleSet::GeneratePseudoPositiveNegative(weights, simple); });
    }

private:
    Shares& m_shares;
};

void BM_TrainingStage(benchmark::State& state)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench-training-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(pattern);  // the output codes write "code.txt" here
    Shares shares;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(pattern + "/run", ec);
        std::filesystem::create_directories(pattern + "/run/data");
        synthetic::WriteFolder(pattern + "/run/data", 0, 3);
        ResetProcessStateForTests();
        gb_vesk_features = 0;
        gb_use_context_features = 1;
        gb_classifier_version = 1;
        shares = Shares();
        std::string data = pattern + "/run/data", labels = pattern + "/run/labels",
                    stage = pattern + "/run/stage1";
        state.ResumeTiming();

        StopWatch watch(true);
        EdgSampleSetParams params;
        params._numClasses = synthetic::kClasses;
        params.dirData = data.data();
        params.dirLabels = labels.data();
        params.numTrain = 3;
        params.numTest = 3;
        params.radius = 3;
        params.numTrainingSamples = 150;
        params.samplingFactor = 1000;
        PbtAdaBoostParams boost;
        boost.numWeak = 10;
        boost.treeWeakDepth = 2;
        boost.verbose = false;
        PbtClassTreeParams treeParams;
        PbtSetText(treeParams.outputDir, stage);
        treeParams.numToTrain = 120;
        treeParams.deepestDepth = 2;
        treeParams.sampleSetParams = &params;
        treeParams.classifierParams = &boost;
        TimedBrainSet set(shares);
        TimedTwoClassSet twoClass(shares);
        PbtMClassTree tree;
        set.prepareTrainData(params);
        if (tree.train(set, twoClass, treeParams) != 0.0f)
            state.SkipWithError("training failed");
        set.prepareTestData(params);
        params._classifier = &tree;
        params._folder = stage.data();
        tree.setProbabilistic(true);
        set.Classify(params, "_class.3dm");
        total = watch.Elapsed();
    }
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double rest =
        total - shares.featureTables - shares.sampling - shares.bootstrap - shares.maps;
    state.counters["cpu_s"] = total;
    state.counters["peak_MiB"] = usage.ru_maxrss / 1024.0;
    state.counters["feature_tables_pct"] = 100 * shares.featureTables / total;
    state.counters["sampling_pct"] = 100 * shares.sampling / total;
    state.counters["bootstrap_pct"] = 100 * shares.bootstrap / total;
    state.counters["boosting_and_splits_pct"] = 100 * rest / total;
    state.counters["prob_maps_pct"] = 100 * shares.maps / total;
}

}  // namespace

BENCHMARK(BM_TrainingStage)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
