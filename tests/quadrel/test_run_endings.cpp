// However a run ends, it leaves only its outputs: its temporary files live in a directory of its
// own inside --tempdir (or --tempdirbase, or the working directory) that it alone writes and
// removes; a closed standard output, an exception, a SIGKILL before a later run, and runs that
// share --tempdir leave no temporary directory and touch nothing else there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "RunFixture.h"
#include "safefiles/FileSet.h"
#include "safefiles/TempFolder.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "vol3d/volumeloader.h"

namespace {

using namespace runtest;
using testsupport::AwaitByte;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SendByte;

// The other end of the pipe is closed everywhere (the other child has ended): the pipe reads
// as ended.
bool Ended(int hear)
{
    struct pollfd end = {hear, POLLIN, 0};
    return poll(&end, 1, 0) == 1;
}

class RunEndingTest : public RunFixture
{
protected:
    // Runs quadrel in this process (to be called in a child); the exit status.
    int runHere(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        safefiles::testing::ForgetFilesWritten();  // as at the start of a process
        return quadrelMain(static_cast<int>(argv.size()), argv.data(), doubles());
    }

    // Runs quadrel on subjects[0] and subjects[1] in two children at once, each with the extra
    // arguments of extra(k); each child can tell the other with SendByte(tell) and wait for it
    // with AwaitByte(hear) from what prepare(k, tell, hear) installs. Only its own pipe ends stay
    // open in a child, so that it sees the other one end. The exit status of each.
    std::vector<int> runPaired(const std::string (&subjects)[2],
                               const std::function<std::vector<std::string>(int)>& extra,
                               const std::function<void(int k, int tell, int hear)>& prepare)
    {
        int toFirst[2], toSecond[2];
        EXPECT_EQ(pipe(toFirst), 0);
        EXPECT_EQ(pipe(toSecond), 0);
        pid_t children[2];
        for (int k = 0; k < 2; ++k) {
            std::fflush(stdout);
            std::fflush(stderr);
            children[k] = fork();
            EXPECT_GE(children[k], 0);
            if (children[k] == 0) {
                const int tell = k == 0 ? toSecond[1] : toFirst[1];
                const int hear = k == 0 ? toFirst[0] : toSecond[0];
                close(k == 0 ? toFirst[1] : toSecond[1]);
                close(k == 0 ? toSecond[0] : toFirst[0]);
                prepare(k, tell, hear);
                std::vector<std::string> args = command(extra(k));
                args[2] = subjects[k];
                _exit(runHere(args));
            }
        }
        for (int fd : {toFirst[0], toFirst[1], toSecond[0], toSecond[1]})
            close(fd);
        std::vector<int> statuses;
        for (pid_t child : children)
            statuses.push_back(testsupport::WaitBounded(child).status);
        return statuses;
    }

    // Runs quadrel with the extra arguments in a child paused in its linear registration, calls
    // `whilePaused`, then kills the child with SIGKILL (no clean-up at all).
    void killInLinearRegistration(
        const std::vector<std::string>& extra, const std::function<void()>& whilePaused = [] {})
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            g_calls.inLinear = [&ready] {
                SendByte(ready[1]);
                pause();
            };
            _exit(runHere(command(extra)));
        }
        close(ready[1]);
        AwaitByte(ready[0]);
        close(ready[0]);
        whilePaused();
        kill(child, SIGKILL);
        EXPECT_EQ(testsupport::WaitBounded(child).signal, SIGKILL);
    }

    // A second subject, unlike the first: its zero fringe is at y == 0 and y == 8.
    std::string otherSubject()
    {
        Vol3D<float> subject;
        EXPECT_TRUE(subject.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i) {
            const int y = (i / X) % Y;
            subject.data()[i] = y > 0 && y < Y - 1 ? 7.25f + i : 0.0f;
        }
        const std::string name = dir + "/other_subject.nii";
        EXPECT_TRUE(subject.write(name));
        return name;
    }
};

// The user's files in --tempdir, named as quadrel's temporary files once were (an input
// among them), are neither read, written nor removed.
TEST_F(RunEndingTest, FilesOfTheUserInTheTemporaryDirectoryStayAsTheyWere)
{
    for (const char* name : {"scale.init", "masked.brain.img", "masked.brain.hdr",
                             "atlas_to_brain.rgl", "notes.txt", "warped.labels.img"})
        std::ofstream(work_ + "/" + name) << "the user's " << name;
    fs::copy_file(dir + "/atlas_labels.img", work_ + "/atlas.labels.img");
    fs::copy_file(dir + "/atlas_labels.hdr", work_ + "/atlas.labels.hdr");
    ASSERT_EQ(run({"-o", dir + "/alone.nii", "--tempdir", dir}), 0);

    const auto before = FolderSnapshot(work_);
    std::vector<std::string> args = command({"-o", dir + "/mask.nii", "--tempdir", work_});
    args[6] = work_ + "/atlas.labels.img";
    const Result result = runQuadrel(args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(work_)));
    EXPECT_EQ(testsupport::ReadText(dir + "/mask.nii"), testsupport::ReadText(dir + "/alone.nii"));
    // The registration read the run's own copies, never the user's files.
    const std::string brain = g_calls.linear.back().at(1);
    EXPECT_EQ(brain.rfind(work_ + "/neurakit", 0), 0u) << brain;
}

// Outputs named inside --tempdir are outputs like any other: they stay after the run.
TEST_F(RunEndingTest, OutputsInsideTheTemporaryDirectoryStay)
{
    std::string out, err;
    ASSERT_EQ(run({"-o", work_ + "/masked.brain.img", "-l", work_ + "/warped.labels.img", "--rgl",
                   work_ + "/atlas_to_brain.rgl", "--tempdir", work_},
                  &out, &err),
              0)
        << out << err;
    EXPECT_NE(out.find("Wrote cerebrum mask " + work_ + "/masked.brain.img"), std::string::npos);
    for (const char* name : {"masked.brain.img", "masked.brain.hdr", "warped.labels.img",
                             "warped.labels.hdr", "atlas_to_brain.rgl"})
        EXPECT_TRUE(fs::is_regular_file(work_ + "/" + name)) << name;
    EXPECT_TRUE(temporaryDirectories(work_).empty());
    std::unique_ptr<Vol3DBase> labels(VolumeLoader::load(work_ + "/warped.labels.img"));
    ASSERT_TRUE(labels);
    const auto* l = static_cast<Vol3D<unsigned char>*>(labels.get())->data();
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(l[i], inside(i) ? atlasLabel(i) : 0) << i;
}

// Two runs sharing one --tempdir at once, on two subjects: each writes what it writes alone.
TEST_F(RunEndingTest, TwoRunsSharingTheTemporaryDirectoryGiveWhatEachGivesAlone)
{
    const std::string subjects[2] = {dir + "/subject.nii", otherSubject()};
    std::string alone[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args =
            command({"-l", dir + "/alone" + std::to_string(k) + ".nii", "--tempdir", work_});
        args[2] = subjects[k];
        ASSERT_EQ(runQuadrel(args).status, 0);
        alone[k] = testsupport::ReadText(dir + "/alone" + std::to_string(k) + ".nii");
    }
    ASSERT_NE(alone[0], alone[1]);

    // Each child waits in its linear step until the other is there too: both temporary
    // directories exist together.
    const std::vector<int> statuses = runPaired(
        subjects,
        [&](int k) {
            return std::vector<std::string>{
                "-v", "0", "-l", dir + "/shared" + std::to_string(k) + ".nii", "--tempdir", work_};
        },
        [](int, int tell, int hear) {
            g_calls.inLinear = [tell, hear] {
                SendByte(tell);
                AwaitByte(hear);
            };
        });
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(statuses[k], 0) << k;
        EXPECT_EQ(testsupport::ReadText(dir + "/shared" + std::to_string(k) + ".nii"), alone[k])
            << k;
    }
    EXPECT_TRUE(fs::is_empty(work_));
}

// Two runs on two subjects into the same -o and -l, the first held inside a commit while the
// second reaches its own: the mask and the labels always come from one run.
TEST_F(RunEndingTest, TwoRunsIntoTheSameOutputsNeverLeaveAMixedSet)
{
    const std::string subjects[2] = {dir + "/subject.nii", otherSubject()};
    std::string aloneMask[2], aloneLabels[2];
    for (int k = 0; k < 2; ++k) {
        const std::string mask = dir + "/alone_mask" + std::to_string(k) + ".nii";
        const std::string labels = dir + "/alone_labels" + std::to_string(k) + ".nii";
        std::vector<std::string> args = command({"-o", mask, "-l", labels, "--tempdir", work_});
        args[2] = subjects[k];
        ASSERT_EQ(runQuadrel(args).status, 0);
        aloneMask[k] = testsupport::ReadText(mask);
        aloneLabels[k] = testsupport::ReadText(labels);
    }
    ASSERT_NE(aloneLabels[0], aloneLabels[1]);

    const std::string mask = dir + "/mask.nii", labels = dir + "/labels.nii";
    const std::string secondSaid = dir + "/second-said";
    // The first run, inside the commit of its outputs (their names locked), lets the second go
    // on and waits until the second waits for those names (its line says so) or has ended.
    const std::vector<int> statuses = runPaired(
        subjects,
        [&](int) {
            return std::vector<std::string>{"-v", "0",    "-o",        mask,
                                            "-l", labels, "--tempdir", work_};
        },
        [&secondSaid](int k, int tell, int hear) {
            if (k == 1) {
                const int said = open(secondSaid.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (said < 0 || dup2(said, STDOUT_FILENO) < 0)
                    _exit(125);
                close(said);
                g_calls.inLinear = [hear] { AwaitByte(hear); };
                g_calls.afterReslice = [tell] { SendByte(tell); };
                return;
            }
            g_calls.afterReslice = [tell, hear, secondSaid] {
                auto told = std::make_shared<bool>(false);
                safefiles::testing::SetCommitStepHook([told, tell, hear, secondSaid](int) {
                    if (!*told) {
                        *told = true;
                        SendByte(tell);
                        AwaitByte(hear);
                        testsupport::WaitUntil([&] {
                            return testsupport::ReadText(secondSaid)
                                           .find("waiting for another run writing ") !=
                                       std::string::npos ||
                                   Ended(hear);
                        });
                    }
                    return true;
                });
            };
        });
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(statuses[k], 0) << k;
    // One run's whole set, never the mask of one and the labels of the other.
    const std::string maskNow = testsupport::ReadText(mask);
    const std::string labelsNow = testsupport::ReadText(labels);
    const bool first = maskNow == aloneMask[0] && labelsNow == aloneLabels[0];
    const bool second = maskNow == aloneMask[1] && labelsNow == aloneLabels[1];
    EXPECT_TRUE(first || second);
    EXPECT_TRUE(fs::is_empty(work_));
}

// With standard output a pipe nobody reads, the run fails as on any write error: status 1,
// one line, no output and no temporary directory.
TEST_F(RunEndingTest, AClosedStandardOutputEndsTheRunWithStatusOne)
{
    const testsupport::ChildEnd end = testsupport::RunInChild([this] {
        int ends[2];
        if (pipe(ends) != 0)
            return 99;
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        return runHere(command({"-o", dir + "/mask.img", "--tempdirbase", work_}));
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.output, "quadrel: cannot write to standard output. No output was written.\n");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_FALSE(fs::exists(dir + "/mask.img"));
}

// An exception out of the run (an allocation refused by a memory limit, or any other) is caught
// at the top: the temporary directory goes, one line, status 1, the earlier output kept.
TEST_F(RunEndingTest, AnExceptionEndsTheRunWithItsReasonAndRemovesTheTemporaryDirectory)
{
    std::ofstream(dir + "/mask.nii") << "the earlier mask";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { throw std::bad_alloc(); }, "quadrel: out of memory\n"},
        {[] { throw std::runtime_error("the disk went away"); }, "quadrel: the disk went away\n"},
        {[] { throw 5; }, "quadrel: an unexpected error ended the run\n"}};
    for (const auto& [thrower, line] : cases) {
        SCOPED_TRACE(line);
        g_calls = Calls();
        std::string tempDir;
        g_calls.inLinear = [this, &tempDir, thrower = thrower] {
            tempDir = temporaryDirectories(work_).at(0);
            thrower();
        };
        std::string out, err;
        EXPECT_EQ(run({"-o", dir + "/mask.nii", "--tempdirbase", work_}, &out, &err), 1);
        EXPECT_EQ(err, line);
        EXPECT_FALSE(tempDir.empty());
        EXPECT_TRUE(fs::is_empty(work_));
        EXPECT_EQ(testsupport::ReadText(dir + "/mask.nii"), "the earlier mask");
    }
}

// Memory running out at a step of putting the outputs in place, with every allocation failing
// from then on: status 1 and "quadrel: out of memory" (saying that the new outputs are in place
// from the commit point on), never a signal; the earlier pair whole before the commit point,
// the new one after it; no hidden file beside them and no temporary directory. The last row has
// memory gone from the placing mark's removal on: the run may then also finish (status 0).
TEST_F(RunEndingTest, MemoryRunningOutWhileTheOutputsArePutInPlaceLeavesOneWholeSet)
{
    const std::string out = dir + "/o";
    fs::create_directory(out);
    // Keeping the earlier image and header, renaming the new ones, the step before the placing
    // mark goes (the commit point), then the clean-up: the kept files, the records, the flush.
    constexpr int kSteps = 9;
    constexpr int kCommitPoint = 5;
    for (int step = 0; step <= kSteps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        std::ofstream(out + "/mask.img") << "earlier image";
        std::ofstream(out + "/mask.hdr") << "earlier header";
        const auto earlier = FolderSnapshot(out);
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                // The steps of the outputs' set, which alone flushes their folder before its
                // first step (the run's scratch files are put in place by sets of their own).
                bool outputsSet = false;
                const std::string folder = fs::canonical(out).string();
                safefiles::testing::SetFileCallHook(
                    [&](const std::string& call, const std::string& path) {
                        outputsSet = outputsSet || (call == "flush" && path == folder);
                        if (outputsSet && step == kSteps && call == "unlink" &&
                            path.find(".set-") != path.npos)
                            testsupport::FailEveryAllocation(true);
                        return true;
                    });
                safefiles::testing::SetCommitStepHook([&, step](int at) {
                    if (outputsSet && at == step) {
                        testsupport::FailEveryAllocation(true);
                        throw std::bad_alloc();
                    }
                    return true;
                });
                return runHere(command({"-o", out + "/mask.img", "--tempdirbase", work_}));
            },
            60, true);
        EXPECT_EQ(end.signal, 0) << end.output;
        if (step < kSteps || end.status != 0)
            EXPECT_EQ(end.status, 1) << end.output;
        const bool inPlace = step >= kCommitPoint;
        const std::string line = std::string("quadrel: out of memory") +
                                 (inPlace ? "; the new outputs are in place" : "") + "\n";
        if (end.status != 0)
            EXPECT_EQ(
                end.output.substr(end.output.size() - std::min(end.output.size(), line.size())),
                line)
                << end.output;
        const auto after = FolderSnapshot(out);
        if (inPlace) {
            EXPECT_EQ(after.size(), 3u) << after.begin()->first;
            EXPECT_NE(after.at("mask.img"), earlier.at("mask.img"));
            EXPECT_NE(after.at("mask.hdr"), earlier.at("mask.hdr"));
        } else {
            EXPECT_TRUE(SameSnapshot(earlier, after));
        }
        EXPECT_TRUE(fs::is_empty(work_));
    }
}

// A run killed with SIGKILL leaves its temporary directory; the next run into that directory
// clears it, and leaves a directory kept with --keep and one of another program alone.
TEST_F(RunEndingTest, ALaterRunClearsTheTemporaryDirectoryOfAKilledRun)
{
    ASSERT_EQ(run({"-o", dir + "/kept.img", "--tempdirbase", work_, "--keep"}), 0);
    const std::vector<std::string> kept = temporaryDirectories(work_);
    ASSERT_EQ(kept.size(), 1u);
    fs::create_directory(work_ + "/neurakitOTHER1");
    std::ofstream(work_ + "/neurakitOTHER1/notes") << "not quadrel's";

    killInLinearRegistration({"-o", dir + "/mask.img", "--tempdirbase", work_},
                             [this] { EXPECT_EQ(temporaryDirectories(work_).size(), 3u); });
    ASSERT_EQ(temporaryDirectories(work_).size(), 3u);

    const auto keptBefore = FolderSnapshot(work_ + "/" + kept[0]);
    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_}), 0);
    std::vector<std::string> left = temporaryDirectories(work_);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {kept[0], "neurakitOTHER1"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(SameSnapshot(keptBefore, FolderSnapshot(work_ + "/" + kept[0])));
    EXPECT_TRUE(fs::exists(work_ + "/" + kept[0] + "/masked.brain.img"));
}

// A --keep run killed with SIGKILL (no clean-up at all) leaves its directory for good: a later
// run into the same --tempdir clears nothing of it.
TEST_F(RunEndingTest, ADirectoryKeptWithKeepStaysAfterItsRunIsKilled)
{
    killInLinearRegistration({"-o", dir + "/mask.img", "--tempdir", work_, "--keep"});
    const std::vector<std::string> kept = temporaryDirectories(work_);
    ASSERT_EQ(kept.size(), 1u);
    const auto keptBefore = FolderSnapshot(work_ + "/" + kept[0]);
    EXPECT_NE(keptBefore.count("masked.brain.img"), 0u);

    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdir", work_}), 0);
    EXPECT_EQ(temporaryDirectories(work_), kept);
    EXPECT_TRUE(SameSnapshot(keptBefore, FolderSnapshot(work_ + "/" + kept[0])));
}

// An interruption that cannot empty the temporary directory (a file the run did not register
// is in it) leaves it marked for the next run, which clears it.
TEST_F(RunEndingTest, ADirectoryAnInterruptionCannotEmptyIsClearedByTheNextRun)
{
    const testsupport::ChildEnd end = testsupport::RunInChild([this] {
        g_calls.inLinear = [this] {
            std::ofstream(work_ + "/" + temporaryDirectories(work_).at(0) + "/unregistered")
                << "left";
            raise(SIGTERM);
        };
        return runHere(command({"-o", dir + "/mask.img", "--tempdirbase", work_}));
    });
    EXPECT_EQ(end.signal, SIGTERM) << end.output;
    const std::vector<std::string> left = temporaryDirectories(work_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::exists(work_ + "/" + left[0] + "/" + safefiles::kFolderLockName));
    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_}), 0);
    EXPECT_TRUE(fs::is_empty(work_));
}

// A live run's temporary directory is never cleared by another run; a dead one's is.
TEST_F(RunEndingTest, OnlyTemporaryDirectoriesNoProcessHoldsAreCleared)
{
    safefiles::HeldFolder live;
    ASSERT_TRUE(live.Make(work_, "neurakit"));
    EXPECT_EQ(live.Path().rfind(work_ + "/neurakit", 0), 0u);
    EXPECT_TRUE(fs::exists(live.Path() + "/" + safefiles::kFolderLockName));
    std::ofstream(live.Path() + "/scratch") << "in use";
    {
        safefiles::HeldFolder dead;
        ASSERT_TRUE(dead.Make(work_, "neurakit"));
        std::ofstream(dead.Path() + "/scratch") << "left";
    }  // its lock is let go, as when its process is killed
    EXPECT_EQ(temporaryDirectories(work_).size(), 2u);
    // A link of the right shape is not followed.
    fs::create_directory_symlink(live.Path(), work_ + "/neurakitLINK01");
    safefiles::ClearStaleFolders(work_, "neurakit");
    std::vector<std::string> left = temporaryDirectories(work_);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {live.Path().substr(work_.size() + 1), "neurakitLINK01"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(testsupport::ReadText(live.Path() + "/scratch"), "in use");
    EXPECT_EQ(live.Remove(), "");
    EXPECT_FALSE(fs::exists(live.Path()));
}

// A user's file moved onto a lock name while the run holds it (its temporary directory's lock
// during the linear registration, the output's lock during the commit) stays: the run succeeds
// with its output in place, and one line says that the lock name holds another file.
TEST_F(RunEndingTest, AFileMovedOntoALockNameWhileItIsHeldStays)
{
    const std::string mask = dir + "/mask.img";
    for (const bool outputLock : {false, true}) {
        std::string lock, more;
        const auto moveUsersFile = [&] {
            testsupport::WriteBytes(dir + "/users-file", std::string("the user's notes"));
            ASSERT_EQ(std::rename((dir + "/users-file").c_str(), lock.c_str()), 0) << lock;
        };
        bool moved = false;
        if (outputLock) {
            lock = fs::canonical(dir).string() + "/.mask.img.lock";
            // The output's set is the one whose lock file exists (the scratch files' sets come
            // first).
            safefiles::testing::SetCommitStepHook([&](int) {
                if (!moved && fs::exists(lock)) {
                    moveUsersFile();
                    moved = true;
                }
                return true;
            });
        } else {
            more = ", with the folder that holds it";
            g_calls.inLinear = [&] {
                lock = work_ + "/" + temporaryDirectories(work_).at(0) + "/" +
                       safefiles::kFolderLockName;
                moveUsersFile();
                moved = true;
            };
        }
        std::string out, err;
        EXPECT_EQ(run({"-o", mask, "--tempdirbase", work_}, &out, &err), 0) << err;
        safefiles::testing::SetCommitStepHook(nullptr);
        g_calls.inLinear = nullptr;
        EXPECT_TRUE(moved);
        EXPECT_NE(out.find("the lock name " + lock +
                           " now holds another file than this run's lock: it was left in place" +
                           more + "\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(testsupport::ReadText(lock), "the user's notes");
        EXPECT_TRUE(fs::exists(mask));
        fs::remove(lock);
        for (const std::string& left : temporaryDirectories(work_)) {
            EXPECT_EQ(FolderSnapshot(work_ + "/" + left).size(), 1u) << left;
            fs::remove(work_ + "/" + left);
        }
    }
}

// A signal while a user's file is at the temporary directory's lock name: the run dies of the
// signal, the file stays with the directory, and the line says so; a later run leaves that
// directory alone (a lock file that holds bytes is no run's).
TEST_F(RunEndingTest, ASignalLeavesAFileMovedOntoTheTemporaryDirectorysLock)
{
    const testsupport::ChildEnd end = testsupport::RunInChild([this] {
        g_calls.inLinear = [this] {
            const std::string lock =
                work_ + "/" + temporaryDirectories(work_).at(0) + "/" + safefiles::kFolderLockName;
            testsupport::WriteBytes(dir + "/users-file", std::string("the user's notes"));
            if (std::rename((dir + "/users-file").c_str(), lock.c_str()) == 0)
                raise(SIGTERM);
        };
        return runHere(command({"-o", dir + "/mask.img", "--tempdirbase", work_}));
    });
    EXPECT_EQ(end.signal, SIGTERM) << end.output;
    const std::vector<std::string> left = temporaryDirectories(work_);
    ASSERT_EQ(left.size(), 1u);
    const std::string lock = work_ + "/" + left[0] + "/" + safefiles::kFolderLockName;
    EXPECT_NE(end.output.find("the lock name " + lock +
                              " now holds another file than this run's lock: it was left in "
                              "place, with the folder that holds it"),
              std::string::npos)
        << end.output;
    EXPECT_EQ(testsupport::ReadText(lock), "the user's notes");
    EXPECT_FALSE(fs::exists(dir + "/mask.img"));
    const auto before = FolderSnapshot(work_ + "/" + left[0]);
    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_}), 0);
    EXPECT_EQ(temporaryDirectories(work_), left);
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(work_ + "/" + left[0])));
}

// Inputs inside a stale temporary directory (a killed run's, or a user's folder of that shape
// whose lock file no process holds): the sweep leaves the folder whole, in one line, and the
// run reads them.
TEST_F(RunEndingTest, TheSweepLeavesAStaleDirectoryThatHoldsAnInput)
{
    for (const bool killedRun : {true, false}) {
        std::string stale, input;
        if (killedRun) {
            killInLinearRegistration({"-o", dir + "/first.img", "--tempdirbase", work_});
            ASSERT_EQ(temporaryDirectories(work_).size(), 1u);
            stale = work_ + "/" + temporaryDirectories(work_)[0];
            input = stale + "/masked.brain.img";
        } else {
            stale = work_ + "/neurakitUSERAB";
            fs::create_directory(stale);
            testsupport::WriteBytes(stale + "/" + safefiles::kFolderLockName, std::string());
            fs::copy_file(dir + "/subject_pair.img", stale + "/s.img");
            fs::copy_file(dir + "/subject_pair.hdr", stale + "/s.hdr");
            input = stale + "/s.img";
        }
        ASSERT_TRUE(fs::exists(input));
        const auto before = FolderSnapshot(stale);
        std::vector<std::string> args = command({"-o", dir + "/m2.img", "--tempdirbase", work_});
        args[2] = input;
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("left the stale folder " + stale + " in place: this run reads " +
                                  input + " from it\n"),
                  std::string::npos)
            << result.out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(stale))) << killedRun;
        EXPECT_TRUE(fs::exists(dir + "/m2.img"));
        EXPECT_EQ(temporaryDirectories(work_).size(), 1u);
        fs::remove_all(stale);
    }
}

}  // namespace
