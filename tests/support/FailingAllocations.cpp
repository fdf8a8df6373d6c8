// The replaced global operator new of tests/support/FailingAllocations.h.
#include "tests/support/FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// From then on every allocation of this program fails, as when the memory is exhausted.
std::atomic<bool> g_allocationsFail{false};
// The allocations counted from then on, and the one that fails (with every later
// one too when g_failFromThenOn, alone otherwise); -1 for none.
std::atomic<long> g_allocations{0};
std::atomic<long> g_failingAllocation{-1};
std::atomic<bool> g_failFromThenOn{false};
// Set while operator new takes its memory from malloc: that call is not counted again.
thread_local bool t_insideOperatorNew = false;

bool ThisAllocationFails()
{
    const long failing = g_failingAllocation.load(std::memory_order_relaxed);
    if (failing < 0)
        return false;
    const long at = g_allocations.fetch_add(1, std::memory_order_relaxed);
    return g_failFromThenOn.load(std::memory_order_relaxed) ? at >= failing : at == failing;
}

void* Allocate(std::size_t size)
{
    if (g_allocationsFail.load(std::memory_order_relaxed) || ThisAllocationFails())
        throw std::bad_alloc();
    t_insideOperatorNew = true;
    void* memory = std::malloc(size != 0 ? size : 1);
    t_insideOperatorNew = false;
    if (memory != nullptr)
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

namespace testsupport {

void FailEveryAllocation(bool fail)
{
    g_allocationsFail = fail;
}

void FailAllocation(long failing, bool fromThenOn)
{
    g_failFromThenOn = fromThenOn;
    g_allocations = 0;
    g_failingAllocation = failing;
}

long AllocationsCounted()
{
    return g_allocations.load(std::memory_order_relaxed);
}

bool ThisMallocFails()
{
    if (t_insideOperatorNew)
        return false;
    return g_allocationsFail.load(std::memory_order_relaxed) || ThisAllocationFails();
}

}  // namespace testsupport
