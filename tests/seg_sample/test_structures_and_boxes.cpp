// Structure names and their choice, voxel boxes and cropping, halving labels by plain vote,
// and carrying within a box.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "SegSampleTestSupport.h"
#include "tools/sample_atlas/deformation.h"
#include "tools/sample_atlas/downsample.h"
#include "tools/sample_atlas/sample_random.h"
#include "tools/sample_atlas/sample_subject.h"
#include "tools/seg_sample/labelled_template.h"
#include "tools/seg_sample/structures.h"
#include "tools/seg_sample/voxel_box.h"

using namespace seg_sample_test;

namespace {

// The deep structures of the atlas's name table and their neighbours in it.
std::vector<Structure> atlasExcerpt()
{
    return {{37, "Hippocampus_L"},     {38, "Hippocampus_R"}, {39, "ParaHippocampal_L"},
            {40, "ParaHippocampal_R"}, {41, "Amygdala_L"},    {42, "Amygdala_R"},
            {71, "Caudate_L"},         {72, "Caudate_R"},     {73, "Putamen_L"},
            {74, "Putamen_R"},         {75, "Pallidum_L"},    {76, "Pallidum_R"},
            {77, "Thalamus_L"},        {78, "Thalamus_R"},    {91, "Cerebelum_Crus1_L"},
            {109, "Vermis_1_2"}};
}

std::vector<int> valuesOf(const std::vector<Structure>& structures)
{
    std::vector<int> values;
    for (const Structure& s : structures)
        values.push_back(s.value);
    return values;
}

}  // namespace

TEST(Structures, NameTableIsReadAndBadTablesRefused)
{
    TempDir dir;
    const std::string file = dir.path() + "/names.txt";
    std::ofstream(file)
        << "37 Hippocampus_L 4101\n\n38 Hippocampus_R 4102\r\n109 Vermis_1_2 9100\n";
    std::vector<Structure> all;
    ASSERT_TRUE(readStructureNames(file, all));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].value, 38);
    EXPECT_EQ(all[1].name, "Hippocampus_R");
    EXPECT_EQ(all[2].name, "Vermis_1_2");
    for (const char* bad :
         {"0 Zero 1\n", "256 Big 1\n", "x Name 1\n", "37\n", "37 A 1\n37 B 2\n", "\n \n"}) {
        std::ofstream(file) << bad;
        EXPECT_FALSE(readStructureNames(file, all)) << bad;
    }
    EXPECT_FALSE(readStructureNames(dir.path() + "/missing.txt", all));
}

TEST(Structures, WordsChooseBothSidesOrOneSideExactly)
{
    struct Case
    {
        std::vector<std::string> words;
        std::vector<int> values;  // empty: refused
    };
    const std::vector<Case> cases = {
        {{"hippocampus"}, {37, 38}},  // not ParaHippocampal
        {{"Putamen_L"}, {73}},
        {{"putamen_l"}, {}},  // a side is chosen by the exact name only
        {{"PUTAMEN", "putamen", "Putamen_R"}, {73, 74}},
        {{"thalamus", "Amygdala_R", "caudate"}, {42, 71, 72, 77, 78}},
        {{"Vermis_1_2"}, {109}},
        {{"Cerebelum_Crus1"}, {91}},
        {{"nothing"}, {}},
        {{"putamen", ""}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Structure> chosen;
        const bool ok = chooseStructures(atlasExcerpt(), c.words, chosen);
        EXPECT_EQ(ok, !c.values.empty()) << (c.words.empty() ? "(none)" : c.words[0]);
        if (ok) {
            EXPECT_EQ(valuesOf(chosen), c.values) << c.words[0];
        }
    }
    std::vector<Structure> chosen;
    ASSERT_TRUE(chooseStructures(atlasExcerpt(), defaultStructureWords(), chosen));
    EXPECT_EQ(valuesOf(chosen), (std::vector<int>{37, 38, 41, 42, 71, 72, 73, 74, 75, 76, 77, 78}));
}

TEST(Structures, ListsSplitAtCommasKeepingEmptyItems)
{
    EXPECT_EQ(splitList("a,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitList("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(splitList("a,"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(splitList("").empty());
}

TEST(Structures, OnlyTheChosenValuesAreKept)
{
    const std::vector<Structure> chosen = {{37, "A"}, {200, "B"}};
    const std::vector<double> atlas = {0, 37, 38, 200, 36.5, 37.0, -37, 455, 255};
    EXPECT_EQ(keepStructures(atlas, chosen), (std::vector<uint8_t>{0, 37, 0, 200, 0, 37, 0, 0, 0}));
}

TEST(VoxelBoxes, LabelledBoxGrowsWithinTheGridAndBecomesOdd)
{
    const Grid g = makeGrid(10, 8, 6, 1.0);
    std::vector<uint8_t> labels(g.count(), 0);
    EXPECT_TRUE(labelledBox(g, labels).empty());
    labels[g.index(3, 2, 4)] = 5;
    labels[g.index(6, 5, 1)] = 9;
    const VoxelBox box = labelledBox(g, labels);
    EXPECT_EQ(box.low, (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(box.high, (std::array<int, 3>{6, 5, 4}));
    const VoxelBox grown = grownBox(box, 2, g);
    EXPECT_EQ(grown.low, (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(grown.high, (std::array<int, 3>{8, 7, 5}));
    // Sizes 8, 8, 6: x grows at its high side; y and z span their whole even grid and
    // shrink at the high side.
    const VoxelBox odd = oddBox(grown, g);
    EXPECT_EQ(odd.low, (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(odd.high, (std::array<int, 3>{9, 6, 4}));
    // At the grid's high edge an even box grows at its low side; an odd box stays.
    VoxelBox edge;
    edge.low = {6, 2, 1};
    edge.high = {9, 4, 4};
    const VoxelBox oddEdge = oddBox(edge, g);
    EXPECT_EQ(oddEdge.low, (std::array<int, 3>{5, 2, 1}));
    EXPECT_EQ(oddEdge.high, (std::array<int, 3>{9, 4, 5}));
    const Grid boxGrid = odd.grid(2.0);
    EXPECT_EQ(boxGrid.nx, 9);
    EXPECT_EQ(boxGrid.voxel, 2.0);
    EXPECT_TRUE(wholeBox(g) == grownBox(wholeBox(g), 3, g));
}

TEST(VoxelBoxes, CroppingKeepsTheBoxInStorageOrder)
{
    const Grid g = makeGrid(4, 3, 2, 1.0);
    std::vector<int> values(g.count());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i);
    VoxelBox box;
    box.low = {1, 1, 0};
    box.high = {2, 2, 1};
    EXPECT_EQ(cropValues(g, values, box), (std::vector<int>{5, 6, 9, 10, 17, 18, 21, 22}));
}

// A few structures in a sea of background keep their size: an isolated voxel disappears, a
// solid block keeps its inside, and equal votes go to the smaller label.
TEST(Halving, PlainVoteDoesNotGrowStructuresIntoTheBackground)
{
    const Grid fine = makeGrid(9, 9, 9, 1.0);
    const Grid coarse = halvedGrid(fine);
    std::vector<uint8_t> labels(fine.count(), 0);
    labels[fine.index(2, 2, 2)] = 7;  // alone: weight 1/8 against 7/8 background
    for (int z = 3; z <= 8; ++z)
        for (int y = 3; y <= 8; ++y)
            for (int x = 4; x <= 8; ++x)
                labels[fine.index(x, y, z)] = x < 6 ? 9 : 3;
    const std::vector<uint8_t> halved = halveLabelsByVote(fine, labels);
    EXPECT_EQ(halved[coarse.index(1, 1, 1)], 0);
    EXPECT_EQ(halved[coarse.index(2, 2, 2)], 9);  // centred on x = 4: 9 (3/4) over 0 (1/4)
    EXPECT_EQ(halved[coarse.index(3, 3, 3)], 3);  // x = 6: 3 (3/4) over 9 (1/4)
    EXPECT_EQ(halved[coarse.index(4, 4, 4)], 3);
    // Where every voxel is labelled, the plain vote is the vote among structures.
    const std::vector<uint16_t> brain(fine.count(), 100);
    std::vector<uint8_t> dense(fine.count());
    SampleRandom random(5);
    for (uint8_t& l : dense)
        l = static_cast<uint8_t>(1 + static_cast<int>(3 * random.uniform()));
    EXPECT_EQ(halveLabelsByVote(fine, dense), halveLabels(fine, dense, halveBrain(fine, brain)));
    // Equal weights: around fine (4, 4, 4), 8 holds x = 3 (1/4) and the middle of x = 4
    // (1/2 x 1/2), 6 holds x = 5 and the rest of x = 4; the first met is 8, the smaller 6 wins.
    std::vector<uint8_t> tie(fine.count(), 0);
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 3; x <= 5; ++x)
                tie[fine.index(x, y, z)] = (x == 3 || (x == 4 && y == 4)) ? 8 : 6;
    EXPECT_EQ(halveLabelsByVote(fine, tie)[coarse.index(2, 2, 2)], 6);
}

// Carrying within a box gives exactly the box of carrying onto the whole grid.
TEST(BoxCarrying, EqualsTheBoxOfTheWholeGrid)
{
    const Grid g = makeGrid(23, 19, 17, 2.0);
    std::vector<float> brain(g.count());
    std::vector<uint8_t> labels(g.count());
    SampleRandom random(11);
    for (size_t i = 0; i < brain.size(); ++i) {
        brain[i] = static_cast<float>(1000.0 * random.uniform());
        labels[i] = static_cast<uint8_t>(256.0 * random.uniform());
    }
    SubjectRecipe recipe;
    recipe.seed = 99;
    recipe.displacementLongestMm = 6.0;
    const SampleDeformation deformation = makeDeformation(g, recipe);
    VoxelBox box;
    box.low = {0, 5, 3};
    box.high = {11, 18, 9};
    EXPECT_EQ(carryTrilinearInBox(g, brain, deformation, box.low, box.high),
              cropValues(g, carryTrilinear(g, brain, deformation), box));
    EXPECT_EQ(carryNearestInBox(g, labels, deformation, box.low, box.high),
              cropValues(g, carryNearest(g, labels, deformation), box));
}
