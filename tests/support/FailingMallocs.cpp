// malloc, calloc and realloc that fail on a test's say (tests/support/FailingAllocations.h), for
// code that allocates with them rather than with operator new; opendir and fdopendir, which
// allocate the folder's stream, likewise; and an fdopen that fails as when the stream's memory
// cannot be had. The test program links this file with FailingAllocations.cpp and the linker
// options -Wl,--wrap=<call> for each of them (CMake: neurakit_failing_allocations), which send
// the calls of the program's own objects and static libraries here (the C library's and other
// shared libraries' inner allocations are not seen). A failing call returns null with errno
// ENOMEM, as the C library does when memory runs out.
#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "tests/support/FailingAllocations.h"

namespace {
std::atomic<bool> g_failNextFdopen{false};
}  // namespace

void testsupport::FailNextFdopen()
{
    g_failNextFdopen = true;
}

extern "C" {

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* memory, std::size_t size);
std::FILE* __real_fdopen(int fd, const char* mode);
DIR* __real_opendir(const char* name);
DIR* __real_fdopendir(int fd);

void* __wrap_malloc(std::size_t size)
{
    if (testsupport::ThisMallocFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    if (testsupport::ThisMallocFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* memory, std::size_t size)
{
    if (testsupport::ThisMallocFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_realloc(memory, size);
}

DIR* __wrap_opendir(const char* name)
{
    if (testsupport::ThisMallocFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_opendir(name);
}

DIR* __wrap_fdopendir(int fd)
{
    if (testsupport::ThisMallocFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_fdopendir(fd);
}

std::FILE* __wrap_fdopen(int fd, const char* mode)
{
    if (g_failNextFdopen.exchange(false)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_fdopen(fd, mode);
}

}  // extern "C"
