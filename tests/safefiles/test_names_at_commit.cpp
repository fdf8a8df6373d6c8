// Names held from the check to the commit: under the names' locks every output is read again,
// and one that now leads elsewhere (to a file the run reads, another file, a name of the
// machinery's, or a header that now serves another image) puts nothing in place; lock names
// are the machinery's; new files get the umask's mode, never a link's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "safefiles/CheckedNames.h"
#include "safefiles/FileSet.h"
#include "safefiles/HeldFile.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameReading.h"
#include "safefiles/TempFolder.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::WithoutTemporaries;

namespace {

class NamesAtCommitTest : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirFixture::SetUp();
        dir = fs::canonical(dir).string();
        safefiles::testing::ForgetFilesWritten();
    }
    void TearDown() override
    {
        safefiles::testing::SetCommitStepHook(nullptr);
        ScratchDirFixture::TearDown();
    }
    void File(const std::string& name, const std::string& text) const
    {
        ASSERT_TRUE(testsupport::WriteBytes(Path(name), text));
    }
    void Relink(const std::string& name, const std::string& target) const
    {
        fs::remove(Path(name));
        fs::create_symlink(target, Path(name));
    }
};

// Writes `text` as a member of the set under `name`; false when it cannot be.
bool Write(safefiles::FileSet& set, const std::string& name, const std::string& text)
{
    return safefiles::WriteMember(set, name, [&text](std::FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
}

}  // namespace

// The output o.nii is a link to o_real.nii when its file is written; before the commit it is
// pointed at the run's own input, at another user's file, at a lock file of another name, or
// made a loop. Nothing is put in place: one line names it, and the folder is as the retarget
// left it (the input and the other file untouched, no hidden file left).
TEST_F(NamesAtCommitTest, ALinkRetargetedWhileTheRunWorksPutsNothingInPlace)
{
    const struct
    {
        const char* what;
        const char* target;
        std::string said;  // a part of the line
    } cases[] = {
        {"the run's input", "in.nii", "the file of the input"},
        {"another file", "notes.nii", "now leads to"},
        {"a lock file", ".g.nii.lock", "has the shape of the lock file of"},
        {"a loop", "o.nii", "is a link loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        File("in.nii", "the subject");
        File("notes.nii", "the user's notes");
        File(".g.nii.lock", "");
        fs::create_symlink("o_real.nii", Path("o.nii"));
        safefiles::NamesCheckedForRun names;
        safefiles::NoteInputChecked(safefiles::ReadName(Path("in.nii")));
        safefiles::NoteOutputChecked(safefiles::ReadName(Path("o.nii")));
        safefiles::FileSet set;
        ASSERT_TRUE(Write(set, Path("o.nii"), "the labels"));
        Relink("o.nii", c.target);
        const auto retargeted = WithoutTemporaries(FolderSnapshot(dir));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(set.Commit());
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.rfind("cannot put " + Path("o.nii") + " in place: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("; nothing was put in place\n"), std::string::npos) << said;
        EXPECT_TRUE(SameSnapshot(retargeted, FolderSnapshot(dir)));
    }
}

// Where the name led when the run checked its outputs holds: a link retargeted before the
// output is written is refused at its write, nothing written anywhere.
TEST_F(NamesAtCommitTest, AnOutputLeadingElsewhereThanAtTheCheckIsNotWritten)
{
    File("in.nii", "the subject");
    fs::create_symlink("o_real.nii", Path("o.nii"));
    safefiles::NamesCheckedForRun names;
    safefiles::NoteOutputChecked(safefiles::ReadName(Path("o.nii")));
    Relink("o.nii", "in.nii");
    const auto before = FolderSnapshot(dir);
    safefiles::FileSet set;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Write(set, Path("o.nii"), "the labels"));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find(Path("o.nii") + " now leads to " + Path("in.nii") + ", not to " +
                        Path("o_real.nii") + " as when the run was checked"),
              std::string::npos)
        << said;
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
}

// Two runs write m.img.gz and m.img with their header m.hdr; whichever puts its pair in place
// second finds, under the header's lock, the other's image beside its header: it puts nothing
// in place, and the first pair stands whole.
TEST_F(NamesAtCommitTest, TheSharedHeaderRuleIsCheckedAgainUnderTheLocks)
{
    for (const bool gzipFirst : {true, false}) {
        SCOPED_TRACE(gzipFirst ? "m.img.gz first" : "m.img first");
        fs::remove_all(dir);
        fs::create_directory(dir);
        safefiles::FileSet gzip, plain;
        ASSERT_TRUE(Write(gzip, Path("m.img.gz"), "gzip image"));
        ASSERT_TRUE(Write(gzip, Path("m.hdr"), "gzip header"));
        ASSERT_TRUE(Write(plain, Path("m.img"), "plain image"));
        ASSERT_TRUE(Write(plain, Path("m.hdr"), "plain header"));
        safefiles::FileSet& first = gzipFirst ? gzip : plain;
        safefiles::FileSet& second = gzipFirst ? plain : gzip;
        ASSERT_TRUE(first.Commit());
        const auto placed = WithoutTemporaries(FolderSnapshot(dir));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(second.Commit());
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(
            said.find("cannot put " + Path("m.hdr") + " in place: its header " + Path("m.hdr") +
                      " is also the header of the image " + Path(gzipFirst ? "m.img.gz" : "m.img") +
                      ", which this run does not "
                      "write"),
            std::string::npos)
            << said;
        EXPECT_TRUE(SameSnapshot(placed, FolderSnapshot(dir)));
    }
}

// Two processes write m.img.gz and m.img (with m.hdr) into one folder, the second one entering
// at a different state of the first's commit in each trial (before it, at each step of it with
// the names' locks held, after it), each order in turn, each trial twice: never an image with
// the other's header, exactly one run's pair in place and nothing hidden left.
TEST_F(NamesAtCommitTest, TwoWritersOfTheImagesOfOneHeaderNeverMixThem)
{
    using testsupport::Pipe;
    // A writer: its temporaries written, it tells `ready` and awaits `go`; paused at commit step
    // `pauseAt` (-1: never) it tells `paused` and awaits `resume`. Its output in `log`.
    const auto writer = [this](const char* who, const std::vector<std::string>& names, int pauseAt,
                               Pipe& ready, Pipe& go, Pipe& paused, Pipe& resume,
                               const std::string& log) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        safefiles::testing::SetFlushToDisk(false);  // the disk is not what is tried here
        safefiles::testing::SetCommitStepHook([&](int step) {
            if (step == pauseAt) {
                testsupport::SendByte(paused.ends[1]);
                testsupport::AwaitByte(resume.ends[0]);
            }
            return true;
        });
        safefiles::FileSet set;
        bool written = true;
        for (const std::string& name : names)
            written = written && Write(set, Path(name), who);
        testsupport::SendByte(ready.ends[1]);
        testsupport::AwaitByte(go.ends[0]);
        const bool placed = written && set.Commit();
        std::fflush(stdout);
        _exit(placed ? 0 : 1);
    };
    const std::vector<std::string> gzipNames = {"m.img.gz", "m.hdr"};
    const std::vector<std::string> plainNames = {"m.img", "m.hdr"};
    // A set of two new files: steps 0 and 1 rename them, 2 is the last before the commit point,
    // 3 to 6 come after it; -1 lets the first commit whole before the second starts its own.
    const int pauses[] = {-1, 0, 1, 2, 3, 4, 5, 6};
    int trials = 0;
    for (int round = 0; round < 2; ++round)
        for (const bool gzipFirst : {true, false})
            for (const int pauseAt : pauses) {
                ++trials;
                SCOPED_TRACE(std::string(gzipFirst ? "m.img.gz" : "m.img") + " first, paused at " +
                             std::to_string(pauseAt));
                fs::remove_all(dir);
                fs::create_directory(dir);
                const std::string firstLog = dir + ".first", secondLog = dir + ".second";
                Pipe firstReady, firstGo, firstPaused, firstResume;
                Pipe secondReady, secondGo, secondPaused, secondResume;
                const pid_t first =
                    writer(gzipFirst ? "gzip" : "plain", gzipFirst ? gzipNames : plainNames,
                           pauseAt, firstReady, firstGo, firstPaused, firstResume, firstLog);
                const pid_t second =
                    writer(gzipFirst ? "plain" : "gzip", gzipFirst ? plainNames : gzipNames, -1,
                           secondReady, secondGo, secondPaused, secondResume, secondLog);
                // Both have written their files (and checked nothing against each other yet).
                testsupport::AwaitByte(firstReady.ends[0]);
                testsupport::AwaitByte(secondReady.ends[0]);
                testsupport::SendByte(firstGo.ends[1]);
                testsupport::ChildEnd firstEnd, secondEnd;
                if (pauseAt < 0) {
                    firstEnd = testsupport::WaitBounded(first);
                    testsupport::SendByte(secondGo.ends[1]);
                    secondEnd = testsupport::WaitBounded(second);
                } else {
                    // The first holds the names' locks at its step; the second starts its commit
                    // and waits for the header's lock, which it says, before the first goes on.
                    testsupport::AwaitByte(firstPaused.ends[0]);
                    testsupport::SendByte(secondGo.ends[1]);
                    while (testsupport::ReadText(secondLog).find("waiting for another run") ==
                           std::string::npos) {
                        ASSERT_EQ(waitpid(second, nullptr, WNOHANG), 0) << "the second ended";
                        usleep(1000);  // looked at again until the state is reached
                    }
                    testsupport::SendByte(firstResume.ends[1]);
                    firstEnd = testsupport::WaitBounded(first);
                    secondEnd = testsupport::WaitBounded(second);
                }
                const std::string firstSaid = testsupport::ReadText(firstLog);
                const std::string secondSaid = testsupport::ReadText(secondLog);
                fs::remove(firstLog);
                fs::remove(secondLog);
                // The first to take the header's lock puts its pair in place; the second is
                // refused, naming the image it does not write.
                EXPECT_EQ(firstEnd.status, 0) << firstSaid;
                EXPECT_EQ(secondEnd.status, 1) << secondSaid;
                EXPECT_NE(secondSaid.find("which this run does not write"), std::string::npos)
                    << secondSaid;
                const std::string who = gzipFirst ? "gzip" : "plain";
                EXPECT_TRUE(
                    SameSnapshot(testsupport::SnapshotOfFiles(
                                     {{gzipFirst ? "m.img.gz" : "m.img", who}, {"m.hdr", who}}),
                                 FolderSnapshot(dir)));
            }
    EXPECT_GE(trials, 20);
}

// A file at a lock name that holds bytes is not the machinery's: it is named with how to clear
// it, the output is refused before any work and at the commit, and the file is never written,
// locked away or removed.
TEST_F(NamesAtCommitTest, ALockNameHoldingBytesIsNeitherUsedNorRemoved)
{
    File(".o.img.lock", "the user's list");
    const auto before = FolderSnapshot(dir);
    const std::string why = "the file " + Path(".o.img.lock") + " at the lock name of " +
                            Path("o.img") +
                            " holds 15 bytes, which no lock file of a run does: it is not one, and "
                            "is neither used nor removed; rename it to write " +
                            Path("o.img");
    EXPECT_EQ(safefiles::WhyLockFileBlocks(Path("o.img")), why);
    EXPECT_FALSE(safefiles::RemoveStaleLockFile(Path(".o.img.lock")));
    safefiles::FileSet set;
    ASSERT_TRUE(Write(set, Path("o.img"), "new"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "cannot put " + Path("o.img") + " in place: " + why + "\n");
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
}

// The lock files of a training directory and of a run's temporary folder are the machinery's:
// an output that is one, or leads to one, is refused, as is a link into such a folder.
TEST_F(NamesAtCommitTest, TrainingAndTemporaryFolderLocksAreMachineryNames)
{
    fs::create_directory(Path("tr"));
    File("tr/training-run.lock", "A training run is writing this training directory");
    safefiles::HeldFolder held;
    ASSERT_TRUE(held.Make(dir, "neurakit"));
    fs::create_symlink("tr/training-run.lock", Path("o.rgl"));
    fs::create_symlink(held.Path() + "/.held-by-run", Path("w.rgl"));
    EXPECT_EQ(safefiles::WhyMachineryName(Path("o.rgl")),
              Path("o.rgl") + " leads to " + Path("tr/training-run.lock") +
                  ", which has the shape of the lock file of a training run in " + Path("tr") +
                  ", a name kept for the writing of files; choose another name");
    EXPECT_EQ(safefiles::WhyMachineryName(Path("w.rgl")),
              Path("w.rgl") + " leads to " + held.Path() +
                  "/.held-by-run, which has the shape of the lock file of the temporary folder " +
                  held.Path() +
                  " of a run, a name kept for the writing of files; choose another "
                  "name");
    // A link into the folder leads to a file that goes with its run; the run's own programs
    // name the files of its folder directly.
    fs::create_symlink(held.Path() + "/masked.img", Path("m.img"));
    EXPECT_EQ(safefiles::WhyMachineryName(Path("m.img")),
              Path("m.img") + " leads to " + held.Path() +
                  "/masked.img, which lies in the temporary folder " + held.Path() +
                  " of a run and goes with it; choose another name");
    EXPECT_EQ(safefiles::WhyMachineryName(held.Path() + "/masked.img"), "");
    const auto before = FolderSnapshot(dir);
    safefiles::FileSet set;
    testing::internal::CaptureStdout();
    EXPECT_EQ(set.Add(Path("o.rgl")), "");
    EXPECT_EQ(set.Add(Path("w.rgl")), "");
    EXPECT_EQ(set.Add(Path("m.img")), "");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    EXPECT_EQ(held.Remove(), "");
}

// A new file gets mode 0666 less the umask (022, 077), never a link's mode bits: an output that
// is a link loop is refused and the link left as it was.
TEST_F(NamesAtCommitTest, NewFilesGetTheUmasksModeNeverALinks)
{
    const auto modeOf = [](const std::string& path) {
        struct stat info = {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        fs::remove_all(dir);
        fs::create_directory(dir);
        const mode_t previous = umask(mask);
        fs::create_symlink("o.nii", Path("o.nii"));
        const auto before = FolderSnapshot(dir);
        testing::internal::CaptureStdout();
        safefiles::FileSet looped;
        EXPECT_FALSE(Write(looped, Path("o.nii"), "labels"));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("is a link loop"), std::string::npos);
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        fs::create_directory(Path("d"));
        fs::create_symlink("d/n.nii", Path("n.nii"));
        safefiles::FileSet fresh;
        ASSERT_TRUE(Write(fresh, Path("n.nii"), "labels"));
        ASSERT_TRUE(Write(fresh, Path("p.nii"), "labels"));
        ASSERT_TRUE(fresh.Commit());
        umask(previous);
        EXPECT_EQ(modeOf(Path("d/n.nii")), 0666 & ~mask);
        EXPECT_EQ(modeOf(Path("p.nii")), 0666 & ~mask);
        EXPECT_TRUE(fs::is_symlink(Path("n.nii")));
    }
}
