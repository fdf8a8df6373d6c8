// Sets of files put in place together: commit, failures and interruptions at every step, stale
// temporaries of killed runs, file-size limits, names too long for their temporaries.
#include "safefiles/FileSet.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"
#include "tests/safefiles/SafeFilesTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;
using Files = std::map<std::string, std::string>;

namespace {

// Writes and closes the file, every call checked (a stream would keep a failure in its buffer).
bool WriteClosed(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// Steps of putting a pair in place over an earlier pair: keep .img, keep .hdr, rename .img,
// rename .hdr, the last step before the kept files go.
constexpr int kPairSteps = 5;

class FileSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        out = scratch.Sub("out");
    }
    void TearDown() override { safefiles::testing::SetCommitStepHook(nullptr); }

    std::string O(const std::string& name) const { return out + "/" + name; }
    void Put(const Files& files) const
    {
        for (const auto& [name, text] : files)
            ASSERT_TRUE(testsupport::WriteBytes(O(name), text));
    }
    // Writes the pair o.img / o.hdr ("new image", "new header") through a set; the result of
    // Commit().
    bool WriteNewPair() const
    {
        safefiles::FileSet set;
        const std::string image = set.Add(O("o.img"));
        const std::string header = set.Add(O("o.hdr"));
        if (image.empty() || header.empty())
            return false;
        EXPECT_NE(image, O("o.img"));
        EXPECT_TRUE(testsupport::WriteBytes(image, std::string("new image")));
        EXPECT_TRUE(testsupport::WriteBytes(header, std::string("new header")));
        return set.Commit();
    }
    std::string ErrorFile() const { return scratch.File("stderr.txt"); }

    testsupport::ScratchDir scratch;
    std::string out;
    const Files earlierPair = {{"o.img", "old image"}, {"o.hdr", "old header"}, {"x", "other"}};
    const Files newPair = {{"o.img", "new image"}, {"o.hdr", "new header"}, {"x", "other"}};
};

TEST_F(FileSetTest, ACommittedSetReplacesItsFilesAndLeavesNoTemporary)
{
    Put(earlierPair);
    EXPECT_TRUE(WriteNewPair());
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
}

TEST_F(FileSetTest, TemporariesAreHiddenBesideTheFinalNameWithItsEnding)
{
    safefiles::FileSet set;
    const std::string image = set.Add(O("a.b.img"));
    const std::string bare = set.Add(O("clf"));
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(image.rfind(O(".a.b.part-" + pid + "-"), 0), 0u) << image;
    EXPECT_EQ(image.substr(image.size() - 4), ".img");
    EXPECT_EQ(bare.rfind(O(".clf.part-" + pid + "-"), 0), 0u) << bare;
    EXPECT_TRUE(fs::exists(image));
    set.Abandon();
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out)));
}

TEST_F(FileSetTest, AnAbandonedSetLeavesTheEarlierFiles)
{
    Put(earlierPair);
    {
        safefiles::FileSet set;
        ASSERT_TRUE(testsupport::WriteBytes(set.Add(O("o.img")), std::string("half")));
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
}

// A failure at each step leaves the folder as it was: the earlier pair, part of one, or none.
TEST_F(FileSetTest, AFailureAtAnyStepLeavesTheFolderAsItWas)
{
    const std::vector<Files> earlier = {
        earlierPair, {{"o.img", "old image"}}, {{"o.hdr", "old header"}}, {}};
    for (const Files& before : earlier)
        for (int failing = 0; failing < kPairSteps - 1; ++failing) {
            fs::remove_all(out);
            fs::create_directory(out);
            Put(before);
            int calls = 0;
            safefiles::testing::SetCommitStepHook([&](int step) {
                ++calls;
                return step != failing;
            });
            const bool committed = WriteNewPair();
            // A step per earlier file kept, two renames, the end.
            const int steps = static_cast<int>(before.count("o.img") + before.count("o.hdr")) + 3;
            if (failing < steps - 1) {
                EXPECT_FALSE(committed) << "step " << failing;
                EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(before), FolderSnapshot(out)))
                    << "failing step " << failing;
            } else {
                EXPECT_TRUE(committed);
                EXPECT_EQ(calls, steps);
            }
        }
}

TEST_F(FileSetTest, AFailedRenameIntoAFolderKeepsTheEarlierImage)
{
    Put({{"o.img", "old image"}});
    fs::create_directory(O("o.hdr"));
    Put({{"o.hdr/inside", "keep"}});
    const Files before = FolderSnapshot(out);
    EXPECT_FALSE(WriteNewPair());
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(out)));
    EXPECT_EQ(testsupport::ReadText(O("o.hdr/inside")), "keep");
}

// Each signal at each step (and while the files are written), in a forked child: the earlier
// pair whole, no temporary, status 128 + signal, a line naming what was done.
TEST_F(FileSetTest, AnInterruptionAtAnyStepLeavesAWholePair)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (int step = -1; step < kPairSteps; ++step) {
            fs::remove_all(out);
            fs::create_directory(out);
            Put(earlierPair);
            const safefilestest::ChildEnd end = safefilestest::RunInChild(
                [&] {
                    safefiles::InterruptHandlers handlers;
                    safefiles::SetInterruptReport("writer");
                    safefiles::testing::SetCommitStepHook([&](int at) {
                        if (at == step)
                            raise(signal);
                        return true;
                    });
                    safefiles::FileSet set;
                    const std::string image = set.Add(O("o.img"));
                    const std::string header = set.Add(O("o.hdr"));
                    testsupport::WriteBytes(image, std::string("new image"));
                    if (step == -1)  // while the files are written
                        raise(signal);
                    testsupport::WriteBytes(header, std::string("new header"));
                    return set.Commit() ? 0 : 1;
                },
                ErrorFile());
            EXPECT_EQ(end.status, 128 + signal) << "signal " << signal << " step " << step;
            const std::string name = signal == SIGINT    ? "SIGINT"
                                     : signal == SIGTERM ? "SIGTERM"
                                                         : "SIGHUP";
            EXPECT_EQ(end.errors.rfind("writer interrupted (" + name + "): ", 0), 0u) << end.errors;
            EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)))
                << "signal " << signal << " step " << step;
            // Temporaries exist until the header's rename (step 3); kept files from step 1.
            EXPECT_EQ(end.errors.find("removed the unfinished ") != std::string::npos, step <= 3)
                << end.errors;
            EXPECT_EQ(end.errors.find("put back the earlier ") != std::string::npos, step >= 1)
                << end.errors;
        }
}

TEST_F(FileSetTest, AnInterruptedNewPairLeavesNoPair)
{
    for (int step = 0; step < 3; ++step) {
        fs::remove_all(out);
        fs::create_directory(out);
        const safefilestest::ChildEnd end = safefilestest::RunInChild(
            [&] {
                safefiles::InterruptHandlers handlers;
                safefiles::testing::SetCommitStepHook([&](int at) {
                    if (at == step)
                        raise(SIGINT);
                    return true;
                });
                return WriteNewPair() ? 0 : 1;
            },
            ErrorFile());
        EXPECT_EQ(end.status, 130);
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out))) << "step " << step;
    }
}

// A child killed in the middle of putting its pair in place, then a second run into the same
// name: the earlier files come back, the killed run's temporaries go.
TEST_F(FileSetTest, ARunAfterAKilledOnePutsBackAndClearsWhatItLeft)
{
    Put(earlierPair);
    const safefilestest::ChildEnd end = safefilestest::RunInChild(
        [&] {
            safefiles::testing::SetCommitStepHook([](int at) {
                if (at == 3)
                    raise(SIGKILL);
                return true;
            });
            return WriteNewPair() ? 0 : 1;
        },
        ErrorFile());
    ASSERT_EQ(end.status, 128 + SIGKILL);
    EXPECT_GT(FolderSnapshot(out).size(),
              SnapshotOfFiles(earlierPair).size());  // kept files and a temporary remain
    {
        safefiles::FileSet set;
        set.Add(O("o.img"));
        set.Add(O("o.hdr"));
        EXPECT_EQ(FolderSnapshot(out).size(),
                  SnapshotOfFiles(earlierPair).size() + 2);  // the new temporaries only
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
    EXPECT_TRUE(WriteNewPair());
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
}

TEST_F(FileSetTest, StaleTemporariesOfLiveProcessesAndOtherNamesStay)
{
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead);
    const std::string live = std::to_string(getppid());
    const Files staying = {
        {".o.part-" + live + "-3.img", "live"},  // a process that still runs
        {".p.part-" + d + "-3.img", "other"},    // another output
        {".o.part-" + d + "-3.hdr", "ending"},   // another ending: the header's own name
        {".o.part-x-3.img", "no pid"},          {"o.part-" + d + "-3.img", "not hidden"},
    };
    Put(staying);
    Put({{".o.part-" + d + "-7.img", "dead"}, {".o.img.keep-" + d + "-8", "earlier"}});
    {
        safefiles::FileSet set;
        ASSERT_FALSE(set.Add(O("o.img")).empty());
    }
    Files expected = staying;
    expected["o.img"] = "earlier";  // the killed run's kept file is back in place
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(expected), FolderSnapshot(out)));
}

TEST_F(FileSetTest, AFileSizeLimitFailsTheWriteAndLeavesTheEarlierPair)
{
    Put(earlierPair);
    const safefilestest::ChildEnd end = safefilestest::RunInChild(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            safefiles::FileSet set;
            const std::string image = set.Add(O("o.img"));
            const std::string header = set.Add(O("o.hdr"));
            const bool written = WriteClosed(image, std::string(4000, 'v')) &&
                                 WriteClosed(header, std::string("new header"));
            return written && set.Commit() ? 0 : 1;
        },
        ErrorFile());
    EXPECT_EQ(end.status, 1);
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
}

// A device or FIFO named as the output is written in place: never replaced by a file, nothing
// made beside it.
TEST_F(FileSetTest, DevicesAndFifosAreWrittenInPlace)
{
    ASSERT_EQ(mkfifo(O("fifo").c_str(), 0644), 0);
    const Files before = FolderSnapshot(out);
    for (const bool commit : {true, false}) {
        safefiles::FileSet set;
        EXPECT_EQ(set.Add("/dev/null"), "/dev/null");
        EXPECT_EQ(set.Add(O("fifo")), O("fifo"));
        if (commit) {
            EXPECT_TRUE(set.Commit());
        }
    }
    struct stat info = {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ASSERT_EQ(stat(O("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(out)));
}

TEST_F(FileSetTest, ANameTooLongForItsTemporaryIsRefusedBeforeAnyFile)
{
    const std::string longest(234, 'n');
    EXPECT_EQ(safefiles::WhyNameTooLong(O(longest)), "");
    EXPECT_EQ(safefiles::WhyNameTooLong(longest), "");
    const std::string tooLong = std::string(235, 'n');
    EXPECT_EQ(safefiles::WhyNameTooLong(O(tooLong)),
              "the file name " + tooLong +
                  " has 235 characters; at most 234 leave room for the temporary name it is "
                  "written under");
    safefiles::FileSet set;
    EXPECT_EQ(set.Add(O(std::string(254, 'n') + ".img")), "");
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out)));
}

TEST_F(FileSetTest, SetsCommittedTogetherAppearOnlyWithTheirCommit)
{
    Put(earlierPair);
    {
        safefiles::CommitTogether together;
        EXPECT_TRUE(WriteNewPair());
        safefiles::FileSet other;
        ASSERT_TRUE(testsupport::WriteBytes(other.Add(O("g.3dm")), std::string("g")));
        EXPECT_TRUE(other.Commit());
        const Files pending = FolderSnapshot(out);
        EXPECT_EQ(pending.at("o.img"), "file:old image");
        EXPECT_EQ(pending.count("g.3dm"), 0u);
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair),
                             FolderSnapshot(out)));  // never committed: all gone
    {
        safefiles::CommitTogether together;
        EXPECT_TRUE(WriteNewPair());
        safefiles::FileSet other;
        ASSERT_TRUE(testsupport::WriteBytes(other.Add(O("g.3dm")), std::string("g")));
        EXPECT_TRUE(other.Commit());
        // The last of the three renames fails: the new image goes back to the earlier one.
        safefiles::testing::SetCommitStepHook([](int step) { return step != 4; });
        EXPECT_FALSE(together.Commit());
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
    safefiles::testing::SetCommitStepHook(nullptr);
    {
        safefiles::CommitTogether together;
        EXPECT_TRUE(WriteNewPair());
        EXPECT_TRUE(together.Commit());
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
}

}  // namespace
