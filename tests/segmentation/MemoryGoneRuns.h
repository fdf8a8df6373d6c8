// Whole runs of a segmentation program, in a child process, whose memory runs out for good from
// a point of the run on: the test program links tests/support/FailingAllocations.cpp, whose
// operator new then fails every allocation.
#ifndef TESTS_SEGMENTATION_MEMORYGONERUNS_H
#define TESTS_SEGMENTATION_MEMORYGONERUNS_H

#include <cstdio>
#include <string>
#include <vector>

#include "safefiles/FileSet.h"
#include "safefiles/InterruptRegistry.h"
#include "segmentation/ovqExecute.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/RunProgram.h"

namespace segtest {

// Where the allocations start failing for good: `after` allocations past the first call of the
// file-writing machinery of `kind` ("unlink" of the placing mark: the commit point of the run's
// outputs; "rename": the first file put in place).
struct MemoryGoneFrom
{
    enum Kind { kPlacingMarkRemoved, kFirstFilePutInPlace } kind;
    long after = 0;
};

inline bool IsTheMoment(MemoryGoneFrom::Kind kind, const std::string& call, const std::string& path)
{
    if (kind == MemoryGoneFrom::kPlacingMarkRemoved)
        return call == "unlink" && path.find(".set-") != std::string::npos;
    return call == "rename";
}

// The end of a whole run of the words (as a program's main runs it, from the process state of
// its start), its standard output discarded and standard error in the result's output, memory
// gone from `from` on.
inline testsupport::ChildEnd RunWithMemoryGone(const std::vector<std::string>& words,
                                               MemoryGoneFrom from)
{
    return testsupport::RunInChild([&] {
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            return 99;
        ResetProcessStateForTests();
        safefiles::testing::ForgetFilesWritten();
        bool armed = false;
        safefiles::testing::SetFileCallHook(
            [&armed, from](const std::string& call, const std::string& path) {
                if (!armed && IsTheMoment(from.kind, call, path)) {
                    armed = true;
                    testsupport::FailAllocation(from.after, true);
                }
                return true;
            });
        Args args(words.begin(), words.end());
        safefiles::InterruptHandlers interruptCleanup;  // as main() has it
        return RunToExitStatus(args.argc(), args.argv());
    });
}

}  // namespace segtest

#endif
