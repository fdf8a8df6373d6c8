// Files written under temporary names and renamed into place together: what is in place after a
// commit, after an abandoned set and after a rename that fails.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "safefiles/FileSet.h"
#include "tests/img/ImgTestSupport.h"

namespace {

// The volume writers' file sets, under the name these tests have always used.
using FilesReplacedTogether = safefiles::FileSet;

namespace fs = std::filesystem;
using imgtest::ReadBytes;

class FilesReplacedTogetherTest : public imgtest::TempDirTest
{
protected:
    void Write(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Text(const std::string& path)
    {
        const imgtest::Bytes bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FilesReplacedTogetherTest, ACommittedSetReplacesItsFilesInPlace)
{
    Write(Path("pair.img"), "old image");
    FilesReplacedTogether files;
    const std::string image = files.Add(Path("pair.img"));
    const std::string header = files.Add(Path("pair.hdr"));
    // Hidden names beside the final ones, with the same ending.
    EXPECT_EQ(fs::path(image).parent_path(), fs::path(dir));
    EXPECT_EQ(fs::path(image).filename().string().rfind(".pair.part-", 0), 0u) << image;
    EXPECT_EQ(fs::path(image).extension(), ".img");
    EXPECT_EQ(fs::path(header).extension(), ".hdr");
    EXPECT_NE(image, header);
    Write(image, "new image");
    Write(header, "new header");
    EXPECT_EQ(Text(Path("pair.img")), "old image");
    ASSERT_TRUE(files.Commit());
    EXPECT_EQ(Text(Path("pair.img")), "new image");
    EXPECT_EQ(Text(Path("pair.hdr")), "new header");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"pair.hdr", "pair.img"}));
}

TEST_F(FilesReplacedTogetherTest, AnAbandonedSetLeavesTheEarlierFiles)
{
    Write(Path("labels.3dm"), "earlier");
    {
        FilesReplacedTogether files;
        Write(files.Add(Path("labels.3dm")), "half written");
        Write(files.Add(Path("other.3dm")), "half written");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"labels.3dm"});
    EXPECT_EQ(Text(Path("labels.3dm")), "earlier");
}

TEST_F(FilesReplacedTogetherTest, AFailedRenameLeavesNoneOfTheSet)
{
    // The second final name is a folder: the rename fails after the first one is in place.
    fs::create_directory(Path("pair.hdr"));
    FilesReplacedTogether files;
    Write(files.Add(Path("pair.img")), "image");
    Write(files.Add(Path("pair.hdr")), "header");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(files.Commit());
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("cannot put " + Path("pair.hdr")),
              std::string::npos);
    EXPECT_EQ(Entries(), std::vector<std::string>{"pair.hdr"});
    EXPECT_TRUE(fs::is_directory(Path("pair.hdr")));
}

TEST_F(FilesReplacedTogetherTest, NoTemporaryInAMissingFolder)
{
    FilesReplacedTogether files;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(files.Add(Path("missing/labels.img")), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "cannot open file " + Path("missing/labels.img") +
                  " for output: No such file or directory\n");
    EXPECT_TRUE(files.Commit());
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
