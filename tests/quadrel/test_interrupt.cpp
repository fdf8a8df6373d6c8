// SIGINT, SIGTERM and SIGHUP during a run, write errors and a file-size limit: the temporary files
// and directory go (unless --keep), the outputs (-o, -l, --rgl, --warp) are put in place together
// or not at all, so the user's folder holds the earlier outputs as they were, and one line says
// so. Runs that end the process happen in a child process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>

#include "RunFixture.h"
#include "safefiles/FileSet.h"
#include "safefiles/TempFolder.h"
#include "tests/support/FolderSnapshot.h"

namespace {

using namespace runtest;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

const char* signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// An interrupted run dies of the signal itself (a shell shows 128 + its number).
std::function<bool(int)> endedBy(int signal)
{
    return [signal](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; };
}

// The interruption line as a pattern for EXPECT_EXIT.
std::string interruptionLine(int signal, const std::string& temporaries, const std::string& fate)
{
    const std::string line =
        std::string("quadrel interrupted (") + signalName(signal) + ")" + temporaries + ". " + fate;
    return std::regex_replace(line, std::regex(R"([().])"), R"(\$&)");
}

// What a run in a child process wrote (standard output and error together) and its wait status.
struct ChildRun
{
    int status = -1;
    std::string output;
};

// Runs `body` in a child process whose streams go to a pipe (no file-size limit applies to it).
ChildRun runInChild(const std::function<int()>& body)
{
    ChildRun result;
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        const int status = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    close(ends[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    if (pid < 0 || waitpid(pid, &result.status, 0) != pid)
        ADD_FAILURE() << "the child did not run";
    return result;
}

const char* const kNoOutput = "No output was written.";
const char* const kEarlierKept = "No output was written; the earlier outputs are kept.";

class InterruptTest : public RunFixture
{
protected:
    void TearDown() override
    {
        safefiles::testing::SetCommitStepHook(nullptr);
        RunFixture::TearDown();
    }

    // Every output quadrel can write, into the folder `out` (made here, with earlier files of
    // every output name when `earlier`); Analyze -o is two files, five files in all.
    std::vector<std::string> allOutputs(const std::string& out, bool earlier) const
    {
        fs::create_directories(out);
        if (earlier)
            for (const char* name :
                 {"mask.img", "mask.hdr", "mask.nii", "labels.nii", "saved.rgl", "saved.warp"})
                std::ofstream(out + "/" + name) << "the earlier " << name;
        return {"-o",
                out + "/mask.img",
                "-l",
                out + "/labels.nii",
                "--rgl",
                out + "/saved.rgl",
                "--warp",
                out + "/saved.warp",
                "--tempdirbase",
                work_};
    }

    // Runs quadrel (to be called in a child); the exit status.
    int runQuadrelHere(std::vector<std::string> extra)
    {
        std::vector<std::string> args = command(extra);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        safefiles::testing::ForgetFilesWritten();  // as at the start of a process
        return quadrelMain(static_cast<int>(argv.size()), argv.data(), doubles());
    }

    // Runs quadrel with the linear double raising `signal` once it is called (the directory and
    // the brain files exist by then).
    int runInterrupted(int signal, std::vector<std::string> extra)
    {
        g_calls.raiseInLinear = signal;
        return runQuadrelHere(extra);
    }

    // Runs quadrel with `hook` watching the steps of putting the outputs in place (set once the
    // last registration step is done, so the temporary files are not watched).
    int runWithOutputsHook(std::function<bool(int)> hook, std::vector<std::string> extra)
    {
        g_calls.afterReslice = [hook] { safefiles::testing::SetCommitStepHook(hook); };
        return runQuadrelHere(extra);
    }
};

// A signal while the registration runs: the folder is left as it was (the earlier outputs kept,
// a directory given with --tempdir keeps the user's file) and the line says so.
TEST_F(InterruptTest, ASignalDuringTheRegistrationLeavesTheFolderAsItWas)
{
    struct Case
    {
        int signal;
        bool earlierOutputs;
        bool givenDirectory;  // --tempdir (with a file of the user's) instead of --tempdirbase
    };
    int number = 0;
    for (const Case c :
         {Case{SIGINT, false, false}, Case{SIGINT, true, false}, Case{SIGTERM, false, true},
          Case{SIGTERM, true, true}, Case{SIGHUP, false, false}, Case{SIGHUP, true, true}}) {
        SCOPED_TRACE(std::string(signalName(c.signal)) + (c.earlierOutputs ? ", earlier" : ""));
        const std::string out = dir + "/out" + std::to_string(number++);
        std::vector<std::string> extra = allOutputs(out, c.earlierOutputs);
        if (c.givenDirectory) {
            std::ofstream(work_ + "/users_file") << "keep me";
            extra[extra.size() - 2] = "--tempdir";
        }
        const auto before = FolderSnapshot(dir);
        EXPECT_EXIT(runInterrupted(c.signal, extra), endedBy(c.signal),
                    interruptionLine(c.signal, ": temporary files removed",
                                     c.earlierOutputs ? kEarlierKept : kNoOutput));
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// A signal at every step of putting the outputs in place (keeping each earlier file, renaming
// each new one in, and once all are in place): the folder holds the earlier outputs as they
// were, or none when there were none.
TEST_F(InterruptTest, ASignalWhileTheOutputsArePutInPlaceKeepsTheEarlierOutputs)
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const bool earlier : {false, true}) {
        const std::string out = dir + (earlier ? "/earlier" : "/none");
        const std::vector<std::string> extra = allOutputs(out, earlier);
        const auto before = FolderSnapshot(dir);
        const int steps = (earlier ? 5 : 0) + 5 + 1;
        for (int step = 0; step < steps; ++step) {
            const int signal = signals[step % 3];
            SCOPED_TRACE(std::string(signalName(signal)) + " at step " + std::to_string(step) +
                         (earlier ? " over earlier outputs" : ""));
            const auto raiseAt = [step, signal](int at) {
                if (at == step)
                    raise(signal);
                return true;
            };
            EXPECT_EXIT(runWithOutputsHook(raiseAt, extra), endedBy(signal),
                        interruptionLine(signal, ": temporary files removed",
                                         earlier ? kEarlierKept : kNoOutput));
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
    }
}

// A failure at every step of putting the outputs in place: status 1, no output, the earlier
// outputs as they were and no temporary file or directory.
TEST_F(InterruptTest, AFailureWhileTheOutputsArePutInPlaceKeepsTheEarlierOutputs)
{
    for (const bool earlier : {false, true}) {
        const std::string out = dir + (earlier ? "/earlier" : "/none");
        const std::vector<std::string> extra = allOutputs(out, earlier);
        const auto before = FolderSnapshot(dir);
        // The last step (every new file in place) cannot fail.
        const int steps = (earlier ? 5 : 0) + 5;
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("failing at step " + std::to_string(step) +
                         (earlier ? " over earlier outputs" : ""));
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int status = runWithOutputsHook([step](int at) { return at != step; }, extra);
            const std::string printed = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            safefiles::testing::SetCommitStepHook(nullptr);
            EXPECT_EQ(status, 1);
            EXPECT_NE(printed.find(" in place: Input/output error"), std::string::npos) << printed;
            EXPECT_NE(err.find(std::string("quadrel: ") + (earlier ? kEarlierKept : kNoOutput)),
                      std::string::npos)
                << err;
            EXPECT_EQ(printed.find("Wrote cerebrum mask"), std::string::npos) << printed;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
    }
}

// Under a file-size limit (ulimit -f) a write fails with a message instead of SIGXFSZ killing
// the run: status 1, the earlier outputs kept, no temporary directory left. The limit applies
// from the start (a temporary file of the registration fails) or only to the outputs.
TEST_F(InterruptTest, AFileSizeLimitEndsTheRunWithStatusOne)
{
    const std::string out = dir + "/out";
    std::vector<std::string> extra = allOutputs(out, true);
    extra[1] = out + "/mask.nii";
    const auto before = FolderSnapshot(dir);
    // The 16-bit temporary volumes (1440 bytes of voxels) and the output mask.nii (1072 bytes)
    // exceed it; the labels (1072 bytes) come later, the transforms are smaller.
    const auto limitFileSize = [] {
        struct rlimit bound;
        getrlimit(RLIMIT_FSIZE, &bound);
        bound.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &bound);
    };
    for (const bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "limited from the start" : "limited for the outputs");
        const ChildRun child = runInChild([&] {
            if (fromTheStart)
                limitFileSize();
            else
                g_calls.afterReslice = limitFileSize;
            return runQuadrelHere(extra);
        });
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 1) << child.status;
        EXPECT_NE(child.output.find("File too large"), std::string::npos) << child.output;
        EXPECT_NE(child.output.find(fromTheStart ? "unable to finish making label output."
                                                 : "quadrel: No output was written; the "
                                                   "earlier outputs are kept."),
                  std::string::npos)
            << child.output;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

TEST_F(InterruptTest, KeepLeavesTheTemporaryFiles)
{
    EXPECT_EXIT(runInterrupted(SIGINT, {"-o", dir + "/mask.img", "--tempdir", work_, "--keep"}),
                endedBy(SIGINT), interruptionLine(SIGINT, ": temporary files kept", kNoOutput));
    const std::string kept = keptDirectory();
    for (const char* name :
         {"masked.brain.img", "masked.brain.hdr", "scaled.atlas.img", "atlas.labels.img"})
        EXPECT_TRUE(fs::exists(kept + "/" + name)) << name;
    // Without its lock no later run takes it for a killed run's.
    EXPECT_FALSE(fs::exists(kept + "/" + safefiles::kFolderLockName));
}

// Outside a run the handlers are gone: the dispositions found before come back.
TEST_F(InterruptTest, HandlersAreRestoredAfterTheRun)
{
    struct sigaction before[2];
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before[0]), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &before[1]), 0);
    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_}), 0);
    struct sigaction after[2];
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after[0]), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &after[1]), 0);
    EXPECT_EQ(after[0].sa_handler, before[0].sa_handler);
    EXPECT_EQ(after[1].sa_handler, before[1].sa_handler);
}

// A signal that was ignored when the run started (a background job of a shell) stays ignored.
TEST_F(InterruptTest, AnIgnoredSignalStaysIgnored)
{
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            const int status =
                runInterrupted(SIGINT, {"-o", dir + "/mask.img", "--tempdirbase", work_});
            std::_Exit(status == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_TRUE(fs::exists(dir + "/mask.img"));
}

}  // namespace
