// Memory running out anywhere in a labelling run with the real registration: one allocation of a
// registration step failing, or every allocation from some point of the run on, ends the run with
// status 1 and the one line "quadrel: out of memory" (or with status 0 and the outputs of a clean
// run), never with a signal or a sanitizer's report; no temporary directory and no output is
// left, and a later run gives what a clean run gives. Each run is a child process; malloc and
// calloc fail as operator new does (FailingMallocs.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quadrel/Quadrel09.h"
#include "quadrel/frontends.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/TempFolder.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"
#include "vol3d/vol3d.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// Where allocations are counted from: the start of the run, or of one registration step's
// front end.
enum class Phase { run, linear, warp, reslice };
constexpr int kPhases = 4;

const char* NameOf(Phase phase)
{
    static const char* const names[] = {"run", "linear fit", "warp fit", "warp reslice"};
    return names[static_cast<int>(phase)];
}

// The allocation that fails, counted from the start of `phase`: that one alone (in a step, the
// allocations after the step succeed again) or every one from it on. Without one, the
// allocations are counted: those of the whole run, or those of each step.
struct FailurePoint
{
    Phase phase = Phase::run;
    long allocation = -1;  // -1: none fails
    bool forGood = false;
};

FailurePoint g_point;
long g_counted[kPhases] = {};
// While the run's allocations are counted: the count when each step began and ended.
long g_stepBegan[kPhases] = {};
long g_stepEnded[kPhases] = {};

// Whether allocations are counted from the start of `phase` (none fails).
bool Counts(Phase phase)
{
    return g_point.allocation < 0 && (phase == Phase::run) == (g_point.phase == Phase::run);
}

void Arm(Phase phase)
{
    if (Counts(Phase::run) && phase != Phase::run)
        g_stepBegan[static_cast<int>(phase)] = testsupport::AllocationsCounted();
    if (Counts(phase))
        testsupport::FailAllocation(LONG_MAX, false);
    else if (g_point.allocation >= 0 && g_point.phase == phase)
        testsupport::FailAllocation(g_point.allocation, g_point.forGood);
}

void Disarm(Phase phase)
{
    if (Counts(Phase::run) && phase != Phase::run)
        g_stepEnded[static_cast<int>(phase)] = testsupport::AllocationsCounted();
    if (Counts(phase))
        g_counted[static_cast<int>(phase)] = testsupport::AllocationsCounted();
    if (Counts(phase) || (g_point.allocation >= 0 && g_point.phase == phase && !g_point.forGood))
        testsupport::FailAllocation(-1, false);
}

template <Phase phase, int (*frontEnd)(int, const char**)>
int ArmedStep(int argc, const char** argv)
{
    Arm(phase);
    const int status = frontEnd(argc, argv);
    Disarm(phase);
    return status;
}

FrontEnds ArmedFrontEnds()
{
    FrontEnds f;
    f.alignLinear = ArmedStep<Phase::linear, align_linear_main>;
    f.warpFit = ArmedStep<Phase::warp, mod_warp_fit>;
    f.warpReslice = ArmedStep<Phase::reslice, mod_warp_reslice>;
    return f;
}

// `count` points spread evenly over allocations 0 ... total - 1, the first and the last among
// them.
std::vector<long> SpreadPoints(long total, long count)
{
    std::vector<long> points;
    for (long k = 0; k < count && total > 0; ++k) {
        const long point = count > 1 ? k * (total - 1) / (count - 1) : 0;
        if (points.empty() || points.back() != point)
            points.push_back(point);
    }
    return points;
}

// A child's exit status when the leak check found memory the run lost.
constexpr int kLeaked = 77;

class OutOfMemoryRunTest : public testsupport::ScratchDirTest
{
protected:
    // A 2 mm grid small enough for many runs: an ellipsoid brain with a smooth intensity
    // pattern; the atlas a shifted and stretched copy, labelled left and right.
    static constexpr int X = 20, Y = 24, Z = 18;

    void SetUp() override
    {
        testsupport::ScratchDirTest::SetUp();
        if (HasFatalFailure())
            return;
        writeBrain(dir + "/subject.img", 0.0, 1.0, nullptr);
        Vol3D<unsigned char> labels;
        writeBrain(dir + "/atlas_brain.img", 1.2, 1.08, &labels);
        labels.resx = labels.resy = labels.resz = 2.0f;
        ASSERT_TRUE(labels.write(dir + "/atlas_labels.img"));
        work_ = dir + "/work";
        out_ = dir + "/out";
        fs::create_directory(work_);
        fs::create_directory(out_);
    }

    void writeBrain(const std::string& name, double shift, double stretch,
                    Vol3D<unsigned char>* labels)
    {
        Vol3D<unsigned short> brain;
        ASSERT_TRUE(brain.setsize(X, Y, Z));
        if (labels != nullptr) {
            ASSERT_TRUE(labels->setsize(X, Y, Z));
        }
        brain.resx = brain.resy = brain.resz = 2.0f;
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    const double u = (x - X / 2.0 + 0.5 - shift) / (0.4 * X * stretch);
                    const double v = (y - Y / 2.0 + 0.5) / (0.4 * Y);
                    const double w = (z - Z / 2.0 + 0.5 + shift / 2) / (0.4 * Z);
                    const double r = u * u + v * v + w * w;
                    const bool inside = r < 1.0;
                    const double value =
                        inside ? 2000.0 + 900.0 * std::cos(3.0 * u) * std::sin(2.0 + 2.5 * v) +
                                     700.0 * w + 500.0 * r
                               : 0.0;
                    const int i = x + X * (y + Y * z);
                    brain.data()[i] = static_cast<unsigned short>(value);
                    if (labels != nullptr)
                        labels->data()[i] = inside ? (u < 0 ? 1 : 2) : 0;
                }
        ASSERT_TRUE(brain.write(name));
    }

    std::vector<std::string> command() const
    {
        return {"quadrel",
                "-i",
                dir + "/subject.img",
                "--atlas",
                dir + "/atlas_brain.img",
                "--atlaslabels",
                dir + "/atlas_labels.img",
                "-o",
                out_ + "/mask.img",
                "-l",
                out_ + "/labels.img",
                "--tempdirbase",
                work_};
    }

    // Runs quadrel in this process with the failure point; the exit status, or kLeaked.
    int runArmed(const FailurePoint& point)
    {
        g_point = point;
        std::vector<std::string> args = command();
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        safefiles::testing::ForgetFilesWritten();  // as at the start of a process
        Arm(Phase::run);
        const int status =
            quadrelMain(static_cast<int>(argv.size()), argv.data(), ArmedFrontEnds());
        Disarm(Phase::run);
        testsupport::FailAllocation(-1, false);
#if defined(__SANITIZE_ADDRESS__)
        if (__lsan_do_recoverable_leak_check() != 0)
            return kLeaked;
#endif
        return status;
    }

    // Runs quadrel in a child with the failure point: standard error in the end's output,
    // standard output in the file printed_.
    testsupport::ChildEnd runChild(const FailurePoint& point)
    {
        return testsupport::RunInChild(
            [&] {
                const int out = open(printed_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(out, STDOUT_FILENO);
                close(out);
                return runArmed(point);
            },
            120);
    }

    // A clean run in this process: its outputs, and the allocations of `counted` (the run, or
    // any step for every step) counted.
    void runClean(Phase counted)
    {
        printed_ = dir + "/printed.txt";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = runArmed(FailurePoint{counted, -1, false});
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << errors << printed;
        clean_ = FolderSnapshot(out_);
        ASSERT_EQ(clean_.size(), 5u);  // the folder, the mask and the labels
        fs::remove_all(out_);
        fs::create_directory(out_);
    }

    long counted(Phase phase) const
    {
        return g_counted[static_cast<int>(phase)];
    }

    // The run ended as memory running out must end it, left no temporary directory, and left
    // either no output or the clean run's.
    void expectSoundEnd(const testsupport::ChildEnd& end, const FailurePoint& point)
    {
        SCOPED_TRACE(std::string(NameOf(point.phase)) + ", allocation " +
                     std::to_string(point.allocation) + (point.forGood ? " on" : " alone"));
        const std::string printed = testsupport::ReadText(printed_);
        const std::string inPlace = "quadrel: out of memory; the new outputs are in place\n";
        EXPECT_EQ(end.signal, 0) << end.output;
        if (end.status == 0 || end.output == inPlace) {
            EXPECT_EQ(end.output, end.status == 0 ? "" : inPlace);
            EXPECT_TRUE(SameSnapshot(clean_, FolderSnapshot(out_)));
        } else {
            EXPECT_EQ(end.status, 1);
            EXPECT_EQ(end.output, "quadrel: out of memory\n");
            EXPECT_TRUE(fs::is_empty(out_));
            EXPECT_FALSE(testsupport::NamesAFileProblem(printed)) << printed;
        }
        EXPECT_TRUE(fs::is_empty(work_)) << FolderSnapshot(work_).size() << " entries left";
        fs::remove_all(out_);
        fs::create_directory(out_);
        fs::remove_all(work_);
        fs::create_directory(work_);
    }

    std::string work_, out_, printed_;
    std::map<std::string, std::string> clean_;
};

// One allocation of a registration step failing (the warp fit at every tenth of its
// allocations, the linear fit and the reslice at a few): status 1 and one line.
TEST_F(OutOfMemoryRunTest, AnAllocationFailingInARegistrationStepEndsTheRunWithOneLine)
{
    runClean(Phase::warp);
    if (HasFatalFailure())
        return;
    const std::pair<Phase, long> samples[] = {
        {Phase::warp, 11}, {Phase::linear, 4}, {Phase::reslice, 4}};
    for (const auto& [phase, count] : samples) {
        ASSERT_GT(counted(phase), 0) << NameOf(phase);
        for (const long n : SpreadPoints(counted(phase), count)) {
            const FailurePoint point{phase, n, false};
            expectSoundEnd(runChild(point), point);
        }
    }
}

// Memory running out for good at points spread over the whole run, inside each registration
// step and in its final clean-up: status 1 and one line, or status 0 with the whole outputs;
// nothing left; then a run with memory to spare gives what the clean run gave.
TEST_F(OutOfMemoryRunTest, MemoryRunningOutForGoodLeavesNothingAndARerunIsClean)
{
    runClean(Phase::run);
    if (HasFatalFailure())
        return;
    const long total = counted(Phase::run);
    ASSERT_GT(total, 0);
    std::vector<long> points = SpreadPoints(total, 12);
    for (const Phase step : {Phase::linear, Phase::warp, Phase::reslice}) {
        const int k = static_cast<int>(step);
        ASSERT_LT(g_stepBegan[k], g_stepEnded[k]) << NameOf(step);
        points.push_back((g_stepBegan[k] + g_stepEnded[k]) / 2);  // inside each step
    }
    for (long last = total - 3; last < total; ++last)  // the final clean-up
        points.push_back(last);
    for (const long n : points) {
        const FailurePoint point{Phase::run, n, true};
        expectSoundEnd(runChild(point), point);
    }
    const testsupport::ChildEnd rerun = runChild(FailurePoint{});
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_TRUE(SameSnapshot(clean_, FolderSnapshot(out_)));
    EXPECT_TRUE(fs::is_empty(work_));
}

// The temporary directory goes while every allocation fails: its removal reads the entries of
// each folder without allocating (many entries, a sub-folder, a link that is not followed).
TEST(TemporaryDirectoryRemoval, SucceedsWhileEveryAllocationFails)
{
    testsupport::ScratchDir scratch;
    safefiles::HeldFolder folder;
    ASSERT_TRUE(folder.Make(scratch.Path(), "neurakit"));
    const std::string path = folder.Path();
    for (int k = 0; k < 150; ++k)
        std::ofstream(path + "/scratch.file.with.a.rather.long.name." + std::to_string(k)) << k;
    fs::create_directory(path + "/inner");
    std::ofstream(path + "/inner/file") << "inner";
    std::ofstream(scratch.File("outside")) << "the user's";
    fs::create_symlink(scratch.File("outside"), path + "/link");
    fs::create_directory_symlink(scratch.Path(), path + "/folder.link");

    testsupport::FailEveryAllocation(true);
    const std::string error = folder.Remove();
    testsupport::FailEveryAllocation(false);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(testsupport::ReadText(scratch.File("outside")), "the user's");
}

}  // namespace
