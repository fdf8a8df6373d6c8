// Volume access and volume files.
//
// Targets: element-operator loops within 2x of flat-pointer loops over a 256^3 short volume;
// ".3dm" save and load of 32 MiB within 1.5x of a raw fwrite/fread of the same bytes; Analyze
// 16-bit read (other byte order) within 2x of one block read plus byte swap.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "img/ImgIO.h"

namespace {

constexpr int kSide = 256;  // 256^3 shorts = 32 MiB

HeapMatrix3D<short>& Volume()
{
    // The lambda runs once, at the first call. Values are (i * 7919) mod 2000, so they lie in
    // 0..1999; for example, i = 1 gives 1919.
    static HeapMatrix3D<short> v = [] {
        HeapMatrix3D<short> made;
        made.SetDimension(kSide, kSide, kSide);
        int64_t i = 0;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    made(z, y, x) = static_cast<short>((i++ * int64_t(7919)) % 2000);
        return made;
    }();
    return v;
}

// A scratch directory for the files of this run, removed at exit.
const std::string& ScratchDir()
{
    // mkdtemp replaces the XXXXXX suffix in place through pattern.data(). Any failure aborts, so
    // every benchmark can assume the folder exists.
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-heapmatrix-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        // Registered inside the one-time initializer, so it is registered once. The lambda's call
        // to ScratchDir() returns the static that is already built, and the error_code overload
        // stops remove_all from throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return pattern;
    }();
    return dir;
}

void BM_SumOperator(benchmark::State& state)
{
    HeapMatrix3D<short>& v = Volume();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int z = 0; z < v.Depth(); ++z)
            for (int y = 0; y < v.Height(); ++y)
                for (int x = 0; x < v.Width(); ++x)
                    sum += v(z, y, x);
        benchmark::DoNotOptimize(sum);
    }
    // Two bytes per element, since the volume holds shorts.
    state.SetBytesProcessed(state.iterations() * int64_t(v.size()) * 2);
}

void BM_SumFlat(benchmark::State& state)
{
    HeapMatrix3D<short>& v = Volume();
    for (auto _ : state) {
        // Reads v.size() shorts in a row, starting at the address of element (0, 0, 0).
        const short* p = &v(0, 0, 0);
        const int64_t n = v.size();
        int64_t sum = 0;
        for (int64_t i = 0; i < n; ++i)
            sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(v.size()) * 2);
}

void BM_ThresholdOperator(benchmark::State& state)
{
    HeapMatrix3D<short>& v = Volume();
    for (auto _ : state) {
        // This clips the shared volume in place. After the first pass no value exceeds 1500, so
        // later passes only compare. The benchmarks that run afterwards save and read the clipped
        // data.
        for (int z = 0; z < v.Depth(); ++z)
            for (int y = 0; y < v.Height(); ++y)
                for (int x = 0; x < v.Width(); ++x)
                    if (v(z, y, x) > 1500)
                        v(z, y, x) = 1500;
        // Makes the stores count as visible, so the clipping loop is kept.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(v.size()) * 2);
}

void BM_ThresholdFlat(benchmark::State& state)
{
    HeapMatrix3D<short>& v = Volume();
    for (auto _ : state) {
        short* p = &v(0, 0, 0);
        const int64_t n = v.size();
        for (int64_t i = 0; i < n; ++i)
            if (p[i] > 1500)
                p[i] = 1500;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(v.size()) * 2);
}

void BM_Save3dm(benchmark::State& state)
{
    const std::string path = ScratchDir() + "/v.3dm";
    for (auto _ : state)
        if (!Volume().SaveToFile(path.c_str()))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * int64_t(Volume().size()) * 2);
}

void BM_Load3dm(benchmark::State& state)
{
    const std::string path = ScratchDir() + "/v.3dm";
    // Writes the file before timing, so every timed load reads a file that already exists.
    Volume().SaveToFile(path.c_str());
    HeapMatrix3D<short> v;
    v.LoadFromFile(path.c_str());  // a work volume: its block is allocated before timing
    for (auto _ : state)
        if (!v.LoadFromFile(path.c_str()))
            state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * int64_t(Volume().size()) * 2);
}

void BM_RawFwrite(benchmark::State& state)
{
    const std::string path = ScratchDir() + "/raw.bin";
    // Writes three shorts of dimensions and then the voxels. That is the layout BM_RawFread reads
    // back from the .3dm file, so the raw and .3dm timings move the same bytes.
    const short* p = &Volume()(0, 0, 0);
    const size_t n = static_cast<size_t>(Volume().size());
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        const short dims[3] = {kSide, kSide, kSide};
        std::fwrite(dims, sizeof dims, 1, f);
        std::fwrite(p, sizeof(short), n, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n) * 2);
}

void BM_RawFread(benchmark::State& state)
{
    const std::string path = ScratchDir() + "/v.3dm";
    Volume().SaveToFile(path.c_str());
    // Sized once, outside the loop, so no allocation is timed.
    std::vector<short> buffer(static_cast<size_t>(Volume().size()));
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        short dims[3];
        if (std::fread(dims, sizeof dims, 1, f) != 1 ||
            std::fread(buffer.data(), sizeof(short), buffer.size(), f) != buffer.size())
            state.SkipWithError("read failed");
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()) * 2);
}

// An Analyze pair in the other byte order: header flag swapped, image bytes reversed.
const std::string& SwappedImage()
{
    // Built on the first call only, and only the .img bytes are written. The dimensions and bit
    // depth reach the reader through the key in BM_AnalyzeRead16.
    static const std::string base = [] {
        const std::string b = ScratchDir() + "/swapped";
        HeapMatrix3D<short>& v = Volume();
        std::vector<short> values;
        values.reserve(static_cast<size_t>(v.size()));
        // Copies the volume in z, y, x order into a contiguous buffer before swapping.
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    values.push_back(v(z, y, x));
        RGL_swapbytes(values.data(), 1, static_cast<unsigned>(values.size()));
        FILE* f = std::fopen((b + ".img").c_str(), "wb");
        std::fwrite(values.data(), sizeof(short), values.size(), f);
        std::fclose(f);
        return b;
    }();
    return base;
}

void BM_AnalyzeRead16(benchmark::State& state)
{
    const std::string image = SwappedImage() + ".img";
    RGL_Key_info key;
    key.bits = 16;
    key.x_dim = key.y_dim = key.z_dim = kSide;
    int flag[3] = {0, 2000, 1};
    HeapMatrix3D<short> v;
    v.SetDimension(kSide, kSide, kSide);  // a work volume: allocated before timing
    v.SetZero();
    // A return of 1 is taken as success; any other value skips the benchmark with an error.
    for (auto _ : state)
        if (ReadImgToMatrix3D(image.c_str(), key, flag, v) != 1)
            state.SkipWithError("read failed");
    state.SetBytesProcessed(state.iterations() * int64_t(Volume().size()) * 2);
}

void BM_RawFreadSwap(benchmark::State& state)
{
    const std::string image = SwappedImage() + ".img";
    std::vector<short> buffer(static_cast<size_t>(Volume().size()));
    for (auto _ : state) {
        FILE* f = std::fopen(image.c_str(), "rb");
        if (std::fread(buffer.data(), sizeof(short), buffer.size(), f) != buffer.size())
            state.SkipWithError("read failed");
        std::fclose(f);
        // The swap goes through uint16_t, so it works on the bit pattern and not the signed value.
        // It sits inside the timed loop, as the reader's swap does.
        for (short& v : buffer)
            v = static_cast<short>(__builtin_bswap16(static_cast<uint16_t>(v)));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()) * 2);
}

}  // namespace

// Registration order is run order, so both threshold benchmarks clip the shared volume before the
// save and load benchmarks use it.
BENCHMARK(BM_SumOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThresholdOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThresholdFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save3dm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load3dm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeRead16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFreadSwap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
