// How runvane's end leaves the disk: folder chains of any depth that a module leaves in its
// working folder or at an output name go without a signal, at the normal end, under SIGTERM and
// after a SIGKILL; a signal while the scratch folder, or a killed run's, is being removed either
// finishes the removal or names the folder, and the next run clears what stays; and once the
// last module has put a volume's outputs in place, nothing that ends the run removes them.
#include "RunvanePipeline.h"
#include "runvane/RunFlow.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/PathIdentity.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderChain.h"
#include "tests/support/FolderSnapshot.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

const std::string kScratchPrefix = ".runvane-scratch-";
const std::string kMarked = ".removing";

// Makes the pipeline's folders in memory where it can (deep and crowded fixtures are made and
// removed there quickly); the earlier setting returns with the object.
class InFastTempFolders
{
public:
    InFastTempFolders()
    {
        const char* was = std::getenv("TMPDIR");
        m_had = was != nullptr;
        m_was = m_had ? was : "";
        const std::string fast = testsupport::FastTempBase();
        if (!fast.empty())
            setenv("TMPDIR", fast.c_str(), 1);
    }
    ~InFastTempFolders()
    {
        if (m_had)
            setenv("TMPDIR", m_was.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool m_had = false;
    std::string m_was;
};

// The scratch folders (marked for removal or not) in the temporary directory.
std::set<std::string> ScratchFoldersIn(const std::string& tmp)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(tmp))
        if (entry.path().filename().string().rfind(kScratchPrefix, 0) == 0)
            found.insert(entry.path().string());
    return found;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first scratch folder marked for removal in tmp, once one is there; "" when the run ended
// first (it removed the folder before the test looked, which a loaded machine may make it do).
std::string MarkedScratchFolder(const std::string& tmp, pid_t run)
{
    std::string marked;
    testsupport::WaitUntil([&] {
        for (const std::string& folder : ScratchFoldersIn(tmp))
            if (EndsWith(folder, kMarked))
                marked = folder;
        return !marked.empty() || ProcessEnded(run);
    });
    return marked;
}

// Waits until the folder holds at most `most` entries or is gone.
void WaitUntilEmptiedTo(const std::string& folder, long most)
{
    testsupport::WaitUntil([&] { return testsupport::CountEntries(folder) <= most; });
}

// The names moved into a folder (renamed there) since the object was made, however briefly
// they stayed: the kernel keeps the events until they are read.
class MovesInto
{
public:
    explicit MovesInto(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0) << "no inotify: " << std::strerror(errno);
        if (m_fd >= 0) {
            EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO), 0) << folder;
        }
    }
    ~MovesInto()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    MovesInto(const MovesInto&) = delete;
    MovesInto& operator=(const MovesInto&) = delete;

    std::set<std::string> Names()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t got = 0;
        while (m_fd >= 0 && (got = read(m_fd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    m_names.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return m_names;
    }

private:
    int m_fd;
    std::set<std::string> m_names;
};

size_t LineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One volume through segmira, in folders of the test's own.
void OneVolume(const Pipeline& p)
{
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/sub.img");
}

// Where a module leaves its folder chain, and how the run ends.
enum class Ending { Normal, Sigterm, Sigkill };

struct ChainCase
{
    const char*
        where;  // "cwd": the module's working folder (the scratch folder); "img": its output
    Ending ending;
};

class RunvaneDeepChain : public testing::TestWithParam<ChainCase>
{};

constexpr long kChainLevels = 10000;

}  // namespace

// A module leaves a chain of 10,000 folders in its working folder or at its output name. At the
// normal end and under SIGTERM runvane ends with one line, never by another signal, and nothing
// of the chain or of the run is left. After a SIGKILL an innocent run clears the killed run's
// scratch folder with its chain; a chain at the output name is refused by it with a line.
TEST_P(RunvaneDeepChain, EndsWithALineAndLeavesNothing)
{
    const ChainCase& c = GetParam();
    const InFastTempFolders fast;
    Pipeline p;
    OneVolume(p);
    const std::string output = p.out + "/sub_OUT.img";
    WriteFile(p.bin + "/standin-deep-segmira.exec",
              std::string(c.where) + " " + std::to_string(kChainLevels));
    if (c.ending != Ending::Normal)
        WriteFile(p.bin + "/standin-hold-segmira.exec", "");
    const pid_t runvane = p.StartDefault();
    if (c.ending != Ending::Normal) {
        ASSERT_TRUE(WaitForFile(p.bin + "/standin-started-segmira.exec", runvane));
        kill(runvane, c.ending == Ending::Sigterm ? SIGTERM : SIGKILL);
    }
    const RunResult ended = p.Finish(runvane);
    switch (c.ending) {
    case Ending::Normal:
        EXPECT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.status, std::string(c.where) == "cwd" ? 0 : 1) << ended.output;
        break;
    case Ending::Sigterm:
        EXPECT_EQ(ended.signal, SIGTERM);
        EXPECT_EQ(LineCount(ended.errors), 1u) << ended.errors;
        EXPECT_EQ(ended.errors.rfind("runvane interrupted (SIGTERM): stopped in volume", 0), 0u)
            << ended.errors;
        break;
    case Ending::Sigkill: {
        EXPECT_EQ(ended.signal, SIGKILL);
        fs::remove(p.bin + "/standin-deep-segmira.exec");
        fs::remove(p.bin + "/standin-hold-segmira.exec");
        const RunResult innocent = p.RunDefault();
        EXPECT_EQ(innocent.signal, 0);
        if (std::string(c.where) == "img") {
            // A folder at the output name, which no record says whose it is, is the user's.
            EXPECT_EQ(innocent.status, 1) << innocent.output;
            EXPECT_NE(innocent.output.find(output), std::string::npos) << innocent.output;
            // Once the user has removed it, the next run clears the killed run's scratch.
            ASSERT_EQ(safefiles::RemoveFolderTree(AT_FDCWD, output.c_str()), 0);
        } else {
            EXPECT_EQ(innocent.status, 0) << innocent.output << innocent.errors;
        }
        const RunResult cleared = p.RunDefault();
        EXPECT_EQ(cleared.signal, 0);
        EXPECT_EQ(cleared.status, 0) << cleared.output << cleared.errors;
        break;
    }
    }
    EXPECT_TRUE(ScratchFoldersIn(p.tmp).empty());
    EXPECT_FALSE(fs::is_directory(output));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, RunvaneDeepChain,
    testing::Values(ChainCase{"cwd", Ending::Normal}, ChainCase{"cwd", Ending::Sigterm},
                    ChainCase{"cwd", Ending::Sigkill}, ChainCase{"img", Ending::Normal},
                    ChainCase{"img", Ending::Sigterm}, ChainCase{"img", Ending::Sigkill}));

namespace {

constexpr long kCrowd = 30000;

// How far the removal has come when the signal is sent: entries left at most.
class RunvaneStoppedWhileRemoving : public testing::TestWithParam<long>
{};

// Stops the run, sends it SIGTERM while it is stopped and lets it go on; true when the folder
// still stood while the run was stopped: the signal then lands while the run removes the folder,
// its handlers in place, however late the test looked. Otherwise the run may have ended its
// removal, and its handling of signals, before the signal came.
bool SigtermWhileFolderStands(pid_t run, const std::string& folder)
{
    kill(run, SIGSTOP);
    testsupport::WaitUntil([run] { return ProcessStateOf(run) == 'T' || ProcessEnded(run); });
    const bool stands = !folder.empty() && fs::exists(folder);
    kill(run, SIGTERM);
    kill(run, SIGCONT);
    return stands;
}

// After the signal: a run that ended by it wrote one line (surely so when the signal landed
// while the run removed a folder, `inRemoval`), which names the scratch folder that stays, if
// one does; a later run clears what stays.
void ExpectNamedOrGoneAndClearedLater(const Pipeline& p, const RunResult& ended,
                                      const std::string& lineStart, bool inRemoval)
{
    EXPECT_TRUE(ended.signal == SIGTERM || ended.status == 0) << ended.errors;
    if (inRemoval) {
        EXPECT_EQ(ended.signal, SIGTERM) << ended.output << ended.errors;
    }
    // A signal that came after the run had stopped handling signals ends it without a line.
    if (ended.signal == SIGTERM && (inRemoval || !ended.errors.empty())) {
        EXPECT_EQ(LineCount(ended.errors), 1u) << ended.errors;
        EXPECT_EQ(ended.errors.rfind(lineStart, 0), 0u) << ended.errors;
    }
    for (const std::string& folder : ScratchFoldersIn(p.tmp))
        if (ended.signal == SIGTERM && lineStart.find("after") != std::string::npos)
            EXPECT_NE(ended.errors.find(folder), std::string::npos) << ended.errors;
    fs::remove(p.bin + "/standin-many-segmira.exec");
    const RunResult later = p.RunDefault();
    EXPECT_EQ(later.status, 0) << later.output << later.errors;
    EXPECT_TRUE(ScratchFoldersIn(p.tmp).empty());
}

}  // namespace

// SIGTERM while the run removes its scratch folder at its end, where a module left 30,000 files:
// the removal is finished, or the line names the folder that stays, marked for removal; the
// next run clears it.
TEST_P(RunvaneStoppedWhileRemoving, TheScratchFolderAtTheEnd)
{
    const InFastTempFolders fast;
    Pipeline p;
    OneVolume(p);
    WriteFile(p.bin + "/standin-many-segmira.exec", std::to_string(kCrowd));
    MovesInto moves(p.tmp);
    const pid_t runvane = p.StartDefault();
    // The signal comes once the removal has come as far as the case says, or at once when the
    // test looks too late: the run may have removed the folder, or ended, by then.
    const std::string marked = MarkedScratchFolder(p.tmp, runvane);
    if (!marked.empty())
        WaitUntilEmptiedTo(marked, GetParam());
    const bool inRemoval = SigtermWhileFolderStands(runvane, marked);
    const RunResult ended = p.Finish(runvane);
    bool wasMarked = false;
    for (const std::string& name : moves.Names())
        wasMarked = wasMarked || (name.rfind(kScratchPrefix, 0) == 0 && EndsWith(name, kMarked));
    EXPECT_TRUE(wasMarked) << "the scratch folder was not marked for removal";
    ExpectNamedOrGoneAndClearedLater(
        p, ended, "runvane interrupted (SIGTERM): stopped after volume " + p.test + "/sub.img",
        inRemoval);
    if (ended.signal == SIGTERM && !ended.errors.empty()) {
        EXPECT_NE(ended.errors.find("1 of 1 volumes done"), std::string::npos) << ended.errors;
    }
}

// SIGTERM while a run clears a killed run's scratch folder of 30,000 files: the folder is marked
// for removal before anything of it goes (its lock file included), so the next run clears the
// rest.
TEST_P(RunvaneStoppedWhileRemoving, AKilledRunsScratchFolder)
{
    const InFastTempFolders fast;
    Pipeline p;
    OneVolume(p);
    const std::string stale = p.tmp + "/" + kScratchPrefix + "Stale1";
    ASSERT_TRUE(testsupport::MakeManyFiles(stale, kCrowd));
    WriteFile(stale + "/.held-by-run", "");
    MovesInto moves(p.tmp);
    const pid_t runvane = p.StartDefault();
    // Once the stale folder has left its name (marked, as the check below says), the signal
    // comes when the removal has come as far as the case says, or at once when it is done.
    testsupport::WaitUntil([&] { return !fs::exists(stale) || ProcessEnded(runvane); });
    WaitUntilEmptiedTo(stale + kMarked, GetParam());
    const bool inRemoval = SigtermWhileFolderStands(runvane, stale + kMarked);
    const RunResult ended = p.Finish(runvane);
    EXPECT_EQ(moves.Names().count(fs::path(stale + kMarked).filename().string()), 1u)
        << "the stale folder was not marked for removal before it went";
    ExpectNamedOrGoneAndClearedLater(p, ended, "runvane interrupted (SIGTERM): stopped ",
                                     inRemoval);
}

INSTANTIATE_TEST_SUITE_P(Delays, RunvaneStoppedWhileRemoving,
                         testing::Values(kCrowd, 20000L, 5000L));

namespace {

// An in-process whole run of one volume in a child whose hook runs right after each module ends:
// what the child wrote on standard error and how it ended. With a countFile, the number of
// allocations counted (tests/support/FailingAllocations.h) when the run ended is written there.
testsupport::ChildEnd RunWithHook(const Pipeline& p, const std::function<void()>& afterModule,
                                  const std::string& countFile = "")
{
    return testsupport::RunInChild([&p, &afterModule, &countFile] {
        program_dir = fs::canonical(p.bin).string();
        runvane_testing::SetAfterModuleHook(afterModule);
        const int status =
            CatchAtTop([&p] { return RunFlow(p.bin + "/config.txt", p.test, p.out, p.tmp); });
        const long counted = testsupport::AllocationsCounted();
        testsupport::FailAllocation(-1, false);
        if (!countFile.empty())
            testsupport::WriteBytes(countFile, std::to_string(counted));
        return status;
    });
}

// The volume's new outputs, as segmira's stand-in writes them over the earlier result.
std::map<std::string, std::string> NewOutputs()
{
    return testsupport::SnapshotOfFiles(
        {{"sub_OUT.img", VoxelBytes(kVoxels)}, {"sub_OUT.hdr", AnalyzeHeader()}});
}

void WriteEarlierResult(const Pipeline& p)
{
    WriteFile(p.out + "/sub_OUT.img", "an earlier result");
    WriteFile(p.out + "/sub_OUT.hdr", "an earlier header");
}

}  // namespace

// A signal right after the last module put the volume's outputs in place (over an earlier
// result): they stay, and the line counts the volume as done.
TEST(RunvaneFinishedVolume, StandsWhenASignalComesRightAfterIt)
{
    Pipeline p;
    OneVolume(p);
    WriteEarlierResult(p);
    const testsupport::ChildEnd end = RunWithHook(p, [] { raise(SIGTERM); });
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(end.output, "runvane interrupted (SIGTERM): stopped after volume " + p.test +
                              "/sub.img; 1 of 1 volumes done\n");
    EXPECT_TRUE(SameSnapshot(NewOutputs(), FolderSnapshot(p.out)));
    EXPECT_TRUE(fs::is_empty(p.tmp));
}

// Each allocation from the last module's end on fails (alone, and with every later one): the
// run ends with status 0, or 1 and one line that counts the volume as done; its new outputs
// stay, and no scratch folder is left.
TEST(RunvaneFinishedVolume, StandsWhateverAllocationFailsAfterIt)
{
    Pipeline p;
    OneVolume(p);
    const std::string doneLine =
        "runvane: out of memory; 1 of 1 volumes done, their outputs in place\n";
    const std::string countFile = p.logs / "counted";
    WriteEarlierResult(p);
    const testsupport::ChildEnd counting = RunWithHook(
        p, [] { testsupport::FailAllocation(LONG_MAX, false); }, countFile);
    ASSERT_EQ(counting.status, 0) << counting.output;
    const long window = std::stol(ReadFile(countFile));
    ASSERT_GT(window, 0);
    for (const bool fromThenOn : {false, true}) {
        for (long failing = 0; failing < window; ++failing) {
            SCOPED_TRACE(std::to_string(failing) + (fromThenOn ? " on" : " once"));
            WriteEarlierResult(p);
            const testsupport::ChildEnd end = RunWithHook(
                p, [failing, fromThenOn] { testsupport::FailAllocation(failing, fromThenOn); });
            ASSERT_EQ(end.signal, 0) << end.output;
            if (end.status != 0)
                EXPECT_EQ(end.output, doneLine);
            EXPECT_TRUE(SameSnapshot(NewOutputs(), FolderSnapshot(p.out)));
            EXPECT_TRUE(ScratchFoldersIn(p.tmp).empty());
        }
    }
}

// While a module writes a volume's output holding the output lock every program takes, another
// program writing the same name as segmira-gmm run by hand does (through safefiles) waits for
// the module, with its line; runvane holds no such lock while its module runs. The module then
// fails: runvane removes what the module wrote, and the other program's file stays, whether it
// was put in place while runvane still ran on the name (marked as another program's, and named
// in runvane's line) or after; nothing else is left in the output folder.
TEST(RunvaneOutputLocks, AnotherProgramWaitsAndItsFileStays)
{
    Pipeline p;
    OneVolume(p);
    const std::string output = p.out + "/sub_OUT.img";
    for (const char* control : {"lock", "hold", "partial"})
        WriteFile(p.bin + "/standin-" + std::string(control) + "-segmira.exec", "");
    const pid_t runvane = p.StartDefault();
    ASSERT_TRUE(WaitForFile(p.bin + "/standin-started-segmira.exec", runvane));

    const std::string said = p.logs / "second-program";
    std::fflush(stdout);
    const pid_t second = fork();
    if (second == 0) {
        const int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(125);
        const std::string text = "the user's result";
        _exit(safefiles::WriteFile(output,
                                   [&text](std::FILE* out) {
                                       return std::fwrite(text.data(), 1, text.size(), out) ==
                                              text.size();
                                   })
                  ? 0
                  : 2);
    }
    const std::string waiting = "waiting for another run writing " + output + "\n";
    testsupport::WaitUntil([&] { return EndsWith(ReadFile(said), "\n") || ProcessEnded(second); });
    EXPECT_EQ(ReadFile(said), waiting);
    WriteFile(p.bin + "/standin-release", "");
    const RunResult ended = p.Finish(runvane);
    EXPECT_EQ(ended.status, 1) << ended.output;
    const testsupport::ChildEnd secondEnd = testsupport::WaitBounded(second);
    EXPECT_EQ(secondEnd.status, 0);
    EXPECT_TRUE(SameSnapshot(testsupport::SnapshotOfFiles({{"sub_OUT.img", "the user's result"}}),
                             FolderSnapshot(p.out)));
    const std::string named = "; files another program wrote there meanwhile stay: " + output;
    if (ended.output.find(named) == std::string::npos)
        EXPECT_NE(ended.output.find("runvane removed what this run wrote for " + p.test +
                                    "/sub.img: " + output),
                  std::string::npos)
            << ended.output;
}
