// Whole-volume classification of a held-out subject through the auto-context cascade of a
// trained model directory: voxel-stages per second and peak memory, against a tight loop
// evaluating one integral-volume box sum per voxel-stage over the same box.
//
//   SEGMIRA_BENCH_MODEL=MODEL_DIR SEGMIRA_BENCH_SUBJECT=SUBJECT.img bench_segmira
//
// bench/segmira_vs_propagation.sh trains a model on the sample data and runs this program on
// its first held-out subject. The road up to the cascade (models, region competition of the
// atlas, intensity normalisation) runs once, outside the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "features/ItgImage3D.h"
#include "gmm-gmr/RegionCompetition.h"
#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearanceAll.h"
#include "Public/PathNames.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "shape/ovqBoundaryEvolution.h"

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Standard output sent to /dev/null while it lives (the cascade prints a line per stage).
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, 1);
            close(m_saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

// The subject prepared once: models loaded, atlas fitted, image normalised and cut to the box.
struct Road
{
    OVQ_PreparedVolume prepared;
    bool ready = false;
    std::string error;
};

Road& PreparedRoad()
{
    static Road road;
    static bool tried = false;
    if (tried)
        return road;
    tried = true;
    const char* models = std::getenv("SEGMIRA_BENCH_MODEL");
    const char* subject = std::getenv("SEGMIRA_BENCH_SUBJECT");
    if (models == nullptr || subject == nullptr) {
        road.error =
            "set SEGMIRA_BENCH_MODEL and SEGMIRA_BENCH_SUBJECT (bench/segmira_vs_propagation.sh "
            "does)";
        return road;
    }
    gb_adaboost_version = 1;
    const std::string atlas = PathIn(models, "appearance/atlas.3dm");
    CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, atlas.c_str(), "the atlas path");
    {
        QuietStdout quiet;
        road.ready = OVQ_SegEvaluation::PrepareVolume(models, subject, road.prepared);
    }
    if (!road.ready)
        road.error = "the subject could not be prepared";
    return road;
}

int NumStages(Road& road)
{
    OVQ_AppearDiscrmModel* model = road.prepared.holder->Appearance().DiscriminativeModel();
    return model != nullptr ? model->NumStages() : 0;
}

// The prepared road, or null after the benchmark was skipped with the reason.
Road* ReadyRoad(benchmark::State& state)
{
    Road& road = PreparedRoad();
    if (!road.ready) {
        state.SkipWithError(road.error.c_str());
        return nullptr;
    }
    return &road;
}

// The cascade and the smoothing over the box; items are voxel-stages.
void BM_ClassifyVolume(benchmark::State& state)
{
    Road* ready = ReadyRoad(state);
    if (ready == nullptr)
        return;
    Road& road = *ready;
    const Rect3D<int>& box = road.prepared.box;
    const int stages = NumStages(road);
    const long baseline = StatusKb("VmRSS");
    ResetPeakMemory();
    for (auto _ : state) {
        HeapMatrix3D<unsigned char> labels;
        bool done;
        {
            QuietStdout quiet;
            done =
                road.prepared.holder->Appearance().ClassifyVolume(nullptr, labels, 0.5f, nullptr);
        }
        if (!done) {
            state.SkipWithError("the classification failed");
            return;
        }
        benchmark::DoNotOptimize(labels.size());
    }
    const double voxelStages = double(box.size()) * stages;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * voxelStages));
    state.counters["voxels"] = box.size();
    state.counters["stages"] = stages;
    state.counters["rss_before_MB"] = baseline / 1024.0;
    state.counters["peak_MB"] = StatusKb("VmHWM") / 1024.0;
}

// One box sum (a 5 x 5 x 5 box around the voxel, clamped) per voxel-stage over an integral
// volume of the same box: the floor of a feature evaluation.
void BM_BoxSumLoop(benchmark::State& state)
{
    Road* ready = ReadyRoad(state);
    if (ready == nullptr)
        return;
    const Rect3D<int>& box = ready->prepared.box;
    const int stages = NumStages(*ready);
    HeapMatrix3D<unsigned char> image;
    image.SetDimension(box.depth(), box.height(), box.width());
    for (int z = 0; z < image.Depth(); ++z)
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                image(z, y, x) = static_cast<unsigned char>((z * 7 + y * 3 + x) & 0xff);
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, image, false);
    for (auto _ : state) {
        double sum = 0;
        for (int s = 0; s < stages; ++s)
            for (int z = 0; z < image.Depth(); ++z)
                for (int y = 0; y < image.Height(); ++y)
                    for (int x = 0; x < image.Width(); ++x)
                        sum += itg.RectSumSafe(x - 2, y - 2, z - 2, x + 2, y + 2, z + 2);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * double(box.size()) * stages));
}

BENCHMARK(BM_ClassifyVolume)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BoxSumLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
