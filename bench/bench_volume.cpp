// Reading and writing a 256x256x180 unsigned 16-bit volume as NIfTI-1, against gzip and a plain
// read of the file's bytes on the same data.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vol3d/vol3d.h"

// posix_spawnp below is given this process's environment, so the spawned gzip sees the same PATH
// and settings.
extern char** environ;

namespace {

constexpr int kX = 256, kY = 256, kZ = 180;

// A head-like test volume: smooth intensities with noise inside an ellipsoid, 0 outside.
void fillPhantom(Vol3D<unsigned short>& v)
{
    // The fixed seed makes the phantom, and so both files and their compressed size, the same on
    // every run.
    uint32_t noise = 12345;
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x) {
                // The ellipsoid is centred at (128, 128, 90) with semi-axes 100, 115 and 80
                // voxels. Voxel (228, 128, 90) gives dx = 1, so with the strict test it stays 0.
                double dx = (x - 128) / 100.0, dy = (y - 128) / 115.0, dz = (z - 90) / 80.0;
                noise = noise * 1664525u + 1013904223u;
                unsigned short value = 0;
                // Inside the ellipsoid, 1000 ± 600 spans 400..1600. Adding up to 3 * 179 = 537 and
                // the top five noise bits (0..31) keeps every value below 2200, well inside
                // unsigned short.
                if (dx * dx + dy * dy + dz * dz < 1.0)
                    value = static_cast<unsigned short>(
                        1000 + 600 * std::sin(x / 9.0) * std::cos(y / 11.0) + 3 * z +
                        (noise >> 27));
                // Voxels are laid out with x fastest and z slowest.
                v.data()[x + kX * (y + kY * int64_t(z))] = value;
            }
}

// Files shared by the benchmarks, in a directory removed at exit.
struct Fixture
{
    Fixture()
    {
        // mkdtemp overwrites the XXXXXX in place, so pattern then holds the name of the created
        // directory.
        char pattern[] = "/tmp/bench_volume.XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        dir = pattern;
        volume.setsize(kX, kY, kZ);
        fillPhantom(volume);
        // The .nii.gz feeds the gzip-reading benchmarks and the .nii feeds gzip -6 and the plain
        // reads. Without either file no benchmark is meaningful, hence the abort.
        if (!volume.write(file("vol.nii")) || !volume.write(file("vol.nii.gz")))
            std::abort();
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
    Vol3D<unsigned short> volume;
};

Fixture& fixture()
{
    // The fixture is built on first use by a benchmark, not at start-up. Its destructor runs at
    // exit and removes the directory.
    static Fixture f;
    return f;
}

// Runs a program with its standard output sent to `output`; false unless it exits with 0.
bool runTo(const std::vector<std::string>& argv, const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 is opened on output, truncated or created with mode 0600, before
    // the program starts.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0] ("gzip"). It returns an error number rather than
    // setting errno.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // A wait interrupted by a signal is retried. Any other failure counts as a failed run.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void setBytes(benchmark::State& state)
{
    // Throughput is always the raw voxel payload, 256 * 256 * 180 * 2 = 23,592,960 bytes per
    // iteration. This is the same for compressed and plain files, so the rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kX * kY * kZ * 2);
}

void BM_ReadNiiGz(benchmark::State& state)
{
    const std::string name = fixture().file("vol.nii.gz");
    Vol3D<unsigned short> v;
    for (auto _ : state)
        if (!v.read(name, KERV::Undetermined))
            state.SkipWithError("read failed");
    setBytes(state);
}

void BM_GzipDecompress(benchmark::State& state)
{
    const std::string name = fixture().file("vol.nii.gz");
    for (auto _ : state)
        if (!runTo({"gzip", "-dc", name}, "/dev/null"))
            state.SkipWithError("gzip -dc failed");
    setBytes(state);
}

void BM_WriteNiiGz(benchmark::State& state)
{
    const std::string name = fixture().file("out.nii.gz");
    for (auto _ : state)
        if (!fixture().volume.write(name))
            state.SkipWithError("write failed");
    setBytes(state);
}

void BM_GzipCompress6(benchmark::State& state)
{
    const std::string input = fixture().file("vol.nii");
    const std::string output = fixture().file("gzip6.nii.gz");
    for (auto _ : state)
        if (!runTo({"gzip", "-6", "-c", input}, output))
            state.SkipWithError("gzip -6 failed");
    setBytes(state);
}

void BM_ReadNii(benchmark::State& state)
{
    const std::string name = fixture().file("vol.nii");
    Vol3D<unsigned short> v;
    for (auto _ : state)
        if (!v.read(name, KERV::Undetermined))
            state.SkipWithError("read failed");
    setBytes(state);
}

void BM_ReadFileBytes(benchmark::State& state)
{
    const std::string name = fixture().file("vol.nii");
    // The 352 extra bytes are the NIfTI-1 header and extension flag that precede the voxels in a
    // single .nii file. The read below must fill exactly this size.
    std::vector<char> buffer(size_t(kX) * kY * kZ * 2 + 352);
    for (auto _ : state) {
        std::FILE* f = std::fopen(name.c_str(), "rb");
        if (f == nullptr || std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size())
            state.SkipWithError("read failed");
        if (f != nullptr)
            std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    setBytes(state);
}

}  // namespace

// Real time is used because gzip runs in a child process, whose processor time this process's CPU
// clock would not include.
BENCHMARK(BM_ReadNiiGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteNiiGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipCompress6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
