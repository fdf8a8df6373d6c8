// Memory running out inside a commit: every clean-up on the way to the program's top (the set's,
// the name locks', the interrupt registrations') finishes without allocating, so a run ends in
// status 1 with "out of memory" and the folder as before, never in std::terminate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "safefiles/FileSet.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace {

// Set in a child: from then on every allocation of this program fails, as when the memory is
// exhausted.
std::atomic<bool> g_allocationsFail{false};

void* Allocate(std::size_t size)
{
    if (g_allocationsFail.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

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

// At each step an allocation fails and every later one too: the child's top catches it as a
// program's does. Before the commit point the earlier pair is back, after it the new pair is in
// place; no temporary, kept file, record, mark or lock file is left.
TEST(OutOfMemoryTest, AnAllocationFailingAtAnyStepOfACommitLeavesAWholeSet)
{
    testsupport::ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    const std::string out = std::filesystem::canonical(scratch.Sub("out")).string();
    const Files earlier = {{"o.img", "old"}, {"o.hdr", "old"}, {"x", "other"}};
    const Files written = {{"o.img", "new"}, {"o.hdr", "new"}, {"x", "other"}};
    for (int step = 0; step < kSteps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        for (const auto& [name, text] : earlier)
            ASSERT_TRUE(testsupport::WriteBytes(out + "/" + name, text));
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                safefiles::testing::SetCommitStepHook([step](int at) {
                    if (at == step) {
                        g_allocationsFail = true;
                        throw std::bad_alloc();
                    }
                    return true;
                });
                try {
                    return WriteOutputs(out) ? 0 : 2;
                } catch (const std::bad_alloc&) {
                    g_allocationsFail = false;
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

}  // namespace
