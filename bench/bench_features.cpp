// Voxel features: building the integral volume of a 256^3 image against one streaming write of
// the same two double volumes, and the per-voxel cost of the Haar features a model uses,
// evaluated through the structure sample against a bare loop of the same box sums.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "features/ItgImage3D.h"
#include "features/Object3DSample.h"
#include "pbt/PbtSwitches.h"

namespace {

HeapMatrix3D<unsigned char> Image(int side)
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(side, side, side);
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                v(z, y, x) = static_cast<unsigned char>(127.5 + 127 * std::sin(0.11 * x) *
                                                                    std::cos(0.07 * y + 0.05 * z));
    return v;
}

const HeapMatrix3D<unsigned char>& Image256()
{
    static const HeapMatrix3D<unsigned char> image = Image(256);
    return image;
}

void SetVoxelCounter(benchmark::State& state, double voxels)
{
    state.counters["per_voxel"] = benchmark::Counter(
        voxels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Sums and squared sums, as the samples build them.
void BM_IntegralVolume256(benchmark::State& state)
{
    const HeapMatrix3D<unsigned char>& image = Image256();
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, image, true);  // storage allocated outside the timing
    for (auto _ : state) {
        PrepareIntegralImage(itg, image, true);
        benchmark::DoNotOptimize(itg.GetSumValueAt(255, 255, 255));
    }
    SetVoxelCounter(state, 256.0 * 256 * 256);
}

// The floor: every voxel read once and written as value and square into two double volumes.
void BM_StreamingWrite256(benchmark::State& state)
{
    const HeapMatrix3D<unsigned char>& image = Image256();
    HeapMatrix3D<double> sums, squares;
    sums.SetDimension(256, 256, 256);
    squares.SetDimension(256, 256, 256);
    sums.SetZero();  // pages touched outside the timing, as the integral volume's are
    squares.SetZero();
    for (auto _ : state) {
        for (int z = 0; z < 256; ++z)
            for (int y = 0; y < 256; ++y) {
                const unsigned char* src =
                    &const_cast<HeapMatrix3D<unsigned char>&>(image)(z, y, 0);
                double* s = &sums(z, y, 0);
                double* q = &squares(z, y, 0);
                for (int x = 0; x < 256; ++x) {
                    s[x] = double(src[x]);
                    q[x] = double(src[x]) * double(src[x]);
                }
            }
        benchmark::ClobberMemory();
    }
    SetVoxelCounter(state, 256.0 * 256 * 256);
}

// A model's distinct Haar features: every 27th of the structure pool's bank (200 of 5387).
struct ModelFixture
{
    ModelFixture() : sample((gb_vesk_features = 1, gb_use_context_features = 0, 4), 5)
    {
        image = Image(64);
        sample.setImgs(image);
        for (const PbtFid& fid : sample.FeaturePool())
            if (fid._kind == 'H' && fid._index % 27 == 0)
                used.push_back(fid);
    }
    Object3DSample sample;
    HeapMatrix3D<unsigned char> image;
    std::vector<PbtFid> used;
};

ModelFixture& Model()
{
    static ModelFixture fixture;
    return fixture;
}

// Voxels whose window (radius 5) and its lookups below the window stay inside the 64^3 image.
constexpr int kFirst = 6, kLast = 57;

void BM_ModelFeaturesThroughSample(benchmark::State& state)
{
    ModelFixture& m = Model();
    double voxels = 0;
    for (auto _ : state) {
        float acc = 0;
        for (int z = kFirst; z <= kLast; ++z)
            for (int y = kFirst; y <= kLast; ++y)
                for (int x = kFirst; x <= kLast; ++x) {
                    EdgSampleLoc loc;
                    loc.volume = -1;
                    loc.z = int16_t(z);
                    loc.y = int16_t(y);
                    loc.x = int16_t(x);
                    m.sample.setSampleLoc(loc);
                    for (const PbtFid& fid : m.used)
                        acc += m.sample.getFeature(fid);
                }
        benchmark::DoNotOptimize(acc);
    }
    voxels = double(kLast - kFirst + 1) * (kLast - kFirst + 1) * (kLast - kFirst + 1);
    SetVoxelCounter(state, voxels);
    state.counters["features"] = double(m.used.size());
}

// The same clamped box sums and weights through the integral volume's queries, without the
// sample's dispatch and normalisation.
void BM_ModelFeaturesClampedBoxSums(benchmark::State& state)
{
    ModelFixture& m = Model();
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, m.image, true);
    std::vector<const HaarFilter3D*> filters;
    for (const PbtFid& fid : m.used)
        filters.push_back(m.sample.HaarFilters()[size_t(fid._index)]);
    for (auto _ : state) {
        double acc = 0;
        for (int z = kFirst; z <= kLast; ++z)
            for (int y = kFirst; y <= kLast; ++y)
                for (int x = kFirst; x <= kLast; ++x)
                    for (const HaarFilter3D* f : filters)
                        for (int i = 0; i < f->NumCubes(); ++i) {
                            const HaarCube& c = f->Cube(i);
                            acc +=
                                double(c.weight) / c.Size() *
                                itg.RectSumSafe(x - 5 + c.left, y - 5 + c.top, z - 5 + c.front,
                                                x - 5 + c.right, y - 5 + c.bottom, z - 5 + c.back);
                        }
        benchmark::DoNotOptimize(acc);
    }
    SetVoxelCounter(state,
                    double(kLast - kFirst + 1) * (kLast - kFirst + 1) * (kLast - kFirst + 1));
    state.counters["features"] = double(filters.size());
}

// The floor: the same box sums and weights as eight signed lookups at precomputed offsets into
// the sum volume, with no sample, dispatch, clamping or normalisation.
void BM_ModelFeaturesBareBoxSums(benchmark::State& state)
{
    ModelFixture& m = Model();
    ItgImage3D<double> itg;
    PrepareIntegralImage(itg, m.image, true);
    const int side = m.image.Width();
    auto linear = [side](int z, int y, int x) { return (int64_t(z) * side + y) * side + x; };
    struct Box
    {
        double factor;
        int64_t plus[4], minus[4];
    };
    std::vector<Box> boxes;
    for (const PbtFid& fid : m.used) {
        const HaarFilter3D& f = *m.sample.HaarFilters()[size_t(fid._index)];
        for (int i = 0; i < f.NumCubes(); ++i) {
            const HaarCube& c = f.Cube(i);
            const int z0 = c.front - 1, y0 = c.top - 1, x0 = c.left - 1, z1 = c.back, y1 = c.bottom,
                      x1 = c.right;
            boxes.push_back(
                {double(c.weight) / c.Size(),
                 {linear(z0, y1, x0), linear(z0, y0, x1), linear(z1, y0, x0), linear(z1, y1, x1)},
                 {linear(z0, y0, x0), linear(z1, y1, x0), linear(z0, y1, x1), linear(z1, y0, x1)}});
        }
    }
    const double* sums = &const_cast<HeapMatrix3D<double>&>(itg.SumVolume())(0, 0, 0);
    for (auto _ : state) {
        double acc = 0;
        for (int z = kFirst; z <= kLast; ++z)
            for (int y = kFirst; y <= kLast; ++y)
                for (int x = kFirst; x <= kLast; ++x) {
                    const double* corner = sums + linear(z - 5, y - 5, x - 5);
                    for (const Box& b : boxes)
                        acc += b.factor *
                               (corner[b.plus[0]] + corner[b.plus[1]] + corner[b.plus[2]] -
                                corner[b.minus[0]] -
                                (corner[b.minus[1]] + corner[b.minus[2]] + corner[b.minus[3]]) +
                                corner[b.plus[3]]);
                }
        benchmark::DoNotOptimize(acc);
    }
    SetVoxelCounter(state,
                    double(kLast - kFirst + 1) * (kLast - kFirst + 1) * (kLast - kFirst + 1));
    state.counters["features"] = double(m.used.size());
    state.counters["boxes"] = double(boxes.size());
}

}  // namespace

BENCHMARK(BM_IntegralVolume256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingWrite256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFeaturesThroughSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFeaturesClampedBoxSums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFeaturesBareBoxSums)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
