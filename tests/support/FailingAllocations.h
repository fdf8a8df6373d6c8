// Allocations that fail on a test's say, as when memory runs out: the test program that links
// tests/support/FailingAllocations.cpp replaces the global operator new, which then throws
// std::bad_alloc (or, for the nothrow forms, returns null) once armed. A program that also links
// tests/support/FailingMallocs.cpp (see there) counts and fails its own malloc, calloc, realloc,
// opendir and fdopendir calls the same way, in one count with operator new.
#ifndef TESTS_SUPPORT_FAILINGALLOCATIONS_H
#define TESTS_SUPPORT_FAILINGALLOCATIONS_H

#include <initializer_list>
#include <string>

namespace testsupport {

// From now on every allocation fails (true) or none does (false).
void FailEveryAllocation(bool fail);
// Counts the allocations from now on, and fails the one numbered `failing` (from 0), and every
// later one too when `fromThenOn`; -1 for none.
void FailAllocation(long failing, bool fromThenOn);
// The allocations counted since FailAllocation.
long AllocationsCounted();

// Whether an allocation by malloc, calloc, realloc, opendir or fdopendir made now fails (counting
// it); false for the memory operator new takes, which operator new has counted already.
bool ThisMallocFails();

// For a program that also links FailingMallocs.cpp: the next stream
// made by fdopen fails (null, errno ENOMEM), as when the C library cannot have the stream's
// memory. Apart from the count above, so that one reader can be tried alone.
void FailNextFdopen();

// Whether messages speak of a file that could not be opened, read or written: what memory
// running out must never be reported as.
inline bool NamesAFileProblem(const std::string& messages)
{
    for (const char* words :
         {"unable to open", "Problem with file", "problem with file", "Failed to write",
          "error writing", "failed to read", "unable to create", "Cannot write", "file read error"})
        if (messages.find(words) != std::string::npos)
            return true;
    return false;
}

}  // namespace testsupport

#endif
