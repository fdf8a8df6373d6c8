// RGL_load and RGL_save of a 256 x 256 x 180 16-bit Analyze pair against a raw read or write
// of the same image bytes (target: within 1.5x of the raw figure).
#include "registration/rgl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Voxels are 16-bit, so kBytes = 256 * 256 * 180 * 2 = 23,592,960 bytes, the size of the image
// file.
constexpr unsigned kX = 256, kY = 256, kZ = 180;
constexpr size_t kBytes = size_t(kX) * kY * kZ * 2;

// A temporary directory holding one saved pair, removed at exit.
struct Fixture
{
    std::string dir;
    std::string base;
    RGL_Key_info stats{16, kX, kY, kZ, 1.0, 1.0, 1.2};
    RGL_Pixels*** volume = nullptr;

    Fixture()
    {
        // mkdtemp fills in the XXXXXX in place; aborting on failure keeps every benchmark from
        // running without its saved pair.
        char pattern[] = "/tmp/bench_rgl_io.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        dir = pattern;
        base = dir + "/brain";
        volume = RGL_create_vol3(kX, kY, kZ);
        // Writes all voxels through volume[0][0] as one run, which relies on the volume's planes
        // being stored contiguously.
        for (size_t i = 0; i < kBytes / 2; ++i)
            volume[0][0][i] = static_cast<RGL_Pixels>((i * 2654435761u) >> 13);
        // Saves under a base path without extension; the benchmarks read base + ".img" and base +
        // ".hdr" back from it.
        if (RGL_save(volume, &stats, base.c_str(), 1, "bench") != 0)
            std::abort();
    }
    ~Fixture()
    {
        RGL_free_vol3(volume);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Built on first use by whichever benchmark runs first, and destroyed at exit, which removes the
// directory.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Reads the image bytes with one fread into `buffer`; false on failure.
bool raw_read(const std::string& image, unsigned char* buffer)
{
    FILE* file = std::fopen(image.c_str(), "rb");
    if (file == nullptr)
        return false;
    // True only when the full image was read; a short file counts as failure.
    const bool ok = std::fread(buffer, 1, kBytes, file) == kBytes;
    std::fclose(file);
    return ok;
}

// The baseline of RGL_load: like a load, it reads into memory allocated for the purpose.
void BM_RawRead(benchmark::State& state)
{
    const std::string image = fixture().base + ".img";
    for (auto _ : state) {
        // A fresh allocation each iteration, so page faults are paid as RGL_load pays them.
        unsigned char* buffer = static_cast<unsigned char*>(std::malloc(kBytes));
        // Skipping only marks the run; the loop goes on and free accepts a null buffer.
        if (buffer == nullptr || !raw_read(image, buffer))
            state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

// For information: the same read into one buffer kept across iterations (no page faults).
void BM_RawReadReusedBuffer(benchmark::State& state)
{
    const std::string image = fixture().base + ".img";
    std::vector<unsigned char> buffer(kBytes);
    for (auto _ : state) {
        if (!raw_read(image, buffer.data()))
            state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_RGL_load(benchmark::State& state)
{
    for (auto _ : state) {
        RGL_Key_info stats{};
        RGL_Error code = 0;
        RGL_Pixels*** volume = RGL_load(fixture().base.c_str(), &stats, 0, &code);
        if (volume == nullptr) {
            state.SkipWithError("load failed");
            // Leave the loop at once, since there is no volume to free.
            break;
        }
        benchmark::DoNotOptimize(volume[0][0]);
        RGL_free_vol3(volume);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_RawWrite(benchmark::State& state)
{
    const std::string image = fixture().dir + "/raw.img";
    const RGL_Pixels* data = fixture().volume[0][0];
    for (auto _ : state) {
        FILE* file = std::fopen(image.c_str(), "wb");
        if (file == nullptr || std::fwrite(data, 1, kBytes, file) != kBytes)
            state.SkipWithError("raw write failed");
        if (file)
            std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_RGL_save(benchmark::State& state)
{
    // A separate base, so the fixture's pair that the loads read stays untouched.
    const std::string out = fixture().dir + "/saved";
    for (auto _ : state)
        if (RGL_save(fixture().volume, &fixture().stats, out.c_str(), 1, "bench") != 0)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

// For information: the same load from gzip-compressed members, decompressed in process.
void BM_RGL_load_gz(benchmark::State& state)
{
    const std::string gz_base = fixture().dir + "/packed";
    // Static, so the compressed copies are written once per process, outside timing.
    static bool written = false;
    if (!written) {
        for (const char* suffix : {".hdr", ".img"}) {
            FILE* in = std::fopen((fixture().base + suffix).c_str(), "rb");
            // Sized for the larger of the two files; fread returns the real size, so each .gz
            // holds only its own file's bytes.
            std::vector<char> bytes(kBytes + 348);
            const size_t size = std::fread(bytes.data(), 1, bytes.size(), in);
            std::fclose(in);
            // zlib mode "wb1" writes at compression level 1, the fastest.
            gzFile out = gzopen((gz_base + suffix + ".gz").c_str(), "wb1");
            gzwrite(out, bytes.data(), static_cast<unsigned>(size));
            gzclose(out);
        }
        written = true;
    }
    for (auto _ : state) {
        RGL_Key_info stats{};
        RGL_Error code = 0;
        RGL_Pixels*** volume = RGL_load(gz_base.c_str(), &stats, 0, &code);
        if (volume == nullptr) {
            state.SkipWithError("load failed");
            break;
        }
        RGL_free_vol3(volume);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

}  // namespace

BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadReusedBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGL_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGL_save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGL_load_gz)->Unit(benchmark::kMillisecond);

// The fixture's static destructor runs after main returns and deletes the temporary directory.
BENCHMARK_MAIN();
