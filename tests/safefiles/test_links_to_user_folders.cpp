// Every removal of a folder tree meets links to a folder that holds a user's files: at the name
// removed itself, directly in the folder and deep below it. Each removal takes the link and
// never what it leads to: the user's folder is the same, file for file, before and after.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "safefiles/FolderEntries.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/TempFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

// The prefix of the temporary folders made in these tests.
const char kPrefix[] = ".links-run-";

// Fills folder with what a run may leave there: a file, a folder, and links to `home` directly
// in it and two and three folders down (below the one level a removal walks at a time).
void FillWithLinksTo(const std::string& folder, const std::string& home)
{
    fs::create_directories(folder + "/a/b/c");
    testsupport::WriteBytes(folder + "/file", std::string("f"));
    fs::create_directory_symlink(home, folder + "/to-home");
    fs::create_directory_symlink(home, folder + "/a/b/to-home");
    fs::create_directory_symlink(home, folder + "/a/b/c/to-home");
}

// Removes what a case made in `work` (links to `home` in it or at its name).
using Removal = std::function<void(const std::string& work, const std::string& home)>;

struct RemovalCase
{
    const char* label;
    Removal remove;
};

void RemoveTheLinkItself(const std::string& work, const std::string& home)
{
    const std::string link = work + "/link";
    fs::create_directory_symlink(home, link);
    EXPECT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, link.c_str()), 0);
    EXPECT_FALSE(fs::is_symlink(link));
}

void RemoveTree(const std::string& work, const std::string& home)
{
    FillWithLinksTo(work + "/tree", home);
    EXPECT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, (work + "/tree").c_str()), 0);
    EXPECT_FALSE(fs::exists(work + "/tree"));
}

void RemoveMarked(const std::string& work, const std::string& home)
{
    FillWithLinksTo(work + "/tree", home);
    char left[safefiles::kMarkedPathRoom];
    EXPECT_EQ(safefiles::RemoveFolderMarked((work + "/tree").c_str(), left), 0);
    EXPECT_FALSE(fs::exists(work + "/tree"));
    EXPECT_FALSE(fs::exists(left));
}

void RemoveAllButOne(const std::string& work, const std::string& home)
{
    FillWithLinksTo(work + "/tree", home);
    EXPECT_EQ(safefiles::RemoveFolderEntriesBut((work + "/tree").c_str(), "file"), 0);
    EXPECT_TRUE(SameSnapshot(testsupport::SnapshotOfFiles({{"file", "f"}}),
                             FolderSnapshot(work + "/tree")));
}

void RemoveHeldFolder(const std::string& work, const std::string& home)
{
    safefiles::HeldFolder folder;
    ASSERT_TRUE(folder.Make(work, kPrefix));
    FillWithLinksTo(folder.Path(), home);
    EXPECT_EQ(folder.Remove(), "");
    EXPECT_TRUE(SameSnapshot(testsupport::SnapshotOfFiles({}), FolderSnapshot(work)));
}

// A killed run's folder (its lock let go), one marked for removal, and names of both shapes that
// are links to the user's folder: the clearing removes the folders and leaves the links.
void ClearStale(const std::string& work, const std::string& home)
{
    std::string stale;
    {
        safefiles::HeldFolder dead;
        ASSERT_TRUE(dead.Make(work, kPrefix));
        stale = dead.Path();
        FillWithLinksTo(stale, home);
    }
    const std::string marked = work + "/" + kPrefix + "aaaaaa" + safefiles::kRemovalMark;
    FillWithLinksTo(marked, home);
    const std::string linkMarked = work + "/" + kPrefix + "bbbbbb" + safefiles::kRemovalMark;
    const std::string linkShaped = work + "/" + kPrefix + "cccccc";
    fs::create_directory_symlink(home, linkMarked);
    fs::create_directory_symlink(home, linkShaped);
    safefiles::ClearStaleFolders(work, kPrefix);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(marked));
}

// The signal handler removes a folder registered to go whole, and one whose name is a link.
void RemoveOnSignal(const std::string& work, const std::string& home)
{
    const std::string made = work + "/made";
    FillWithLinksTo(made, home);
    const std::string link = work + "/link";
    fs::create_directory_symlink(home, link);
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveWholeFolder, made);
        safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveWholeFolder, link);
        raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM) << end.output;
    EXPECT_FALSE(fs::exists(made));
}

const RemovalCase kRemovals[] = {
    {"RemoveFolderTree of the link itself", RemoveTheLinkItself},
    {"RemoveFolderTree", RemoveTree},
    {"RemoveFolderMarked", RemoveMarked},
    {"RemoveFolderEntriesBut", RemoveAllButOne},
    {"HeldFolder::Remove", RemoveHeldFolder},
    {"ClearStaleFolders", ClearStale},
    {"the signal handler", RemoveOnSignal},
};

}  // namespace

TEST(LinksToUserFolders, NoRemovalTakesWhatALinkLeadsTo)
{
    for (const RemovalCase& c : kRemovals) {
        SCOPED_TRACE(c.label);
        testsupport::ScratchDir scratch;
        ASSERT_TRUE(scratch.Ok());
        const std::string home = scratch.Sub("home");
        testsupport::WriteBytes(home + "/notes.txt", std::string("a user's notes"));
        testsupport::WriteBytes(scratch.Sub("home/papers") + "/draft.txt", std::string("draft"));
        const std::string work = scratch.Sub("work");
        const auto before = FolderSnapshot(home);
        c.remove(work, home);
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(home)));
    }
}
