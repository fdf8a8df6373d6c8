// The label-number conversions and the overlay of one label volume on another, on Analyze
// pairs written and decoded by hand: every label value through each table, every voxel
// converted (the outermost planes, rows and columns too), the header values kept, and the
// failures reported.
#include <map>
#include <string>
#include <vector>

#include "segmentation/ovqLabelConversion.h"
#include "tests/segmentation/DeveloperToolsTestSupport.h"

namespace {

using namespace devtools;

// The three tables as the numbering documents list them.
const std::map<int, int> kIbsrToZnd40 = {{25, 162}, {39, 163},  {48, 164},
                                         {94, 161}, {102, 165}, {105, 166}};
// KeepSubcortical leaves the six codes 161 to 166 as they are. Through Expected, every other
// value, 0 included, is expected to come out as 0.
const std::map<int, int> kKeepSubcortical = {{161, 161}, {162, 162}, {163, 163},
                                             {164, 164}, {165, 165}, {166, 166}};
// Codes 161 to 166 map back to 94, 25, 39, 48, 102 and 105. This is the exact inverse of
// kIbsrToZnd40, which the round-trip test relies on.
const std::map<int, int> kNewToOld = {
    {21, 1},   {22, 73},  {23, 34},  {24, 2},   {25, 44},   {26, 41},   {27, 57},  {28, 33},
    {29, 74},  {30, 54},  {31, 61},  {32, 58},  {33, 79},   {34, 46},   {41, 37},  {42, 55},
    {43, 30},  {44, 16},  {45, 67},  {46, 45},  {47, 5},    {48, 80},   {49, 89},  {50, 3},
    {61, 52},  {62, 77},  {63, 137}, {64, 84},  {65, 47},   {66, 19},   {67, 91},  {68, 75},
    {81, 11},  {82, 117}, {83, 8},   {84, 88},  {85, 26},   {86, 38},   {87, 22},  {88, 68},
    {89, 36},  {90, 9},   {91, 13},  {92, 66},  {101, 155}, {102, 43},  {121, 59}, {122, 6},
    {161, 94}, {162, 25}, {163, 39}, {164, 48}, {165, 102}, {166, 105}, {181, 4},  {182, 27},
};

// Gives the value a tool should write for one input voxel: the table's entry, or 0 for any value
// the table lacks. Unlisted labels are therefore expected to be cleared, not kept.
int Expected(const std::map<int, int>& table, int value)
{
    const auto it = table.find(value);
    return it != table.end() ? it->second : 0;
}

// Every label value 0 .. 260 once, then 32767, in a 2 x 3 x 45 volume: values in the last
// plane, row and column included.
Vol AllValues()
{
    // The captured counter hands each generated voxel the next value. The 2 x 3 x 45 = 270 voxels
    // take 0 to 260 (261 values) plus nine copies of 32767. 32767 is beyond every table key, so it
    // must also convert to 0.
    int next = 0;
    return MakeVol(2, 3, 45, [&next](int, int, int) {
        const int value = next <= 260 ? next : 32767;
        ++next;
        return value;
    });
}

using LabelConversion = SourceTargetTest;

TEST_F(LabelConversion, EveryValueGoesThroughItsTable)
{
    const Vol input = AllValues();
    // The ".label" in the name is what makes the tools pick this pair up. Each tool writes a pair
    // of the same name into the target folder.
    WriteAnalyze(source + "/s01.label", input);
    // Pairs each tool with the table it should apply, so one loop checks all three tools against
    // the same input.
    struct Case
    {
        const char* name;
        bool (*tool)(const char*, const char*);
        const std::map<int, int>* table;
    };
    const Case cases[] = {{"IBSRtoZND40", IBSRtoZND40, &kIbsrToZnd40},
                          {"KeepSubcortical", KeepSubcortical, &kKeepSubcortical},
                          {"NewtoOldLabel", NewtoOldLabel, &kNewToOld}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        bool ok = false;
        // Every tool writes the same target file. Each result is therefore read back within its
        // own iteration, before the next tool overwrites it.
        out = Printed([&] { ok = c.tool(source.c_str(), target.c_str()); });
        EXPECT_TRUE(ok);
        // One "Changing" line for the single label image is the tool's whole output.
        EXPECT_EQ(out, "Changing " + source + "/s01.label.img...\n");
        const AnalyzePair result = ReadAnalyze(target + "/s01.label");
        // The converted volume is 16 bits deep, like the input written with the default depth.
        EXPECT_EQ(result.bits, 16);
        // Checked first so the per-voxel loop below never indexes past the result.
        ASSERT_EQ(result.vol.v.size(), input.v.size());
        for (size_t i = 0; i < input.v.size(); ++i)
            EXPECT_EQ(result.vol.v[i], Expected(*c.table, input.v[i])) << "label " << input.v[i];
    }
}

// Goes 25, 39, 48, 94, 102, 105 through IBSRtoZND40 into a middle folder, then through
// NewtoOldLabel into the target.
TEST_F(LabelConversion, TheSubcorticalCodesGoThereAndBack)
{
    const std::vector<int> ibsr = {25, 39, 48, 94, 102, 105};
    // The column index x from 0 to 5 picks the code, so the six codes lie along one row in order.
    Vol input = MakeVol(1, 1, 6, [&ibsr](int, int, int x) { return ibsr[static_cast<size_t>(x)]; });
    WriteAnalyze(source + "/a.label", input);
    const std::string middle = Folder("middle");
    Printed([&] {
        ASSERT_TRUE(IBSRtoZND40(source.c_str(), middle.c_str()));
        ASSERT_TRUE(NewtoOldLabel(middle.c_str(), target.c_str()));
    });
    // The middle folder holds the ZND40 codes: 25 becomes 162, 39 becomes 163, 48 becomes 164, 94
    // becomes 161, 102 becomes 165 and 105 becomes 166.
    EXPECT_EQ(ReadAnalyze(middle + "/a.label").vol.v,
              (std::vector<int>{162, 163, 164, 161, 165, 166}));
    // The second table maps each of these back, so the target matches the original codes voxel for
    // voxel.
    EXPECT_EQ(ReadAnalyze(target + "/a.label").vol.v, ibsr);
}

TEST_F(LabelConversion, OnlyLabelVolumesAreConvertedAndEightBitsStayEightBits)
{
    // A volume one voxel wide along every axis is converted too.
    WriteAnalyze(source + "/tiny.label", MakeVol(1, 1, 1, [](int, int, int) { return 25; }), 8);
    // "brain" lacks ".label" in its name and "notes.label.txt" is a text file. The directory count
    // below shows neither is converted.
    WriteAnalyze(source + "/brain", MakeVol(1, 1, 1, [](int, int, int) { return 25; }));
    WriteText(source + "/notes.label.txt", "25\n");
    EXPECT_TRUE(Printed([&] {
                    EXPECT_TRUE(IBSRtoZND40(source.c_str(), target.c_str()));
                }).find("tiny.label.img") != std::string::npos);
    const AnalyzePair tiny = ReadAnalyze(target + "/tiny.label");
    // An 8-bit input is written back at 8 bits, not widened to 16.
    EXPECT_EQ(tiny.bits, 8);
    EXPECT_EQ(tiny.vol.v, std::vector<int>{162});
    // The two entries are the header and image of tiny.label alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(LabelConversion, AVolumeThatCannotBeReadIsReportedAndTheOthersAreConverted)
{
    // The readable volume: 94 maps to 161 in all four voxels.
    WriteAnalyze(source + "/good.label", MakeVol(1, 2, 2, [](int, int, int) { return 94; }));
    // An image without its header, and a header whose image is too short.
    WriteFile(source + "/nohdr.label.img", Bytes(8, 0));
    WriteAnalyze(source + "/short.label", MakeVol(1, 2, 2, [](int, int, int) { return 94; }));
    // Overwrites the image with 3 bytes, fewer than the four voxels its header describes.
    WriteFile(source + "/short.label.img", Bytes(3, 0));
    bool ok = true;
    const std::string out = Printed([&] { ok = IBSRtoZND40(source.c_str(), target.c_str()); });
    // One unreadable volume makes the whole call return false. The check on good.label below shows
    // the run still continues past it.
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Unable to read the header " + source + "/nohdr.label.hdr"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Unable to read the volume " + source + "/short.label.img"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadAnalyze(target + "/good.label").vol.v, (std::vector<int>{161, 161, 161, 161}));
    // Neither failed volume leaves an output behind.
    EXPECT_FALSE(Exists(target + "/nohdr.label.img"));
    EXPECT_FALSE(Exists(target + "/short.label.img"));
}

TEST_F(LabelConversion, AnUnwritableTargetIsAFailure)
{
    WriteAnalyze(source + "/a.label", MakeVol(1, 1, 2, [](int, int, int) { return 25; }));
    bool ok = true;
    // The "missing" folder is never created, so writing the converted image into it fails.
    const std::string out =
        Printed([&] { ok = KeepSubcortical(source.c_str(), Path("missing").c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Unable to write the volume " + Path("missing") + "/a.label.img"),
              std::string::npos)
        << out;
}

// Base: label 5 on the left half, 7 on the right; the overlay puts 5 (and a code above the
// tables' range) into the last plane's last column.
class Overlay : public LabelConversion
{
protected:
    void SetUp() override
    {
        LabelConversion::SetUp();
        // Base voxels in columns 0 and 1 carry label 5; columns 2 and 3 carry label 7.
        WriteAnalyze(source + "/base",
                     MakeVol(2, 2, 4, [](int, int, int x) { return x < 2 ? 5 : 7; }));
        // Only two overlay voxels are set, both in plane 1, column 3: row 0 carries 5 and row 1
        // carries 300. Every other overlay voxel is 0.
        WriteAnalyze(source + "/overlay", MakeVol(2, 2, 4, [](int z, int y, int x) {
                         return z == 1 && x == 3 ? (y == 0 ? 5 : 300) : 0;
                     }));
    }
};

TEST_F(Overlay, OverlayLabelsReplaceTheBaseAndClearItsOwnCopies)
{
    bool ok = false;
    const std::string out = Printed([&] {
        ok = ReLabel((source + "/base.img").c_str(), (source + "/overlay.img").c_str(),
                     target.c_str());
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "Changing " + source + "/base.img...\n");
    // Overlay voxels take the overlay's value, 300 included. Base voxels carrying a label the
    // overlay also uses (5) become 0. Label 7, absent from the overlay, is kept.
    const Vol expected = MakeVol(2, 2, 4, [](int z, int y, int x) {
        if (z == 1 && x == 3)
            return y == 0 ? 5 : 300;
        return x < 2 ? 0 : 7;  // the base's 5 is the overlay's now
    });
    EXPECT_EQ(ReadAnalyze(target + "/base").vol, expected);
}

TEST_F(Overlay, VolumesOfDifferentSizesAreRefused)
{
    // Replaces the overlay with one that has 3 columns against the base's 4.
    WriteAnalyze(source + "/overlay", MakeVol(2, 2, 3, [](int, int, int) { return 5; }));
    bool ok = true;
    const std::string out = Printed([&] {
        ok = ReLabel((source + "/base.img").c_str(), (source + "/overlay.img").c_str(),
                     target.c_str());
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("differ in size"), std::string::npos) << out;
    // A refused pair leaves no output file.
    EXPECT_FALSE(Exists(target + "/base.img"));
}

}  // namespace
