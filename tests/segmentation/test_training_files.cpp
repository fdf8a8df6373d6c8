// The files of a training directory go through temporary names: setting.txt is replaced or
// appended to as a whole, a failed write leaves the earlier file and no temporary, and a folder
// that cannot take the file is reported instead of skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "Public/ModelSettingsFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;

class TrainingFilesTest : public testsupport::ScratchDirTest
{
protected:
    std::string Sub(const std::string& name) const
    {
        fs::create_directories(Path(name));
        return Path(name);
    }
};

TEST_F(TrainingFilesTest, SettingsAreReplacedOrAppendedAsAWholeFile)
{
    EXPECT_TRUE(WriteSettingText(dir.c_str(), "ModelType: 3\n", true));
    EXPECT_TRUE(WriteSettingText(dir.c_str(), "Radius: 5\n", false));
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"setting.txt", "ModelType: 3\nRadius: 5\n"}}),
                             FolderSnapshot(dir)));
    EXPECT_TRUE(WriteSettingText(dir.c_str(), "ModelType: 1\n", true));
    EXPECT_TRUE(
        SameSnapshot(SnapshotOfFiles({{"setting.txt", "ModelType: 1\n"}}), FolderSnapshot(dir)));
    // Appending to a missing file makes it.
    const std::string other = Sub("other");
    EXPECT_TRUE(WriteSettingText(other.c_str(), "Radius: 5\n", false));
    EXPECT_EQ(testsupport::ReadText(other + "/setting.txt"), "Radius: 5\n");
}

TEST_F(TrainingFilesTest, ASettingsFileThatCannotBeWrittenIsReportedAndChangesNothing)
{
    struct Case
    {
        std::string directory;
        std::function<void()> prepare;
    };
    const std::string blocked = Sub("blocked");
    const Case cases[] = {
        {Path("missing"), [] {}},
        // The name is taken by a folder holding a file: nothing may replace it.
        {blocked,
         [&] {
             fs::create_directories(blocked + "/setting.txt");
             testsupport::WriteBytes(blocked + "/setting.txt/x", std::string("keep"));
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        const auto before = FolderSnapshot(dir);
        const auto inside = FolderSnapshot(c.directory);  // empty for the missing folder
        for (const bool overwrite : {true, false}) {
            ::testing::internal::CaptureStdout();
            const bool written = WriteSettingText(c.directory.c_str(), "Radius: 5\n", overwrite);
            const std::string printed = ::testing::internal::GetCapturedStdout();
            EXPECT_FALSE(written);
            // One line, naming the file.
            EXPECT_NE(printed.find(c.directory + "/setting.txt"), std::string::npos) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
            EXPECT_TRUE(SameSnapshot(inside, FolderSnapshot(c.directory)));
        }
    }
    EXPECT_FALSE(WriteSettingText(nullptr, "Radius: 5\n", true));
}

}  // namespace
