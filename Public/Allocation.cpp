/*
 * Counts every allocation request in one process-wide counter and throws std::bad_alloc when a
 * request reaches the number a test planned to fail, or when the C allocator returns null. The C
 * wrappers never ask for zero bytes, so a null result from them can only mean the allocation
 * failed.
 */
#include "Public/Allocation.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace allocation {
namespace {

std::atomic<int64_t> g_requests{0};
// The request number that fails; 0 while no test asked for one.
std::atomic<int64_t> g_failingRequest{0};

// The result of a C allocation, or std::bad_alloc when it is null.
void* Checked(void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void CountRequest()
{
    // The first request is number 1, so the value 0 that means no planned failure never matches.
    const int64_t number = g_requests.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number == g_failingRequest.load(std::memory_order_relaxed))
        throw std::bad_alloc();
}

void ThrowIfOutOfMemory(int error)
{
    if (error == ENOMEM)
        throw std::bad_alloc();
}

void* CheckedMalloc(size_t count, size_t size)
{
    CountRequest();
    // The product is checked before it is computed, so it cannot wrap past SIZE_MAX.
    if (size != 0 && count > SIZE_MAX / size)
        throw std::bad_array_new_length();
    const size_t bytes = count * size;
    return Checked(std::malloc(bytes > 0 ? bytes : 1));
}

void* CheckedCalloc(size_t count, size_t size)
{
    CountRequest();
    return Checked(std::calloc(count > 0 ? count : 1, size > 0 ? size : 1));
}

void* CheckedRealloc(void* p, size_t bytes)
{
    CountRequest();
    return Checked(std::realloc(p, bytes > 0 ? bytes : 1));
}

namespace testing {

void FailRequest(int64_t nth)
{
    // nth counts from the current total: with 5 requests made, nth 2 makes request 7 fail.
    g_failingRequest.store(nth > 0 ? g_requests.load() + nth : 0);
}

int64_t RequestsCounted()
{
    return g_requests.load();
}

void ResetForTests()
{
    g_failingRequest.store(0);
    g_requests.store(0);
}

}  // namespace testing
}  // namespace allocation
