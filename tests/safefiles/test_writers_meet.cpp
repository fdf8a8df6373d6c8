// Runs that meet: two writers of one set at once (one paused before it locks its temporary),
// reruns with the same process number after a kill, records planted or left by others, lock
// files planted or left by another user, one folder under two spellings, the clean-up after the
// commit point (its flush, its failures, a signal in it) and logs shared by processes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "safefiles/CommitRecord.h"
#include "safefiles/FileSet.h"
#include "safefiles/HeldFile.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameShapes.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;
using Files = std::map<std::string, std::string>;

namespace {

// A process number every run of a test shares, as in a container.
constexpr long kSharedPid = 4242;

class WritersMeetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        out = fs::canonical(scratch.Sub("out")).string();
        safefiles::testing::ForgetFilesWritten();
    }
    void TearDown() override
    {
        safefiles::testing::SetCommitStepHook(nullptr);
        safefiles::testing::SetFileCallHook(nullptr);
        safefiles::testing::SetNameProcessPart(0);
    }

    std::string O(const std::string& name) const { return out + "/" + name; }
    void Put(const std::string& folder, const Files& files) const
    {
        for (const auto& [name, text] : files)
            ASSERT_TRUE(testsupport::WriteBytes(folder + "/" + name, text));
    }
    void Fresh(const Files& files) const
    {
        fs::remove_all(out);
        fs::create_directory(out);
        Put(out, files);
    }

    testsupport::ScratchDir scratch;
    std::string out;
    const Files earlierPair = {{"o.img", "old image"}, {"o.hdr", "old header"}, {"x", "other"}};
};

// Makes the commit raise `signal` at `step`.
void RaiseAtStep(int signal, int step)
{
    safefiles::testing::SetCommitStepHook([signal, step](int at) {
        if (at == step)
            raise(signal);
        return true;
    });
}

// Writes every name of `names` in `folder` with `text` through one set, as the programs do;
// Commit()'s result.
bool WriteSet(const std::string& folder, const std::vector<std::string>& names,
              const std::string& text)
{
    safefiles::FileSet set;
    for (const std::string& name : names)
        if (!safefiles::WriteMember(set, folder + "/" + name, [&text](std::FILE* out) {
                return std::fwrite(text.data(), 1, text.size(), out) == text.size();
            }))
            return false;
    return set.Commit();
}

using testsupport::Pipe;

// The names of the folder that a file set hides (temporaries, kept files, records, marks,
// locks).
std::vector<std::string> HiddenNames(const std::string& folder)
{
    std::vector<std::string> hidden;
    for (const auto& [name, description] : FolderSnapshot(folder))
        if (name[0] == '.' && name != ".")
            hidden.push_back(name);
    return hidden;
}

// A forked child running body with standard output in a file; its end (bounded) and output.
struct Child
{
    pid_t pid = -1;
    std::string outputPath;

    Child(const std::string& output, const std::function<int()>& body) : outputPath(output)
    {
        std::fflush(stdout);
        pid = fork();
        if (pid != 0)
            return;
        const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        const int status = body();
        std::fflush(stdout);
        _exit(status);
    }
    bool Running() const { return !testsupport::ChildEnded(pid); }
    testsupport::ChildEnd End() const
    {
        testsupport::ChildEnd end = testsupport::WaitBounded(pid);
        end.output = testsupport::ReadText(outputPath);
        return end;
    }
};

// Whether every line of a writer's output is a wait for the other writer.
bool OnlyWaitLines(const std::string& output, const std::string& folder)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("waiting for another run writing " + folder + "/", 0) != 0)
            return false;
    return true;
}

// Two processes write one set many times (the commit slowed in some rounds, as on a busy disk)
// while a third looks at the set whenever no writer holds its names: never a mixed set, every
// commit succeeds (a second run waits for the first), nothing hidden is left.
TEST_F(WritersMeetTest, TwoRunsIntoOneSetNeverMixIt)
{
    const struct
    {
        const char* what;
        std::vector<std::string> names;
        int rounds;
    } cases[] = {{"a pair", {"o.img", "o.hdr"}, 300},
                 {"two pairs", {"o.img", "o.hdr", "g.img", "g.hdr"}, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh({});
        ASSERT_TRUE(WriteSet(out, c.names, "earlier"));
        std::vector<Child> writers;
        for (const char* who : {"A", "B"})
            writers.emplace_back(scratch.Path() + "/" + who + ".txt", [&, who] {
                safefiles::testing::SetFlushToDisk(false);  // the disk is not what is tried here
                for (int round = 0; round < c.rounds; ++round) {
                    safefiles::testing::SetCommitStepHook([&](int step) {
                        if (step == 1 && round % 40 == 0)
                            usleep(3000);
                        return true;
                    });
                    if (!WriteSet(out, c.names, std::string(who) + std::to_string(round)))
                        return 1;
                }
                return 0;
            });
        std::map<std::string, std::string> finals;
        for (const std::string& name : c.names)
            finals[O(name)] = O(name);
        int looks = 0;
        int mixed = 0;
        while (writers[0].Running() || writers[1].Running()) {
            safefiles::NameLocks locks;
            ASSERT_TRUE(locks.Take(finals));
            std::set<std::string> contents;
            for (const std::string& name : c.names)
                contents.insert(testsupport::ReadText(O(name)));
            mixed += contents.size() != 1;
            ++looks;
            locks.Release();
            usleep(1000);  // the writers get their turns
        }
        for (const Child& writer : writers) {
            const testsupport::ChildEnd end = writer.End();
            EXPECT_EQ(end.status, 0) << end.output;
            EXPECT_TRUE(OnlyWaitLines(end.output, out)) << end.output;
        }
        EXPECT_EQ(mixed, 0) << "of " << looks << " looks";
        std::set<std::string> contents;
        for (const std::string& name : c.names)
            contents.insert(testsupport::ReadText(O(name)));
        EXPECT_EQ(contents.size(), 1u);
        EXPECT_EQ(HiddenNames(out), std::vector<std::string>());
    }
}

// What a killed run leaves (killed at every step of its commit, a file of the user's written in
// between or not), then a rerun with the same process number: the rerun succeeds, the earlier
// content of the user's stays where a line names it, and nothing else hidden is left.
TEST_F(WritersMeetTest, ARerunWithTheSameProcessNumberFinishesWhateverWasLeft)
{
    // Steps of a pair over an earlier pair: keep 2, rename 2, before the mark goes, then the
    // clean-up: 2 kept files, the records, the flush.
    for (const bool userWrites : {false, true})
        for (int step = 0; step < 9; ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + (userWrites ? ", user writes" : ""));
            Fresh(earlierPair);
            const testsupport::ChildEnd killed = testsupport::RunInChild([&] {
                safefiles::testing::SetNameProcessPart(kSharedPid);
                RaiseAtStep(SIGKILL, step);
                return WriteSet(out, {"o.img", "o.hdr"}, "killed") ? 0 : 1;
            });
            ASSERT_EQ(killed.signal, SIGKILL);
            if (userWrites)
                Put(out, {{"o.img", "the user's own"}});
            const Files before = FolderSnapshot(out);
            const testsupport::ChildEnd rerun = testsupport::RunInChild(
                [&] {
                    safefiles::testing::SetNameProcessPart(kSharedPid);
                    return WriteSet(out, {"o.img", "o.hdr"}, "rerun") ? 0 : 1;
                },
                60, true);
            EXPECT_EQ(rerun.status, 0) << rerun.output;
            const Files after = FolderSnapshot(out);
            EXPECT_EQ(after.at("o.img"), "file:rerun");
            EXPECT_EQ(after.at("o.hdr"), "file:rerun");
            for (const std::string& name : HiddenNames(out)) {
                EXPECT_NE(name.find(".keep-"), std::string::npos) << name << rerun.output;
                // Named in the one line of the set's recovery, once.
                const size_t named = rerun.output.find(O(name));
                EXPECT_NE(named, std::string::npos) << name << rerun.output;
                EXPECT_EQ(rerun.output.find(O(name), named + 1), std::string::npos) << rerun.output;
            }
            // The earlier image, where it was aside and the user's file took its name, stays.
            bool earlierAside = false;
            for (const auto& [name, description] : before)
                earlierAside = earlierAside ||
                               (name.find(".o.img.keep-") == 0 && description == "file:old image" &&
                                before.at("o.img") == "file:the user's own");
            bool earlierKept = false;
            for (const auto& [name, description] : after)
                earlierKept = earlierKept || description == "file:old image";
            EXPECT_EQ(earlierKept, earlierAside) << rerun.output;
        }
}

// A writer paused (as a preempted process is) between making its first temporary and locking
// it, while another run into the same names clears stale temporaries and puts its set in place:
// the paused writer's temporary is never taken for stale, so it succeeds and its set is the one
// in place. Killed after its renames, before its commit point, a third run puts the second
// run's whole set back. Never a mixed set, nothing hidden left.
TEST_F(WritersMeetTest, AWriterPausedBeforeItsLockLosesNothingToAnotherRun)
{
    for (const bool killedAfterRenames : {false, true}) {
        SCOPED_TRACE(killedAfterRenames ? "killed after its renames" : "left to finish");
        Fresh(earlierPair);
        Pipe paused, resume;
        Child first(scratch.Path() + "/first.txt", [&] {
            bool once = false;
            safefiles::testing::SetHeldFileMadeHook([&](const std::string& path) {
                if (once || path.find("/.o.part-") == std::string::npos)
                    return;
                once = true;
                testsupport::SendByte(paused.ends[1]);
                testsupport::AwaitByte(resume.ends[0]);
            });
            if (killedAfterRenames)
                RaiseAtStep(SIGKILL, 4);  // keep 2, rename 2, then the step before the mark goes
            return WriteSet(out, {"o.img", "o.hdr"}, "first") ? 0 : 1;
        });
        testsupport::AwaitByte(paused.ends[0]);
        const testsupport::ChildEnd second = testsupport::RunInChild(
            [&] {
                return WriteSet(out, {"o.img", "o.hdr"}, "second") ? 0 : 1;
            },
            60, true);
        EXPECT_EQ(second.status, 0) << second.output;
        testsupport::SendByte(resume.ends[1]);
        const testsupport::ChildEnd firstEnd = first.End();
        std::string last = "first";
        if (killedAfterRenames) {
            EXPECT_EQ(firstEnd.signal, SIGKILL) << firstEnd.output;
            const testsupport::ChildEnd third = testsupport::RunInChild(
                [&] {
                    safefiles::ClearStaleTemporaries(O("o.img"));
                    return 0;
                },
                60, true);
            EXPECT_EQ(third.status, 0);
            EXPECT_EQ(third.output,
                      "an interrupted run's files were taken back: put back the earlier " +
                          O("o.img") + ", " + O("o.hdr") + "\n");
            last = "second";
        } else {
            EXPECT_EQ(firstEnd.status, 0) << firstEnd.output;
            EXPECT_EQ(firstEnd.output, "");
        }
        EXPECT_TRUE(
            SameSnapshot(SnapshotOfFiles({{"o.img", last}, {"o.hdr", last}, {"x", "other"}}),
                         FolderSnapshot(out)));
    }
}

// Users a test running as root becomes in a child.
constexpr uid_t kFirstUser = 65534;
constexpr uid_t kSecondUser = 65533;

// Gives up root for `user` (in a child); false when that cannot be done.
bool BecomeUser(uid_t user)
{
    return setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 &&
           setresuid(user, user, user) == 0;
}

// A lock file is made readable by every user whatever the umask (a lock needs no more).
TEST_F(WritersMeetTest, ALockFileIsMade0644WhateverTheUmask)
{
    const mode_t previous = umask(077);
    safefiles::NameLocks locks;
    const bool taken = locks.Take({{O("o.img"), O("o.img")}});
    umask(previous);
    ASSERT_TRUE(taken);
    struct stat info = {};
    ASSERT_EQ(lstat(safefiles::LockFileOf(O("o.img")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A lock file planted as a FIFO, a folder, a link (to a file or dangling) or, checked by another
// user, a file of root's that user cannot open: the early check names it, its kind or owner and
// what to do; a commit into the name fails at once with the same words (no wait on the FIFO, no
// write through the link) and leaves the folder as it was. A file of another user's that opens
// is used.
TEST_F(WritersMeetTest, ALockFileThatWouldBlockItsNameIsNamedAndNeverFollowed)
{
    const bool root = geteuid() == 0;
    const std::string target = scratch.Path() + "/target";
    const std::string nowhere = scratch.Path() + "/nowhere";
    const std::string lock = safefiles::LockFileOf(O("o.img"));
    const struct
    {
        const char* what;
        std::function<bool()> plant;
        std::string problem;  // "" when the lock file is used
        bool asAnotherUser;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(lock.c_str(), 0644) == 0; },
         "is a FIFO (named pipe), not a file", false},
        {"a folder", [&] { return mkdir(lock.c_str(), 0755) == 0; }, "is a folder, not a file",
         false},
        {"a link to a file", [&] { return symlink(target.c_str(), lock.c_str()) == 0; },
         "is a symbolic link, not a file", false},
        {"a dangling link", [&] { return symlink(nowhere.c_str(), lock.c_str()) == 0; },
         "is a symbolic link, not a file", false},
        {"root's 0600 file",
         [&] {
             return testsupport::WriteBytes(lock, std::string()) && chmod(lock.c_str(), 0600) == 0;
         },
         "cannot be opened (Permission denied)", true},
        {"another user's 0644 file",
         [&] {
             return testsupport::WriteBytes(lock, std::string()) &&
                    chmod(lock.c_str(), 0644) == 0 &&
                    chown(lock.c_str(), kFirstUser, kFirstUser) == 0;
         },
         "", false},
    };
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.asAnotherUser || c.problem.empty()) && !root) {
            std::cout << "not root: " << c.what << " is not tried\n";
            continue;
        }
        Fresh(earlierPair);
        ASSERT_EQ(chmod(out.c_str(), 01777), 0);
        ASSERT_TRUE(testsupport::WriteBytes(target, std::string("the link's target")));
        ASSERT_TRUE(c.plant());
        const Files before = FolderSnapshot(out);
        const auto run = [&](const std::function<int()>& body) {
            return testsupport::RunInChild(
                [&] { return c.asAnotherUser && !BecomeUser(kSecondUser) ? 99 : body(); }, 60,
                true);
        };
        const testsupport::ChildEnd check = run([&] {
            std::printf("%s", safefiles::WhyLockFileBlocks(O("o.img")).c_str());
            return 0;
        });
        EXPECT_EQ(check.status, 0);
        if (c.problem.empty()) {
            EXPECT_EQ(check.output, "");
        } else {
            EXPECT_EQ(check.output.rfind("the lock file " + lock + " " + c.problem +
                                             "; remove it if no run of user ",
                                         0),
                      0u)
                << check.output;
            EXPECT_NE(check.output.find(" is writing " + O("o.img")), std::string::npos)
                << check.output;
            if (c.asAnotherUser)
                EXPECT_NE(check.output.find("of user root "), std::string::npos) << check.output;
        }
        const testsupport::ChildEnd commit =
            run([&] { return WriteSet(out, {"o.img"}, "new") ? 0 : 1; });
        if (c.problem.empty()) {
            EXPECT_EQ(commit.status, 0) << commit.output;
            EXPECT_EQ(testsupport::ReadText(O("o.img")), "new");
        } else {
            EXPECT_EQ(commit.status, 1);
            EXPECT_EQ(commit.output,
                      "cannot put " + O("o.img") + " in place: " + check.output + "\n");
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(out)));
        }
        EXPECT_EQ(testsupport::ReadText(target), "the link's target");
        EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
        fs::remove_all(lock);
    }
}

// Two users of a folder with the sticky bit: the first (umask 077) is killed while it puts
// o.img in place, before the second starts or while the second waits for it; the second's run
// then succeeds. The first's lock file, which the second may not remove, is used and left.
TEST_F(WritersMeetTest, TwoUsersOfAStickyFolderMeetAtOneName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two users need root to start as";
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    for (const bool killedWhileWaitedFor : {false, true}) {
        SCOPED_TRACE(killedWhileWaitedFor ? "killed while the second waits" : "killed first");
        Fresh({});
        ASSERT_EQ(chmod(out.c_str(), 01777), 0);
        Pipe paused;
        Child first(scratch.Path() + "/first.txt", [&] {
            if (!BecomeUser(kFirstUser))
                return 99;
            umask(077);
            safefiles::testing::SetCommitStepHook([&](int) {
                testsupport::SendByte(paused.ends[1]);
                pause();
                return true;
            });
            return WriteSet(out, {"o.img"}, "first") ? 0 : 1;
        });
        testsupport::AwaitByte(paused.ends[0]);
        if (!killedWhileWaitedFor) {
            kill(first.pid, SIGKILL);
            EXPECT_EQ(first.End().signal, SIGKILL);
        }
        Child second(scratch.Path() + "/second.txt", [&] {
            return BecomeUser(kSecondUser) && WriteSet(out, {"o.img"}, "second") ? 0 : 1;
        });
        if (killedWhileWaitedFor) {
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return !testsupport::ReadText(second.outputPath).empty(); }));
            EXPECT_EQ(testsupport::ReadText(second.outputPath),
                      "waiting for another run writing " + O("o.img") + "\n");
            kill(first.pid, SIGKILL);
            EXPECT_EQ(first.End().signal, SIGKILL);
        }
        const testsupport::ChildEnd end = second.End();
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_EQ(testsupport::ReadText(O("o.img")), "second");
        struct stat info = {};
        ASSERT_EQ(lstat(safefiles::LockFileOf(O("o.img")).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kFirstUser);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

// Whether a test makes unnamed files fail, as on a file system without them (NFS), and with
// which error.
struct UnnamedFiles
{
    const char* label;
    int refusal;  // 0: made
};
const UnnamedFiles kUnnamedFileWays[] = {{"unnamed files", 0},
                                         {"no unnamed files (EOPNOTSUPP)", EOPNOTSUPP},
                                         {"no unnamed files (EISDIR)", EISDIR},
                                         {"no unnamed files (EINVAL)", EINVAL}};

// A signal at any step of taking a name's lock, under umask 077 in a folder with the sticky
// bit, leaves no lock file (nor, where unnamed files are refused, the temporary it is made
// under): the lock file appears only whole (0644, locked) with its removal registered. A
// second user then writes the name.
TEST_F(WritersMeetTest, ASignalWhileALockIsTakenLeavesNoLockFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two users need root to start as";
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    for (const UnnamedFiles& way : {kUnnamedFileWays[0], kUnnamedFileWays[1]})
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(std::string(way.label) + ", signal at step " + std::to_string(step));
            Fresh({});
            ASSERT_EQ(chmod(out.c_str(), 01777), 0);
            Child first(scratch.Path() + "/first.txt", [&] {
                if (!BecomeUser(kFirstUser))
                    return 99;
                umask(077);
                safefiles::testing::RefuseUnnamedFiles(way.refusal);
                safefiles::InterruptHandlers handlers;
                safefiles::testing::SetLockStepHook([step](int at) {
                    if (at == step)
                        raise(SIGTERM);
                });
                safefiles::NameLocks locks;
                return locks.Take({{O("o.img"), O("o.img")}}) ? 0 : 1;
            });
            EXPECT_EQ(first.End().signal, SIGTERM);
            EXPECT_TRUE(HiddenNames(out).empty()) << HiddenNames(out).front();
            Child second(scratch.Path() + "/second.txt", [&] {
                safefiles::testing::RefuseUnnamedFiles(way.refusal);
                return BecomeUser(kSecondUser) && WriteSet(out, {"o.img"}, "second") ? 0 : 1;
            });
            const testsupport::ChildEnd end = second.End();
            EXPECT_EQ(end.status, 0) << end.output;
            EXPECT_EQ(testsupport::ReadText(O("o.img")), "second");
        }
}

// Where unnamed files are refused, the lock file is made under a temporary name of the final
// name's and linked from there: under umask 077 no lock name is ever seen that is not 0644 and
// locked, and the temporary goes once the lock file has its name.
TEST_F(WritersMeetTest, WithoutUnnamedFilesALockFileIsMadeWholeUnderATemporaryName)
{
    for (const UnnamedFiles& way : kUnnamedFileWays) {
        SCOPED_TRACE(way.label);
        Fresh({});
        const std::string lock = safefiles::LockFileOf(O("o.img"));
        const testsupport::ChildEnd run = testsupport::RunInChild(
            [&] {
                umask(077);
                safefiles::testing::RefuseUnnamedFiles(way.refusal);
                std::vector<std::string> seen;
                safefiles::testing::SetLockStepHook([&](int step) {
                    std::string state = std::to_string(step) + ":";
                    struct stat info = {};
                    if (lstat(lock.c_str(), &info) == 0)
                        state += " lock " + std::to_string(info.st_mode & 07777);
                    for (const std::string& name : HiddenNames(out))
                        if (name.rfind(".o.part-", 0) == 0 && lstat(O(name).c_str(), &info) == 0)
                            state += " temporary " + std::to_string(info.st_mode & 07777);
                    seen.push_back(state);
                });
                safefiles::NameLocks locks;
                if (!locks.Take({{O("o.img"), O("o.img")}}))
                    return 1;
                for (const std::string& state : seen)
                    std::printf("%s\n", state.c_str());
                struct stat info = {};
                std::printf("held: %s\n", HiddenNames(out).size() == 1 &&
                                                  lstat(lock.c_str(), &info) == 0 &&
                                                  (info.st_mode & 07777) == 0644
                                              ? "lock only"
                                              : "other");
                locks.Release();
                return HiddenNames(out).empty() ? 0 : 2;
            },
            60, true);
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string by =
            way.refusal == 0 ? "0:\n1:\n2: lock 420\n"
                             : "0: temporary 384\n1: temporary 420\n2: lock 420 temporary 420\n";
        EXPECT_EQ(run.output, by + "held: lock only\n");
    }
}

// Where unnamed files are refused, a first user (umask 077) is killed at each step of making a
// lock file in a folder with the sticky bit: no lock name holds a file another user cannot
// lock, so a second user then writes the name; the first user's next run into the name clears
// the temporary its killed run left, and nothing hidden stays.
TEST_F(WritersMeetTest, AKillWhileALockIsMadeWithoutUnnamedFilesBlocksNoOtherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two users need root to start as";
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    const std::string lock = safefiles::LockFileOf(O("o.img"));
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        Fresh({});
        ASSERT_EQ(chmod(out.c_str(), 01777), 0);
        const auto asUser = [&](uid_t user, const std::string& text, int killAt) {
            return Child(scratch.Path() + "/" + text + ".txt", [&, user, text, killAt] {
                if (!BecomeUser(user))
                    return 99;
                umask(077);
                safefiles::testing::RefuseUnnamedFiles(EOPNOTSUPP);
                safefiles::testing::SetLockStepHook([killAt](int at) {
                    if (at == killAt)
                        raise(SIGKILL);
                });
                return WriteSet(out, {"o.img"}, text) ? 0 : 1;
            });
        };
        EXPECT_EQ(asUser(kFirstUser, "killed", step).End().signal, SIGKILL);
        struct stat info = {};
        if (lstat(lock.c_str(), &info) == 0) {
            EXPECT_EQ(step, 2);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0644u);
        }
        const testsupport::ChildEnd second = asUser(kSecondUser, "second", -1).End();
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_EQ(testsupport::ReadText(O("o.img")), "second");
        // The sticky bit keeps the second user's file from the first: it goes by hand.
        ASSERT_TRUE(fs::remove(O("o.img")));
        const testsupport::ChildEnd again = asUser(kFirstUser, "again", -1).End();
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(testsupport::ReadText(O("o.img")), "again");
        EXPECT_TRUE(HiddenNames(out).empty()) << HiddenNames(out).front();
    }
}

// A lock file is removed as stale only when no process holds it, and only while its name leads
// to the file taken; a file of that shape that holds bytes, a link or a folder is left.
TEST_F(WritersMeetTest, AStaleLockFileIsRemovedAndAHeldOneStays)
{
    Fresh({});
    const std::string lock = safefiles::LockFileOf(O("o.img"));
    Pipe held;
    Child holder(scratch.Path() + "/holder.txt", [&] {
        safefiles::NameLocks locks;
        if (!locks.Take({{O("o.img"), O("o.img")}}))
            return 1;
        testsupport::SendByte(held.ends[1]);
        pause();
        return 0;
    });
    testsupport::AwaitByte(held.ends[0]);
    EXPECT_FALSE(safefiles::RemoveStaleLockFile(lock));
    EXPECT_TRUE(fs::exists(lock));
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(holder.End().signal, SIGKILL);
    EXPECT_TRUE(safefiles::RemoveStaleLockFile(lock));
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
    EXPECT_FALSE(safefiles::RemoveStaleLockFile(lock));

    Put(out, {{".x.img.lock", "a user's bytes"}, {"target", "the link's target"}});
    fs::create_symlink("target", O(".l.img.lock"));
    fs::create_directory(O(".d.img.lock"));
    const Files before = FolderSnapshot(out);
    for (const char* name : {".x.img.lock", ".l.img.lock", ".d.img.lock"})
        EXPECT_FALSE(safefiles::RemoveStaleLockFile(O(name))) << name;
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(out)));
}

// A record planted in the folder that names files of another folder, a record of another
// user, an empty record and a lone mark: nothing outside the record's own folder is touched,
// what is left alone is named, the empty record and the lone mark go.
TEST_F(WritersMeetTest, RecordsAreTrustedOnlyForTheirOwnFolderAndUser)
{
    const std::string other = fs::canonical(scratch.Sub("other")).string();
    Fresh(earlierPair);
    const std::string victimKept = other + "/.victim.img.keep-1-1";
    Put(other, {{"victim.img", "victim's"}, {".victim.img.keep-1-1", "victim's earlier"}});
    safefiles::CommitRecord planted;
    planted.placing = other + "/.victim.img.set-1-2";
    planted.records = {O(".o.img.rec-7-7")};
    planted.files = {{O("o.img"), other + "/.o.img.keep-1-3", O(".o.part-7-7.img"), "1:2:3:4"},
                     {other + "/victim.img", victimKept, other + "/.victim.part-1-1.img",
                      safefiles::IdentityOfName(other + "/victim.img")}};
    Put(out, {{".o.img.rec-7-7", safefiles::EncodeRecord(planted)}});
    Put(other, {{".victim.img.set-1-2", ""}});
    Put(out, {{".o.img.rec-9-9", ""}, {".o.img.set-9-10", ""}, {".z.img.rec-3-3", ""}});
    const bool root = geteuid() == 0;
    safefiles::CommitRecord anothers;
    if (root) {
        anothers.placing = O(".o.hdr.set-8-2");
        anothers.records = {O(".o.hdr.rec-8-1")};
        anothers.files = {{O("o.hdr"), O(".o.hdr.keep-8-3"), O(".o.part-8-0.hdr"),
                           safefiles::IdentityOfName(O("o.hdr"))}};
        Put(out, {{".o.hdr.rec-8-1", safefiles::EncodeRecord(anothers)},
                  {".o.hdr.set-8-2", ""},
                  {".o.hdr.keep-8-3", "someone's"}});
        for (const char* name : {".o.hdr.rec-8-1", ".o.hdr.set-8-2", ".o.hdr.keep-8-3"})
            ASSERT_EQ(chown(O(name).c_str(), 65534, 65534), 0);
    } else {
        std::cout << "not root: a record of another user is not tried\n";
    }
    const Files otherBefore = FolderSnapshot(other);

    const testsupport::ChildEnd run = testsupport::RunInChild(
        [&] {
            return WriteSet(out, {"o.img", "o.hdr"}, "new") ? 0 : 1;
        },
        60, true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(SameSnapshot(otherBefore, FolderSnapshot(other)));
    EXPECT_NE(run.output.find("the record " + O(".o.img.rec-7-7") +
                              " names what it does not own, left alone: "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(planted.placing), std::string::npos) << run.output;
    Files expected = {{"o.img", "new"},
                      {"o.hdr", "new"},
                      {"x", "other"},
                      {".o.img.rec-7-7", safefiles::EncodeRecord(planted)},
                      {".z.img.rec-3-3", ""}};
    if (root) {
        EXPECT_NE(
            run.output.find("the record " + O(".o.hdr.rec-8-1") + " is another user's, left alone"),
            std::string::npos)
            << run.output;
        expected[".o.hdr.rec-8-1"] = safefiles::EncodeRecord(anothers);
        expected[".o.hdr.set-8-2"] = "";
        expected[".o.hdr.keep-8-3"] = "someone's";
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(expected), FolderSnapshot(out)));
}

// A set killed while written into a folder under one spelling (through a link, or directly)
// is recovered by a run under the other: the locks, records and names are the folder's one
// resolved path.
TEST_F(WritersMeetTest, AFolderThroughALinkMeetsTheSameLocksAndRecords)
{
    const std::string link = scratch.Path() + "/link";
    ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
    for (const bool killedThroughLink : {true, false}) {
        SCOPED_TRACE(killedThroughLink ? "killed through the link" : "killed directly");
        Fresh(earlierPair);
        const std::string killedIn = killedThroughLink ? link : out;
        const std::string rerunIn = killedThroughLink ? out : link;
        const testsupport::ChildEnd killed = testsupport::RunInChild([&] {
            RaiseAtStep(SIGKILL, 3);  // the new image in place, the header not yet
            return WriteSet(killedIn, {"o.img", "o.hdr"}, "killed") ? 0 : 1;
        });
        ASSERT_EQ(killed.signal, SIGKILL);
        const testsupport::ChildEnd recovered = testsupport::RunInChild(
            [&] {
                safefiles::ClearStaleTemporaries(rerunIn + "/o.hdr");
                return 0;
            },
            60, true);
        EXPECT_EQ(recovered.output,
                  "an interrupted run's files were taken back: put back the "
                  "earlier " +
                      O("o.img") + "\n");
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
        EXPECT_TRUE(WriteSet(rerunIn, {"o.img", "o.hdr"}, "rerun"));
        EXPECT_EQ(HiddenNames(out), std::vector<std::string>());
    }
}

// The success is on the disk before it is reported: the folder is flushed after the placing
// mark and the kept files are removed, and the mark goes only once the renames are flushed.
TEST_F(WritersMeetTest, TheFolderIsFlushedAfterTheMarkAndKeptFilesGo)
{
    Fresh(earlierPair);
    std::vector<std::string> calls;
    safefiles::testing::SetFileCallHook([&](const std::string& call, const std::string& path) {
        const std::string name = safefiles::Split(path).name;
        calls.push_back(call == "flush"                            ? "flush"
                        : name.find(".set-") != std::string::npos  ? call + " mark"
                        : name.find(".keep-") != std::string::npos ? call + " kept"
                        : name.find(".rec-") != std::string::npos  ? call + " record"
                                                                   : call + " " + name);
        return true;
    });
    EXPECT_TRUE(WriteSet(out, {"o.img", "o.hdr"}, "new"));
    // The record and mark flushed; each earlier file kept; each new one given its mode, renamed
    // and checked; the renames flushed before the mark goes; the clean-up flushed before success
    // is reported.
    const std::vector<std::string> expected = {
        "flush",         "link kept",    "link kept",    "fchmod o.img",  "rename o.img",
        "renamed o.img", "fchmod o.hdr", "rename o.hdr", "renamed o.hdr", "flush",
        "unlink mark",   "unlink kept",  "unlink kept",  "unlink record", "flush"};
    EXPECT_EQ(calls, expected);
}

// A flush, mode copy or removal that fails: before the commit point the set fails and the
// earlier files are back; after it the set stands, and one line names what is left where.
TEST_F(WritersMeetTest, AFailingFlushModeCopyOrRemovalIsReportedAndNothingIsLost)
{
    const Files newPair = {{"o.img", "new"}, {"o.hdr", "new"}, {"x", "other"}};
    const struct
    {
        const char* call;
        const char* kind;  // which of the calls: a name part, or the flush's number (1-3)
        bool committed;
        const char* said;
        Files folder;
        const char* leftover;  // a hidden name left (its infix), "" for none
    } cases[] = {
        {"flush", "1", false, "the folder ", earlierPair, ""},
        {"flush", "2", false, "the folder ", earlierPair, ""},
        {"flush", "3", true, "could not be flushed to the disk", newPair, ""},
        {"fchmod", "o.hdr", false, "the earlier file's permissions could not be given to it",
         earlierPair, ""},
        {"unlink", ".set-", false, "cannot put ", earlierPair, ""},
        {"unlink", ".keep-", true, "its earlier file could not be removed", newPair, ".keep-"},
        {"unlink", ".rec-", true, "could not be removed", newPair, ".rec-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.kind);
        Fresh(earlierPair);
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                int flushes = 0;
                bool failed = false;
                safefiles::testing::SetFileCallHook([&](const std::string& call,
                                                        const std::string& path) {
                    if (call != c.call || failed)
                        return true;
                    const bool chosen = call == "flush" ? std::to_string(++flushes) == c.kind
                                                        : path.find(c.kind) != std::string::npos;
                    failed = chosen;
                    return !chosen;
                });
                return WriteSet(out, {"o.img", "o.hdr"}, "new") ? 0 : 1;
            },
            60, true);
        EXPECT_EQ(end.status, c.committed ? 0 : 1);
        EXPECT_NE(end.output.find(c.said), std::string::npos) << end.output;
        Files visible;
        std::string leftover;
        for (const auto& [name, description] : FolderSnapshot(out))
            if (name[0] == '.' && name != ".")
                leftover = name;
            else if (name != ".")
                visible[name] = description.substr(5);
        EXPECT_EQ(visible, c.folder);
        if (*c.leftover == '\0') {
            EXPECT_EQ(leftover, "");
        } else {
            EXPECT_NE(leftover.find(c.leftover), std::string::npos);
            EXPECT_NE(end.output.find(O(leftover)), std::string::npos) << end.output;
        }
    }
}

// A signal at each step of the commit's final clean-up: the line says what is on the disk.
TEST_F(WritersMeetTest, ASignalInTheCleanUpSaysTheNewFilesAreInPlace)
{
    for (int step = 4; step < 9; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Fresh(earlierPair);
        const testsupport::ChildEnd end = testsupport::RunInChild([&] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("writer");
            RaiseAtStep(SIGTERM, step);
            return WriteSet(out, {"o.img", "o.hdr"}, "new") ? 0 : 1;
        });
        EXPECT_EQ(end.signal, SIGTERM);
        const bool placed = step > 4;  // step 4 comes before the placing mark goes
        EXPECT_EQ(
            end.output,
            "writer interrupted (SIGTERM): " +
                std::string(placed ? "the new " + O("o.img") + ", " + O("o.hdr") + " are in place"
                                   : "put back the earlier " + O("o.img") + ", " + O("o.hdr")) +
                "\n");
        EXPECT_TRUE(SameSnapshot(
            SnapshotOfFiles(placed ? Files{{"o.img", "new"}, {"o.hdr", "new"}, {"x", "other"}}
                                   : earlierPair),
            FolderSnapshot(out)));
    }
}

// A program's fixed lines follow what is on the disk: once the run's outputs (a CommitTogether)
// are past their commit point, the line for outputs in place is written.
TEST_F(WritersMeetTest, FixedLinesSayTheOutputsAreWrittenOncePastTheCommitPoint)
{
    for (const int step : {4, 5}) {
        Fresh(earlierPair);
        const testsupport::ChildEnd end = testsupport::RunInChild([&] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptLines("kept\n", "kept\n", "kept\n");
            safefiles::SetInterruptLinesOnceInPlace("written\n", "written\n", "written\n");
            RaiseAtStep(SIGINT, step);
            safefiles::CommitTogether outputs;
            return WriteSet(out, {"o.img", "o.hdr"}, "new") && outputs.Commit() ? 0 : 1;
        });
        EXPECT_EQ(end.signal, SIGINT);
        EXPECT_EQ(end.output, step == 4 ? "kept\n" : "written\n");
    }
}

// Two processes append to one log, one of them failing (a file-size limit): no line of the
// other is cut or taken back.
// Whether `text` is what a cut "failing line <n>\n" can leave: the size limit may fall anywhere
// in it, inside the text, inside the number or just before the newline.
bool IsCutFailingLine(const std::string& text)
{
    const std::string words = "failing line ";
    if (text.size() <= words.size())
        return words.compare(0, text.size(), text) == 0;
    return text.compare(0, words.size(), words) == 0 &&
           text.find_first_not_of("0123456789", words.size()) == std::string::npos;
}

TEST_F(WritersMeetTest, AFailingAppendNeverCutsAnotherWritersLines)
{
    const std::string log = O("log.txt");
    constexpr int kLines = 2000;
    Child good(scratch.Path() + "/good.txt", [&] {
        for (int i = 0; i < kLines; ++i)
            if (!safefiles::AppendToLog(log, "good line " + std::to_string(i) + "\n"))
                return 1;
        return 0;
    });
    Child failing(scratch.Path() + "/failing.txt", [&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {3000, 3000};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < kLines; ++i)
            safefiles::AppendToLog(log, "failing line " + std::to_string(i) + "\n");
        return 0;
    });
    EXPECT_EQ(good.End().status, 0);
    EXPECT_EQ(failing.End().status, 0);
    // A line of the failing writer cut at the limit may run into the next line of the other
    // (the cut mark did not fit either); the other's line itself is whole.
    std::ifstream in(log);
    int next = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("good line ");
        if (at == std::string::npos) {
            EXPECT_EQ(line.substr(0, 1), "f") << line;  // whole, or cut and marked
            continue;
        }
        EXPECT_TRUE(IsCutFailingLine(line.substr(0, at))) << line;
        EXPECT_EQ(line.substr(at), "good line " + std::to_string(next));
        ++next;
    }
    EXPECT_EQ(next, kLines);
}

// Two processes append their first line to one log that does not exist yet, both paused where
// they found it missing and let go together: one makes the log, the other opens the log made
// meanwhile. Both lines are there, and nothing else is in the folder.
TEST_F(WritersMeetTest, TwoFirstAppendsToOneNewLogBothLand)
{
    const std::string log = O("log.txt");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Fresh({});
        Pipe arrived, go;
        ASSERT_EQ(fcntl(arrived.ends[0], F_SETFL, O_NONBLOCK), 0);
        const auto appender = [&](const std::string& name) {
            return Child(scratch.Path() + "/" + name + ".txt", [&, name] {
                bool paused = false;
                safefiles::testing::SetLogMissingHook([&](const std::string&) {
                    if (paused)
                        return;
                    paused = true;
                    testsupport::SendByte(arrived.ends[1]);
                    testsupport::AwaitByte(go.ends[0]);
                });
                return safefiles::AppendToLog(log, name + " line\n") ? 0 : 1;
            });
        };
        const Child first = appender("first");
        const Child second = appender("second");
        int paused = 0;
        const auto bothPaused = [&] {
            char byte = 0;
            while (read(arrived.ends[0], &byte, 1) == 1)
                ++paused;
            return paused == 2;
        };
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return bothPaused() || !first.Running() || !second.Running(); }));
        EXPECT_EQ(paused, 2) << "both appenders should have found no log";
        testsupport::SendByte(go.ends[1]);
        testsupport::SendByte(go.ends[1]);
        const testsupport::ChildEnd firstEnd = first.End(), secondEnd = second.End();
        EXPECT_EQ(firstEnd.status, 0) << firstEnd.output;
        EXPECT_EQ(secondEnd.status, 0) << secondEnd.output;
        const std::string text = testsupport::ReadText(log);
        EXPECT_TRUE(text == "first line\nsecond line\n" || text == "second line\nfirst line\n")
            << text;
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"log.txt", text}}), FolderSnapshot(out)));
    }
}

}  // namespace
