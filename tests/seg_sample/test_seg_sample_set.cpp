// The command line of the sample tool, and a small sample set made from the template brain
// and label atlas: the files the training reads, repeatable to the byte, the original label
// values, every structure in every subject, held-out subjects unlike the training ones, and
// volumes the segmentation program's reader takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "SegSampleTestSupport.h"
#include "tools/seg_sample/sample_set.h"

using namespace seg_sample_test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> words(std::initializer_list<const char*> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

int16_t i16(const std::string& bytes, size_t at)
{
    int16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}
int32_t i32(const std::string& bytes, size_t at)
{
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
float f32(const std::string& bytes, size_t at)
{
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The names in a directory, sorted.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> pairFiles(std::initializer_list<int> subjects)
{
    std::vector<std::string> names;
    for (int k : subjects)
        for (const char* part : {".brain.hdr", ".brain.img", ".label.hdr", ".label.img"})
            names.push_back(std::to_string(k) + part);
    std::sort(names.begin(), names.end());
    return names;
}

SegSampleOptions smallSet(const std::string& outdir)
{
    SegSampleOptions o;
    EXPECT_TRUE(
        parseSegSampleOptions({"--crop", "--margin", "6", "--training", "3", "--heldout", "2",
                               "--seed", "11", "--structures", "amygdala,Pallidum", outdir},
                              o));
    return o;
}

}  // namespace

TEST(SegSampleOptions, WordsAreReadOrRefused)
{
    SegSampleOptions o;
    ASSERT_TRUE(parseSegSampleOptions(
        words({"--voxel", "1", "--crop", "--margin", "7.5", "--training", "255", "--heldout", "0",
               "--seed", "18446744073709551615", "--structures", "putamen,Caudate_L", "--encoding",
               "uint8", "--templates", "/t", "out"}),
        o));
    EXPECT_EQ(o.layout.voxel, 1);
    EXPECT_TRUE(o.layout.crop);
    EXPECT_EQ(o.layout.marginMm, 7.5);
    EXPECT_EQ(o.training, 255);
    EXPECT_EQ(o.heldOut, 0);
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_EQ(o.structures, words({"putamen", "Caudate_L"}));
    EXPECT_STREQ(o.encoding->name, "uint8");
    EXPECT_EQ(o.templates, "/t");
    EXPECT_EQ(o.outdir, "out");

    SegSampleOptions d;
    ASSERT_TRUE(parseSegSampleOptions(words({"out"}), d));
    EXPECT_EQ(d.layout.voxel, 2);
    EXPECT_FALSE(d.layout.crop);
    EXPECT_EQ(d.training, 6);
    EXPECT_EQ(d.heldOut, 2);
    EXPECT_EQ(d.structures, defaultStructureWords());
    EXPECT_STREQ(d.encoding->name, "int16");

    const std::vector<std::vector<std::string>> refused = {
        {},
        {"--voxel", "3", "out"},
        {"--training", "0", "out"},
        {"--training", "256", "out"},
        {"--training", "2x", "out"},
        {"--heldout", "-1", "out"},
        {"--seed", "-5", "out"},
        {"--seed", "18446744073709551616", "out"},
        {"--margin", "5", "out"},  // without --crop
        {"--crop", "--margin", "-1", "out"},
        {"--encoding", "float32-unit", "out"},  // the segmentation reads 8 and 16 bits only
        {"--encoding", "int32", "out"},
        {"--encoding", "nonsense", "out"},
        {"--bogus", "1", "out"},
        {"-v", "out"},
        {"out", "again"},
        {"--voxel"},
    };
    for (const std::vector<std::string>& args : refused) {
        SegSampleOptions r;
        EXPECT_FALSE(parseSegSampleOptions(args, r)) << (args.empty() ? "(none)" : args[0]);
    }
}

TEST(SegSampleSet, SmallSetFromTheTemplateBrainAndAtlas)
{
    TempDir dir;
    const std::string first = dir.path() + "/first", second = dir.path() + "/second";
    // One template for both sets: loading it costs the sanitizer build seconds.
    LabelledTemplate atlas;
    const SegSampleOptions options = smallSet(first);
    ASSERT_TRUE(loadLabelledTemplate(options.templates, options.structures, atlas));
    ASSERT_TRUE(writeSegSampleSet(options, atlas));
    ASSERT_TRUE(writeSegSampleSet(smallSet(second), atlas));

    // The layout the training reads: pairs 0..2 (0 the template) and held-out pairs 3, 4.
    EXPECT_EQ(entries(first), words({"heldout", "structures.txt", "train"}));
    EXPECT_EQ(entries(first + "/train"), pairFiles({0, 1, 2}));
    EXPECT_EQ(entries(first + "/heldout"), pairFiles({3, 4}));
    EXPECT_EQ(readFile(first + "/structures.txt"),
              "41 Amygdala_L\n42 Amygdala_R\n75 Pallidum_L\n76 Pallidum_R\n");

    // Repeatable to the byte.
    for (const std::string sub : {"/train/", "/heldout/"})
        for (const std::string& name : entries(first + sub))
            EXPECT_EQ(readFile(first + sub + name), readFile(second + sub + name)) << name;

    // A used directory is refused and left as it was.
    const std::string before = readFile(first + "/train/1.brain.img");
    EXPECT_FALSE(makeSegSampleSet(smallSet(first)));
    EXPECT_EQ(readFile(first + "/train/1.brain.img"), before);
    EXPECT_EQ(entries(first + "/train"), pairFiles({0, 1, 2}));

    // Headers: Analyze 7.5, one grid for all, 2 mm voxels, signed 16-bit brains and labels.
    std::vector<std::string> files;
    std::vector<std::vector<double>> brains, labels;
    int dims[3] = {0, 0, 0};
    for (int k = 0; k < 5; ++k) {
        const std::string stem = first + (k < 3 ? "/train/" : "/heldout/") + std::to_string(k);
        for (const char* part : {".brain", ".label"}) {
            const std::string header = readFile(stem + part + ".hdr");
            ASSERT_EQ(header.size(), 348u);
            EXPECT_EQ(i32(header, 0), 348);
            EXPECT_EQ(i16(header, 40), 4);
            if (k == 0 && part[1] == 'b')
                for (int a = 0; a < 3; ++a)
                    dims[a] = i16(header, 42 + 2 * a);
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(i16(header, 42 + 2 * a), dims[a]);
                EXPECT_EQ(f32(header, 80 + 4 * a), 2.0f);
            }
            EXPECT_EQ(i16(header, 70), 4);  // signed 16-bit
            EXPECT_EQ(i16(header, 72), 16);
            EXPECT_EQ(readFile(stem + part + ".img").size(),
                      size_t(2) * dims[0] * dims[1] * dims[2]);
            Grid g;
            std::vector<double> values;
            ASSERT_TRUE(loadAsDoubles(stem + part + ".img", g, values));
            (part[1] == 'b' ? brains : labels).push_back(values);
            files.push_back(stem + part + ".img");
        }
    }
    // The box around amygdala and pallidum (about 68 x 26 x 38 mm) plus 6 mm on each side.
    EXPECT_GE(dims[0] * 2, 78);
    EXPECT_LE(dims[0] * 2, 90);

    // Original label values, every structure in every subject, and no two subjects alike.
    for (size_t k = 0; k < labels.size(); ++k) {
        EXPECT_EQ(std::set<double>(labels[k].begin(), labels[k].end()),
                  (std::set<double>{0, 41, 42, 75, 76}))
            << k;
        for (size_t j = 0; j < k; ++j) {
            EXPECT_NE(labels[k], labels[j]) << k << " " << j;
            size_t differing = 0;
            for (size_t i = 0; i < brains[k].size(); ++i)
                differing += brains[k][i] != brains[j][i];
            EXPECT_GT(differing, brains[k].size() / 2) << k << " " << j;
        }
    }

    // The segmentation program's reader takes every file with the same values.
    std::vector<ReaderSummary> read;
    ASSERT_TRUE(readWithSegmentationReader(files, dir.path(), read));
    for (size_t i = 0; i < files.size(); ++i) {
        Grid g;
        g.nx = dims[0];
        g.ny = dims[1];
        g.nz = dims[2];
        EXPECT_TRUE(read[i] == summaryOf(g, i % 2 == 0 ? brains[i / 2] : labels[i / 2], false))
            << files[i];
    }
}

TEST(SegSampleSet, MissingTemplatesAndUnknownStructuresFailWithoutASet)
{
    TempDir dir;
    SegSampleOptions o = smallSet(dir.path() + "/a");
    o.templates = dir.path() + "/nowhere";
    EXPECT_FALSE(makeSegSampleSet(o));
    o = smallSet(dir.path() + "/b");
    o.structures = words({"hippocampus", "nucleus_nowhere"});
    EXPECT_FALSE(makeSegSampleSet(o));
    EXPECT_FALSE(fs::exists(dir.path() + "/a/train"));
    EXPECT_FALSE(fs::exists(dir.path() + "/b/train"));
}
