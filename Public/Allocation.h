// Checked allocation for the segmentation program: every request that cannot be met throws
// std::bad_alloc, which the programs catch at the top ("<program>: out of memory", status 1).
// Every request is counted, so a test can make the Nth one fail.
#ifndef PUBLIC_ALLOCATION_H
#define PUBLIC_ALLOCATION_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace allocation {

// Counts one request; throws std::bad_alloc when it is the one the test hook fails.
void CountRequest();

// count default-initialised elements.
template <class E>
E* NewArray(int64_t count)
{
    CountRequest();
    if (count < 0)
        throw std::bad_array_new_length();
    return new E[static_cast<size_t>(count)];
}

// count value-initialised elements (zeros for arithmetic types).
template <class E>
E* NewZeroedArray(int64_t count)
{
    CountRequest();
    if (count < 0)
        throw std::bad_array_new_length();
    return new E[static_cast<size_t>(count)]();
}

template <class E, class... Args>
E* NewObject(Args&&... args)
{
    CountRequest();
    return new E(std::forward<Args>(args)...);
}

// malloc of count elements of `size` bytes (at least one byte); never null.
void* CheckedMalloc(size_t count, size_t size);
// calloc of count elements of `size` bytes (at least one byte); never null.
void* CheckedCalloc(size_t count, size_t size);
// realloc to `bytes` (at least one); never null. On failure p stays allocated, as with realloc.
void* CheckedRealloc(void* p, size_t bytes);

// A system call or library function that failed with `error` ENOMEM (opendir, fopen, ...) ran out
// of memory: throws std::bad_alloc, so that it is reported as such and not as an unreadable
// folder or an unwritable file. Any other error returns.
void ThrowIfOutOfMemory(int error);

namespace testing {
// Makes the nth request from now fail (1 the next one); 0 fails none.
void FailRequest(int64_t nth);
// Requests counted since the last ResetForTests.
int64_t RequestsCounted();
// No failure planned and the count at 0.
void ResetForTests();
}  // namespace testing

}  // namespace allocation

#endif
