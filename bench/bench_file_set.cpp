// Putting a set of files in place with and without flushing to the disk: a small set (a
// settings file and a label mapping, as a model's text files) and a large one (a label volume's
// Analyze pair of 256 x 256 x 180 16-bit voxels, as a segmentation writes), over earlier files
// of the same names. BM_CommitFileSet times the commit alone (the files written before the
// timing: flush, record, keeping the earlier files, renames, folder flushes, removal of the kept
// files); BM_SaveFileSet times the whole save as a program makes it (each file written through
// WriteMember, which flushes it once, then the commit).
//
//   bench_file_set [--benchmark_filter=...]
//
// Run it on the file system the outputs go to: the cost of a flush is the disk's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "safefiles/FileSet.h"
#include "safefiles/HeldFile.h"
#include "safefiles/WriteFile.h"

namespace {

struct SetShape
{
    const char* name;
    std::vector<std::pair<std::string, size_t>> files;  // name and size in bytes
};

const SetShape kShapes[] = {
    {"small", {{"setting.txt", 600}, {"label_mapping.txt", 40}}},
    {"large", {{"labels.img", size_t(256) * 256 * 180 * 2}, {"labels.hdr", 348}}},
};

// A private folder under the working directory (so that the file system is the one measured),
// removed at the end.
struct Folder
{
    std::string path;
    Folder()
    {
        char pattern[] = "bench_file_set.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Writes the shape's files as the earlier files of the folder; their contents.
std::vector<std::string> EarlierFiles(const Folder& folder, const SetShape& shape)
{
    std::vector<std::string> contents;
    for (const auto& [name, size] : shape.files) {
        contents.emplace_back(size, 'v');
        if (!WriteBytes(folder.path + "/" + name, contents.back()))
            std::abort();
    }
    return contents;
}

void BM_CommitFileSet(benchmark::State& state)
{
    const SetShape& shape = kShapes[state.range(0)];
    const bool flush = state.range(1) != 0;
    safefiles::testing::SetFlushToDisk(flush);
    Folder folder;
    const std::vector<std::string> contents = EarlierFiles(folder, shape);
    for (auto _ : state) {
        state.PauseTiming();
        safefiles::FileSet set;
        for (size_t i = 0; i < shape.files.size(); ++i)
            if (!WriteBytes(set.Add(folder.path + "/" + shape.files[i].first), contents[i]))
                std::abort();
        state.ResumeTiming();
        if (!set.Commit())
            std::abort();
    }
    safefiles::testing::SetFlushToDisk(true);
    state.SetLabel(std::string(shape.name) + (flush ? ", flushed" : ", not flushed"));
}

void BM_SaveFileSet(benchmark::State& state)
{
    const SetShape& shape = kShapes[state.range(0)];
    const bool flush = state.range(1) != 0;
    safefiles::testing::SetFlushToDisk(flush);
    Folder folder;
    const std::vector<std::string> contents = EarlierFiles(folder, shape);
    for (auto _ : state) {
        safefiles::FileSet set;
        for (size_t i = 0; i < shape.files.size(); ++i) {
            const std::string& content = contents[i];
            const bool written = safefiles::WriteMember(
                set, folder.path + "/" + shape.files[i].first, [&content](std::FILE* out) {
                    return std::fwrite(content.data(), 1, content.size(), out) == content.size();
                });
            if (!written)
                std::abort();
        }
        if (!set.Commit())
            std::abort();
    }
    safefiles::testing::SetFlushToDisk(true);
    state.SetLabel(std::string(shape.name) + (flush ? ", flushed" : ", not flushed"));
}

BENCHMARK(BM_SaveFileSet)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_CommitFileSet)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
