// Allocation failures inside one call of the registration library (tests/support/
// FailingAllocations.h; the test program fails malloc, calloc and realloc as well): the call made
// again for each allocation it makes, with that one failing, or every one from it on.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "registration/rgl_errors.h"
#include "safefiles/FileSet.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FolderSnapshot.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rgltest {

// One call of a driver: its code (a std::bad_alloc leaving it is out of memory too).
using DriverCall = std::function<RGL_Error()>;

// How one call ended.
struct CallEnd
{
    RGL_Error code = 0;
    bool threw = false;  // std::bad_alloc left the call
    std::string output;  // what it printed

    bool OutOfMemory() const { return threw || code == RGL_MEMORY_ALLOCATION_ERROR; }
    std::string Described() const
    {
        return "code " + std::to_string(code) + (threw ? ", std::bad_alloc" : "") + "\n" + output;
    }
};

// Standard output caught in memory while it lives, call after call (cheaper than a new file
// for each call).
class CaughtStandardOutput
{
public:
    CaughtStandardOutput() : fd_(memfd_create("caught-output", 0))
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (fd_ >= 0)
            dup2(fd_, STDOUT_FILENO);
    }
    ~CaughtStandardOutput()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        if (fd_ >= 0)
            close(fd_);
    }
    CaughtStandardOutput(const CaughtStandardOutput&) = delete;
    CaughtStandardOutput& operator=(const CaughtStandardOutput&) = delete;

    // What was printed since the last call; forgotten then.
    std::string Take()
    {
        std::fflush(stdout);
        std::string text(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
        if (!text.empty() && pread(fd_, text.data(), text.size(), 0) < 0)
            text.clear();
        if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0)
            ADD_FAILURE() << "the caught output cannot be emptied";
        return text;
    }

private:
    int fd_;
    int saved_ = -1;
};

// Calls `call` with allocation `failing` (counted from the call's start) failing, and every
// later one too when `forGood`; -1 for none. What it prints is taken from `output`; *counted
// (when given) receives the allocations the call made.
inline CallEnd CallCaught(const DriverCall& call, long failing, bool forGood,
                          CaughtStandardOutput& output, long* counted = nullptr)
{
    CallEnd end;
    testsupport::FailAllocation(failing, forGood);
    try {
        end.code = call();
    } catch (const std::bad_alloc&) {
        end.threw = true;
    }
    if (counted != nullptr)
        *counted = testsupport::AllocationsCounted();
    testsupport::FailAllocation(-1, false);
    end.output = output.Take();
    return end;
}

// The same, standard output caught for this call alone.
inline CallEnd CallWithFailure(const DriverCall& call, long failing, bool forGood,
                               long* counted = nullptr)
{
    CaughtStandardOutput output;
    return CallCaught(call, failing, forGood, output, counted);
}

// Failures for good are tried at every this many of the points where single failures are.
constexpr long kForGoodEvery = 5;

// Calls `call` failing at its allocations in turn: each `every`-th (and the last), that one
// alone, and each kForGoodEvery-th of those with every later one failing too; `reset` runs
// before each call. A call runs out of memory (code 1 or std::bad_alloc, never reported as a
// file problem) or succeeds; `check` looks at each end.
inline void SweepAllocations(const DriverCall& call, const std::function<void()>& reset,
                             const std::function<void(const CallEnd&)>& check, long every = 1)
{
    reset();
    long count = 0;
    const CallEnd clean = CallWithFailure(call, LONG_MAX, false, &count);
    ASSERT_EQ(clean.code, 0) << clean.output;
    ASSERT_GT(count, 0);
    CaughtStandardOutput output;
    std::vector<long> points;
    for (long point = 0; point < count; point += every)
        points.push_back(point);
    if (points.back() != count - 1)
        points.push_back(count - 1);
    for (size_t k = 0; k < points.size(); ++k) {
        const long point = points[k];
        for (const bool forGood : {false, true}) {
            if (forGood && k % kForGoodEvery != 0 && k + 1 != points.size())
                continue;
            SCOPED_TRACE("allocation " + std::to_string(point) + " of " + std::to_string(count) +
                         (forGood ? " and every later one" : " alone") + " failing");
            reset();
            const CallEnd end = CallCaught(call, point, forGood, output);
            EXPECT_TRUE(end.OutOfMemory() || end.code == 0) << end.Described();
            if (end.OutOfMemory()) {
                EXPECT_FALSE(testsupport::NamesAFileProblem(end.output)) << end.output;
            }
            check(end);
            if (::testing::Test::HasFailure())
                return;
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    // Memory a failure path lost is reported here, with the test that lost it.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

using Snapshot = std::map<std::string, std::string>;

// Whether a folder after a call that ran out of memory holds the inputs as they were and nothing
// else but whole files of the clean call (each file is put in place whole, alone, so those
// written before memory ran out stay); the first entry that is neither, when there is one.
inline ::testing::AssertionResult OnlyInputsAndWholeOutputs(const Snapshot& inputs,
                                                            const Snapshot& clean,
                                                            const Snapshot& after)
{
    for (const auto& [name, description] : inputs)
        if (after.count(name) == 0 || after.at(name) != description)
            return ::testing::AssertionFailure() << "input " << name << " changed or went";
    for (const auto& [name, description] : after) {
        const bool input = inputs.count(name) != 0;
        const bool whole = clean.count(name) != 0 && clean.at(name) == description;
        if (!input && !whole)
            return ::testing::AssertionFailure() << name << " is neither an input nor whole";
    }
    return ::testing::AssertionSuccess();
}

// Sweeps `call` (at every `every`-th allocation), which reads and writes files in `folder`: the
// files there before are its inputs and stay; after a call that ran out of memory the folder
// holds them and whole files of the clean call at most, after one that succeeded the clean
// call's files. The folder is left with its inputs alone.
inline void SweepFolderWriter(const DriverCall& call, const std::string& folder, long every = 1)
{
    // The files need not reach the disk: thousands of calls write them.
    safefiles::SetScratchFolder(folder);
    const Snapshot inputs = testsupport::FolderSnapshot(folder);
    const auto reset = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (inputs.count(entry.path().filename().string()) == 0)
                std::filesystem::remove(entry.path());
    };
    const CallEnd clean = CallWithFailure(call, -1, false);
    ASSERT_EQ(clean.code, 0) << clean.output;
    const Snapshot written = testsupport::FolderSnapshot(folder);
    ASSERT_GT(written.size(), inputs.size());
    SweepAllocations(
        call, reset,
        [&](const CallEnd& end) {
            const Snapshot after = testsupport::FolderSnapshot(folder);
            if (end.OutOfMemory())
                EXPECT_TRUE(OnlyInputsAndWholeOutputs(inputs, written, after)) << end.Described();
            else
                EXPECT_TRUE(testsupport::SameSnapshot(written, after)) << end.Described();
        },
        every);
    reset();
}

}  // namespace rgltest
