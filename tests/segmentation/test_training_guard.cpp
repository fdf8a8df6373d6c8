// One training run per training directory: the lock and its mark of an unfinished run, the
// refusal of stage folders an earlier run left above the run's stages, and the clean-up on
// SIGINT, SIGTERM and SIGHUP; a lock name that is not the machinery's is never used.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "safefiles/FileSet.h"
#include "segmentation/ovqTrainingGuard.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

class TrainingGuardTest : public testsupport::ScratchDirTest
{
protected:
    void Touch(const std::string& name) const
    {
        fs::create_directories(fs::path(Path(name)).parent_path());
        std::ofstream(Path(name)) << "x";
    }
    bool Begin(TrainingRunGuard& guard, int stages, std::string* output = nullptr) const
    {
        ::testing::internal::CaptureStdout();
        const bool begun = guard.Begin(dir, stages);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (output != nullptr)
            *output = printed;
        return begun;
    }
    std::string Lock() const { return Path(kTrainingRunLockName); }
};

TEST_F(TrainingGuardTest, OneRunAtATimeAndTheMarkStaysUntilTheRunCompletes)
{
    {
        TrainingRunGuard first;
        ASSERT_TRUE(Begin(first, 2));
        EXPECT_TRUE(fs::exists(Lock()));
        TrainingRunGuard second;
        std::string output;
        EXPECT_FALSE(Begin(second, 2, &output));
        EXPECT_EQ(output, "Another training is running in " + dir + " (it holds " + Lock() +
                              "): wait until it ends or train into another directory\n");
    }
    // The first run ended without completing: its mark stays, and a new run may start.
    EXPECT_TRUE(fs::exists(Lock()));
    TrainingRunGuard again;
    ASSERT_TRUE(Begin(again, 2));
    EXPECT_TRUE(again.Complete());
    EXPECT_FALSE(fs::exists(Lock()));
    TrainingRunGuard after;
    ASSERT_TRUE(Begin(after, 2));
    EXPECT_TRUE(after.Complete());
}

// A user's file moved onto the lock name while the run holds it is not the run's mark: the run
// completes, the file stays with its bytes, and one line says that the name holds another file.
TEST_F(TrainingGuardTest, AFileMovedOntoTheLockNameWhileItIsHeldStays)
{
    TrainingRunGuard guard;
    ASSERT_TRUE(Begin(guard, 2));
    std::ofstream(Path("notes.txt")) << "the user's notes";
    ASSERT_EQ(std::rename(Path("notes.txt").c_str(), Lock().c_str()), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(guard.Complete());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "the lock name " + Lock() +
                  " now holds another file than this run's lock: it was left in place\n");
    const auto after = testsupport::FolderSnapshot(dir);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(kTrainingRunLockName), "file:the user's notes");
}

// The same while a signal ends a run in a directory it made: the file stays, with the
// directory, and the line says so.
TEST_F(TrainingGuardTest, ASignalLeavesAFileMovedOntoTheLockName)
{
    const std::string made = Path("made");
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        TrainingRunGuard guard;
        if (!std::filesystem::create_directory(made) || !guard.Begin(made, 2, true))
            return 1;
        std::ofstream(Path("notes.txt")) << "the user's notes";
        if (std::rename(Path("notes.txt").c_str(), (made + "/" + kTrainingRunLockName).c_str()) ==
            0)
            raise(SIGTERM);
        return 2;
    });
    EXPECT_EQ(end.signal, SIGTERM) << end.output;
    const std::string lock = made + "/" + kTrainingRunLockName;
    EXPECT_NE(end.output.find("the lock name " + lock +
                              " now holds another file than this run's lock: it was left in "
                              "place, with the folder that holds it"),
              std::string::npos)
        << end.output;
    const auto after = testsupport::FolderSnapshot(made);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(kTrainingRunLockName), "file:the user's notes");
}

TEST_F(TrainingGuardTest, StageFoldersAboveTheRunsStagesAreRefused)
{
    // Names that are no stage folder, and stages the run rewrites.
    for (const char* name :
         {"1/clf", "2/clf", "0/clf", "02/clf", "3a/clf", "labels/x", "I00000.3dm"})
        Touch(name);
    TrainingRunGuard guard;
    ASSERT_TRUE(Begin(guard, 2));
    ASSERT_TRUE(guard.Complete());

    for (const char* stale : {"3/clf", "12", "3"}) {
        Touch(stale);
        const std::string entry = fs::path(stale).begin()->string();
        TrainingRunGuard refused;
        std::string output;
        EXPECT_FALSE(Begin(refused, 2, &output)) << stale;
        EXPECT_EQ(output, "The training directory " + dir + " holds " + Path(entry) + ", stage " +
                              entry +
                              " of an earlier run, which a training of 2 stages (-t 2) would not "
                              "rewrite: remove it or use an empty directory\n");
        fs::remove_all(Path(entry));
    }
}

// A signal during the run removes what is being written, keeps the earlier files and the mark,
// and says what it removed; before Complete() the line says the run is unfinished, after it not.
TEST_F(TrainingGuardTest, AnInterruptRemovesWhatIsBeingWrittenAndSaysWhat)
{
    struct Case
    {
        int signal;
        int status;
        const char* name;
        bool writing;   // a stage classifier is being written
        bool complete;  // Complete() came before the signal
        std::string line;
    };
    const std::string unfinished =
        ".* holds an unfinished run: train into it again before assembling a model\n";
    const Case cases[] = {
        {SIGINT, 130, "SIGINT", true, false,
         "training interrupted \\(SIGINT\\): removed the unfinished .*/1/clf; " + unfinished},
        {SIGTERM, 143, "SIGTERM", true, false,
         "training interrupted \\(SIGTERM\\): removed the unfinished .*/1/clf; " + unfinished},
        {SIGHUP, 129, "SIGHUP", false, false,
         "training interrupted \\(SIGHUP\\): nothing was being written; " + unfinished},
        {SIGINT, 130, "SIGINT", false, true,
         "^training interrupted \\(SIGINT\\): nothing was being written\n$"},
    };
    for (const Case& c : cases) {
        Touch("1/clf");
        std::ofstream{Lock()};  // an earlier run's lock file, as its run makes it
        EXPECT_EXIT(
            {
                safefiles::testing::ForgetFilesWritten();
                TrainingRunGuard guard;
                if (!guard.Begin(dir, 2))
                    _exit(1);
                safefiles::FileSet files;
                if (c.writing)
                    std::ofstream(files.Add(Path("1/clf"))) << "half";
                if (c.complete && !guard.Complete())
                    _exit(1);
                raise(c.signal);
                _exit(0);
            },
            ::testing::KilledBySignal(c.signal), c.line);
        EXPECT_EQ(fs::exists(Lock()), !c.complete) << c.name;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Path("1")))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"clf"}) << c.name;
        std::ifstream earlier(Path("1/clf"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "x");
    }
}

// A training directory the run made goes when the run is interrupted before it wrote anything
// into it but its mark, and the line says so (no unfinished run is left to speak of); a
// directory it did not make stays, marked.
TEST_F(TrainingGuardTest, AnInterruptedRunRemovesTheEmptyDirectoryItMade)
{
    const std::string made = Path("made") + "/";
    for (const bool madeByRun : {true, false}) {
        fs::create_directory(made);
        EXPECT_EXIT(
            {
                safefiles::testing::ForgetFilesWritten();
                TrainingRunGuard guard;
                if (!guard.Begin(made, 2, madeByRun))
                    _exit(1);
                raise(SIGINT);
                _exit(0);
            },
            ::testing::KilledBySignal(SIGINT),
            madeByRun ? "^training interrupted \\(SIGINT\\): removed the folder .*/made/\n$"
                      : "^training interrupted \\(SIGINT\\): nothing was being written; .*/made/ "
                        "holds an unfinished run");
        EXPECT_EQ(fs::exists(made), !madeByRun);
        if (!madeByRun) {
            EXPECT_TRUE(fs::exists(made + kTrainingRunLockName));
        }
        fs::remove_all(made);
    }
}

}  // namespace

// The lock file is the machinery's: one that is a link (to the user's notes, or leading
// nowhere), another kind of file, or a file of other text than a run's mark is refused with a
// line that names it and says how to clear it, and it (and what a link leads to) is never
// written, locked or removed. An empty one, or one holding a run's mark, is the lock.
TEST_F(TrainingGuardTest, ALockNameThatIsNotTheMachinerysIsNeverWrittenOrRemoved)
{
    const struct
    {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string said;
    } cases[] = {
        {"a link to the user's notes",
         [](const std::string& lock) { fs::create_symlink("notes.txt", lock); },
         "is a symbolic link: a training's lock is never followed through a link; remove the "
         "link (what it leads to stays) and train again"},
        {"a link that leads nowhere",
         [](const std::string& lock) { fs::create_symlink("gone.txt", lock); },
         "is a symbolic link"},
        {"a folder", [](const std::string& lock) { fs::create_directory(lock); },
         "is a folder, not a file; remove it if no training of user"},
        {"the user's text",
         [](const std::string& lock) { std::ofstream(lock) << "the user's list\n"; },
         "holds other text than a training run's mark: it is not a training's lock, and is "
         "neither used nor removed; rename it to train into " +
             dir},
    };
    std::ofstream(Path("notes.txt")) << "the user's notes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(Lock());
        const std::map<std::string, std::string> before = testsupport::FolderSnapshot(dir);
        TrainingRunGuard guard;
        std::string output;
        EXPECT_FALSE(Begin(guard, 2, &output));
        EXPECT_NE(output.find("Cannot train into " + dir + ": "), std::string::npos) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_EQ(WhyTrainingLockUnusable(dir).empty(), false);
        EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
        fs::remove(Lock());
    }
    // The lock an interrupted run left (its mark) is taken over by the next run.
    {
        TrainingRunGuard interrupted;
        ASSERT_TRUE(Begin(interrupted, 2));
    }
    EXPECT_EQ(WhyTrainingLockUnusable(dir), "");
    TrainingRunGuard next;
    EXPECT_TRUE(Begin(next, 2));
    EXPECT_TRUE(next.Complete());
    EXPECT_FALSE(fs::exists(Lock()));
}
