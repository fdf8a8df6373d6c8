// A module that is more than one process: wrapper scripts around the module program, run in
// the foreground, in the background with `wait`, or left behind in a session of its own. No
// process of the module outlives runvane however runvane ends, nothing is written after it
// ended, and a stopped process anywhere in the tree is continued with a line.
#include "RunvanePipeline.h"
#include "tests/support/FolderSnapshot.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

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

// Installs segmira.exec as a shell script around the stand-in, which is installed in
// bin/inner: its control files (standin-*) go there. Returns that folder.
std::string InstallWrapper(const Pipeline& p, const Wrapper& wrapper)
{
    const std::string inner = p.bin + "/inner";
    fs::create_directories(inner);
    fs::create_symlink(STANDIN_EXE, inner + "/segmira.exec");
    std::string body = wrapper.body;
    const std::string program = "\"" + inner + "/segmira.exec\"";
    body.replace(body.find("INNER"), 5, program);
    const std::string script = p.bin + "/segmira.exec";
    fs::remove(script);
    WriteFile(script, "#!/bin/sh\necho $$ > \"" + inner + "/wrapper-pid\"\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    return inner;
}

// Each process of the module, as far as the test learnt its id, has ended.
::testing::AssertionResult ModuleProcessesEnded(const std::string& inner)
{
    for (const char* file : {"/wrapper-pid", "/standin-started-segmira.exec"}) {
        const std::string text = ReadFile(inner + file);
        if (text.empty())
            continue;
        const pid_t pid = std::stoi(text);
        if (!EndsInTime(pid))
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
    ASSERT_TRUE(AppearsInTime(inner + "/standin-started-segmira.exec"));
    ASSERT_EQ(kill(runvane, c.signal), 0);
    const RunResult result = p.Finish(runvane);
    EXPECT_EQ(result.signal, c.signal) << result.output << result.errors;
    EXPECT_TRUE(ModuleProcessesEnded(inner));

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
