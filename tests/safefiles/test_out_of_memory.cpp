// Memory running out inside a commit: every clean-up on the way to the program's top (the set's,
// the name locks', the interrupt registrations') finishes without allocating, so a run ends in
// status 1 with "out of memory" and the folder as before, never in std::terminate.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "safefiles/FileSet.h"
#include "safefiles/HeldFile.h"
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
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                // Flushing to the disk allocates nothing and is not what is tested here.
                safefiles::testing::SetFlushToDisk(false);
                for (long failing = 0; failing < kMostAllocations; ++failing) {
                    bool reached = false;
                    const std::string wrong = run(fromThenOn, failing, reached);
                    if (!wrong.empty()) {
                        std::printf("allocation %ld: %s\n", failing, wrong.c_str());
                        return 2;
                    }
                    if (!reached)
                        return 0;
                }
                std::printf("more than %ld allocations\n", kMostAllocations);
                return 3;
            },
            600, true);
        EXPECT_EQ(end.signal, 0) << end.output;
        EXPECT_EQ(end.status, 0) << end.output;
    }
}

}  // namespace
