// A module that is more than one process: wrapper scripts around the module program, run in
// the foreground, in the background with `wait`, or left behind in a session of its own. No
// process of the module outlives runvane however runvane or the module's keeper ends, nothing
// is written after runvane ended, and a stopped process anywhere in the tree is continued with
// a line.
#include "RunvanePipeline.h"
#include "tests/support/FolderSnapshot.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;

namespace {

// How the wrapper script runs the real module program.
struct Wrapper
{
    const char* label;
    const char* body;  // after the line that notes the script's process id; INNER is the program
};

const Wrapper kForeground = {"Foreground", "INNER \"$@\"\n"};
const Wrapper kBackgroundWaited = {"BackgroundWaited", "INNER \"$@\" &\nwait\n"};
// A child in a session of its own that ignores SIGTERM (and, as a background job, SIGINT):
// only SIGKILL ends it, and its process group is not the module's.
const Wrapper kOwnSessionWaited = {"OwnSessionIgnoringTerm",
                                   "trap '' TERM\nsetsid INNER \"$@\" &\nwait\n"};
const Wrapper kOwnSessionLeft = {"OwnSessionLeftBehind",
                                 "trap '' TERM\nsetsid INNER \"$@\" &\nexit 0\n"};

// Whether a process of the module kills its keeper ("kill -9 $PPID"), and when.
enum class KeeperKiller {
    None,
    OnceStarted,  // a background subshell, once the stand-in has said that it started
    // A process in a session of its own, when the keeper's SIGTERM reaches it: the keeper is
    // then ending what the script left. The script (one that exits at once) exits only once
    // that process waits for the signal and the stand-in has started.
    OnItsTerm
};

// The shell lines that note `value` (a process id) in the file at path: a whole line, written
// under another name and renamed, so that a reader never finds the file before the number is in
// it.
std::string NotePid(const std::string& value, const std::string& path)
{
    const std::string part = "\"" + path + ".part-$$\"";
    return "echo " + value + " > " + part + "\nmv " + part + " \"" + path + "\"\n";
}

// Installs segmira.exec as a shell script around the stand-in, which is installed in
// bin/inner: its control files (standin-*) go there. The script notes its process id and its
// parent's, the keeper's; the killer, if any, kills the keeper. Returns that folder.
std::string InstallWrapper(const Pipeline& p, const Wrapper& wrapper,
                           KeeperKiller killer = KeeperKiller::None)
{
    const std::string inner = p.bin + "/inner";
    fs::create_directories(inner);
    fs::create_symlink(STANDIN_EXE, inner + "/segmira.exec");
    std::string body = wrapper.body;
    const std::string program = "\"" + inner + "/segmira.exec\"";
    body.replace(body.find("INNER"), 5, program);
    const std::string started = "\"" + inner + "/standin-started-segmira.exec\"";
    if (killer == KeeperKiller::OnceStarted)
        body = "(while [ ! -e " + started + " ]; do sleep 0.01; done; kill -9 $PPID) &\n" + body;
    if (killer == KeeperKiller::OnItsTerm) {
        // Started before the script ignores SIGTERM, which a shell could not trap otherwise.
        const std::string ready = "\"" + inner + "/keeper-killer-ready\"";
        body =
            "setsid sh -c 'trap \"kill -9 $0; exit 0\" TERM; : >\"$1\"; sleep 600 & wait' $PPID " +
            ready + " &\n" + body;
        body.insert(body.rfind("exit 0"), "while [ ! -e " + ready + " ] || [ ! -e " + started +
                                              " ]; do sleep 0.01; done\n");
    }
    const std::string script = p.bin + "/segmira.exec";
    fs::remove(script);
    WriteFile(script, "#!/bin/sh\n" + NotePid("$$", inner + "/wrapper-pid") +
                          NotePid("$PPID", inner + "/keeper-pid") + body);
    fs::permissions(script, fs::perms::owner_all);
    return inner;
}

// The process id the file in folder holds; 0 when it holds none (yet).
pid_t PidIn(const std::string& folder, const std::string& file)
{
    return testsupport::PidInFile(folder + "/" + file);
}

// Each process of the module, as far as the test learnt its id, has ended; the keeper too.
::testing::AssertionResult ModuleProcessesEnded(const std::string& inner)
{
    for (const char* file : {"keeper-pid", "wrapper-pid", "standin-started-segmira.exec"}) {
        const pid_t pid = PidIn(inner, file);
        if (pid > 0 && !WaitForEnd(pid))
            return ::testing::AssertionFailure() << "process " << pid << " (" << file << ") lives";
    }
    return ::testing::AssertionSuccess();
}

struct StopCase
{
    Wrapper wrapper;
    int signal;
    const char* moment;  // "hold": before the module wrote anything; "wait": after it began
};

std::string CaseName(const StopCase& c)
{
    return std::string(c.wrapper.label) + "_" +
           (c.signal == SIGKILL ? "KILL" : strsignal(c.signal)) + "_" + c.moment;
}

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << CaseName(c);
}

class RunvaneWrapperStopped : public testing::TestWithParam<StopCase>
{};

}  // namespace

// runvane ended by a signal while a wrapper's module program waits: every process of the
// module is gone once runvane is, nothing changes in the output folder afterwards (a process
// left running would write when released), and the earlier result stays byte for byte, but
// for the output the module had begun to write, which an interruption removes.
TEST_P(RunvaneWrapperStopped, NoProcessOutlivesItAndNothingIsWrittenAfterwards)
{
    const StopCase& c = GetParam();
    Pipeline p;
    const std::string inner = InstallWrapper(p, c.wrapper);
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteFile(p.out + "/a_OUT.img", "an earlier result");
    WriteFile(p.out + "/a_OUT.hdr", "an earlier header");
    const auto earlier = FolderSnapshot(p.out);
    WriteFile(inner + "/standin-" + c.moment + "-segmira.exec", "/a_OUT");

    const pid_t runvane = p.StartDefault();
    ASSERT_TRUE(WaitForFile(inner + "/standin-started-segmira.exec", runvane));
    ASSERT_EQ(kill(runvane, c.signal), 0);
    const RunResult result = p.Finish(runvane);
    EXPECT_EQ(result.signal, c.signal) << result.output << result.errors;
    EXPECT_TRUE(ModuleProcessesEnded(inner));
    EXPECT_TRUE(NoProcessStaysIn(p.root.path()));

    const auto left = FolderSnapshot(p.out);
    WriteFile(inner + "/standin-release", "");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(SameSnapshot(left, FolderSnapshot(p.out)));

    auto leftFiles = left;
    if (c.signal == SIGKILL) {
        // No handler runs: runvane's locks of the volume's files stay for a later run to take.
        for (const char* lock : {".a_OUT.img.runvane.lock", ".a_OUT.hdr.runvane.lock"})
            EXPECT_EQ(leftFiles.erase(lock), 1u) << lock;
    }
    const bool begun = std::string(c.moment) == "wait";
    if (!begun) {
        EXPECT_TRUE(SameSnapshot(earlier, leftFiles));
    } else {
        EXPECT_EQ(ReadFile(p.out + "/a_OUT.hdr"), "an earlier header");
        // A handler removes the unfinished output; after SIGKILL no handler runs.
        EXPECT_EQ(fs::exists(p.out + "/a_OUT.img"), c.signal == SIGKILL);
    }
    if (c.signal != SIGKILL) {
        const std::string stay = (begun ? "" : p.out + "/a_OUT.img, ") + p.out + "/a_OUT.hdr;";
        EXPECT_TRUE(Contains(result.errors, "earlier files this run did not write stay: " + stay))
            << result.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, RunvaneWrapperStopped,
                         testing::Values(StopCase{kForeground, SIGKILL, "hold"},
                                         StopCase{kForeground, SIGINT, "wait"},
                                         StopCase{kForeground, SIGTERM, "hold"},
                                         StopCase{kBackgroundWaited, SIGKILL, "wait"},
                                         StopCase{kBackgroundWaited, SIGINT, "hold"},
                                         StopCase{kBackgroundWaited, SIGTERM, "wait"},
                                         StopCase{kOwnSessionWaited, SIGKILL, "hold"},
                                         StopCase{kOwnSessionWaited, SIGINT, "wait"},
                                         StopCase{kOwnSessionWaited, SIGTERM, "hold"}),
                         [](const testing::TestParamInfo<StopCase>& testInfo) {
                             return CaseName(testInfo.param);
                         });

namespace {

// When the keeper is killed (SIGKILL, as the out-of-memory killer would), and by whom.
enum class KeeperDeath {
    BeforeAnyWrite,  // by the test, while the program holds before writing anything
    AfterAWrite,     // by the test, once the program began its output
    ByTheModule,     // by the wrapper ("kill -9 $PPID"), once the program began its output
    WhileEnding      // by the module, as the keeper ends what the first process left
};

struct KeeperDeathCase
{
    Wrapper wrapper;
    KeeperDeath death;
};

std::string CaseName(const KeeperDeathCase& c)
{
    const char* const deaths[] = {"before any write", "after a write", "by the module",
                                  "while ending"};
    return std::string(c.wrapper.label) + ", keeper killed " + deaths[static_cast<int>(c.death)];
}

// Whether the module's program has begun its output ("unfinished") before the keeper dies.
bool BegunBeforeDeath(KeeperDeath death)
{
    return death == KeeperDeath::AfterAWrite || death == KeeperDeath::ByTheModule;
}

// One run whose keeper dies: its pipeline, the wrapper's folder, what it ended with.
struct KeeperDeathRun
{
    KeeperDeathCase c;
    Pipeline p;
    std::string inner;
    pid_t runvane = 0;
    RunResult result;
    std::map<std::string, std::string> outAfter, tmpAfter;
};

// The process of the module that kills its keeper in a case, if any.
KeeperKiller KillerOf(KeeperDeath death)
{
    return death == KeeperDeath::ByTheModule   ? KeeperKiller::OnceStarted
           : death == KeeperDeath::WhileEnding ? KeeperKiller::OnItsTerm
                                               : KeeperKiller::None;
}

// Kills the keeper of the run when its case says so, once the moment has come. The moment of
// its death while ending is its SIGTERM to what the first process left, which no waiting of the
// test could catch within the keeper's grace on a loaded machine: the module kills it then.
void KillKeeperAtItsMoment(KeeperDeathRun& run)
{
    ASSERT_TRUE(WaitForFile(run.inner + "/standin-started-segmira.exec", run.runvane));
    if (KillerOf(run.c.death) != KeeperKiller::None)
        return;
    const pid_t keeper = PidIn(run.inner, "keeper-pid");
    ASSERT_GT(keeper, 0);
    ASSERT_EQ(kill(keeper, SIGKILL), 0);
}

}  // namespace

// The module's keeper killed at several moments under each kind of wrapper, an earlier result
// in place: runvane ends what the keeper left of the module before it checks or names any
// file. No process of the module lives afterwards, nothing is written after runvane ended
// (the folders looked at 3 s apart, the program released meanwhile), runvane fails with its
// line, and the line says what became of each file. The runs go side by side, so that the
// 3 s are waited once.
TEST(RunvaneKeeperKilled, NothingOfTheModuleOutlivesItAndTheLineIsTrue)
{
    std::vector<KeeperDeathCase> cases = {{kOwnSessionLeft, KeeperDeath::WhileEnding}};
    for (const Wrapper& wrapper : {kForeground, kBackgroundWaited, kOwnSessionWaited})
        for (KeeperDeath death :
             {KeeperDeath::BeforeAnyWrite, KeeperDeath::AfterAWrite, KeeperDeath::ByTheModule})
            cases.push_back({wrapper, death});

    std::vector<std::unique_ptr<KeeperDeathRun>> runs;
    for (const KeeperDeathCase& c : cases) {
        runs.push_back(std::make_unique<KeeperDeathRun>());
        KeeperDeathRun& run = *runs.back();
        run.c = c;
        run.inner = InstallWrapper(run.p, c.wrapper, KillerOf(c.death));
        run.p.Config(run.p.Model() + "\nSEGMIRA 1 .\n");
        WriteVolume(run.p.test + "/a.img");
        WriteFile(run.p.out + "/a_OUT.img", "an earlier result");
        WriteFile(run.p.out + "/a_OUT.hdr", "an earlier header");
        WriteFile(run.inner + "/standin-" + (BegunBeforeDeath(c.death) ? "wait" : "hold") +
                      "-segmira.exec",
                  "/a_OUT");
        run.runvane = run.p.StartDefault();
    }
    for (auto& run : runs) {
        SCOPED_TRACE(CaseName(run->c));
        KillKeeperAtItsMoment(*run);
    }
    for (auto& run : runs) {
        SCOPED_TRACE(CaseName(run->c));
        run->result = run->p.Finish(run->runvane);
        // Before the release: a process left would still be waiting for it.
        EXPECT_TRUE(ModuleProcessesEnded(run->inner));
        EXPECT_TRUE(NoProcessStaysIn(run->p.root.path()));
        run->outAfter = FolderSnapshot(run->p.out);
        run->tmpAfter = FolderSnapshot(run->p.tmp);
        WriteFile(run->inner + "/standin-release", "");
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));

    for (auto& run : runs) {
        const Pipeline& p = run->p;
        SCOPED_TRACE(CaseName(run->c));
        const bool begun = BegunBeforeDeath(run->c.death);
        EXPECT_EQ(run->result.status, 1) << run->result.output << run->result.errors;
        EXPECT_TRUE(SameSnapshot(run->outAfter, FolderSnapshot(p.out)));
        EXPECT_TRUE(SameSnapshot(run->tmpAfter, FolderSnapshot(p.tmp)));

        const std::string volume = p.test + "/a.img";
        EXPECT_TRUE(Contains(run->result.output,
                             "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                 " could not be waited for: Input/output error while processing " +
                                 volume + ".\n"))
            << run->result.output;
        // The unfinished output is removed and said to be; the earlier files the program did
        // not write stay as they were, and the line names them.
        const std::string img = p.out + "/a_OUT.img", hdr = p.out + "/a_OUT.hdr";
        const std::string line =
            begun ? "runvane removed what this run wrote for " + volume + ": " + img +
                        "; earlier files this run did not write stay: " + hdr + ".\n"
                  : "runvane wrote no file for " + volume +
                        "; earlier files this run did not write stay: " + img + ", " + hdr + ".\n";
        EXPECT_TRUE(Contains(run->result.output, line)) << run->result.output;
        std::map<std::string, std::string> files = {{"a_OUT.hdr", "an earlier header"}};
        if (!begun)
            files["a_OUT.img"] = "an earlier result";
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(files), run->outAfter));
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), run->tmpAfter));
    }
}

// What a killed keeper left of the module is killed at once (SIGKILL), never asked to end first
// (SIGTERM): the keeper's death is an abnormal end already, and a grace would leave the
// processes to init should runvane be killed meanwhile. A worker left in the background, which
// would note a SIGTERM, notes none, and no process of the module lives once runvane has ended.
TEST(RunvaneKeeperKilled, WhatItLeftIsKilledAtOnce)
{
    Pipeline p;
    const std::string inner = p.bin + "/inner";
    const std::string worker = p.bin + "/worker.sh";
    WriteFile(worker, "#!/bin/sh\n" + NotePid("$$", inner + "/worker-pid") +
                          "trap 'echo term > \"" + inner +
                          "/got-term\"; exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    fs::permissions(worker, fs::perms::owner_all);
    const std::string body = "\"" + worker + "\" &\nINNER \"$@\"\n";
    InstallWrapper(p, {"WithWorker", body.c_str()});
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteFile(inner + "/standin-hold-segmira.exec", "/a_OUT");

    const pid_t runvane = p.StartDefault();
    ASSERT_TRUE(WaitForFile(inner + "/standin-started-segmira.exec", runvane));
    ASSERT_TRUE(WaitForFile(inner + "/worker-pid", runvane));
    const pid_t workerPid = PidIn(inner, "worker-pid"), keeper = PidIn(inner, "keeper-pid");
    ASSERT_GT(workerPid, 0);
    ASSERT_GT(keeper, 0);
    ASSERT_EQ(kill(keeper, SIGKILL), 0);
    const RunResult result = p.Finish(runvane);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(ModuleProcessesEnded(inner));
    EXPECT_TRUE(WaitForEnd(workerPid));
    EXPECT_TRUE(NoProcessStaysIn(p.root.path()));
    EXPECT_FALSE(fs::exists(inner + "/got-term")) << "the worker was asked to end first";
}

// A module whose first process exits 0 leaving a child that would write later (and ignores
// SIGTERM): the child is ended before the outputs are checked, so the run fails with "did not
// write", the child is gone and the earlier result is as it was, then and later.
TEST(RunvaneWrapper, AChildLeftBehindIsEndedBeforeTheOutputsAreChecked)
{
    Pipeline p;
    const std::string inner = InstallWrapper(p, kOwnSessionLeft);
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteFile(p.out + "/a_OUT.img", "an earlier result");
    WriteFile(p.out + "/a_OUT.hdr", "an earlier header");
    const auto earlier = FolderSnapshot(p.out);
    WriteFile(inner + "/standin-hold-segmira.exec", "/a_OUT");

    const RunResult result = p.RunDefault();
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(Contains(result.output, "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                            " did not write " + p.out + "/a_OUT.img"))
        << result.output;
    EXPECT_TRUE(ModuleProcessesEnded(inner));
    EXPECT_TRUE(NoProcessStaysIn(p.root.path()));
    WriteFile(inner + "/standin-release", "");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(SameSnapshot(earlier, FolderSnapshot(p.out)));
}

// A process below the module's first one that stops (SIGSTOP) is noticed and continued with a
// line naming it; the run goes on to its result.
TEST(RunvaneWrapper, AStoppedWorkerIsContinuedWithALine)
{
    Pipeline p;
    const std::string inner = InstallWrapper(p, kForeground);
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteFile(inner + "/standin-stop-segmira.exec", std::to_string(SIGSTOP));

    const RunResult result = p.RunDefault();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(Contains(result.output, "runvane: process ")) << result.output;
    EXPECT_TRUE(Contains(result.output,
                         " of " + p.ProgramPath("segmira.exec") + " was stopped; continued\n"))
        << result.output;
    EXPECT_EQ(ReadFile(p.out + "/a_OUT.img"), VoxelBytes(kVoxels));
    EXPECT_TRUE(ModuleProcessesEnded(inner));
}
