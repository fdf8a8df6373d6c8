// A release removes only its own lock, and no sweep removes what the run reads: a user's file
// moved onto a lock name while the lock is held (an output's lock during the commit, a held
// folder's lock) stays, and one line says so; a stale folder that holds an input, or the way to
// one, stays, in one line; an input at a name of the machinery's shape is never taken for stale.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "safefiles/CheckedNames.h"
#include "safefiles/FileSet.h"
#include "safefiles/HeldFile.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameReading.h"
#include "safefiles/NameShapes.h"
#include "safefiles/TempFolder.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

class LockReleaseTest : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        testsupport::ScratchDirTest::SetUp();
        dir = fs::canonical(dir).string();
    }
    void TearDown() override
    {
        safefiles::testing::SetCommitStepHook(nullptr);
        testsupport::ScratchDirTest::TearDown();
    }

    // Moves a user's file onto the name (a rename over what is there, as `mv` does).
    void MoveUsersFileOnto(const std::string& name)
    {
        ASSERT_TRUE(testsupport::WriteBytes(Path("users-file"), std::string("the user's notes")));
        ASSERT_EQ(std::rename(Path("users-file").c_str(), name.c_str()), 0) << name;
    }

    static std::string HoldsAnotherFileLine(const std::string& lock, const std::string& more = "")
    {
        return "the lock name " + lock +
               " now holds another file than this run's lock: it was left in place" + more + "\n";
    }
};

bool Write(safefiles::FileSet& set, const std::string& name, const std::string& text)
{
    return safefiles::WriteMember(set, name, [&text](std::FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
}

}  // namespace

// A user's file moved onto the lock name while the lock is held stays when the lock is let go
// (also with memory run out: the release allocates nothing), and one line says so; a lock name
// that still holds the run's lock is removed as before.
TEST_F(LockReleaseTest, ANameLockReleaseLeavesAFileMovedOntoItsName)
{
    const std::string lock = safefiles::LockFileOf(Path("o.img"));
    for (const bool memoryGone : {false, true}) {
        {
            safefiles::NameLocks locks;
            ASSERT_TRUE(locks.Take({{Path("o.img"), "o.img"}}));
            ASSERT_TRUE(fs::exists(lock));
            MoveUsersFileOnto(lock);
            testing::internal::CaptureStdout();
            testsupport::FailEveryAllocation(memoryGone);
            locks.Release();
            testsupport::FailEveryAllocation(false);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), HoldsAnotherFileLine(lock));
        }
        EXPECT_EQ(testsupport::ReadText(lock), "the user's notes") << memoryGone;
        fs::remove(lock);
    }
    {
        safefiles::NameLocks locks;
        ASSERT_TRUE(locks.Take({{Path("o.img"), "o.img"}}));
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
}

// The lock of an output taken during the commit: a user's file moved onto it while the set is
// put in place stays, the set is in place and the commit succeeds, with the line.
TEST_F(LockReleaseTest, AnOutputLockTakenForTheCommitLeavesAFileMovedOntoItsName)
{
    const std::string lock = safefiles::LockFileOf(Path("o.img"));
    safefiles::FileSet set;
    ASSERT_TRUE(Write(set, Path("o.img"), "new"));
    bool moved = false;
    safefiles::testing::SetCommitStepHook([&](int) {
        if (!moved)
            MoveUsersFileOnto(lock);
        moved = true;
        return true;
    });
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set.Commit());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), HoldsAnotherFileLine(lock));
    EXPECT_TRUE(moved);
    const auto after = FolderSnapshot(dir);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("o.img"), "file:new");
    EXPECT_EQ(after.at(".o.img.lock"), "file:the user's notes");
}

// A held folder's lock name: a user's file moved onto it while the folder is held stays, with
// the folder, when the folder is removed (the rest of it goes) or kept; the removal reports no
// failure, so the run's status stays what it was.
TEST_F(LockReleaseTest, AHeldFolderLeavesAFileMovedOntoItsLockName)
{
    for (const bool kept : {false, true}) {
        safefiles::HeldFolder folder;
        ASSERT_TRUE(folder.Make(dir, "neurakit"));
        const std::string lock = folder.Path() + "/" + safefiles::kFolderLockName;
        ASSERT_TRUE(testsupport::WriteBytes(folder.Path() + "/scratch.img", std::string("s")));
        fs::create_directories(folder.Path() + "/sub/deeper");
        MoveUsersFileOnto(lock);
        testing::internal::CaptureStdout();
        if (kept)
            folder.Keep();
        else
            EXPECT_EQ(folder.Remove(), "");
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, kept ? HoldsAnotherFileLine(lock)
                             : HoldsAnotherFileLine(lock, ", with the folder that holds it"));
        EXPECT_EQ(testsupport::ReadText(lock), "the user's notes");
        EXPECT_EQ(FolderSnapshot(folder.Path()).size(), kept ? 5u : 2u) << kept;
        fs::remove_all(folder.Path());
    }
}

// A stale folder of the prefix (its lock no process holds) that holds a file the run reads, or
// the way to one (a link to it, a folder on the way), stays whole, in one line; a file of bytes at
// its lock name is no run's lock, and its folder stays too; a stale folder with neither goes.
TEST_F(LockReleaseTest, TheSweepOfStaleFoldersLeavesWhatTheRunReads)
{
    struct Case
    {
        const char* label;
        // Fills the stale folder; the input the run reads, "" for none.
        std::function<std::string(const std::string& stale)> fill;
        bool stays;
    };
    const Case cases[] = {
        {"an input pair in it",
         [](const std::string& stale) {
             testsupport::WriteBytes(stale + "/masked.brain.img", std::string("img"));
             testsupport::WriteBytes(stale + "/masked.brain.hdr", std::string("hdr"));
             return stale + "/masked.brain.img";
         },
         true},
        {"an input in a folder below it",
         [](const std::string& stale) {
             fs::create_directories(stale + "/sub");
             testsupport::WriteBytes(stale + "/sub/s.img", std::string("img"));
             return stale + "/sub/s.img";
         },
         true},
        {"an input reached through a link in it",
         [this](const std::string& stale) {
             testsupport::WriteBytes(Path("elsewhere.img"), std::string("img"));
             fs::create_symlink(Path("elsewhere.img"), stale + "/l.img");
             return stale + "/l.img";
         },
         true},
        {"an input given through a link to a folder in it",
         [this](const std::string& stale) {
             fs::create_directories(stale + "/data");
             testsupport::WriteBytes(stale + "/data/s.img", std::string("img"));
             fs::create_directory_symlink(stale + "/data", Path("data-link"));
             return Path("data-link/s.img");
         },
         true},
        {"a hard link of an input",
         [this](const std::string& stale) {
             testsupport::WriteBytes(Path("outside.img"), std::string("img"));
             fs::create_hard_link(Path("outside.img"), stale + "/same.img");
             return Path("outside.img");
         },
         true},
        {"bytes at its lock name",
         [](const std::string& stale) {
             testsupport::WriteBytes(stale + "/" + safefiles::kFolderLockName,
                                     std::string("a user's file"));
             return std::string();
         },
         true},
        {"nothing the run reads",
         [](const std::string& stale) {
             testsupport::WriteBytes(stale + "/scratch.img", std::string("img"));
             return std::string();
         },
         false},
    };
    for (const Case& c : cases) {
        std::string stale;
        {
            safefiles::HeldFolder dead;
            ASSERT_TRUE(dead.Make(dir, "neurakit"));
            stale = dead.Path();
        }  // its lock is let go, as when its process is killed
        safefiles::NamesCheckedForRun checked;
        const std::string input = c.fill(stale);
        if (!input.empty())
            safefiles::NoteInputChecked(safefiles::ReadName(input));
        const auto before = FolderSnapshot(stale);
        testing::internal::CaptureStdout();
        safefiles::ClearStaleFolders(dir, "neurakit");
        const std::string said = testing::internal::GetCapturedStdout();
        if (!c.stays) {
            EXPECT_FALSE(fs::exists(stale)) << c.label;
            EXPECT_EQ(said, "") << c.label;
            continue;
        }
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(stale))) << c.label;
        EXPECT_EQ(said, input.empty() ? std::string()
                                      : "left the stale folder " + stale +
                                            " in place: this run reads " + input + " from it\n")
            << c.label;
        fs::remove_all(stale);
        fs::remove_all(Path("data-link"));
    }
}

// An input hard-linked at a name of a stale temporary or lock file is never taken for stale:
// it stays, in one line.
TEST_F(LockReleaseTest, AnInputAtAStaleNameStays)
{
    ASSERT_TRUE(testsupport::WriteBytes(Path("in.img"), std::string()));
    const std::string temporary = Path(".o.img.part-1-abcdef.img");
    const std::string lock = safefiles::LockFileOf(Path("o.img"));
    fs::create_hard_link(Path("in.img"), temporary);
    fs::create_hard_link(Path("in.img"), lock);
    safefiles::NamesCheckedForRun checked;
    safefiles::NoteInputChecked(safefiles::ReadName(Path("in.img")));
    const auto before = FolderSnapshot(dir);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(safefiles::RemoveStaleFile(temporary, false));
    EXPECT_FALSE(safefiles::RemoveStaleLockFile(lock));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "left " + temporary + " in place: it is a file this run reads\nleft " + lock +
                  " in place: it is a file this run reads\n");
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
}

// A signal that ends the run while a user's file is at one of its lock names (an output's lock,
// a held folder's lock, that of a folder registered to go whole): the process dies of the
// signal, the file stays, and the line says so once.
TEST_F(LockReleaseTest, ASignalLeavesAFileMovedOntoALockName)
{
    enum class Held { NameLock, Folder, WholeFolder };
    for (const Held held : {Held::NameLock, Held::Folder, Held::WholeFolder}) {
        const testsupport::ChildEnd end = testsupport::RunInChild([&] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("test");
            safefiles::NameLocks locks;
            safefiles::HeldFolder folder;
            std::string lock = safefiles::LockFileOf(Path("o.img"));
            if (held == Held::NameLock) {
                if (!locks.Take({{Path("o.img"), "o.img"}}))
                    return 1;
            } else {
                if (!folder.Make(dir, "neurakit"))
                    return 1;
                lock = folder.Path() + "/" + safefiles::kFolderLockName;
                testsupport::WriteBytes(folder.Path() + "/scratch", std::string("s"));
                if (held == Held::WholeFolder)
                    safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveWholeFolder,
                                                    folder.Path(), lock);
            }
            MoveUsersFileOnto(lock);
            raise(SIGTERM);
            return 2;
        });
        EXPECT_EQ(end.signal, SIGTERM) << end.output;
        std::string lock = safefiles::LockFileOf(Path("o.img"));
        std::string folder;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("neurakit", 0) == 0)
                folder = entry.path().string();
        if (held != Held::NameLock)
            lock = folder + "/" + safefiles::kFolderLockName;
        const std::string said =
            "the lock name " + lock +
            " now holds another file than this run's lock: it was left in place" +
            (held == Held::NameLock ? "" : ", with the folder that holds it");
        EXPECT_NE(end.output.find(said), std::string::npos) << end.output;
        EXPECT_EQ(end.output.find(said), end.output.rfind(said)) << end.output;
        EXPECT_EQ(testsupport::ReadText(lock), "the user's notes");
        if (held != Held::NameLock)
            EXPECT_EQ(FolderSnapshot(folder).size(), held == Held::Folder ? 3u : 2u);
        fs::remove_all(folder);
        fs::remove(lock);
    }
}
