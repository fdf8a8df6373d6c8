// Region competition on a head-sized volume (256 x 256 x 180) with 30 structures: the whole
// refinement with the driver's 2 iterations and the training preparation's 15, and its two
// heaviest set-up steps, the edge map and the mixture fit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gmm-gmr/BrainGMM.h"
#include "gmm-gmr/RegionCompetition.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"
#include "img/ImgIO.h"

namespace {
// Volume extent in z, y, x order, 180 x 256 x 256 or about 11.8 million voxels, filled by the
// three nested loops below.
const int kDepth = 180, kHeight = 256, kWidth = 256;
const int kLabels = 30;

struct Seed
{
    double z, y, x;
};

// 30 structures: the cells of seeds scattered inside an ellipsoidal brain.
std::vector<Seed> Seeds()
{
    // Fixed seed so the same 30 seeds, and so the same volumes, come out on every run.
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<Seed> seeds;
    while (static_cast<int>(seeds.size()) < kLabels) {
        const double a = u(engine), b = u(engine), c = u(engine);
        // Rejection sampling: a point of the cube [-1, 1)^3 is kept only inside the sphere of
        // radius sqrt(0.8), then mapped into an ellipsoid centred at (90, 128, 128). E.g. a = b =
        // c = 0.5 gives 0.75 < 0.8, kept as seed (125, 178, 170.5).
        if (a * a + b * b + c * c < 0.8)
            seeds.push_back({90 + 70 * a, 128 + 100 * b, 128 + 85 * c});
    }
    return seeds;
}

// Returns 0 outside the brain ellipsoid (semi-axes 75, 105, 90), else the 1-based index of the
// nearest seed; the strict < keeps the lower index on a tie.
int LabelAt(const std::vector<Seed>& seeds, double z, double y, double x)
{
    const double a = (z - 90) / 75, b = (y - 128) / 105, c = (x - 128) / 90;
    if (a * a + b * b + c * c > 1)
        return 0;
    int best = 0;
    double bestDistance = 1e300;
    for (int i = 0; i < kLabels; ++i) {
        const double d = (z - seeds[i].z) * (z - seeds[i].z) + (y - seeds[i].y) * (y - seeds[i].y) +
                         (x - seeds[i].x) * (x - seeds[i].x);
        if (d < bestDistance) {
            bestDistance = d;
            best = i + 1;
        }
    }
    return best;
}

// Image and atlas files in a temporary folder, made once: structure intensities with noise on
// a dim background, and the labelling registered slightly off (1, 1, 2 voxels).
struct Inputs
{
    std::string folder, image, labels;
    HeapMatrix3D<short> imageVolume;
    HeapMatrix3D<unsigned char> labelVolume;
    HeapMatrix3D<unsigned char> scaled;
};

const Inputs& MakeInputs()
{
    // Cached in a static: a non-empty folder marks the inputs as built, so later calls return the
    // same data without rebuilding.
    static Inputs in;
    if (!in.folder.empty())
        return in;
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-rc-XXXXXX").string();
    in.folder = mkdtemp(pattern.data());
    in.image = in.folder + "/image.3dm";
    in.labels = in.folder + "/labels.3dm";
    const std::vector<Seed> seeds = Seeds();
    std::mt19937 engine(3);
    std::normal_distribution<double> noise(0, 6);
    in.imageVolume.SetDimension(kDepth, kHeight, kWidth);
    in.labelVolume.SetDimension(kDepth, kHeight, kWidth);
    in.scaled.SetDimension(kDepth, kHeight, kWidth);
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int l = LabelAt(seeds, z, y, x);
                // Background is 12; structure l gets 40 + (l * 37) % 150, e.g. l = 5 gives 40 + 35
                // = 75, so levels lie in 40..189.
                const double level = l == 0 ? 12 : 40 + (l * 37) % 150;
                in.imageVolume(z, y, x) =
                    static_cast<short>(std::max(1.0, std::round(level + noise(engine))));
                // The atlas label is taken at (z-1, y-1, x-2), which shifts the labelling off the
                // image; negative coordinates at the edges are fine since LabelAt takes doubles.
                in.labelVolume(z, y, x) =
                    static_cast<unsigned char>(LabelAt(seeds, z - 1, y - 1, x - 2));
                in.scaled(z, y, x) =
                    static_cast<unsigned char>(std::min<int>(255, in.imageVolume(z, y, x)));
            }
    Save3dDataFile(in.image.c_str(), in.imageVolume);
    in.labelVolume.SaveToFile(in.labels.c_str());
    return in;
}

void CleanUp()
{
    std::error_code ec;
    if (!MakeInputs().folder.empty())
        std::filesystem::remove_all(MakeInputs().folder, ec);
}

void Competition(benchmark::State& state)
{
    const Inputs& in = MakeInputs();
    const int iterations = static_cast<int>(state.range(0));
    int changed = 0;
    for (auto _ : state) {
        CRegionCompetition rc(4.0, 0.3, 1.4);
        rc.Calculate(in.image.c_str(), in.labels.c_str(), iterations, nullptr, nullptr);
        // Reset per iteration, so the counter reports voxels whose refined label differs from the
        // input atlas in the last run.
        changed = 0;
        for (int z = 0; z < kDepth; ++z)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    changed += rc._labels(z, y, x) != const_cast<Inputs&>(in).labelVolume(z, y, x);
    }
    state.counters["changed_voxels"] = changed;
}

void EdgeMap(benchmark::State& state)
{
    // Local copy of the cached scaled image; the edge volume is reused across iterations.
    HeapMatrix3D<unsigned char> scaled = MakeInputs().scaled;
    HeapMatrix3D<unsigned char> edges;
    for (auto _ : state) {
        OVQ_InputPreparation::Compute3DCanny(edges, scaled);
        benchmark::DoNotOptimize(edges(90, 128, 128));
    }
}

// The mixtures of all 30 structures at the competition's sampling step for 30 labels (8).
void MixtureFit(benchmark::State& state)
{
    const Inputs& in = MakeInputs();
    HeapMatrix3D<short> image = in.imageVolume;
    HeapMatrix3D<unsigned char> labels = in.labelVolume;
    for (auto _ : state) {
        CBrainGMM gmm(3, kLabels);
        gmm.Direct_Structure_GMM(image, labels, region_competition::MixtureSamplingStep(kLabels));
        // Reading one fitted mean keeps the fit from being optimised away.
        benchmark::DoNotOptimize(gmm._models[1]._means(0, 0));
    }
}
}  // namespace

BENCHMARK(EdgeMap)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(MixtureFit)->Unit(benchmark::kSecond)->Iterations(1);
// The whole competition runs once with 2 iterations and once with 15.
BENCHMARK(Competition)->Arg(2)->Arg(15)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the temporary folder after all benchmarks; calling MakeInputs here builds the inputs
    // first if no benchmark did.
    CleanUp();
    return 0;
}
