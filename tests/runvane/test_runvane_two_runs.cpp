// Two runs at once share nothing: runs from one installation into different folders each get
// their own result (their scratch files are their own), and two runs into one output name never
// both own it: the second waits for the first, and an interrupted one leaves the other's files.
#include "RunvanePipeline.h"
#include "tests/support/FolderSnapshot.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <set>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

const std::vector<int16_t> kOtherVoxels = {2, 6, 10, 14, 18, 22, 26, 30};
const std::vector<int16_t> kOtherHalved = {1, 3, 5, 7, 9, 11, 13, 15};

// A second testing, output and temporary directory beside the pipeline's, whose volume "a"
// holds other voxels.
struct SecondRun
{
    explicit SecondRun(const Pipeline& p, const std::string& outDir)
        : test(p.root / "test2"),
          out(outDir),
          tmp(p.root / "tmp2"),
          log(p.logs / "second"),
          errors(p.logs / "second-errors")
    {
        for (const std::string& dir : {test, out, tmp})
            fs::create_directories(dir);
        WriteFile(test + "/a.img", VoxelBytes(kOtherVoxels));
        WriteFile(test + "/a.hdr", AnalyzeHeader());
    }
    // Starts it with its standard output and error in logs of its own.
    pid_t Start(const Pipeline& p) const
    {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = p.Start({"config.txt", test, out, tmp}, "", fd, {}, errors);
        close(fd);
        return pid;
    }
    const std::string test, out, tmp, log, errors;
};

// Waits until the file holds text (with the tests' patience); false when it never came, or
// when the run `writer` ended without writing it.
bool Says(const std::string& file, const std::string& text, pid_t writer)
{
    testsupport::WaitUntil([&] { return Contains(ReadFile(file), text) || ProcessEnded(writer); });
    return Contains(ReadFile(file), text);
}

// Waits until the stand-ins have been called count times (with the tests' patience); false
// when that never came, or when one of the runs ended first.
bool Called(const Pipeline& p, size_t count, const std::vector<pid_t>& runs)
{
    const auto anEnded = [&runs] {
        for (pid_t run : runs)
            if (ProcessEnded(run))
                return true;
        return false;
    };
    testsupport::WaitUntil([&] { return p.Calls().size() >= count || anEnded(); });
    return p.Calls().size() >= count;
}

}  // namespace

// Two runs from one installation with RGL_ORIENT2 on, both held in the re-orientation and let
// go together, so that their relabelling runs side by side: each result is its own volume
// halved, and nothing is left in the program's folder or the temporary directories.
TEST(RunvaneTwoRuns, FromOneInstallationEachGetsItsOwnResult)
{
#ifndef FSLMATHS_EXE
    GTEST_SKIP() << "the image-tool wrappers were not built";
#endif
    Pipeline p;
    const SecondRun second(p, p.root / "out2");
    p.Config(p.Model() + "\nSEGMIRA 1 .\nRGL_ORIENT2 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteFile(p.bin + "/standin-hold-turnova.exec", "");
    const auto bin = FolderSnapshot(p.bin);

    const pid_t first = p.StartDefault();
    const pid_t other = second.Start(p);
    // Each run called segmira and the re-orientation, which holds.
    ASSERT_TRUE(Called(p, 4, {first, other})) << DescribeCalls(p.Calls());
    WriteFile(p.bin + "/standin-release", "");
    const RunResult firstEnd = p.Finish(first);
    const RunResult otherEnd = p.Finish(other);
    EXPECT_EQ(firstEnd.status, 0) << firstEnd.output << firstEnd.errors;
    EXPECT_EQ(otherEnd.status, 0) << ReadFile(second.log) << ReadFile(second.errors);

    EXPECT_EQ(ReadFile(p.out + "/a_OUT.img"), VoxelBytes(kHalvedVoxels));
    EXPECT_EQ(ReadFile(second.out + "/a_OUT.img"), VoxelBytes(kOtherHalved));
    // The program's folder gained only the stand-ins' own files.
    auto binNow = FolderSnapshot(p.bin);
    for (const char* standin :
         {"standin-calls.log", "standin-started-turnova.exec", "standin-release"})
        binNow.erase(standin);
    EXPECT_TRUE(SameSnapshot(bin, binNow));
    for (const std::string& tmp : {p.tmp, second.tmp})
        for (const auto& entry : fs::directory_iterator(tmp))
            EXPECT_NE(entry.path().filename().string().rfind(".runvane", 0), 0u) << entry.path();
}

// Two runs into one output folder with a volume of the same name: the second waits for the
// first with a line. Whichever of them is interrupted, the other's result is its own and whole.
TEST(RunvaneTwoRuns, IntoOneOutputNameTheSecondWaitsAndAnInterruptionLeavesTheOther)
{
    for (const bool firstInterrupted : {false, true}) {
        SCOPED_TRACE(firstInterrupted ? "the first interrupted" : "the waiting one interrupted");
        Pipeline p;
        const SecondRun second(p, p.out);
        p.Config(p.Model() + "\nSEGMIRA 1 .\n");
        WriteVolume(p.test + "/a.img");
        WriteFile(p.bin + "/standin-wait-segmira.exec", "/a_OUT");

        const pid_t first = p.StartDefault();
        ASSERT_TRUE(WaitForFile(p.bin + "/standin-started-segmira.exec", first));
        const pid_t other = second.Start(p);
        ASSERT_TRUE(
            Says(second.log, "waiting for another run writing " + p.out + "/a_OUT.hdr\n", other))
            << ReadFile(second.log);
        EXPECT_EQ(p.Calls().size(), 1u) << "the waiting run started a module";

        const pid_t interrupted = firstInterrupted ? first : other;
        const pid_t finishing = firstInterrupted ? other : first;
        ASSERT_EQ(kill(interrupted, SIGINT), 0);
        const RunResult stopped = p.Finish(interrupted);
        EXPECT_EQ(stopped.signal, SIGINT) << stopped.errors << ReadFile(second.errors);
        WriteFile(p.bin + "/standin-release", "");
        const RunResult finished = p.Finish(finishing);
        EXPECT_EQ(finished.status, 0) << finished.output << ReadFile(second.log) << finished.errors
                                      << ReadFile(second.errors);

        EXPECT_EQ(ReadFile(p.out + "/a_OUT.img"),
                  VoxelBytes(firstInterrupted ? kOtherVoxels : kVoxels));
        EXPECT_EQ(ReadFile(p.out + "/a_OUT.hdr"), AnalyzeHeader());
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(p.out))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"a_OUT.img", "a_OUT.hdr"}));
    }
}

namespace {

// The names of runvane's lock files (".<file>.runvane.lock") and of temporaries they are made
// under, in a folder.
std::set<std::string> RunLockNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        for (const std::string ending : {".runvane.lock", ".runvane"})
            if (name.size() > ending.size() &&
                name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                names.insert(name);
    }
    return names;
}

// Starts the usual run of the volume "a" with the modules of `records` switched on, held in the
// segmentation stand-in; its process, once the stand-in has started.
pid_t StartHeldInSegmira(const Pipeline& p, const std::string& records)
{
    p.Config(p.Model() + records);
    WriteVolume(p.test + "/a.img");
    WriteFile(p.bin + "/standin-hold-segmira.exec", "/a_OUT");
    const pid_t pid = p.StartDefault();
    EXPECT_TRUE(WaitForFile(p.bin + "/standin-started-segmira.exec", pid));
    return pid;
}

}  // namespace

// A run killed (SIGKILL) while a volume runs leaves runvane's locks of that volume's files in
// the output and temporary directories; a later run of another volume into the same folders
// removes them, as no process holds them, and its own result is whole.
TEST(RunvaneTwoRuns, AKilledRunsLocksAreRemovedByARunOfAnotherVolume)
{
    Pipeline p;
    const pid_t killed = StartHeldInSegmira(p, "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    EXPECT_EQ(p.Finish(killed).signal, SIGKILL);
    EXPECT_EQ(RunLockNames(p.out),
              (std::set<std::string>{".a_OUT.img.runvane.lock", ".a_OUT.hdr.runvane.lock"}));
    EXPECT_FALSE(RunLockNames(p.tmp).empty());

    fs::remove(p.test + "/a.img");
    fs::remove(p.test + "/a.hdr");
    fs::remove(p.bin + "/standin-hold-segmira.exec");
    WriteVolume(p.test + "/b.img");
    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(ReadFile(p.out + "/b_OUT.img"), VoxelBytes(kVoxels));
    EXPECT_TRUE(RunLockNames(p.out).empty()) << *RunLockNames(p.out).begin();
    EXPECT_TRUE(RunLockNames(p.tmp).empty()) << *RunLockNames(p.tmp).begin();
}

// A run of another volume into the output folder of a run that is still at work leaves that
// run's locks alone; they go when it ends.
TEST(RunvaneTwoRuns, ALiveRunsLocksStayWhileAnotherRunClearsStaleOnes)
{
    Pipeline p;
    const SecondRun second(p, p.out);
    fs::rename(second.test + "/a.img", second.test + "/b.img");
    fs::rename(second.test + "/a.hdr", second.test + "/b.hdr");
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteFile(p.bin + "/standin-hold-segmira.exec", "/a_OUT");
    const pid_t first = p.StartDefault();
    ASSERT_TRUE(WaitForFile(p.bin + "/standin-started-segmira.exec", first));
    const std::set<std::string> held = {".a_OUT.img.runvane.lock", ".a_OUT.hdr.runvane.lock"};
    ASSERT_EQ(RunLockNames(p.out), held);

    const RunResult other = p.Finish(second.Start(p));
    EXPECT_EQ(other.status, 0) << ReadFile(second.log) << ReadFile(second.errors);
    EXPECT_EQ(ReadFile(p.out + "/b_OUT.img"), VoxelBytes(kOtherVoxels));
    EXPECT_EQ(RunLockNames(p.out), held);

    WriteFile(p.bin + "/standin-release", "");
    const RunResult finished = p.Finish(first);
    EXPECT_EQ(finished.status, 0) << finished.output;
    EXPECT_TRUE(RunLockNames(p.out).empty());
}

// A user's file moved onto runvane's lock name while the run holds it (the run paused in a
// module) stays: the run succeeds, and one line says that the lock name holds another file.
TEST(RunvaneTwoRuns, AFileMovedOntoARunLockWhileItIsHeldStays)
{
    Pipeline p;
    const pid_t run = StartHeldInSegmira(p, "\nSEGMIRA 1 .\n");
    const std::string lock = fs::canonical(p.out).string() + "/.a_OUT.img.runvane.lock";
    ASSERT_TRUE(fs::exists(lock));
    WriteFile(p.root / "notes.txt", "the user's notes");
    ASSERT_EQ(std::rename((p.root / "notes.txt").c_str(), lock.c_str()), 0);
    WriteFile(p.bin + "/standin-release", "");
    const RunResult finished = p.Finish(run);
    EXPECT_EQ(finished.status, 0) << finished.output << finished.errors;
    EXPECT_TRUE(Contains(finished.output,
                         "the lock name " + lock +
                             " now holds another file than this run's lock: it was left in "
                             "place\n"))
        << finished.output;
    EXPECT_EQ(ReadFile(lock), "the user's notes");
    EXPECT_EQ(RunLockNames(p.out), (std::set<std::string>{".a_OUT.img.runvane.lock"}));
}

// A testing folder inside a killed run's scratch folder: the next run's clearing of stale
// scratch leaves that folder whole, in one line, and the run reads the volume.
TEST(RunvaneTwoRuns, TheClearingOfStaleScratchLeavesAFolderThatHoldsTheVolumes)
{
    Pipeline p;
    const pid_t killed = StartHeldInSegmira(p, "\nSEGMIRA 1 .\n");
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    EXPECT_EQ(p.Finish(killed).signal, SIGKILL);
    std::string stale;
    for (const auto& entry : fs::directory_iterator(p.tmp))
        if (entry.is_directory() && entry.path().filename().string().rfind(".runvane-", 0) == 0)
            stale = p.tmp + "/" + entry.path().filename().string();
    ASSERT_FALSE(stale.empty());
    fs::create_directory(stale + "/test");
    WriteVolume(stale + "/test/b.img");
    fs::remove(p.bin + "/standin-hold-segmira.exec");
    const auto before = FolderSnapshot(stale);

    const RunResult run = p.Run({"config.txt", stale + "/test", p.out, p.tmp});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_TRUE(
        Contains(run.output, "left the stale folder " + stale + " in place: this run reads "))
        << run.output;
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(stale)));
    EXPECT_EQ(ReadFile(p.out + "/b_OUT.img"), VoxelBytes(kVoxels));
}
