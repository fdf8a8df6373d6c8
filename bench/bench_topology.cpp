// Label topology on a 128^3 label volume: building it (CreateTopology) and moving faces
// (MoveFace attempts on boundary faces, each a move test plus, when permitted, the update of
// six faces and their lists). Face stores sized to the volume against the standard
// 5000-bucket stores.
//
// The labels are a 128^3 block of the anatomical atlas of the project's sample-data package
// (about a hundred structures, 1 mm), or, when it is missing, a phantom of nested ellipsoids.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "shape/ovqShape3DRepresentation.h"
#include "vol3d/volumeloader.h"

namespace {

const int kSide = 128;
const char* const kAtlas = "/usr/share/mricron/templates/aal.nii.gz";

struct Lcg
{
    uint32_t state = 2024u;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A 128^3 block centred on the atlas, or a phantom when the atlas cannot be read.
bool AtlasLabels(HeapMatrix3D<unsigned char>& out)
{
    std::unique_ptr<Vol3DBase> atlas(VolumeLoader::load(kAtlas));
    auto* bytes = dynamic_cast<Vol3D<unsigned char>*>(atlas.get());
    auto* shorts = dynamic_cast<Vol3D<short>*>(atlas.get());
    if (atlas == nullptr || (bytes == nullptr && shorts == nullptr) || atlas->dimX() < kSide ||
        atlas->dimY() < kSide || atlas->dimZ() < kSide)
        return false;
    const int nx = atlas->dimX(), ny = atlas->dimY(), nz = atlas->dimZ();
    const int x0 = (nx - kSide) / 2, y0 = (ny - kSide) / 2, z0 = (nz - kSide) / 2;
    out.SetDimension(kSide, kSide, kSide);
    for (int k = 0; k < kSide; ++k)
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                const int64_t at = (int64_t(z0 + k) * ny + (y0 + j)) * nx + (x0 + i);
                const int v = bytes != nullptr ? bytes->data()[at] : shorts->data()[at];
                out(k, j, i) = static_cast<unsigned char>(std::clamp(v, 0, 255));
            }
    return true;
}

void PhantomLabels(HeapMatrix3D<unsigned char>& out)
{
    out.SetDimension(kSide, kSide, kSide);
    out.InitValue(0);
    Lcg random;
    for (int label = 1; label <= 60; ++label) {
        const double cz = 20 + random.Next() % 88, cy = 20 + random.Next() % 88,
                     cx = 20 + random.Next() % 88;
        const double r = 6 + random.Next() % 18;
        for (int k = 0; k < kSide; ++k)
            for (int j = 0; j < kSide; ++j)
                for (int i = 0; i < kSide; ++i) {
                    const double dz = k - cz, dy = j - cy, dx = i - cx;
                    if (dz * dz + dy * dy + dx * dx <= r * r)
                        out(k, j, i) = static_cast<unsigned char>(label);
                }
    }
}

const HeapMatrix3D<unsigned char>& Labels()
{
    static HeapMatrix3D<unsigned char> labels;
    if (labels.size() == 0 && !AtlasLabels(labels)) {
        std::fprintf(stderr, "%s not readable: using a phantom\n", kAtlas);
        PhantomLabels(labels);
    }
    return labels;
}

// Argument: 0 = stores sized to the volume, otherwise the bucket count of every store.
void BM_CreateTopology(benchmark::State& state)
{
    const HeapMatrix3D<unsigned char>& labels = Labels();
    int64_t faces = 0;
    int buckets = 0;
    size_t active = 0;
    for (auto _ : state) {
        auto t = std::make_unique<OVQ_3DTopology>();
        t->SetFaceStoreBuckets(static_cast<int>(state.range(0)));
        t->CreateTopology(labels);
        benchmark::DoNotOptimize(t->ActiveRegions().data());
        state.PauseTiming();
        faces = 0;
        for (char o = 0; o < 3; ++o)
            faces += t->FaceStore(o)->NumElements();
        buckets = t->FaceStore(0)->NumBuckets();
        active = t->ActiveRegions().size();
        t.reset();
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["buckets"] = buckets;
    state.counters["labels"] = static_cast<double>(active);
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * kSide);
}
BENCHMARK(BM_CreateTopology)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);

// MoveFace attempts in a random direction on faces drawn from the initial boundary; the
// labelling drifts as moves are made, so later attempts also meet faces that have stopped
// being boundary faces. Counts attempts per second and the share permitted.
void BM_MoveFace(benchmark::State& state)
{
    const HeapMatrix3D<unsigned char>& labels = Labels();
    auto t = std::make_unique<OVQ_3DTopology>();
    t->SetFaceStoreBuckets(static_cast<int>(state.range(0)));
    t->CreateTopology(labels);
    std::vector<OVQ_BndFaceIndex<short>> faces;
    std::vector<OVQ_BndFaceIndex<short>> region;
    for (unsigned char id : t->ActiveRegions()) {
        t->Region(id)->GetAllFaces(region);
        faces.insert(faces.end(), region.begin(), region.end());
    }
    Lcg random;
    int64_t attempts = 0, made = 0;
    for (auto _ : state) {
        const OVQ_BndFaceIndex<short>& f = faces[random.Next() % faces.size()];
        const char dir = (random.Next() & 1) ? char(1) : char(-1);
        made += t->MoveFace(f.orientation, f.c1, f.c2, f.c3, dir);
        ++attempts;
    }
    state.counters["permitted"] = attempts > 0 ? double(made) / double(attempts) : 0.0;
    state.SetItemsProcessed(attempts);
}
BENCHMARK(BM_MoveFace)->Arg(0)->Arg(5000)->Iterations(400000);

}  // namespace

BENCHMARK_MAIN();
