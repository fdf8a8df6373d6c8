// Tests of the settings file's line writer and line splitter: the exact bytes written, the
// file replaced or appended to, and every written key read back.
#include "Public/ModelSettingsFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::ReadText;

// The whole numbers of a value text, as the reader takes them.
std::vector<int> Numbers(const char* text)
{
    // strtol skips leading whitespace. The loop stops at the first text that does not advance end,
    // so " 1 2\n" gives {1, 2}.
    std::vector<int> numbers;
    char* end = nullptr;
    for (long v = std::strtol(text, &end, 10); end != text; v = std::strtol(text, &end, 10)) {
        numbers.push_back(static_cast<int>(v));
        text = end;
    }
    return numbers;
}

}  // namespace

TEST(ModelSettingsFile, LinesHaveTheLayoutModelDirectoriesHold)
{
    // A line is the key, ": ", the values joined by single spaces, and a newline. The intensity
    // range line has no space after its colon.
    EXPECT_EQ(SettingLine(kKeyModelType, {3}), "ModelType: 3\n");
    EXPECT_EQ(SettingLine(kKeyNumberOfClasses, {12}), "NumberofClasses: 12\n");
    EXPECT_EQ(SettingLine(kKeyRadius, {kTrainingRadius}), "Radius: 5\n");
    EXPECT_EQ(SettingLine(kKeySubVolume, {1, 2, 3, 40, 50, 60}), "Sub-volume: 1 2 3 40 50 60\n");
    EXPECT_EQ(SettingLine(kKeyIntensityType, {4}), "IntensityType: 4\n");
    EXPECT_EQ(SettingLine(kKeyClassifierVersion, {-1}), "ClassifierVersion: -1\n");
    EXPECT_EQ(IntensityRangeLine(-7, 1234), "IntensityRange:-7 1234\n");
}

TEST(ModelSettingsFile, ClassesAndRadiusOfTraining)
{
    // One structure gives 2 classes. The largest allowed count gives 254.
    EXPECT_EQ(ClassesForStructures(1), 2);
    EXPECT_EQ(ClassesForStructures(kMaxTrainingStructures), 254);
    // The classes and the marker above them fit a byte.
    EXPECT_LE(ClassesForStructures(kMaxTrainingStructures) + 1, 255);
    EXPECT_EQ(kTrainingRadius, 5);
}

TEST(ModelSettingsFile, WriteReplacesOrAppendsAndSkipsMissingFolders)
{
    testsupport::ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string file = SettingsFilePath(dir.Path());
    EXPECT_EQ(file, dir.Path() + "/setting.txt");
    // The last argument true replaces the file, so "old\n" goes; false appends, so the range
    // follows the type.
    WriteSettingText(dir.Path().c_str(), "old\n", false);
    WriteSettingText(dir.Path().c_str(), SettingLine(kKeyModelType, {3}), true);
    WriteSettingText(dir.Path().c_str(), IntensityRangeLine(0, 255), false);
    EXPECT_EQ(ReadText(file), "ModelType: 3\nIntensityRange:0 255\n");
    // A null folder or a missing one writes nothing and leaves the file as it was.
    WriteSettingText(nullptr, "x\n", false);
    WriteSettingText((dir.Path() + "/missing").c_str(), "x\n", false);
    EXPECT_EQ(ReadText(file), "ModelType: 3\nIntensityRange:0 255\n");
}

TEST(ModelSettingsFile, EveryWrittenKeySplitsBackToItsValues)
{
    struct Case
    {
        std::string line;
        const char* key;
        std::vector<int> values;
    };
    // The intensity range splits as well, because strtol needs no blank before -7 or 10.
    const std::vector<Case> cases = {
        {SettingLine(kKeyModelType, {2}), kKeyModelType, {2}},
        {SettingLine(kKeyNumberOfClasses, {254}), kKeyNumberOfClasses, {254}},
        {SettingLine(kKeyRadius, {kTrainingRadius}), kKeyRadius, {5}},
        {SettingLine(kKeySubVolume, {0, 1, 2, 3, 4, 5}), kKeySubVolume, {0, 1, 2, 3, 4, 5}},
        {IntensityRangeLine(10, 900), kKeyIntensityRange, {10, 900}},
        {SettingLine(kKeyIntensityType, {4}), kKeyIntensityType, {4}},
        {SettingLine(kKeyClassifierVersion, {1}), kKeyClassifierVersion, {1}},
    };
    for (const Case& c : cases) {
        std::string key;
        const char* value = nullptr;
        ASSERT_TRUE(SplitSettingLine(c.line.c_str(), key, value)) << c.line;
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(Numbers(value), c.values) << c.line;
    }
}

TEST(ModelSettingsFile, SplitTrimsTheKeyAndNeedsAColon)
{
    std::string key = "unchanged";
    const char* value = nullptr;
    // Without a colon the split fails and leaves both outputs untouched.
    EXPECT_FALSE(SplitSettingLine("Radius 5\n", key, value));
    EXPECT_EQ(key, "unchanged");
    EXPECT_EQ(value, nullptr);
    // The key is cut at the first colon and trimmed. The value is everything after that colon,
    // untrimmed, so a later colon stays in it. An empty key is accepted.
    ASSERT_TRUE(SplitSettingLine("  Radius : 5: 6\n", key, value));
    EXPECT_EQ(key, "Radius");
    EXPECT_STREQ(value, " 5: 6\n");
    ASSERT_TRUE(SplitSettingLine(":7", key, value));
    EXPECT_EQ(key, "");
    EXPECT_STREQ(value, "7");
}
