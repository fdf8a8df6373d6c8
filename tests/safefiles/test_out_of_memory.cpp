// Memory running out inside a commit: every clean-up on the way to the program's top (the set's,
// the name locks', the interrupt registrations') finishes without allocating, so a run ends in
// status 1 with "out of memory" and the folder as before, never in std::terminate.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>

#include "safefiles/FileSet.h"
#include "safefiles/HeldFile.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameLock.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace {

using Files = std::map<std::string, std::string>;

// Steps of a pair put in place over an earlier pair: keep 2, rename 2, the step before the mark
// goes (the commit point), then the clean-up: 2 kept files, the records, the flush.
constexpr int kSteps = 9;
constexpr int kCommitPoint = 5;

// A run's outputs, as a program writes them: a pair inside the run's CommitTogether.
bool WriteOutputs(const std::string& folder)
{
    safefiles::CommitTogether together;
    safefiles::FileSet pair;
    for (const char* name : {"o.img", "o.hdr"})
        if (!safefiles::WriteMember(pair, folder + "/" + name,
                                    [](std::FILE* out) { return std::fputs("new", out) >= 0; }))
            return false;
    return pair.Commit() && together.Commit();
}

// A folder holding an earlier pair and another file, written over by the runs.
class OutOfMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        out = std::filesystem::canonical(scratch.Sub("out")).string();
    }
    // The folder emptied, then holding the earlier pair and the other file only.
    bool PutEarlierPair() const
    {
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        for (const auto& [name, text] : earlier)
            if (!testsupport::WriteBytes(out + "/" + name, text))
                return false;
        return true;
    }

    testsupport::ScratchDir scratch;
    std::string out;
    const Files earlier = {{"o.img", "old"}, {"o.hdr", "old"}, {"x", "other"}};
    const Files written = {{"o.img", "new"}, {"o.hdr", "new"}, {"x", "other"}};
};

// At each step an allocation fails and every later one too: the child's top catches it as a
// program's does. Before the commit point the earlier pair is back, after it the new pair is in
// place; no temporary, kept file, record, mark or lock file is left.
TEST_F(OutOfMemoryTest, AnAllocationFailingAtAnyStepOfACommitLeavesAWholeSet)
{
    for (int step = 0; step < kSteps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_TRUE(PutEarlierPair());
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                safefiles::testing::SetCommitStepHook([step](int at) {
                    if (at == step) {
                        testsupport::FailEveryAllocation(true);
                        throw std::bad_alloc();
                    }
                    return true;
                });
                try {
                    return WriteOutputs(out) ? 0 : 2;
                } catch (const std::bad_alloc&) {
                    testsupport::FailEveryAllocation(false);
                    std::printf("test: out of memory\n");
                    return 1;
                }
            },
            60, true);
        EXPECT_EQ(end.status, 1) << end.output;
        EXPECT_EQ(end.output, "test: out of memory\n");
        EXPECT_TRUE(testsupport::SameSnapshot(
            testsupport::SnapshotOfFiles(step < kCommitPoint ? earlier : written),
            testsupport::FolderSnapshot(out)));
    }
}

// Runs run(failing, reached) for failing = 0, 1, ... until a run no longer reaches the
// allocation that fails (`reached` false): each returns "" when it kept the rules, else what
// went wrong. The runs follow one another in one child (a process per run would take minutes);
// the child names the first run that broke the rules and ends.
void SweepAllocations(long most, const std::function<std::string(long failing, bool& reached)>& run)
{
    const testsupport::ChildEnd end = testsupport::RunInChild(
        [&] {
            // Flushing to the disk allocates nothing and is not what is tested here.
            safefiles::testing::SetFlushToDisk(false);
            for (long failing = 0; failing < most; ++failing) {
                bool reached = false;
                const std::string wrong = run(failing, reached);
                if (!wrong.empty()) {
                    std::printf("allocation %ld: %s\n", failing, wrong.c_str());
                    return 2;
                }
                if (!reached)
                    return 0;
            }
            std::printf("more than %ld allocations\n", most);
            return 3;
        },
        600, true);
    EXPECT_EQ(end.signal, 0) << end.output;
    EXPECT_EQ(end.status, 0) << end.output;
}

// Every allocation of a run writing a pair over an earlier pair fails in turn, alone or with
// every later one, through the temporaries, the locks, the records and the commit: the run ends
// at its top with "out of memory" or succeeds, never with a signal, and the folder holds one
// whole pair (the earlier one, or the new one past the commit point) and no hidden file. The
// runs follow one another in one child (a process per run would take minutes); the child
// names the first run that broke this and ends.
TEST_F(OutOfMemoryTest, AnyAllocationFailingLeavesAWholeSetAndNothingHidden)
{
    constexpr long kMostAllocations = 5000;
    // One run failing at `failing`; "" when it kept the rules, else what went wrong.
    const auto run = [&](bool fromThenOn, long failing, bool& reached) -> std::string {
        if (!PutEarlierPair())
            return "cannot set up the folder";
        testsupport::FailAllocation(failing, fromThenOn);
        bool done = false, failed = false;
        try {
            done = WriteOutputs(out);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        reached = testsupport::AllocationsCounted() > failing;
        testsupport::FailAllocation(-1, false);
        const Files folder = testsupport::FolderSnapshot(out);
        if (!done && !failed)
            return "the run failed without running out of memory";
        if (folder != testsupport::SnapshotOfFiles(earlier) &&
            folder != testsupport::SnapshotOfFiles(written)) {
            std::string names;
            for (const auto& [name, description] : folder)
                names += " " + name;
            return "the folder holds" + names;
        }
        if (safefiles::NameLockedHere(out + "/o.img") || safefiles::NameLockedHere(out + "/o.hdr"))
            return "a name's lock is still taken";
        return "";
    };
    for (const bool fromThenOn : {true, false}) {
        SCOPED_TRACE(fromThenOn ? "every allocation from one on fails" : "one allocation fails");
        SweepAllocations(kMostAllocations, [&](long failing, bool& reached) {
            return run(fromThenOn, failing, reached);
        });
    }
}

// One allocation failing, or all from one on, while a second set of a run joins the run's
// outputs, which hold a first set already: the run's end leaves the earlier files alone, with
// no temporary of either set (where the joining fails), or every new one.
TEST_F(OutOfMemoryTest, AnAllocationFailingAsASetJoinsTheRunsOutputsLeavesNoTemporary)
{
    Files withBoth = written;
    withBoth.emplace("g.img", "new");
    withBoth.emplace("g.hdr", "new");
    const auto writePair = [this](safefiles::FileSet& set, const char* stem) {
        for (const char* ending : {".img", ".hdr"})
            if (!safefiles::WriteMember(set, out + "/" + stem + ending, [](std::FILE* file) {
                    return std::fputs("new", file) >= 0;
                }))
                return false;
        return true;
    };
    const auto run = [&](bool fromThenOn, long failing, bool& reached) -> std::string {
        if (!PutEarlierPair())
            return "cannot set up the folder";
        bool failed = false;
        try {
            safefiles::CommitTogether together;
            safefiles::FileSet first, second;
            if (!writePair(first, "g") || !first.Commit() || !writePair(second, "o"))
                return "the sets could not be written";
            testsupport::FailAllocation(failing, fromThenOn);
            second.Commit();
            reached = testsupport::AllocationsCounted() > failing;
            testsupport::FailAllocation(-1, false);
            together.Commit();
        } catch (const std::bad_alloc&) {
            failed = reached = true;
            testsupport::FailAllocation(-1, false);
        }
        const Files folder = testsupport::FolderSnapshot(out);
        if (folder != testsupport::SnapshotOfFiles(earlier) &&
            folder != testsupport::SnapshotOfFiles(withBoth)) {
            std::string names;
            for (const auto& [name, description] : folder)
                names += " " + name;
            return std::string(failed ? "" : "without a failure, ") + "the folder holds" + names;
        }
        return "";
    };
    for (const bool fromThenOn : {true, false}) {
        SCOPED_TRACE(fromThenOn ? "every allocation from one on fails" : "one allocation fails");
        SweepAllocations(
            2000, [&](long failing, bool& reached) { return run(fromThenOn, failing, reached); });
    }
}

// The removal of the placing mark (the commit point) as the file-call hook sees it.
bool IsMarkRemoval(const std::string& call, const std::string& path)
{
    return call == "unlink" && path.find(".set-") != std::string::npos;
}

// Memory running out from any allocation after the last step before the placing mark goes,
// alone or for good: the run says its outputs are in place exactly when the folder holds the
// new pair, whatever failed after the mark; it holds one whole pair and nothing hidden.
TEST_F(OutOfMemoryTest, FromThePlacingMarkOnTheRunSaysItsOutputsAreInPlace)
{
    constexpr int kStepBeforeTheMark = kCommitPoint - 1;
    // One run failing at `failing` counted from the last step before the mark.
    const auto run = [&](bool fromThenOn, long failing, bool& reached) -> std::string {
        if (!PutEarlierPair())
            return "cannot set up the folder";
        safefiles::testing::ForgetFilesWritten();
        safefiles::testing::SetCommitStepHook([&](int step) {
            if (step == kStepBeforeTheMark)
                testsupport::FailAllocation(failing, fromThenOn);
            return true;
        });
        bool failed = false;
        try {
            WriteOutputs(out);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        reached = testsupport::AllocationsCounted() > failing;
        testsupport::FailAllocation(-1, false);
        safefiles::testing::SetCommitStepHook(nullptr);
        const Files folder = testsupport::FolderSnapshot(out);
        const bool newPair = folder == testsupport::SnapshotOfFiles(written);
        if (!newPair && folder != testsupport::SnapshotOfFiles(earlier))
            return "the folder holds neither pair";
        if (failed && newPair != safefiles::OutputsInPlace())
            return newPair ? "the new pair is in place, the run does not say so"
                           : "the run says a new pair is in place that is not";
        return "";
    };
    for (const bool fromThenOn : {true, false}) {
        SCOPED_TRACE(fromThenOn ? "every allocation from one on fails" : "one allocation fails");
        SweepAllocations(
            500, [&](long failing, bool& reached) { return run(fromThenOn, failing, reached); });
    }
}

// With no memory left from the placing mark's removal on, the set still completes, and a signal
// during its clean-up removes the kept earlier files and names the new ones as in place.
TEST_F(OutOfMemoryTest, PastThePlacingMarkTheSetCompletesAndASignalNamesItInPlace)
{
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted in the clean-up" : "not interrupted");
        ASSERT_TRUE(PutEarlierPair());
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                safefiles::InterruptHandlers handlers;
                safefiles::SetInterruptReport("test");
                safefiles::testing::SetFileCallHook(
                    [](const std::string& call, const std::string& path) {
                        if (IsMarkRemoval(call, path))
                            testsupport::FailEveryAllocation(true);
                        return true;
                    });
                safefiles::testing::SetCommitStepHook([interrupted](int step) {
                    if (interrupted && step == kCommitPoint)
                        raise(SIGTERM);
                    return true;
                });
                try {
                    const bool done = WriteOutputs(out);
                    testsupport::FailEveryAllocation(false);
                    return done ? 0 : 2;
                } catch (const std::bad_alloc&) {
                    testsupport::FailEveryAllocation(false);
                    std::fprintf(stderr, "test: out of memory\n");
                    return 1;
                }
            },
            60);
        if (interrupted) {
            EXPECT_EQ(end.signal, SIGTERM) << end.output;
            EXPECT_EQ(end.output, "test interrupted (SIGTERM): the new " + out + "/o.img, " + out +
                                      "/o.hdr are in place\n");
        } else {
            EXPECT_EQ(end.status, 0) << end.output;
            EXPECT_EQ(end.output, "");
        }
        EXPECT_TRUE(testsupport::SameSnapshot(testsupport::SnapshotOfFiles(written),
                                              testsupport::FolderSnapshot(out)));
    }
}

}  // namespace
