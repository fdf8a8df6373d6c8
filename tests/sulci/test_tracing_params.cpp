// Weights of the sulcus tracing energy and their file "sulci_params.txt".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sulci/DP_ParamSulcus.h"
#include "sulci/OVQ_EndPoint.h"
#include "sulci/Sulci_SulcusTools.h"
#include "sulci/sulLabelTable.h"
#include "tests/support/FailedWrites.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using namespace sulcustest;

// The line SaveToFile writes for an entry left at its defaults: six weights in fixed notation with
// six decimals, separated by blanks.
const char* const kDefaultLine = "0.050000 0.200000 0.300000 -5.000000 -2.000000 1.500000\n";

// std::to_string also prints six decimals, so comparing these strings compares the weights at that
// precision.
std::string Weights(const DP_ParamSulcus& p)
{
    std::string s;
    for (int i = 0; i < DP_ParamSulcus::kNumWeights; ++i)
        s += std::to_string(p.Param(i)) + " ";
    return s;
}

TEST(TracingWeights, ChangeOnlyValidIndices)
{
    DP_ParamSulcus p;
    const std::string before = Weights(p);
    // Indices 6 and -1 lie outside the six weights; the unchanged string below shows that both
    // calls are ignored.
    p.ChangeParamBy(6, 1.0f);
    p.ChangeParamBy(-1, 1.0f);
    EXPECT_EQ(Weights(p), before);
    p.ChangeParamBy(5, 0.25f);
    // 1.5 plus 0.25 gives 1.75, which float holds exactly, so no tolerance is needed.
    EXPECT_EQ(p.Param(5), 1.75f);
    // NumParams reports 4 although six weights can be read and changed.
    EXPECT_EQ(p.NumParams(), 4);
}

TEST(TracingWeights, SteepestStepMovesTheFirstFourOnly)
{
    DP_ParamSulcus p;
    p.ChangeParamBy(0, 1.0f);
    const std::vector<float> step = {0.1f, 0.1f, 0.2f, 0.1f};
    const std::vector<float> difference = {0.3f, 1.0f, -2.0f, 0.5f};
    p.UpdateSteepest(step, difference);
    auto expected = [](float w, float d, float s) {
        // Follows the update: the float quotient d/s is widened, multiplied by 0.005, subtracted
        // in double and rounded back to float. For weight 0 this gives 1.05 - (0.3 / 0.1) * 0.005
        // = 1.035.
        return static_cast<float>(static_cast<double>(w) - static_cast<double>(d / s) * 0.005);
    };
    EXPECT_EQ(p.Param(0), expected(1.05f, 0.3f, 0.1f));
    EXPECT_EQ(p.Param(1), expected(0.2f, 1.0f, 0.1f));
    EXPECT_EQ(p.Param(2), expected(0.3f, -2.0f, 0.2f));
    EXPECT_EQ(p.Param(3), expected(-5.0f, 0.5f, 0.1f));
    // Weights 4 and 5 have no entry in the step vectors, so they keep their defaults.
    EXPECT_EQ(p.Param(4), -2.0f);
    EXPECT_EQ(p.Param(5), 1.5f);
}

TEST(TracingWeightTable, FileLayout)
{
    ScratchDir dir;
    DP_Parameters table;
    ASSERT_EQ(table.Entries().size(), 50u);
    table.Entries().resize(2);
    // Weight 3 of the second entry goes from -5 to -4.5, which is the only difference between the
    // two lines written.
    table.Entries()[1].ChangeParamBy(3, 0.5f);
    ASSERT_TRUE(table.SaveToFile(dir.File("p.txt").c_str()));
    // The layout is the line "v 0.5", then the entry count, then one line per entry in order.
    EXPECT_EQ(ReadText(dir.File("p.txt")),
              std::string("v 0.5\n2\n") + kDefaultLine +
                  "0.050000 0.200000 0.300000 -4.500000 -2.000000 1.500000\n");

    DP_Parameters full;
    ASSERT_TRUE(full.SaveToFile(dir.File("full.txt").c_str()));
    std::string expected = "v 0.5\n50\n";
    for (int i = 0; i < 50; ++i)
        expected += kDefaultLine;
    EXPECT_EQ(ReadText(dir.File("full.txt")), expected);

    bool saved = true;
    const std::string out =
        Captured([&] { saved = full.SaveToFile(dir.File("no/p.txt").c_str()); });
    EXPECT_NE(out.find(dir.File("no/p.txt")), std::string::npos) << out;
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
    EXPECT_FALSE(saved);
}

TEST(SulciFiles, AFailedWriteKeepsTheEarlierFile)
{
    ScratchDir dir;
    HeapMatrix3D<short> templateLabels;
    templateLabels.SetDimension(1, 1, 3);
    for (short x = 0; x < 3; ++x)
        templateLabels(0, 0, x) = x;
    TrainingLabelTable table;
    table.Build(templateLabels, 2, {});
    DP_Parameters weights;
    // Each case gives a label, the files its writer creates, and a callable that writes them into
    // the folder it is passed.
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        dir.Path(), {{"line object",
                      {"a.obj"},
                      [](const std::string& folder) {
                          const std::vector<Point3D<double>> points = {P(1, 2, 3), P(4, 5, 6)};
                          return Sulci_SulcusTools::SaveToObj(points, (folder + "/a.obj").c_str(),
                                                              nullptr);
                      }},
                     {"tracing weights",
                      {"p.txt"},
                      [&](const std::string& folder) {
                          return weights.SaveToFile((folder + "/p.txt").c_str());
                      }},
                     {"label mapping", {"label_mapping.txt"}, [&](const std::string& folder) {
                          return table.WriteMapping(folder + "/label_mapping.txt");
                      }}});
}

TEST(TracingWeightTable, ReadingBackKeepsOnlyTheProbabilityWeight)
{
    ScratchDir dir;
    DP_Parameters written;
    written.Entries()[0].ChangeParamBy(3, 1.0f);
    written.Entries()[0].ChangeParamBy(1, 1.0f);
    ASSERT_TRUE(written.SaveToFile(dir.File("p.txt").c_str()));
    DP_Parameters read;
    ASSERT_TRUE(read.ReadFromFile(dir.File("p.txt").c_str()));
    ASSERT_EQ(read.Entries().size(), 50u);
    // Only weight 3 survives the round trip; the other five read back as 0, including weight 1,
    // which was raised above.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read.Entries()[0].Param(i), i == 3 ? -4.0f : 0.0f) << i;
    EXPECT_EQ(read.Entries()[49].Param(3), -5.0f);
    // Untouched entry 49 also loses weight 0, so the read clears the unread weights of every entry
    // it reads.
    EXPECT_EQ(read.Entries()[49].Param(0), 0.0f);
}

TEST(TracingWeightTable, CountShrinksAndAnEarlyEndStopsTheReading)
{
    ScratchDir dir;
    // The count says 3 but only one entry line follows.
    WriteText(dir.File("short.txt"), "v 0.5\n3\n1 2 3 4 5 6\n");
    DP_Parameters table;
    EXPECT_FALSE(table.ReadFromFile(dir.File("short.txt").c_str()));
    // The table takes the count before its entries are read, so a short file still leaves three
    // entries.
    ASSERT_EQ(table.Entries().size(), 3u);
    EXPECT_EQ(table.Entries()[0].Param(3), 4.0f);
    // The entry during which the file ended was read (nothing scanned, the other weights
    // cleared); the one after keeps its defaults.
    EXPECT_EQ(table.Entries()[1].Param(3), -5.0f);
    EXPECT_EQ(table.Entries()[1].Param(0), 0.0f);
    EXPECT_EQ(table.Entries()[2].Param(3), -5.0f);
    // Entry 2 was never reached, so its weight 0 still holds the default 0.05.
    EXPECT_EQ(table.Entries()[2].Param(0), 0.05f);

    // The last entry has no trailing newline, and reading it still succeeds.
    WriteText(dir.File("exact.txt"), "v 0.5\n2\n1 2 3 4 5 6\n1 2 3 7 5 6");
    DP_Parameters exact;
    EXPECT_TRUE(exact.ReadFromFile(dir.File("exact.txt").c_str()));
    ASSERT_EQ(exact.Entries().size(), 2u);
    EXPECT_EQ(exact.Entries()[1].Param(3), 7.0f);
}

TEST(TracingWeightTable, BadCountsChangeNothingAndBadEntriesStop)
{
    // Each case gives a label, the file text, the entry count expected afterwards, and a message
    // fragment. Refused counts leave the 50 default entries, while a bad entry 1 stops the read
    // after the table took the count 3.
    ExpectRefusals(
        {{"negative count", "v 0.5\n-3\n", 50, "entry count"},
         {"count above the largest sulcus number", "v 0.5\n500\n", 50, "entry count"},
         {"missing count", "v 0.5\n", 50, "entry count"},
         {"count that is not a number", "v 0.5\nmany\n", 50, "entry count"},
         {"version line only", "", 50, "entry count"},
         {"entry that does not scan", "v 0.5\n3\n1 2 3 4 5 6\n1 2 x 4 5 6\n1 2 3 4 5 6\n", 3,
          "entry 1 does not read"}},
        [](const std::string& path, size_t& size) {
            DP_Parameters table;
            const bool read = table.ReadFromFile(path.c_str());
            size = table.Entries().size();
            return read;
        });
    ScratchDir dir;
    DP_Parameters table;
    // A missing file makes ReadFromFile return false without printing anything.
    EXPECT_EQ(Captured([&] { EXPECT_FALSE(table.ReadFromFile(dir.File("none.txt").c_str())); }),
              "");
    EXPECT_EQ(table.Entries().size(), 50u);
}

TEST(SulcusEndBox, SetWidensToDoubleAndSwapExchanges)
{
    OVQ_EndPoint box;
    EXPECT_TRUE(box.Center() == P(0, 0, 0));
    box.Set(1.1f, 2, 3, 0.5f, 1, 2);
    // Set takes floats and the center holds doubles, so x is 1.1f widened rather than the double
    // 1.1.
    EXPECT_EQ(box.Center().x(), static_cast<double>(1.1f));
    EXPECT_TRUE(box.HalfSize() == P(0.5, 1, 2));
    int a = 3, b = 9;
    SwapInt(a, b);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 3);
}

}  // namespace
