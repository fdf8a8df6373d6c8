// Allocations that fail on a test's say, as when memory runs out: the test program that links
// tests/support/FailingAllocations.cpp replaces the global operator new, which then throws
// std::bad_alloc (or, for the nothrow forms, returns null) once armed.
#ifndef TESTS_SUPPORT_FAILINGALLOCATIONS_H
#define TESTS_SUPPORT_FAILINGALLOCATIONS_H

namespace testsupport {

// From now on every allocation fails (true) or none does (false).
void FailEveryAllocation(bool fail);
// Counts the allocations from now on, and fails the one numbered `failing` (from 0), and every
// later one too when `fromThenOn`; -1 for none.
void FailAllocation(long failing, bool fromThenOn);
// The allocations counted since FailAllocation.
long AllocationsCounted();

}  // namespace testsupport

#endif
