// The sulcus tools' data tools and settings: the template choice of a volume directory, the
// hippocampus data set turned into training pairs (Analyze pairs written and decoded by hand,
// the random picks replayed), and the settings read from command lines.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "pbt/PbtSampleSet.h"
#include "sulci/Sulci_DataTools.h"
#include "sulci/Sulci_Setting.h"
#include "tests/segmentation/DeveloperToolsTestSupport.h"

namespace {

using namespace devtools;

class FindTemplate : public DevToolsTest
{
protected:
    std::string Find(const std::string& folder, std::string* printed = nullptr)
    {
        McString found;
        const std::string out =
            Printed([&] { found = Sulci_DataTools::FindTheTemplate(folder.c_str()); });
        if (printed != nullptr)
            *printed = out;
        return found.String() != nullptr ? found.String() : "";
    }
};

TEST_F(FindTemplate, TheVolumeClosestToTheMeanIsChosen)
{
    const std::string folder = Folder("volumes");
    // Mean 20 everywhere: b is off by 1 per voxel, a and c by 9 and 10.
    WriteAnalyze(folder + "/a", MakeVol(2, 3, 4, [](int, int, int) { return 11; }));
    WriteAnalyze(folder + "/b", MakeVol(2, 3, 4, [](int, int, int) { return 19; }));
    WriteAnalyze(folder + "/c", MakeVol(2, 3, 4, [](int, int, int) { return 30; }));
    WriteAnalyze(folder + "/d.label", MakeVol(2, 3, 4, [](int, int, int) { return 20; }));
    // Other endings are not volumes of the directory.
    WriteDm3(folder + "/e.3dm", MakeVol(2, 3, 4, [](int, int, int) { return 1000; }), 2);
    // Mean (11 + 19 + 30 + 20) / 4 = 20: d.label is exact.
    EXPECT_EQ(Find(folder), folder + "/d.label.img");
    std::filesystem::remove(folder + "/d.label.img");
    std::filesystem::remove(folder + "/d.label.hdr");
    // Mean 20 again: b (sum 24) beats a (216) and c (240).
    EXPECT_EQ(Find(folder), folder + "/b.img");
}

TEST_F(FindTemplate, OfTwoIdenticalVolumesTheFirstListedIsChosen)
{
    const std::string folder = Folder("volumes");
    // A single differing voxel would not matter; the sums tie exactly.
    WriteAnalyze(folder + "/x", MakeVol(1, 2, 2, [](int, int, int x) { return x; }));
    WriteAnalyze(folder + "/y", MakeVol(1, 2, 2, [](int, int, int x) { return x; }));
    std::vector<McString> listed;
    GetAllFiles(folder, ".img", listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(Find(folder), listed[0].String());
}

TEST_F(FindTemplate, NoVolumesUnreadableOnesAndMixedSizesGiveNoTemplate)
{
    const std::string folder = Folder("volumes");
    std::string out;
    EXPECT_EQ(Find(folder, &out), "");
    EXPECT_NE(out.find("No .img volume in " + folder), std::string::npos) << out;
    EXPECT_EQ(Find(Path("missing"), &out), "");

    WriteAnalyze(folder + "/a", MakeVol(1, 2, 2, [](int, int, int) { return 1; }));
    WriteAnalyze(folder + "/b", MakeVol(1, 2, 3, [](int, int, int) { return 1; }));
    EXPECT_EQ(Find(folder, &out), "");
    EXPECT_NE(out.find("differs in size"), std::string::npos) << out;

    std::filesystem::remove(folder + "/b.hdr");
    EXPECT_EQ(Find(folder, &out), "");
    EXPECT_NE(out.find("Unable to read the volume " + folder + "/b.img"), std::string::npos) << out;
}

// A hippocampus data set: subjects with an atlas and label volumes "hippo*.img".
class TraskData : public SourceTargetTest
{
protected:
    static constexpr int W = 100;

    // A subject with its atlas and label volumes hippo<k> (k = 1 .. count), label volume k
    // holding k + 6 at the columns 94 and 95 of row k and 0 elsewhere.
    void WriteSubject(const std::string& name, int count, bool atlas = true)
    {
        const std::string folder = Folder("source/" + name);
        if (atlas)
            WriteAnalyze(folder + "/final_ss_atlas", Atlas());
        for (int k = 1; k <= count; ++k)
            WriteAnalyze(folder + "/hippo" + std::to_string(k), Labels(k));
    }

    static Vol Atlas()
    {
        return MakeVol(2, 5, W, [](int z, int y, int x) { return 100 * z + 10 * y + x % 10; });
    }
    static Vol Labels(int k)
    {
        return MakeVol(2, 5, W, [k](int, int y, int x) {
            return y == k % 5 && (x == 94 || x == 95) ? k + 6 : 0;
        });
    }
    // What a label volume becomes: 1 left of column 95, 2 from there on.
    static Vol Split(const Vol& labels)
    {
        Vol out = labels;
        for (int z = 0; z < out.depth; ++z)
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    if (out.at(z, y, x) > 0)
                        out.at(z, y, x) = x > 94 ? 2 : 1;
        return out;
    }

    // The label numbers the tool picks from subjects of these label counts, in order.
    static std::vector<std::vector<int>> Picks(const std::vector<int>& counts)
    {
        ResetProcessStateForTests();
        std::vector<std::vector<int>> picks;
        for (int n : counts) {
            std::vector<int> ids;
            PbtSampleSet::sampleIDs(n, 3, ids);
            picks.push_back(ids);
        }
        ResetProcessStateForTests();
        return picks;
    }
};

TEST_F(TraskData, ThreeRandomLabelVolumesPerSubjectBecomeTrainingPairs)
{
    WriteSubject("mouse1", 5);
    WriteSubject("mouse2", 4);
    const std::vector<std::vector<int>> picks = Picks({5, 4});
    Printed([&] { Sulci_DataTools::ProcessTraskMouseData(source.c_str(), target.c_str()); });
    const char* subjects[2] = {"mouse1", "mouse2"};
    for (int s = 0; s < 2; ++s) {
        const int count = s == 0 ? 5 : 4;
        ASSERT_EQ(picks[static_cast<size_t>(s)].size(), 3u);
        for (int k = 1; k <= count; ++k) {
            const std::string pair = target + "/" + subjects[s] + "_hippo" + std::to_string(k);
            const auto& chosen = picks[static_cast<size_t>(s)];
            // Label volumes are taken in name order: hippo<k> has index k - 1.
            const bool picked = std::find(chosen.begin(), chosen.end(), k - 1) != chosen.end();
            SCOPED_TRACE(pair);
            ASSERT_EQ(Exists(pair + ".label.img"), picked);
            ASSERT_EQ(Exists(pair + ".brain.img"), picked);
            if (!picked)
                continue;
            const AnalyzePair labels = ReadAnalyze(pair + ".label");
            EXPECT_EQ(labels.bits, 16);
            EXPECT_EQ(labels.vol, Split(Labels(k)));
            // A label at column 95 is the second structure, at column 94 the first.
            EXPECT_EQ(labels.vol.at(0, k % 5, 95), 2);
            EXPECT_EQ(labels.vol.at(0, k % 5, 94), 1);
            EXPECT_EQ(ReadAnalyze(pair + ".brain").vol, Atlas());
        }
    }
}

TEST_F(TraskData, SubjectsWithFewLabelsGiveWhatTheyHaveAndFoldersWithoutAtlasAreSkipped)
{
    WriteSubject("a_two", 2);
    WriteSubject("b_none", 0);
    WriteSubject("c_no_atlas", 4, false);
    WriteSubject("d_four", 4);
    WriteText(source + "/notes.txt", "not a subject\n");
    // Folders without an atlas draw nothing: the picks of a, b and d follow one another.
    const std::vector<std::vector<int>> picks = Picks({2, 0, 4});
    std::string out =
        Printed([&] { Sulci_DataTools::ProcessTraskMouseData(source.c_str(), target.c_str()); });
    EXPECT_NE(out.find(source + "/a_two holds 2 hippocampus label volumes"), std::string::npos)
        << out;
    EXPECT_NE(out.find(source + "/b_none holds 0 hippocampus label volumes"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Unable to read the volume " + source + "/c_no_atlas/final_ss_atlas.img"),
              std::string::npos)
        << out;
    EXPECT_TRUE(Exists(target + "/a_two_hippo1.label.img"));
    EXPECT_TRUE(Exists(target + "/a_two_hippo2.label.img"));
    for (int k = 1; k <= 4; ++k) {
        EXPECT_FALSE(Exists(target + "/c_no_atlas_hippo" + std::to_string(k) + ".label.img"));
        const auto& chosen = picks[2];
        EXPECT_EQ(Exists(target + "/d_four_hippo" + std::to_string(k) + ".label.img"),
                  std::find(chosen.begin(), chosen.end(), k - 1) != chosen.end())
            << k;
    }
}

// A command line as a writable argument vector.
class Args
{
public:
    explicit Args(std::vector<std::string> words) : m_words(std::move(words))
    {
        m_words.insert(m_words.begin(), "tool");
        for (std::string& w : m_words)
            m_pointers.push_back(w.data());
        m_pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_words.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

std::string Text(const McString& s)
{
    return s.String() != nullptr ? s.String() : "";
}

TEST(SulciSetting, ReadsPositionalArgumentsAndItsThreeOptions)
{
    struct Case
    {
        std::vector<std::string> words;
        int o;
        std::string first, second, m;
        int c;
    };
    const Case cases[] = {
        {{}, 0, "", "", "", 0},
        {{"a.img", "b.img", "c.img"}, 0, "a.img", "c.img", "", 0},
        {{"-c", "7", "in", "-m", "models", "-o", "3", "out"}, 3, "in", "out", "models", 7},
        // Another option letter consumes nothing: 5 is positional.
        {{"-x", "5"}, 0, "5", "", "", 0},
        // By the second character; a lone dash is skipped.
        {{"-cc", "4", "-", "-mod", "m"}, 0, "", "", "m", 4},
        // The value is taken whatever it is, and consumed even when missing.
        {{"-m", "-o", "9"}, 0, "9", "", "-o", 0},
        {{"-c", "x1"}, 0, "", "", "", 0},
        {{"a", "-o"}, 0, "a", "", "", 0},
        {{"-o", "99999999999"}, 2147483647, "", "", "", 0},
    };
    for (const Case& c : cases) {
        Args args(c.words);
        Sulci_Setting setting;
        setting.Read(args.argc(), args.argv());
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(setting.optionO, c.o);
        EXPECT_EQ(Text(setting.first), c.first);
        EXPECT_EQ(Text(setting.second), c.second);
        EXPECT_EQ(Text(setting.optionM), c.m);
        EXPECT_EQ(setting.optionC, c.c);
    }
}

TEST(SulciSetting, OptionsLeftOutKeepTheirValuesAndAssignmentCopiesAll)
{
    Sulci_Setting setting;
    Args first({"-c", "2", "-m", "mdir", "-o", "1", "src"});
    setting.Read(first.argc(), first.argv());
    Args second({"-x", "next"});
    setting.Read(second.argc(), second.argv());
    EXPECT_EQ(setting.optionC, 2);
    EXPECT_EQ(Text(setting.optionM), "mdir");
    EXPECT_EQ(Text(setting.first), "src");
    EXPECT_EQ(Text(setting.second), "next");
    Sulci_Setting copy;
    copy = setting;
    EXPECT_EQ(copy.optionO, 1);
    EXPECT_EQ(copy.optionC, 2);
    EXPECT_EQ(Text(copy.first), "src");
    EXPECT_EQ(Text(copy.second), "next");
    EXPECT_EQ(Text(copy.optionM), "mdir");
}

}  // namespace
