// How runvane ends: stopped by a signal while a module runs, refusing folders and module
// programs before the first module, failing modules, a closed standard output and exceptions;
// and configurations with CRLF line ends and segmira options it does not use.
#include "RunvanePipeline.h"
#include "runvane/RunFlow.h"
#include "runvane/VolumeCleanup.h"
#include "tests/support/FolderSnapshot.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
using testsupport::SnapshotOfFiles;

namespace {

// The names in a folder, for snapshots that only need to say which files are left.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// How a waiting run is set up: the configuration's records, the volumes, and how segmira
// waits ("wait": after writing "unfinished" into its output, "hold": before writing anything)
// on the call whose arguments hold `pattern`.
struct WaitSetup
{
    std::string records = "SKULL_STRIP 1 .\nSEGMIRA 1 .\n";
    std::vector<std::string> volumes = {"a", "b"};
    std::string how = "wait";
    std::string pattern = "/b_OUT";
};

// A run in which segmira waits as set up; Started() says whether it got there, and gives the
// waiting stand-in's pid.
class WaitingRun
{
public:
    explicit WaitingRun(const Pipeline& p, const WaitSetup& setup = WaitSetup()) : m_p(p)
    {
        p.Config(p.Model() + "\n" + setup.records);
        for (const std::string& volume : setup.volumes)
            WriteVolume(p.test + "/" + volume + ".img");
        WriteFile(p.bin + "/standin-" + setup.how + "-segmira.exec", setup.pattern);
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
        if (!WaitForFile(m_p.bin + "/standin-started-segmira.exec", m_runvane))
            return false;
        m_module = testsupport::PidInFile(m_p.bin + "/standin-started-segmira.exec");
        return m_module > 0;
    }
    // Sends signal to target (runvane or its module), then waits for runvane's end.
    RunResult SignalAndFinish(pid_t target, int signal)
    {
        EXPECT_GT(target, 0) << "no process to signal";
        if (target > 0)
            EXPECT_EQ(kill(target, signal), 0) << "the target is gone";
        return Finish();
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

const char* SignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class RunvaneStopped : public testing::TestWithParam<int>
{};

}  // namespace

// The run's scratch folder in the temporary directory, where the modules run ("" when none).
std::string ScratchFolderIn(const std::string& tmp)
{
    for (const std::string& name : Names(tmp))
        if (name.rfind(".runvane-scratch-", 0) == 0)
            return tmp + "/" + name;
    return "";
}

// A user's folder beside the run's folders, with a file and a folder of files in it.
std::string UsersFolder(const Pipeline& p)
{
    const std::string home = p.root / "home";
    fs::create_directories(home + "/papers");
    WriteFile(home + "/notes.txt", "a user's notes");
    WriteFile(home + "/papers/draft.txt", "a draft");
    return home;
}

// A run that ends well removes its scratch folder with what a module left there: links to a
// user's folder, in it and one folder down, go, and the user's folder stays with all it holds.
TEST(RunvaneScratch, LinksAModuleLeftGoAndWhatTheyLeadToStays)
{
    Pipeline p;
    const std::string home = UsersFolder(p);
    const auto homeBefore = FolderSnapshot(home);
    WriteFile(p.bin + "/standin-litter-segmira.exec", home);
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    const RunResult result = p.RunDefault();
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_EQ(ScratchFolderIn(p.tmp), "");
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(p.tmp)));
    EXPECT_TRUE(SameSnapshot(homeBefore, FolderSnapshot(home)));
}

// The signal reaches the module (in a process group of its own), runvane waits for it, removes
// what volume b had started (its skull-stripped temporaries and the unfinished b_OUT.img) and
// its scratch folder with whatever segmira left there (a file, a folder, links to a user's
// folder, which stays with all it holds), says so in one line and dies of the signal; volume a,
// when it came first, stays whole.
TEST_P(RunvaneStopped, WhileAModuleRuns)
{
    const int signal = GetParam();
    Pipeline p;
    const std::string home = UsersFolder(p);
    const auto homeBefore = FolderSnapshot(home);
    WriteFile(p.bin + "/standin-litter-segmira.exec", home);
    WaitingRun run(p);
    ASSERT_TRUE(run.Started()) << "the stand-in never started";
    ASSERT_EQ(ReadFile(p.out + "/b_OUT.img"), "unfinished");
    const std::string scratch = ScratchFolderIn(p.tmp);
    ASSERT_TRUE(fs::exists(scratch + "/litter.d/inner.txt")) << scratch;
    ASSERT_TRUE(fs::is_symlink(scratch + "/litter.link")) << scratch;
    EXPECT_EQ(getpgid(run.Module()), run.Module()) << "the module shares runvane's process group";
    const RunResult result = run.SignalAndFinish(run.Runvane(), signal);

    EXPECT_EQ(result.signal, signal) << result.errors;
    EXPECT_TRUE(ProcessGone(run.Module())) << "the module outlived runvane";
    EXPECT_TRUE(ProcessGone(-run.Module())) << "a process of the module's group outlived runvane";
    EXPECT_TRUE(NoProcessStaysIn(p.root.path()));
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
    EXPECT_TRUE(SameSnapshot(homeBefore, FolderSnapshot(home)));
    EXPECT_EQ(result.errors, std::string("runvane interrupted (") + SignalName(signal) +
                                 "): stopped in volume " + p.test +
                                 "/b.img, whose unfinished outputs and temporaries were removed; " +
                                 (aDone ? "1" : "0") + " of 2 volumes done\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, RunvaneStopped, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& testInfo) {
                             return std::string(SignalName(testInfo.param) + 3);
                         });

// An earlier run's result of the volume stays when a signal ends the run before segmira
// wrote over it; once segmira has written its output, that output goes and the earlier header
// it has not written yet stays. The line says which earlier files stay.
TEST_P(RunvaneStopped, EarlierResultsStayUntilAModuleWritesOverThem)
{
    const int signal = GetParam();
    for (const std::string how : {"hold", "wait"}) {
        SCOPED_TRACE(how);
        Pipeline p;
        const std::string img = p.out + "/v0_OUT.img", hdr = p.out + "/v0_OUT.hdr";
        WriteFile(img, "an earlier result");
        WriteFile(hdr, "an earlier header");
        const auto earlier = FolderSnapshot(p.out);
        WaitSetup setup;
        setup.records = "SEGMIRA 1 .\n";
        setup.volumes = {"v0"};
        setup.how = how;
        setup.pattern = "/v0_OUT";
        WaitingRun run(p, setup);
        ASSERT_TRUE(run.Started()) << "the stand-in never started";
        const RunResult result = run.SignalAndFinish(run.Runvane(), signal);
        EXPECT_EQ(result.signal, signal) << result.errors;

        const std::string prefix = std::string("runvane interrupted (") + SignalName(signal) +
                                   "): stopped in volume " + p.test + "/v0.img";
        if (how == "hold") {
            EXPECT_TRUE(SameSnapshot(earlier, FolderSnapshot(p.out)));
            EXPECT_EQ(result.errors, prefix +
                                         " before this run wrote any of its files; earlier files "
                                         "this run did not write stay: " +
                                         img + ", " + hdr + "; 0 of 1 volumes done\n");
        } else {
            EXPECT_EQ(Names(p.out), std::set<std::string>{"v0_OUT.hdr"});
            EXPECT_EQ(ReadFile(hdr), "an earlier header");
            EXPECT_EQ(result.errors,
                      prefix +
                          ", whose unfinished outputs and temporaries were removed; earlier files "
                          "this run did not write stay: " +
                          hdr + "; 0 of 1 volumes done\n");
        }
    }
}

namespace {

// The parent of a process, from /proc (0 when it cannot be read).
pid_t ParentOf(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 >= stat.size())
        return 0;
    return static_cast<pid_t>(std::atoi(stat.c_str() + paren + 4));
}

}  // namespace

// A module that links an earlier result aside before it writes (as a writer keeping the earlier
// file until its own is in place does) and is stopped in that window, made wide: runvane
// interrupted by SIGTERM, SIGINT or SIGHUP (the module puts the pair back as it dies), or the
// module's keeper killed (the module dies before it can). Either way the earlier files have
// their inode, bytes and modification time; only their change time moved. They stay byte for
// byte, and the line names them as staying.
TEST(RunvaneEarlierResult, LinkedAsideByAStoppedModuleStays)
{
    for (const int ending : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(ending == 0 ? "keeper killed" : SignalName(ending));
        Pipeline p;
        const std::string img = p.out + "/v0_OUT.img", hdr = p.out + "/v0_OUT.hdr";
        WriteFile(img, "an earlier result");
        WriteFile(hdr, "an earlier header");
        const auto earlier = FolderSnapshot(p.out);
        struct stat before = {};
        ASSERT_EQ(stat(img.c_str(), &before), 0);
        WaitSetup setup;
        setup.records = "SEGMIRA 1 .\n";
        setup.volumes = {"v0"};
        setup.how = "linkaside";
        WaitingRun run(p, setup);
        ASSERT_TRUE(run.Started()) << "the stand-in never started";

        const std::string volume = p.test + "/v0.img";
        const std::string stay = "earlier files this run did not write stay: " + img + ", " + hdr;
        if (ending != 0) {
            const RunResult result = run.SignalAndFinish(run.Runvane(), ending);
            EXPECT_EQ(result.signal, ending) << result.errors;
            EXPECT_EQ(result.errors, std::string("runvane interrupted (") + SignalName(ending) +
                                         "): stopped in volume " + volume +
                                         " before this run wrote any of its files; " + stay +
                                         "; 0 of 1 volumes done\n");
        } else {
            const pid_t keeper = ParentOf(run.Module());
            ASSERT_GT(keeper, 1);
            const RunResult result = run.SignalAndFinish(keeper, SIGKILL);
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_TRUE(Contains(result.output,
                                 "runvane wrote no file for " + volume + "; " + stay + ".\n"))
                << result.output;
        }
        EXPECT_TRUE(SameSnapshot(earlier, FolderSnapshot(p.out)));
        EXPECT_TRUE(Names(p.tmp).empty());
        struct stat after = {};
        ASSERT_EQ(stat(img.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_FALSE(after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                     after.st_ctim.tv_nsec == before.st_ctim.tv_nsec)
            << "the module never linked the earlier file aside";
    }
}

// runvane killed outright (SIGKILL, no handler runs): its module dies with it, and nothing
// is written after runvane ended.
TEST(RunvaneKilled, ItsModuleEndsWithItAndWritesNothingAfterwards)
{
    Pipeline p;
    WaitingRun run(p);
    ASSERT_TRUE(run.Started()) << "the stand-in never started";
    const RunResult result = run.SignalAndFinish(run.Runvane(), SIGKILL);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_TRUE(WaitForEnd(run.Module())) << "the module outlived runvane";
    EXPECT_TRUE(NoProcessStaysIn(p.root.path()));
    const auto left = FolderSnapshot(p.out);
    // A module left running would now write its outputs.
    run.Release();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(SameSnapshot(left, FolderSnapshot(p.out)));
    EXPECT_EQ(ReadFile(p.out + "/b_OUT.img"), "unfinished");
}

// A module that reads its standard input while runvane runs at a terminal gets the end of its
// input at once: it never waits on the terminal (which its process group does not hold).
TEST(RunvaneAtATerminal, AModuleReadingItsInputGetsTheEndOfIt)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string terminal = ptsname(master);
    ASSERT_EQ(write(master, "typed\n", 6), 6);

    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    WriteFile(p.bin + "/standin-read-segmira.exec", "");
    // runvane leads a session whose terminal is the pseudo-terminal, as from a login shell.
    const pid_t pid = p.Start({"config.txt", p.test, p.out, p.tmp}, "", -1, [&terminal] {
        setsid();
        const int fd = open(terminal.c_str(), O_RDWR);
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0)
            _exit(124);
    });
    const RunResult run = p.Finish(pid);
    close(master);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(ReadFile(p.bin + "/standin-read-result-segmira.exec"), "end of input");
    EXPECT_TRUE(fs::exists(p.out + "/sub_OUT.img"));
}

// A module that stops anyway is named in a line and never waited on: one stopped for the
// terminal is ended (it would only stop again), one stopped otherwise is continued.
TEST(RunvaneStoppedModule, IsEndedOrContinuedWithALine)
{
    struct Case
    {
        int signal;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {SIGTTIN, 1, "ended, as it waits on the terminal"},
        {SIGTTOU, 1, "ended, as it waits on the terminal"},
        {SIGSTOP, 0, "continued"},
        {SIGTSTP, 0, "continued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Pipeline p;
        p.Config(p.Model() + "\nSEGMIRA 1 .\n");
        WriteVolume(p.test + "/sub.img");
        WriteFile(p.bin + "/standin-stop-segmira.exec", std::to_string(c.signal));
        const RunResult run = p.RunDefault();
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string program = p.ProgramPath("segmira.exec");
        EXPECT_TRUE(Contains(run.output, "runvane: " + program + " was stopped by signal " +
                                             std::to_string(c.signal) + " (" + strsignal(c.signal) +
                                             "); " + c.line + "\n"))
            << run.output;
        if (c.status == 1) {
            EXPECT_TRUE(Contains(run.output, "segmira.exec fail! " + program +
                                                 " was ended by signal 15 (Terminated) while "
                                                 "processing " +
                                                 p.test + "/sub.img.\n"))
                << run.output;
        }
        EXPECT_EQ(fs::exists(p.out + "/sub_OUT.img"), c.status == 0);
    }
}

TEST(RunvaneModuleFailure, ModuleEndedByASignalIsNamedWithTheSignalAndTheVolume)
{
    Pipeline p;
    WaitingRun run(p);
    ASSERT_TRUE(run.Started()) << "the stand-in never started";
    const RunResult result = run.SignalAndFinish(run.Module(), SIGKILL);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.output, "segmira.exec fail! " + p.ProgramPath("segmira.exec") +
                                            " was ended by signal 9 (Killed) while processing " +
                                            p.test + "/b.img.\n"))
        << result.output;
}

// ---------------------------------------------------------------- configurations

// A configuration saved with CRLF line ends (the last line ended by a lone '\r', a tab as a
// separator), or with CR-only line ends, gives the same command lines and outputs as the one
// saved with LF ends.
TEST(RunvaneConfiguration, CrlfAndCrLineEndsReadAsLf)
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

    const std::string variants[] = {
        p.Model() + "\r\nSKULL_STRIP 1 -x 1\r\nSEGMIRA\t1\t-s 0.5\r",
        p.Model() + "\rSKULL_STRIP 1 -x 1\rSEGMIRA\t1\t-s 0.5\r",
    };
    for (const std::string& config : variants) {
        SCOPED_TRACE(config.find("\r\n") != std::string::npos ? "CRLF" : "CR only");
        for (const std::string& dir : {p.out, p.tmp}) {
            fs::remove_all(dir);
            fs::create_directory(dir);
        }
        fs::remove(p.bin + "/standin-calls.log");
        p.Config(config);
        const RunResult run = p.RunDefault();
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, lfRun.output);
        EXPECT_EQ(p.Calls(), lfCalls);
        EXPECT_TRUE(SameSnapshot(lfOut, FolderSnapshot(p.out)));
        EXPECT_TRUE(SameSnapshot(lfTmp, FolderSnapshot(p.tmp)));
    }
}

// An option letter segmira does not use (a typo for -s, say) is named once on standard error
// with the value it takes, and still passed on, as segmira ignores it alike; it never takes
// the option after it as its value.
TEST(RunvaneConfiguration, UnusedSegmiraOptionIsNamedAndPassedOn)
{
    struct Case
    {
        std::string arguments;
        std::string warnings;
    };
    const Case cases[] = {
        {"-S1.5 -s0.1", "option -S with value 1.5 is not used by segmira; ignored\n"},
        {"-S 1.5 -s 0.1", "option -S with value 1.5 is not used by segmira; ignored\n"},
        {"-S -s 0.1", "option -S is not used by segmira; ignored\n"},
        {"-Q1 -s 0.5 -Q 1",
         "option -Q with value 1 is not used by segmira; ignored\n"
         "option -Q with value 1 is not used by segmira; ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Pipeline p;
        p.Config(p.Model() + "\nSEGMIRA 1 " + c.arguments + "\n");
        WriteVolume(p.test + "/sub.img");
        const RunResult run = p.RunDefault();
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.errors, c.warnings);
        const std::vector<Words> calls = p.Calls();
        ASSERT_EQ(calls.size(), 1u);
        Words passed;
        for (size_t at = 0; at < c.arguments.size();) {
            const size_t blank = std::min(c.arguments.find(' ', at), c.arguments.size());
            passed.push_back(c.arguments.substr(at, blank - at));
            at = blank + 1;
        }
        EXPECT_EQ(Words(calls[0].begin() + 5, calls[0].end()), passed);
    }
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

// Once a volume is done, the line says which volumes' outputs stand, whatever ends the run.
TEST(RunvaneEnding, ExceptionsEndInStatusOneWithTheReason)
{
    struct Case
    {
        size_t done;  // volumes done before the exception, of 3
        std::function<int()> run;
        std::string line;
    };
    const Case cases[] = {
        {0, []() -> int { throw std::bad_alloc(); }, "runvane: out of memory\n"},
        {0, []() -> int { throw std::runtime_error("the disk is gone"); },
         "runvane: the disk is gone\n"},
        {0, []() -> int { throw 7; }, "runvane: an unexpected error ended the run\n"},
        {0, []() { return 0; }, ""},
        {2, []() -> int { throw std::bad_alloc(); },
         "runvane: out of memory; 2 of 3 volumes done, their outputs in place\n"},
        {1, []() -> int { throw std::runtime_error("the disk is gone"); },
         "runvane: the disk is gone; 1 of 3 volumes done, their outputs in place\n"},
        {3, []() -> int { throw 7; },
         "runvane: an unexpected error ended the run; 3 of 3 volumes done, their outputs in "
         "place\n"},
        {3, []() { return 0; }, ""},
    };
    for (const Case& c : cases) {
        const testsupport::ChildEnd end = testsupport::RunInChild([&c] {
            NoteVolumesDone(c.done, 3);
            return CatchAtTop(c.run);
        });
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
        VolumeCleanup cleanup("sub.img");
        cleanup.Add({started, side, dir / "never-written"});
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_FALSE(fs::exists(started));
    EXPECT_FALSE(fs::exists(side));

    WriteFile(started, "done");
    {
        VolumeCleanup cleanup("sub.img");
        cleanup.Add({started});
        cleanup.Keep();
    }
    EXPECT_EQ(ReadFile(started), "done");
}

// Of the files noted before a module ran, an exception removes those the module created or
// changed (rewritten, or replaced by another file); one left as it was, or still absent, stays.
TEST(RunvaneEnding, OnlyFilesTheModuleCreatedOrChangedGoOnAnException)
{
    TempDir dir;
    const std::string kept = dir / "kept", rewritten = dir / "rewritten",
                      replaced = dir / "replaced", created = dir / "created",
                      absent = dir / "absent";
    for (const std::string& file : {kept, rewritten, replaced})
        WriteFile(file, "earlier");
    const NotedFiles noted({kept, rewritten, replaced, created, absent});
    WriteFile(rewritten, "written by the module");
    WriteFile(replaced + ".new", "earlier");
    fs::rename(replaced + ".new", replaced);
    WriteFile(created, "new");
    for (const std::string& file : {rewritten, replaced, created})
        EXPECT_TRUE(noted.Changed(file)) << file;
    for (const std::string& file : {kept, absent})
        EXPECT_FALSE(noted.Changed(file)) << file;

    try {
        VolumeCleanup cleanup("sub.img");
        cleanup.AddChanged(noted);
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"kept"});
    EXPECT_EQ(ReadFile(kept), "earlier");
}

// Out of memory right after a module ended, before its files were registered (a test hook
// throws). After the first module, what this run wrote for the volume goes (the intermediate
// pair) and nothing of the run is left. After the second, the volume's last step, its new pair
// (written over an earlier pair) is in place and stays, as does what the volume kept on success:
// the user never ends with neither result. Either way the run ends with status 1 and
// "runvane: out of memory".
TEST(RunvaneEnding, OutOfMemoryRightAfterAModuleLeavesNothingUnfinished)
{
    for (const int failingModule : {1, 2}) {
        SCOPED_TRACE(failingModule);
        Pipeline p;
        p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
        WriteVolume(p.test + "/sub.img");
        WriteFile(p.out + "/sub_OUT.img", "an earlier result");
        WriteFile(p.out + "/sub_OUT.hdr", "an earlier header");
        const auto earlier = FolderSnapshot(p.out);
        const testsupport::ChildEnd end = testsupport::RunInChild([&p, failingModule] {
            program_dir = fs::canonical(p.bin).string();
            int ended = 0;
            runvane_testing::SetAfterModuleHook([&ended, failingModule] {
                if (++ended == failingModule)
                    throw std::bad_alloc();
            });
            return CatchAtTop([&p] {
                MODULE_LIST list;
                std::string model;
                if (ConfigSetting(list, p.bin + "/config.txt", p.tmp + "/", model) != 0)
                    return 2;
                return ProcessOneFile(p.test + "/sub.img", p.out + "/sub_OUT.img", model, list);
            });
        });
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.output, "runvane: out of memory\n");
        EXPECT_EQ(p.Calls().size(), static_cast<size_t>(failingModule));
        if (failingModule == 1) {
            EXPECT_TRUE(fs::is_empty(p.tmp));
            EXPECT_TRUE(SameSnapshot(earlier, FolderSnapshot(p.out)));
        } else {
            EXPECT_TRUE(
                SameSnapshot(testsupport::SnapshotOfFiles({{"sub_OUT.img", VoxelBytes(kVoxels)},
                                                           {"sub_OUT.hdr", AnalyzeHeader()}}),
                             FolderSnapshot(p.out)));
            EXPECT_EQ(Names(p.tmp), (std::set<std::string>{"sub_OUT_SKULL_STRIP_Image.img",
                                                           "sub_OUT_SKULL_STRIP_Image.hdr"}));
        }
    }
}

// Out of memory in the middle of a whole run (after a module of the second volume ended): the
// run's scratch folder in the temporary directory goes on the way to the top with what the
// volume had written, and the first volume's finished files stay, as the line says.
TEST(RunvaneEnding, OutOfMemoryInTheMiddleOfARunLeavesNoScratchFolder)
{
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteVolume(p.test + "/b.img");
    const testsupport::ChildEnd end = testsupport::RunInChild([&p] {
        program_dir = fs::canonical(p.bin).string();
        int ended = 0;
        runvane_testing::SetAfterModuleHook([&ended] {
            if (++ended == 3)
                throw std::bad_alloc();
        });
        return CatchAtTop([&p] { return RunFlow(p.bin + "/config.txt", p.test, p.out, p.tmp); });
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.output, "runvane: out of memory; 1 of 2 volumes done, their outputs in place\n");
    EXPECT_EQ(p.Calls().size(), 3u);
    for (const std::string& entry : Names(p.tmp))
        EXPECT_EQ(entry.find(".runvane-scratch-"), std::string::npos) << entry;
    // The volume taken first (in the folder's order) is whole.
    const std::set<std::string> outputs = Names(p.out);
    EXPECT_TRUE(outputs == (std::set<std::string>{"a_OUT.hdr", "a_OUT.img"}) ||
                outputs == (std::set<std::string>{"b_OUT.hdr", "b_OUT.img"}));
}

#ifdef FAILALLOC_LIBRARY
// Memory running out in the last allocations of a whole run of the program (the preloaded
// failing allocator: each one alone, and every one from each on), where the volume's files are
// kept and its progress noted: status 0 with the clean run's files, or status 1 and one line,
// which says the volume is done exactly when its outputs stand as a clean run leaves them;
// otherwise nothing of the run is left.
TEST(RunvaneEnding, MemoryRunningOutAsAVolumeEndsSaysWhetherItsOutputsStand)
{
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
    const std::string countFile = p.logs / "allocations";
    const auto run = [&p](const std::string& failing, const char* mode,
                          const std::string& countTo) {
        for (const std::string& dir : {p.out, p.tmp}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        return p.Finish(p.Start({"config.txt", p.test, p.out, p.tmp}, "", -1, [&] {
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            setenv("LD_PRELOAD", FAILALLOC_LIBRARY, 1);
            setenv("NEURAKIT_FAIL_ALLOCATION", failing.c_str(), 1);
            setenv("NEURAKIT_FAIL_MODE", mode, 1);
            if (!countTo.empty())
                setenv("NEURAKIT_ALLOCATION_COUNT", countTo.c_str(), 1);
        }));
    };
    const RunResult clean = run("0", "once", countFile);
    ASSERT_EQ(clean.status, 0) << clean.errors;
    const auto cleanOut = FolderSnapshot(p.out);
    const auto cleanTmp = FolderSnapshot(p.tmp);
    ASSERT_FALSE(cleanOut.empty());
    const long total = std::stol(ReadFile(countFile));
    const std::string doneNote = "; 1 of 1 volumes done, their outputs in place\n";
    for (const char* mode : {"once", "on"}) {
        for (long failing = std::max(1L, total - 40); failing <= total; ++failing) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(failing));
            const RunResult ended = run(std::to_string(failing), mode, "");
            ASSERT_EQ(ended.signal, 0) << ended.errors;
            const bool done =
                ended.status == 0 || (ended.errors.size() > doneNote.size() &&
                                      ended.errors.compare(ended.errors.size() - doneNote.size(),
                                                           doneNote.size(), doneNote) == 0);
            if (ended.status != 0) {
                ASSERT_EQ(ended.status, 1);
                EXPECT_EQ(ended.errors.rfind("runvane: out of memory", 0), 0u) << ended.errors;
                EXPECT_EQ(std::count(ended.errors.begin(), ended.errors.end(), '\n'), 1)
                    << ended.errors;
            }
            if (done) {
                EXPECT_TRUE(SameSnapshot(cleanOut, FolderSnapshot(p.out)));
                EXPECT_TRUE(SameSnapshot(cleanTmp, FolderSnapshot(p.tmp)));
            } else {
                EXPECT_TRUE(fs::is_empty(p.out)) << ended.errors;
                EXPECT_TRUE(fs::is_empty(p.tmp)) << ended.errors;
            }
        }
    }
}
#endif
