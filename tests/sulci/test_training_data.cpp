// The training directory made from labelled pairs: the pair order, the numbering of the label
// values and its file, the settings file, the box, the label sub-volumes with their "all
// agree" marker, the majority atlas, the known map, the refined atlases, original values
// above 255, and the refusals of unusable sources and reused directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sulci/SulciTestSupport.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace sulcitest;

constexpr int kD = 12, kH = 14, kW = 40;

// Three blocks of the values a, b and c, shifted along x by `shift` voxels.
std::function<int(int, int, int)> Blocks(int a, int b, int c, int shift)
{
    return [=](int z, int y, int x) {
        if (z < 2 || z > 9 || y < 3 || y > 10)
            return 0;
        const int u = x - shift;
        if (u >= 22 && u <= 24)
            return a;
        if (u >= 25 && u <= 27)
            return b;
        if (u >= 28 && u <= 30)
            return c;
        return 0;
    };
}

// Intensities by label: background 40, each label value its own level.
std::function<int(int)> Levels(double gain = 1.0)
{
    return [gain](int label) {
        return static_cast<int>(gain * (label == 0 ? 40 : 60 + (label % 97) * 3));
    };
}

// Rewrites the datatype of a header written by this program (signed 16-bit) to unsigned 16-bit.
void MarkUnsigned16(const std::string& header)
{
    std::fstream file(header, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(70);
    const char unsigned16[2] = {0, 2};  // 512, little-endian
    file.write(unsigned16, 2);
    ASSERT_TRUE(file.good()) << header;
}

class TrainingData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        source = scratch.File("source");
        target = scratch.File("target");
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(target);
    }
    void TearDown() override { ResetProcessStateForTests(); }

public:
    // Pairs named by `names` with blocks of values (a, b, c) shifted by their index.
    void WritePairs(const std::vector<std::string>& names, int a, int b, int c)
    {
        for (size_t i = 0; i < names.size(); ++i) {
            subjects.push_back(
                MakeSubject(kD, kH, kW, Blocks(a, b, c, static_cast<int>(i)), Levels(), 7u + i));
            WritePair(source, names[i], subjects.back());
        }
    }
    std::string T(const std::string& name) const { return target + "/" + name; }
    bool TargetIsEmpty() const { return std::filesystem::is_empty(target); }

    ScratchDir scratch;
    std::string source, target, out;
    std::vector<Subject> subjects;
};

TEST_F(TrainingData, TheTemplatePairComesFirstAndEveryImageHasItsLabel)
{
    WritePairs({"3", "0", "7"}, 1, 2, 3);
    std::vector<McString> images, labels;
    ASSERT_TRUE(Sulci_Process::GetImgLabelFiles(source.c_str(), images, labels));
    ASSERT_EQ(images.size(), 3u);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(std::string(images[0].String()), source + "/0.brain.hdr");
    EXPECT_EQ(std::string(labels[0].String()), source + "/0.label.img");
    std::set<std::string> rest;
    for (size_t i = 1; i < 3; ++i) {
        const std::string image = images[i].String(), label = labels[i].String();
        EXPECT_EQ(image.substr(0, image.size() - 10), label.substr(0, label.size() - 10));
        rest.insert(image);
    }
    EXPECT_EQ(rest, (std::set<std::string>{source + "/3.brain.hdr", source + "/7.brain.hdr"}));

    // A label volume missing: the paths sought is named.
    std::filesystem::remove(source + "/7.label.img");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Sulci_Process::GetImgLabelFiles(source.c_str(), images, labels));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corresponding label file " + source + "/7.label.img doesn't exist\n");
}

// The source directory is read as the programs read names: a subject whose files are named
// in upper case (3.brain.IMG/.HDR, 3.label.IMG/.HDR) is a pair as 0.brain.img is; an image
// without its header is named in a line and left out, and so is an image beside a header of
// its stem in another letter case (5.brain.IMG with 5.brain.hdr), both in one line; two label
// pairs of one subject are refused.
TEST_F(TrainingData, PairsInAnyLetterCaseAreTrainingPairs)
{
    WritePairs({"0", "3", "7", "5"}, 1, 2, 3);
    std::filesystem::rename(source + "/5.brain.img", source + "/5.brain.IMG");
    for (const char* file : {"3.brain.img", "3.brain.hdr", "3.label.img", "3.label.hdr"}) {
        std::string upper = file;
        for (size_t i = 2; i < upper.size(); ++i)
            if (upper[i] >= 'a' && upper[i] <= 'z' && i > upper.rfind('.'))
                upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        std::filesystem::rename(source + "/" + file, source + "/" + upper);
    }
    std::filesystem::remove(source + "/7.brain.hdr");
    std::vector<McString> images, labels;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Sulci_Process::GetImgLabelFiles(source.c_str(), images, labels));
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string skipped[] = {
        "Skipping " + source +
            "/7.brain.img: it has no header 7.brain.hdr, so it is no "
            "training pair\n",
        "Skipping " + source +
            "/5.brain.IMG: its header is 5.brain.HDR, in the image's letter "
            "case, and 5.brain.hdr beside it is no header of it, so neither "
            "is a training pair\n"};
    for (const std::string& line : skipped)
        EXPECT_EQ(testsupport::Occurrences(said, line), 1u) << said;
    EXPECT_EQ(said.size(), skipped[0].size() + skipped[1].size()) << said;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(std::string(images[1].String()), source + "/3.brain.HDR");
    EXPECT_EQ(std::string(labels[1].String()), source + "/3.label.IMG");

    WriteText(source + "/3.label.img", "a second label volume");
    WriteText(source + "/3.label.hdr", "its header");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Sulci_Process::GetImgLabelFiles(source.c_str(), images, labels));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("holds two label volumes for it"),
              std::string::npos);
}

// A training directory prepared from a source whose second subject is named in upper case
// holds the same files, byte for byte, as one prepared from the plain names.
TEST_F(TrainingData, AnUpperCaseSubjectIsPreparedAsThePlainOne)
{
    WritePairs({"0", "1"}, 4, 9, 12);
    const std::string upperSource = scratch.File("upper");
    std::filesystem::create_directories(upperSource);
    for (const char* stem : {"0.brain", "0.label"})
        for (const char* extension : {".img", ".hdr"})
            std::filesystem::copy_file(source + "/" + stem + extension,
                                       upperSource + "/" + stem + extension);
    for (const std::string stem : {"1.brain", "1.label"})
        for (const std::string extension : {"img", "hdr"}) {
            std::string upper = extension;
            for (char& c : upper)
                c = static_cast<char>(c - 'a' + 'A');
            std::filesystem::copy_file(source + "/" + stem + "." + extension,
                                       upperSource + "/" + stem + "." + upper);
        }
    // Into one directory in turn: the headers written name their own path.
    const auto prepared = [&](const std::string& from) {
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        EXPECT_TRUE(Prepare(from, target, 2, out)) << out;
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(target))
            files[std::filesystem::relative(entry.path(), target).string()] =
                entry.is_regular_file() ? ReadText(entry.path().string()) : "folder";
        return files;
    };
    const std::map<std::string, std::string> plain = prepared(source);
    EXPECT_FALSE(plain.empty());
    EXPECT_TRUE(plain == prepared(upperSource));
}

TEST_F(TrainingData, NumbersLabelsWritesSettingsBoxLabelsAtlasAndKnownMap)
{
    WritePairs({"0", "1", "2"}, 4, 9, 12);
    // A reused directory: the settings of an earlier run are replaced, not extended.
    WriteText(T("setting.txt"), "ModelType: 1\nstale line\n");
    ASSERT_TRUE(Prepare(source, target, 2, out)) << out;

    EXPECT_EQ(ReadText(T("label_mapping.txt")), "0  0\n4  1\n9  2\n");
    // The labelled voxels span x 22..32, y 3..10, z 2..9; widened by 20 and clipped.
    int minT = 65535, maxT = -65535;
    for (int z = 0; z <= 11; ++z)
        for (int y = 0; y <= 13; ++y)
            for (int x = 2; x <= 39; ++x) {
                const int v = subjects[0].intensity(z, y, x);
                if (v > 0)
                    minT = std::min(minT, v), maxT = std::max(maxT, v);
            }
    EXPECT_EQ(ReadText(T("setting.txt")),
              "ModelType: 3\nNumberofClasses: 3\nRadius: 5\nSub-volume: 2 0 0 39 13 11\n"
              "IntensityRange:" +
                  std::to_string(minT) + " " + std::to_string(maxT) +
                  "\nIntensityType: 4\nClassifierVersion: 0\n");

    // The template files: the first label volume and the first intensity volume as read.
    const Dm3 common = ReadDm3(T("mri_intensity_common.3dm"));
    const Dm3 templ = ReadDm3(T("mri_intensity_template.3dm"));
    ASSERT_EQ(common.body.size(), 2u * kD * kH * kW);
    ASSERT_EQ(templ.body.size(), 2u * kD * kH * kW);
    for (int z = 0; z < kD; ++z)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(common.Short(z, y, x), subjects[0].labels(z, y, x));
                ASSERT_EQ(templ.Short(z, y, x), subjects[0].intensity(z, y, x));
            }

    // Internal labels: 0, 4 -> 1, 9 -> 2; 12 has no number and is background. The marker of
    // "all pairs agree" is 4.
    auto mapped = [](int v) { return v == 4 ? 1 : v == 9 ? 2 : 0; };
    const int boxD = 12, boxH = 14, boxW = 38, left = 2;
    std::vector<Dm3> labels;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "I%05i_label.3dm", i);
        labels.push_back(ReadDm3(T(name)));
        ASSERT_EQ(labels.back().Count(), labels.back().body.size());
        ASSERT_EQ(labels.back().depth, boxD);
        ASSERT_EQ(labels.back().height, boxH);
        ASSERT_EQ(labels.back().width, boxW);
        std::snprintf(name, sizeof name, "I%05i.3dm", i);
        const Dm3 image = ReadDm3(T(name));
        EXPECT_EQ(image.body.size(), static_cast<size_t>(boxD * boxH * boxW)) << name;
        EXPECT_TRUE(std::filesystem::exists(T(std::to_string(i) + ".img")));
    }
    const Dm3 atlas = ReadDm3(T("atlas.3dm")), known = ReadDm3(T("known.3dm"));
    ASSERT_EQ(atlas.body.size(), static_cast<size_t>(boxD * boxH * boxW));
    ASSERT_EQ(known.body.size(), atlas.body.size());
    int agreeing = 0, disagreeing = 0;
    for (int z = 0; z < boxD; ++z)
        for (int y = 0; y < boxH; ++y)
            for (int x = 0; x < boxW; ++x) {
                int m[3], votes[3] = {0, 0, 0};
                for (int i = 0; i < 3; ++i)
                    ++votes[m[i] = mapped(subjects[static_cast<size_t>(i)].labels(z, y, x + left))];
                const bool agree = m[0] == m[1] && m[1] == m[2];
                agree ? ++agreeing : ++disagreeing;
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(labels[static_cast<size_t>(i)].Byte(z, y, x), agree ? 4 : m[i]);
                const int best = static_cast<int>(std::max_element(votes, votes + 3) - votes);
                ASSERT_EQ(atlas.Byte(z, y, x), best);
                ASSERT_EQ(known.Byte(z, y, x), agree ? best : 4);
            }
    EXPECT_GT(agreeing, 0);
    EXPECT_GT(disagreeing, 0);

    // The atlas refined to every pair: box-sized internal labels.
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "I%05i_atlas.img", i);
        HeapMatrix3D<short> refined;
        ASSERT_TRUE(ReadImgToMatrix3D(T(name).c_str(), refined)) << name;
        EXPECT_EQ(refined.Depth(), boxD);
        EXPECT_EQ(refined.Height(), boxH);
        EXPECT_EQ(refined.Width(), boxW);
        EXPECT_LE(refined.GetMax(), 2);
    }
}

TEST_F(TrainingData, TiesOfTheVoteGoToTheLowerLabel)
{
    // Two pairs: where they differ, each label has one vote and the lower one wins.
    WritePairs({"0", "1"}, 5, 2, 1);
    ASSERT_TRUE(Prepare(source, target, 5, out)) << out;
    EXPECT_EQ(ReadText(T("label_mapping.txt")), "0  0\n1  1\n2  2\n5  3\n");
    const Dm3 atlas = ReadDm3(T("atlas.3dm"));
    // x = 25 (box x 23): pair 0 has value 2 (internal 2), pair 1 value 5 (internal 3).
    EXPECT_EQ(atlas.Byte(5, 5, 23), 2);
    // x = 22: pair 0 has 5 (internal 3), pair 1 background.
    EXPECT_EQ(atlas.Byte(5, 5, 20), 0);
}

TEST_F(TrainingData, OnePairAgreesEverywhere)
{
    WritePairs({"0"}, 4, 9, 12);
    ASSERT_TRUE(Prepare(source, target, 2, out)) << out;
    const Dm3 labels = ReadDm3(T("I00000_label.3dm"));
    ASSERT_FALSE(labels.body.empty());
    EXPECT_TRUE(std::all_of(labels.body.begin(), labels.body.end(),
                            [](unsigned char v) { return v == 4; }));
    EXPECT_EQ(ReadBytes(T("known.3dm")), ReadBytes(T("atlas.3dm")));
}

TEST_F(TrainingData, TheAgreementMarkerNeverEqualsAClassOfTheModel)
{
    // Five structures asked for, two present: the model has classes 0 .. 5, so the marker is
    // 7, above all of them (K + 1 = 4 would be a class).
    WritePairs({"0", "1", "2"}, 4, 9, 0);
    ASSERT_TRUE(Prepare(source, target, 5, out)) << out;
    EXPECT_NE(ReadText(T("setting.txt")).find("NumberofClasses: 6\n"), std::string::npos);
    std::set<int> values;
    for (const char* name :
         {"known.3dm", "I00000_label.3dm", "I00001_label.3dm", "I00002_label.3dm"})
        for (unsigned char v : ReadDm3(T(name)).body)
            values.insert(v);
    EXPECT_EQ(values, (std::set<int>{0, 1, 2, 7}));
}

TEST_F(TrainingData, FirstLabelsAreNumberedBeforeTheAscendingPass)
{
    WritePairs({"0", "1"}, 4, 9, 12);
    ASSERT_TRUE(Prepare(source, target, 2, out, {12, 300, -1}));
    EXPECT_EQ(ReadText(T("label_mapping.txt")), "0  0\n4  2\n12  1\n");
}

TEST_F(TrainingData, OriginalValuesAbove255KeepTheirStructuresApart)
{
    // The deep structures of the anatomical atlas carry values above 255. The normalisation
    // by structures must still tell them apart (their low bytes would be 5, 89 and 90); the
    // second pair is 1.5 times brighter than the template.
    subjects.push_back(MakeSubject(kD, kH, kW, Blocks(4101, 7001, 7002, 0), Levels(), 3u));
    subjects.push_back(MakeSubject(kD, kH, kW, Blocks(4101, 7001, 7002, 1), Levels(1.5), 4u));
    WritePair(source, "0", subjects[0]);
    WritePair(source, "1", subjects[1]);
    ASSERT_TRUE(Prepare(source, target, 3, out)) << out;
    EXPECT_EQ(ReadText(T("label_mapping.txt")), "0  0\n4101  1\n7001  2\n7002  3\n");
    EXPECT_NE(out.find("num_structure_use_tonormalize = 4\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Invalid label found"), std::string::npos) << out;

    // After normalisation each structure has nearly the same intensity in both pairs.
    const Dm3 a = ReadDm3(T("I00000.3dm")), b = ReadDm3(T("I00001.3dm"));
    const int left = 2;
    for (int value : {4101, 7001, 7002}) {
        double sumA = 0, sumB = 0;
        int nA = 0, nB = 0;
        for (int z = 0; z < a.depth; ++z)
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    if (subjects[0].labels(z, y, x + left) == value)
                        sumA += a.Byte(z, y, x), ++nA;
                    if (subjects[1].labels(z, y, x + left) == value)
                        sumB += b.Byte(z, y, x), ++nB;
                }
        ASSERT_GT(nA, 0);
        ASSERT_GT(nB, 0);
        EXPECT_NEAR(sumA / nA, sumB / nB, 12.0) << value;
    }
}

// Unusable sources are refused before anything is written.
TEST_F(TrainingData, UnusableSourcesAreRefusedBeforeWriting)
{
    struct Case
    {
        const char* what;
        std::function<void(TrainingData&)> make;
        int structures;
        std::string message;  // "$S" stands for the source directory
    };
    const std::vector<Case> cases = {
        {"no pairs", [](TrainingData&) {}, 2,
         "No training pairs (NAME.brain.hdr with NAME.label.img) in $S"},
        {"a label volume missing",
         [](TrainingData& t) {
             t.WritePairs({"0", "1"}, 4, 9, 12);
             std::filesystem::remove(t.source + "/1.label.img");
         },
         2, "corresponding label file $S/1.label.img doesn't exist"},
        {"a label volume that is a FIFO (never waited on)",
         [](TrainingData& t) {
             t.WritePairs({"0", "1"}, 4, 9, 12);
             std::filesystem::remove(t.source + "/1.label.img");
             mkfifo((t.source + "/1.label.img").c_str(), 0644);
         },
         2, "Unable to read the label file $S/1.label.img: it is a FIFO (named pipe), not a file"},
        {"an intensity image missing",
         [](TrainingData& t) {
             t.WritePairs({"0", "1"}, 4, 9, 12);
             std::filesystem::remove(t.source + "/1.brain.img");
         },
         2, "Unable to read $S/1.brain.img"},
        {"a label header missing",
         [](TrainingData& t) {
             t.WritePairs({"0", "1"}, 4, 9, 12);
             std::filesystem::remove(t.source + "/0.label.hdr");
         },
         2, "Unable to read $S/0.label.hdr"},
        {"volumes of two sizes",
         [](TrainingData& t) {
             t.WritePairs({"0"}, 4, 9, 12);
             WritePair(t.source, "1",
                       MakeSubject(kD, kH, kW + 1, Blocks(4, 9, 12, 0), Levels(), 1u));
         },
         2, "all volumes must have one size"},
        {"no labelled voxel",
         [](TrainingData& t) {
             WritePair(t.source, "0", MakeSubject(kD, kH, kW, Blocks(0, 0, 0, 0), Levels(), 1u));
         },
         2,
         "$S/0.label.img, the template's label volume, holds no structure (no value besides the "
         "background): label its structures or choose another subject 0"},
        {"a template of one value",
         [](TrainingData& t) {
             WritePair(t.source, "0",
                       MakeSubject(
                           kD, kH, kW, [](int, int, int) { return 5; }, Levels(), 1u));
             t.WritePairs({"1"}, 4, 9, 12);
         },
         2, "$S/0.label.img, the template's label volume, holds no structure"},
        {"no template subject 0",
         [](TrainingData& t) {
             t.WritePairs({"1", "2"}, 4, 9, 12);
         },
         2, "$S holds no template subject 0 (0.brain.hdr with 0.label.img)"},
        {"a negative label in the template",
         [](TrainingData& t) { t.WritePairs({"0"}, 4, -5, 12); }, 2,
         "$S/0.label.img holds the label value -5 at voxel (25, 3, 2): label values must be 0 "
         "(background) or above"},
        {"a negative label in a later pair",
         [](TrainingData& t) {
             t.WritePairs({"0"}, 4, 9, 12);
             WritePair(t.source, "1", MakeSubject(kD, kH, kW, Blocks(4, 9, -12, 0), Levels(), 2u));
         },
         2, "$S/1.label.img holds the label value -12 at voxel (28, 3, 2)"},
        {"unsigned 16-bit labels above 32767",
         [](TrainingData& t) {
             t.WritePairs({"0"}, 4, 9, 12);
             WritePair(t.source, "1",
                       MakeSubject(kD, kH, kW, Blocks(4, 9, -25536, 0), Levels(), 2u));
             MarkUnsigned16(t.source + "/1.label.hdr");
         },
         2, "$S/1.label.img holds the unsigned 16-bit value 40000, which can't be kept"},
        {"no structure", [](TrainingData& t) { t.WritePairs({"0"}, 4, 9, 12); }, 0,
         "The number of structures (-n 0) must lie in 1..253"},
        {"too many structures", [](TrainingData& t) { t.WritePairs({"0"}, 4, 9, 12); }, 254,
         "The number of structures (-n 254) must lie in 1..253"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(source);
        std::filesystem::create_directories(source);
        subjects.clear();
        c.make(*this);
        EXPECT_FALSE(Prepare(source, target, c.structures, out)) << c.what;
        std::string message = c.message;
        const size_t at = message.find("$S");
        if (at != std::string::npos)
            message.replace(at, 2, source);
        EXPECT_NE(out.find(message), std::string::npos) << c.what << ": " << out;
        EXPECT_TRUE(TargetIsEmpty()) << c.what;
    }
}

// Writes the pair under a temporary name and renames its files to `name`, so that the writer's
// own name handling never meets the name.
void WritePairNamedExactly(const std::string& dir, const std::string& name, const Subject& s)
{
    WritePair(dir, "exact-name-stand-in", s);
    for (const char* kind : {".brain", ".label"})
        for (const char* ext : {".hdr", ".img"})
            std::filesystem::rename(dir + "/exact-name-stand-in" + kind + ext,
                                    dir + "/" + name + kind + ext);
}

TEST_F(TrainingData, PairsAreFoundByTheirExactNames)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> pairs;  // NAME of each NAME.brain/NAME.label pair, in order
        std::string lookAlike;           // a user's label volume x.label of another size, or ""
        std::string removed;             // a file of the pairs removed, or ""
        std::string message;             // empty: trained; "$S" stands for the source directory
    };
    const std::vector<Case> cases = {
        {"a template alone", {"0"}, "", "", ""},
        {"a blank before the suffix beside a look-alike", {"0", "x "}, "x", "", ""},
        {"a blank before the suffix without its own label volume",
         {"0", "x "},
         "x",
         "x .label.img",
         "corresponding label file $S/x .label.img doesn't exist"},
        {"a backslash beside a look-alike",
         {"0", "a\\b"},
         "b",
         "",
         "Cannot use $S/a\\b.brain.hdr as a training pair: file names holding '\\' are not "
         "supported here"},
        {"a leading blank beside a look-alike",
         {"0", " x"},
         "x",
         "",
         "Cannot use $S/ x.brain.hdr as a training pair: file names starting or ending with a "
         "blank"},
        {"two entries beginning with \"0.\"",
         {"0", "0.old"},
         "",
         "",
         "$S holds 2 template pairs (0.brain.hdr, 0.old.brain.hdr): the name of exactly one "
         "must begin with \"0.\""},
        {"a blank before the template's dot is no template",
         {"0 "},
         "",
         "",
         "$S holds no template subject 0 (0.brain.hdr with 0.label.img)"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(source);
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(target);
        for (size_t i = 0; i < c.pairs.size(); ++i)
            WritePairNamedExactly(source, c.pairs[i],
                                  MakeSubject(kD, kH, kW, Blocks(4, 9, 12, 0), Levels(),
                                              static_cast<uint32_t>(1 + i)));
        if (!c.removed.empty())
            std::filesystem::remove(source + "/" + c.removed);
        if (!c.lookAlike.empty()) {
            // A training that read it would fail: it is of another size.
            WritePairNamedExactly(source, c.lookAlike,
                                  MakeSubject(kD, kH, kW + 3, Blocks(4, 9, 12, 0), Levels(), 9u));
            for (const char* ext : {".hdr", ".img"})
                std::filesystem::remove(source + "/" + c.lookAlike + ".brain" + ext);
        }
        const bool trained = Prepare(source, target, 2, out);
        if (c.message.empty()) {
            EXPECT_TRUE(trained) << c.what << ": " << out;
            EXPECT_EQ(ReadText(T("label_mapping.txt")), "0  0\n4  1\n9  2\n") << c.what;
            continue;
        }
        EXPECT_FALSE(trained) << c.what;
        std::string message = c.message;
        message.replace(message.find("$S"), 2, source);
        EXPECT_NE(out.find(message), std::string::npos) << c.what << ": " << out;
        EXPECT_TRUE(TargetIsEmpty()) << c.what;
    }
}

TEST_F(TrainingData, MoreStructuresThanTheTemplateHoldsGetAWarning)
{
    WritePairs({"0", "1"}, 4, 9, 12);
    ASSERT_TRUE(Prepare(source, target, 5, out)) << out;
    EXPECT_NE(out.find("Warning: -n 5 asks for more structures than " + source +
                       "/0.label.img, the template's label volume, holds (3): the model gets 6 "
                       "classes, 2 of them without a labelled voxel"),
              std::string::npos)
        << out;
    ASSERT_TRUE(Prepare(source, target, 3, out)) << out;
    EXPECT_EQ(out.find("Warning: -n"), std::string::npos) << out;
}

// Labels stored as signed 16-bit values keep their values even when an intensity volume of
// the set holds negative values; a negative background leaves the normalised intensities as a
// background of 0 does.
TEST_F(TrainingData, SignedDataKeepTheirValues)
{
    // Two sets that differ only in their background: 0, and -1000 as a signed volume holds it.
    const auto writeSet = [&](const std::string& dir, short background) {
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 2; ++i) {
            Subject s = subjects[static_cast<size_t>(i)];
            for (int z = 0; z < kD; ++z)
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        if (s.labels(z, y, x) == 0)
                            s.intensity(z, y, x) = background;
            WritePair(dir, std::to_string(i), s);
        }
    };
    for (int i = 0; i < 2; ++i)
        subjects.push_back(MakeSubject(kD, kH, kW, Blocks(73, 74, 75, i), Levels(), 7u + i));
    writeSet(source, 0);
    ASSERT_TRUE(Prepare(source, target, 3, out)) << out;
    EXPECT_EQ(ReadText(T("label_mapping.txt")), "0  0\n73  1\n74  2\n75  3\n");

    const std::string negative = scratch.File("negative"), shifted = scratch.File("shifted");
    writeSet(negative, -1000);
    std::filesystem::create_directories(shifted);
    ASSERT_TRUE(Prepare(negative, shifted, 3, out)) << out;
    // The template's range normalisation ignores what lies below its structures; the later
    // pairs' normalisation by structures also weighs the background's level, so their
    // intensities are not compared here.
    for (const char* name : {"label_mapping.txt", "I00000.3dm", "I00000_label.3dm",
                             "I00001_label.3dm", "atlas.3dm", "known.3dm"})
        EXPECT_TRUE(ReadText(shifted + "/" + name) == ReadText(T(name))) << name;
}

TEST_F(TrainingData, MoreThan255PairsAreRefused)
{
    HeapMatrix3D<short> tiny;
    tiny.SetDimension(2, 2, 2);
    tiny.InitValue(1);
    for (int i = 0; i < 256; ++i)
        WritePair(source, std::to_string(i), Subject{tiny, tiny});
    EXPECT_FALSE(Prepare(source, target, 2, out));
    EXPECT_NE(out.find("256 training pairs in " + source + ": at most 255 can be used"),
              std::string::npos)
        << out;
    EXPECT_TRUE(TargetIsEmpty());
}

TEST_F(TrainingData, AMissingOrStaleTrainingDirectoryIsRefused)
{
    WritePairs({"0", "1"}, 4, 9, 12);
    EXPECT_FALSE(Prepare(source, scratch.File("absent"), 2, out));
    EXPECT_NE(out.find("The training directory " + scratch.File("absent") + " does not exist"),
              std::string::npos);

    // Label volumes this run rewrites are fine; one of a third pair, or any other name, is not.
    WriteText(T("I00001_label.3dm"), "old");
    for (const char* stale : {"I00002_label.3dm", "extra_label.3dm", "I0001_label.3dm"}) {
        WriteText(T(stale), "old");
        EXPECT_FALSE(Prepare(source, target, 2, out)) << stale;
        EXPECT_NE(out.find("The training directory " + target + " holds " + stale +
                           " from an earlier run: remove it or use an empty directory"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(std::filesystem::exists(T("label_mapping.txt")));
        std::filesystem::remove(T(stale));
    }
    EXPECT_TRUE(Prepare(source, target, 2, out)) << out;
}

TEST_F(TrainingData, RegularSettingsStartTheFileAnew)
{
    WriteText(T("setting.txt"), "old\n");
    Rect3D<int> box;
    box.Set(12, 30, 5, 150, 190, 140);
    Sulci_Process::AppendRegularSetting(target.c_str(), 3, 12, box);
    EXPECT_EQ(ReadText(T("setting.txt")),
              "ModelType: 3\nNumberofClasses: 12\nRadius: 5\nSub-volume: 12 30 5 150 190 140\n");
}

}  // namespace
