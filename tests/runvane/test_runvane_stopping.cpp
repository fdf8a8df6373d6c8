// How runvane ends: stopped by a signal while a module runs, refusing folders and module
// programs before the first module, failing modules, a closed standard output and exceptions;
// and configurations with CRLF line ends and segmira options it does not use.
#include "RunvanePipeline.h"
#include "runvane/RunFlow.h"
#include "runvane/VolumeCleanup.h"
#include "tests/support/FolderSnapshot.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::TempDir;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

// Waits until path exists, at most 60 s.
bool AppearsInTime(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The names in a folder, for snapshots that only need to say which files are left.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A run over volumes a and b in which segmira waits on volume b, holding an unfinished
// "b_OUT.img"; Started() says whether it got there, and gives the waiting stand-in's pid.
class WaitingRun
{
public:
    explicit WaitingRun(const Pipeline& p) : m_p(p)
    {
        p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
        WriteVolume(p.test + "/a.img");
        WriteVolume(p.test + "/b.img");
        WriteFile(p.bin + "/standin-wait-segmira.exec", "/b_OUT");
        m_runvane = p.StartDefault();
    }
    ~WaitingRun()
    {
        // Whatever happened, nothing of the run stays behind the test.
        if (m_runvane > 0 && !m_finished) {
            kill(m_runvane, SIGKILL);
            m_p.Finish(m_runvane);
        }
        Release();
    }

    bool Started()
    {
        if (!AppearsInTime(m_p.bin + "/standin-started-segmira.exec"))
            return false;
        m_module = std::stoi(ReadFile(m_p.bin + "/standin-started-segmira.exec"));
        return m_module > 0;
    }
    RunResult Finish()
    {
        m_finished = true;
        return m_p.Finish(m_runvane);
    }
    // Lets a stand-in that still waits go on and write its outputs.
    void Release() const { WriteFile(m_p.bin + "/standin-release", ""); }

    pid_t Runvane() const { return m_runvane; }
    pid_t Module() const { return m_module; }

private:
    const Pipeline& m_p;
    pid_t m_runvane = -1;
    pid_t m_module = -1;
    bool m_finished = false;
};

bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

const char* SignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class RunvaneStopped : public testing::TestWithParam<int>
{};

}  // namespace

// The signal reaches the module (in a process group of its own), runvane waits for it, removes
// what volume b had started (its skull-stripped temporaries and the unfinished b_OUT.img),
// says so in one line and dies of the signal; volume a, when it came first, stays whole.
TEST_P(RunvaneStopped, WhileAModuleRuns)
{
    const int signal = GetParam();
    Pipeline p;
    WaitingRun run(p);
    ASSERT_TRUE(run.Started()) << "the stand-in never started";
    ASSERT_EQ(ReadFile(p.out + "/b_OUT.img"), "unfinished");
    EXPECT_EQ(getpgid(run.Module()), run.Module()) << "the module shares runvane's process group";
    ASSERT_EQ(kill(run.Runvane(), signal), 0);
    const RunResult result = run.Finish();

    EXPECT_EQ(result.signal, signal) << result.errors;
    EXPECT_TRUE(ProcessGone(run.Module())) << "the module outlived runvane";
    EXPECT_TRUE(ProcessGone(-run.Module())) << "a process of the module's group outlived runvane";
    // A module left running would now write its outputs.
    run.Release();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const bool aDone = fs::exists(p.out + "/a_OUT.img");
    const std::set<std::string> expectedOut =
        aDone ? std::set<std::string>{"a_OUT.img", "a_OUT.hdr"} : std::set<std::string>{};
    const std::set<std::string> expectedTmp =
        aDone ? std::set<std::string>{"a_OUT_SKULL_STRIP_Image.img", "a_OUT_SKULL_STRIP_Image.hdr"}
              : std::set<std::string>{};
    EXPECT_EQ(Names(p.out), expectedOut);
    EXPECT_EQ(Names(p.tmp), expectedTmp);
    EXPECT_EQ(result.errors, std::string("runvane interrupted (") + SignalName(signal) +
                                 "): stopped in volume " + p.test +
                                 "/b.img, whose unfinished outputs and temporaries were removed; " +
                                 (aDone ? "1" : "0") + " of 2 volumes done\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, RunvaneStopped, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& testInfo) {
                             return std::string(SignalName(testInfo.param) + 3);
                         });

TEST(RunvaneModuleFailure, ModuleEndedByASignalIsNamedWithTheSignalAndTheVolume)
{
    Pipeline p;
    WaitingRun run(p);
    ASSERT_TRUE(run.Started()) << "the stand-in never started";
    ASSERT_EQ(kill(run.Module(), SIGKILL), 0);
    const RunResult result = run.Finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.output, "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                            " was ended by signal 9 (Killed) while processing " +
                                            p.test + "/b.img.\n"))
        << result.output;
}

// ---------------------------------------------------------------- configurations

// A configuration saved with CRLF line ends (the last line ended by a lone '\r', a tab as a
// separator) gives the same command lines and outputs as the one saved with LF ends.
TEST(RunvaneConfiguration, CrlfLineEndsReadAsLf)
{
    Pipeline p;
    WriteVolume(p.test + "/sub.img");
    const std::string lf = p.Model() + "\nSKULL_STRIP 1 -x 1\nSEGMIRA\t1\t-s 0.5";
    p.Config(lf + "\n");
    const RunResult lfRun = p.RunDefault();
    ASSERT_EQ(lfRun.status, 0) << lfRun.output;
    const std::vector<Words> lfCalls = p.Calls();
    const auto lfOut = FolderSnapshot(p.out);
    const auto lfTmp = FolderSnapshot(p.tmp);
    ASSERT_EQ(lfCalls.size(), 2u);
    EXPECT_EQ(lfCalls[1].back(), "0.5");

    for (const std::string& dir : {p.out, p.tmp}) {
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
    fs::remove(p.bin + "/standin-calls.log");
    p.Config(p.Model() + "\r\nSKULL_STRIP 1 -x 1\r\nSEGMIRA\t1\t-s 0.5\r");
    const RunResult crlfRun = p.RunDefault();
    ASSERT_EQ(crlfRun.status, 0) << crlfRun.output;
    EXPECT_EQ(crlfRun.output, lfRun.output);
    EXPECT_EQ(p.Calls(), lfCalls);
    EXPECT_TRUE(SameSnapshot(lfOut, FolderSnapshot(p.out)));
    EXPECT_TRUE(SameSnapshot(lfTmp, FolderSnapshot(p.tmp)));
}

// An option letter segmira does not use (a typo for -s, say) is named once on standard error
// and still passed on, as segmira ignores it.
TEST(RunvaneConfiguration, UnusedSegmiraOptionIsNamedAndPassedOn)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 -S 1.5 -s 0.5 -Q 1\n");
    WriteVolume(p.test + "/sub.img");
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.errors,
              "option -S is not used by segmira; ignored\n"
              "option -Q is not used by segmira; ignored\n");
    const std::vector<Words> calls = p.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Words(calls[0].begin() + 5, calls[0].end()),
              (Words{"-S", "1.5", "-s", "0.5", "-Q", "1"}));
}

// ---------------------------------------------------------------- other endings

// Standard output closed by its reader ("runvane ... | head -1"): a write error, not a death;
// the run stops after the volume at hand with status 1.
TEST(RunvaneEnding, ClosedStandardOutputEndsWithStatusOne)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteVolume(p.test + "/b.img");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t pid = p.Start({"config.txt", p.test, p.out, p.tmp}, "", fds[1]);
    close(fds[1]);
    const RunResult run = p.Finish(pid);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "runvane: can't write its lines to standard output\n");
    EXPECT_EQ(p.Calls().size(), 1u);
}

TEST(RunvaneEnding, ExceptionsEndInStatusOneWithTheReason)
{
    struct Case
    {
        std::function<int()> run;
        std::string line;
    };
    const Case cases[] = {
        {[]() -> int { throw std::bad_alloc(); }, "runvane: out of memory\n"},
        {[]() -> int { throw std::runtime_error("the disk is gone"); },
         "runvane: the disk is gone\n"},
        {[]() -> int { throw 7; }, "runvane: an unexpected error ended the run\n"},
        {[]() { return 0; }, ""},
    };
    for (const Case& c : cases) {
        const testsupport::ChildEnd end =
            testsupport::RunInChild([&c] { return CatchAtTop(c.run); });
        EXPECT_EQ(end.signal, 0) << c.line;
        EXPECT_EQ(end.status, c.line.empty() ? 0 : 1) << c.line;
        EXPECT_EQ(end.output, c.line);
    }
}

// An exception in the middle of a volume removes what its modules had started to write; a
// volume that ended keeps its files.
TEST(RunvaneEnding, VolumeFilesGoOnAnExceptionAndStayWhenKept)
{
    TempDir dir;
    const std::string started = dir / "sub_OUT.img", side = dir / "sub_OUT.hdr";
    WriteFile(started, "unfinished");
    WriteFile(side, "unfinished");
    try {
        VolumeCleanup cleanup;
        cleanup.Add({started, side, dir / "never-written"});
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_FALSE(fs::exists(started));
    EXPECT_FALSE(fs::exists(side));

    WriteFile(started, "done");
    {
        VolumeCleanup cleanup;
        cleanup.Add({started});
        cleanup.Keep();
    }
    EXPECT_EQ(ReadFile(started), "done");
}
