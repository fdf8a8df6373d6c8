// Folder listing and the removal of a folder tree: every entry goes, however many a folder holds
// (more than one read of its entries) and however deep (with a small stack, in a signal handler
// too), links are never followed, and what cannot be removed is reported while the rest goes; a
// removal marked beforehand is finished by whoever finds it, and a run's temporary folders so
// marked are cleared whether or not their lock is there.
#include "safefiles/FolderEntries.h"
#include "safefiles/TempFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/FolderChain.h"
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

// Removes tree in a child; run as root, as another user that owns the tree, as permissions do
// not bind root. True when the removal returned `expected`.
bool RemovedInChildAs(const std::string& scratch, const std::string& tree, int expected)
{
    const bool root = geteuid() == 0;
    constexpr uid_t kUser = 65534;
    if (root) {
        chmod(scratch.c_str(), 0711);
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            lchown(entry.path().c_str(), kUser, kUser);
        lchown(tree.c_str(), kUser, kUser);
    }
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        if (root && (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
                     setresuid(kUser, kUser, kUser) != 0))
            return 99;
        return safefiles::RemoveFolderTree(AT_FDCWD, tree.c_str()) == expected ? 0 : 1;
    });
    return end.status == 0;
}

// A folder whose entries cannot be removed (no write permission) stays with them, the error is
// returned, and everything else of the tree goes.
TEST_F(FolderEntriesTest, WhatCannotBeRemovedIsReportedAndTheRestGoes)
{
    const std::string tree = scratch.Sub("tree");
    FillWithManyFiles(tree + "/free", 50);
    FillWithManyFiles(tree + "/locked", 3);
    ASSERT_EQ(chmod((tree + "/locked").c_str(), 0555), 0);
    EXPECT_TRUE(RemovedInChildAs(scratch.Path(), tree, EACCES));
    EXPECT_FALSE(fs::exists(tree + "/free"));
    std::vector<std::string> names;
    EXPECT_TRUE(safefiles::ListFolder(tree + "/locked", names));
    EXPECT_EQ(names.size(), 3u);
    chmod((tree + "/locked").c_str(), 0755);
}

#ifdef FOLDER_TREE_WALKER
// A chain of 100,000 folders is walked, removed, and removed from a signal handler by a process
// with a stack of 256 KiB: each ends as it should, never by a signal (a walk that recursed would
// overflow the stack long before the bottom).
TEST_F(FolderEntriesTest, AnyDepthIsWalkedWithASmallStack)
{
    const auto smallStack = [] {
        const rlimit limit = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_STACK, &limit);
    };
    const auto walk = [&](const std::string& mode, const std::string& folder) {
        return testsupport::RunProgramBounded({FOLDER_TREE_WALKER, mode, folder}, smallStack, 300);
    };
    const testsupport::ScratchDir fast("neurakit-test", testsupport::FastTempBase());
    const std::string chain = fast.File("chain");
    ASSERT_TRUE(testsupport::MakeFolderChain(chain, 100000));

    const testsupport::ChildEnd visited = walk("visit", chain);
    EXPECT_EQ(visited.signal, 0);
    EXPECT_EQ(visited.status, 0) << visited.output;

    const testsupport::ChildEnd removed = walk("remove", chain);
    EXPECT_EQ(removed.signal, 0);
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(fs::exists(chain));

    ASSERT_TRUE(testsupport::MakeFolderChain(chain, 100000));
    const testsupport::ChildEnd interrupted = walk("interrupt", chain);
    EXPECT_EQ(interrupted.signal, SIGTERM);
    EXPECT_EQ(interrupted.output,
              "walker interrupted (SIGTERM): removed the folder " + chain + "\n");
    EXPECT_FALSE(fs::exists(chain));
    EXPECT_FALSE(fs::exists(chain + safefiles::kRemovalMark));
}
#endif

// The removal never goes deeper than one folder below the one removed: what a folder deep in the
// tree holds that cannot go stays inside the folder removed (moved up into it), and nothing
// beside that folder is touched.
TEST_F(FolderEntriesTest, TheRemovalNeverLeavesTheFolderRemoved)
{
    const std::string tree = scratch.Sub("tree");
    FillWithManyFiles(tree + "/a/b/c/d", 20);
    testsupport::WriteBytes(scratch.File("beside"), std::string("b"));
    ASSERT_EQ(chmod((tree + "/a/b/c/d").c_str(), 0555), 0);
    EXPECT_TRUE(RemovedInChildAs(scratch.Path(), tree, EACCES));
    std::vector<std::string> left;
    safefiles::VisitFolderTree(tree, [&](const std::string& path) {
        left.push_back(path);
        return true;
    });
    // The stuck folder (which cannot move either), the folder it is in and its 20 files, nothing
    // else.
    EXPECT_EQ(left.size(), 22u);
    std::vector<std::string> names;
    ASSERT_TRUE(safefiles::ListFolder(scratch.Path(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"beside", "tree"}));
    for (const std::string& path : left)
        chmod(path.c_str(), 0755);
}

// A folder marked for removal goes; one whose removal was begun (found under its marked name)
// is finished; one that cannot be marked goes under its own name.
TEST_F(FolderEntriesTest, AMarkedRemovalIsFinished)
{
    char left[safefiles::kMarkedPathRoom];
    const std::string folder = scratch.Sub("folder");
    FillWithManyFiles(folder + "/inner", 5);
    EXPECT_EQ(safefiles::RemoveFolderMarked(folder.c_str(), left), 0);
    EXPECT_EQ(std::string(left), folder + safefiles::kRemovalMark);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(left));

    const std::string begun = scratch.Sub(std::string("folder") + safefiles::kRemovalMark);
    FillWithManyFiles(begun, 5);
    EXPECT_EQ(safefiles::RemoveFolderMarked(folder.c_str(), left), 0);
    EXPECT_FALSE(fs::exists(begun));

    const std::string missing = scratch.File("missing");
    EXPECT_EQ(safefiles::RemoveFolderMarked(missing.c_str(), left), 0);
    EXPECT_EQ(std::string(left), missing);
}

// A run's temporary folder whose removal was cut short, marked, goes with the next clearing
// whether its lock is there or not; a live run's folder and an unmarked one without a lock
// (kept on purpose) stay.
TEST_F(FolderEntriesTest, AFolderMarkedForRemovalIsClearedWithoutItsLock)
{
    const std::string prefix = ".run-";
    const std::string noLock = scratch.Sub(prefix + "aaaaaa" + safefiles::kRemovalMark);
    FillWithManyFiles(noLock, 10);
    const std::string withLock = scratch.Sub(prefix + "bbbbbb" + safefiles::kRemovalMark);
    testsupport::WriteBytes(withLock + "/" + safefiles::kFolderLockName, std::string());
    const std::string kept = scratch.Sub(prefix + "cccccc");
    testsupport::WriteBytes(kept + "/file", std::string("k"));
    safefiles::HeldFolder live;
    ASSERT_TRUE(live.Make(scratch.Path(), prefix));
    safefiles::ClearStaleFolders(scratch.Path(), prefix);
    EXPECT_FALSE(fs::exists(noLock));
    EXPECT_FALSE(fs::exists(withLock));
    EXPECT_TRUE(fs::exists(kept + "/file"));
    EXPECT_TRUE(fs::exists(live.Path() + "/" + safefiles::kFolderLockName));
    EXPECT_EQ(live.Remove(), "");
    EXPECT_FALSE(fs::exists(live.Path()));
    EXPECT_FALSE(fs::exists(live.Path() + safefiles::kRemovalMark));
}

}  // namespace
