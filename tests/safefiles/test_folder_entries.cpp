// Folder listing and the removal of a folder tree: every entry goes, however many a folder holds
// (more than one read of its entries) and however deep, links are never followed, and what
// cannot be removed is reported while the rest goes.
#include "safefiles/FolderEntries.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

class FolderEntriesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    testsupport::ScratchDir scratch;
};

// Many long names in a folder fill several reads of its entries, and are removed while it is
// read.
void FillWithManyFiles(const std::string& folder, int count)
{
    fs::create_directories(folder);
    const std::string longPart(120, 'n');
    for (int i = 0; i < count; ++i)
        testsupport::WriteBytes(folder + "/" + longPart + std::to_string(i), std::string("x"));
}

TEST_F(FolderEntriesTest, ATreeGoesWholeAndLinksOutOfItAreNotFollowed)
{
    const std::string tree = scratch.Sub("tree");
    FillWithManyFiles(tree, 300);
    FillWithManyFiles(tree + "/a/b/c", 200);
    fs::create_directories(tree + "/empty");
    const std::string outside = scratch.Sub("outside");
    testsupport::WriteBytes(outside + "/kept", std::string("kept"));
    fs::create_directory_symlink(outside, tree + "/a/link");
    const auto before = testsupport::FolderSnapshot(outside);

    std::vector<std::string> names;
    ASSERT_TRUE(safefiles::ListFolder(tree, names));
    EXPECT_EQ(names.size(), 302u);  // the files, "a" and "empty"
    EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);

    EXPECT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, tree.c_str()), 0);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(outside)));
}

TEST_F(FolderEntriesTest, AFileALinkAndAMissingNameAreTakenAsTheyAre)
{
    const std::string file = scratch.File("file");
    testsupport::WriteBytes(file, std::string("f"));
    const std::string target = scratch.Sub("target");
    const std::string link = scratch.File("link");
    fs::create_directory_symlink(target, link);
    EXPECT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, file.c_str()), 0);
    EXPECT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, link.c_str()), 0);
    EXPECT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, scratch.File("missing").c_str()), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(target));

    std::vector<std::string> names = {"stale"};
    errno = 0;
    EXPECT_FALSE(safefiles::ListFolder(scratch.File("missing"), names));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(names.empty());
}

// A folder whose entries cannot be removed (no write permission) stays with them, the error is
// returned, and everything else of the tree goes. Run as root, the removal is made by another
// user in a child, as permissions do not bind root.
TEST_F(FolderEntriesTest, WhatCannotBeRemovedIsReportedAndTheRestGoes)
{
    const std::string tree = scratch.Sub("tree");
    FillWithManyFiles(tree + "/free", 50);
    FillWithManyFiles(tree + "/locked", 3);
    const bool root = geteuid() == 0;
    constexpr uid_t kUser = 65534;
    if (root) {
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0711), 0);
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            ASSERT_EQ(lchown(entry.path().c_str(), kUser, kUser), 0);
        ASSERT_EQ(lchown(tree.c_str(), kUser, kUser), 0);
    }
    ASSERT_EQ(chmod((tree + "/locked").c_str(), 0555), 0);
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        if (root && (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
                     setresuid(kUser, kUser, kUser) != 0))
            return 99;
        return safefiles::RemoveFolderTree(AT_FDCWD, tree.c_str()) == EACCES ? 0 : 1;
    });
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_FALSE(fs::exists(tree + "/free"));
    std::vector<std::string> names;
    EXPECT_TRUE(safefiles::ListFolder(tree + "/locked", names));
    EXPECT_EQ(names.size(), 3u);
    chmod((tree + "/locked").c_str(), 0755);
}

}  // namespace
