// A library preloaded into a whole program (LD_PRELOAD) that makes its allocations fail on
// request, as when memory runs out: the N-th allocation counted from `main`, alone or with every
// later one. It stands in front of malloc, calloc, realloc, the aligned allocators and every
// global operator new, and hands each allocation that does not fail to the allocator behind it
// (the C library's, or AddressSanitizer's in the test build). It can also note the count at each
// piece of text the program writes with fwrite. See README.md beside it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The allocator behind this one: AddressSanitizer's entry points when its runtime is loaded
// (weak references, bound by the loader, so no lookup allocates), the C library's otherwise.
extern "C" {
void* __interceptor_malloc(std::size_t) __attribute__((weak));
void* __interceptor_calloc(std::size_t, std::size_t) __attribute__((weak));
void* __interceptor_realloc(void*, std::size_t) __attribute__((weak));
void __interceptor_free(void*) __attribute__((weak));
int __interceptor_posix_memalign(void**, std::size_t, std::size_t) __attribute__((weak));
void* __interceptor_aligned_alloc(std::size_t, std::size_t) __attribute__((weak));
void* __interceptor_memalign(std::size_t, std::size_t) __attribute__((weak));
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

// Settings, read from the environment when `main` starts.
constexpr const char* kFailingVariable = "NEURAKIT_FAIL_ALLOCATION";  // N, counted from 1
constexpr const char* kModeVariable = "NEURAKIT_FAIL_MODE";           // "once" or "on"
constexpr const char* kCountVariable = "NEURAKIT_ALLOCATION_COUNT";   // file for the count
constexpr const char* kLinesVariable = "NEURAKIT_ALLOCATION_LINES";   // file for the text notes

std::atomic<bool> g_counting{false};  // set when main starts
std::atomic<long> g_counted{0};
long g_failing = 0;  // 0: none fails
bool g_fromThenOn = false;
char g_countFile[4096] = {};
int g_linesFd = -1;  // where the text the program writes is noted, -1: nowhere

// True inside an operator new of ours, so that the malloc it may reach is not counted twice.
__attribute__((tls_model("initial-exec"))) thread_local bool t_insideNew = false;

bool ThisAllocationFails()
{
    if (!g_counting.load(std::memory_order_relaxed))
        return false;
    const long at = g_counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (g_failing <= 0)
        return false;
    return g_fromThenOn ? at >= g_failing : at == g_failing;
}

// Counts (and maybe fails) an allocation, unless it is part of an operator new already counted.
bool CountedCallFails()
{
    return !t_insideNew && ThisAllocationFails();
}

bool BehindIsSanitizer()
{
    return __interceptor_malloc != nullptr;
}

// The next definition of a C++ symbol (only looked up once the program runs, when a lookup's own
// allocations are harmless).
void* Next(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        static const char message[] = "failing allocator: a next definition is missing\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(127);
    }
    return symbol;
}

// Puts the decimal digits of the count so far in front of buffer[at] (without allocating);
// where they begin.
std::size_t PutCountBefore(char* buffer, std::size_t at)
{
    unsigned long value = static_cast<unsigned long>(g_counted.load());
    do {
        buffer[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return at;
}

void WriteCount()
{
    if (g_countFile[0] == '\0')
        return;
    const int fd = open(g_countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char digits[32];
    std::size_t at = sizeof digits;
    digits[--at] = '\n';
    at = PutCountBefore(digits, at);
    (void)!write(fd, digits + at, sizeof digits - at);
    close(fd);
}

// Reads the settings, then removes them, so that programs this one starts run unharmed.
void ReadSettings()
{
    if (const char* failing = getenv(kFailingVariable))
        g_failing = std::strtol(failing, nullptr, 10);
    if (const char* mode = getenv(kModeVariable))
        g_fromThenOn = std::strcmp(mode, "on") == 0;
    if (const char* file = getenv(kCountVariable)) {
        std::strncpy(g_countFile, file, sizeof g_countFile - 1);
        g_countFile[sizeof g_countFile - 1] = '\0';
    }
    if (const char* file = getenv(kLinesVariable))
        g_linesFd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    unsetenv(kFailingVariable);
    unsetenv(kModeVariable);
    unsetenv(kCountVariable);
    unsetenv(kLinesVariable);
}

// Notes "<allocations counted so far> <text>" in the notes file, the text's line breaks made
// blanks and cut at 400 bytes: where in a run's allocations its output stands.
void NoteText(const void* data, std::size_t bytes)
{
    if (g_linesFd < 0 || !g_counting.load(std::memory_order_relaxed))
        return;
    char note[440];
    std::size_t at = sizeof note;
    note[--at] = '\n';
    const std::size_t kept = bytes < 400 ? bytes : 400;
    const char* text = static_cast<const char*>(data);
    for (std::size_t i = kept; i > 0; --i)
        note[--at] = text[i - 1] == '\n' ? ' ' : text[i - 1];
    note[--at] = ' ';
    at = PutCountBefore(note, at);
    (void)!write(g_linesFd, note + at, sizeof note - at);
}

using MainFn = int (*)(int, char**, char**);
MainFn g_main = nullptr;

int CountingMain(int argc, char** argv, char** envp)
{
    ReadSettings();
    std::atexit(WriteCount);
    g_counting = true;
    return g_main(argc, argv, envp);
}

// Marks the time inside an operator new of ours: a nested allocation (the C++ library's operator
// new[] calling operator new, operator new calling malloc) is part of it and not counted again.
class InsideNew
{
public:
    InsideNew() : outer_(t_insideNew) { t_insideNew = true; }
    ~InsideNew() { t_insideNew = outer_; }
    InsideNew(const InsideNew&) = delete;
    InsideNew& operator=(const InsideNew&) = delete;

private:
    bool outer_;
};

template <typename NextNew>
void* CountedNew(NextNew next, std::size_t size)
{
    if (CountedCallFails())
        throw std::bad_alloc();
    InsideNew inside;
    return next(size);
}

template <typename NextNew>
void* CountedNothrowNew(NextNew next, std::size_t size) noexcept
{
    if (CountedCallFails())
        return nullptr;
    InsideNew inside;
    return next(size);
}

template <typename F>
F NextOf(std::atomic<void*>& slot, const char* name)
{
    void* symbol = slot.load(std::memory_order_acquire);
    if (symbol == nullptr) {
        symbol = Next(name);
        slot.store(symbol, std::memory_order_release);
    }
    return reinterpret_cast<F>(symbol);
}

using NewFn = void* (*)(std::size_t);
using NewNothrowFn = void* (*)(std::size_t, const std::nothrow_t&);
using NewAlignedFn = void* (*)(std::size_t, std::align_val_t);
using NewAlignedNothrowFn = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);

}  // namespace

extern "C" {

// Runs the program's main through CountingMain: allocations are counted from there on.
using StartMainFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);
int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd)
{
    g_main = main;
    const auto next = reinterpret_cast<StartMainFn>(Next("__libc_start_main"));
    return next(CountingMain, argc, argv, init, fini, rtldFini, stackEnd);
}

void* malloc(std::size_t size)
{
    if (CountedCallFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return BehindIsSanitizer() ? __interceptor_malloc(size) : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (CountedCallFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return BehindIsSanitizer() ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size)
{
    if (size != 0 && CountedCallFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return BehindIsSanitizer() ? __interceptor_realloc(memory, size) : __libc_realloc(memory, size);
}

// The C++ streams write standard output through this (stdio kept in step with them).
std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream)
{
    using FwriteFn = std::size_t (*)(const void*, std::size_t, std::size_t, FILE*);
    static std::atomic<void*> slot{nullptr};
    NoteText(data, size * count);
    return NextOf<FwriteFn>(slot, "fwrite")(data, size, count, stream);
}

void free(void* memory)
{
    if (BehindIsSanitizer())
        __interceptor_free(memory);
    else
        __libc_free(memory);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (CountedCallFails())
        return ENOMEM;
    if (BehindIsSanitizer())
        return __interceptor_posix_memalign(result, alignment, size);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (CountedCallFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return BehindIsSanitizer() ? __interceptor_aligned_alloc(alignment, size)
                               : __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    if (CountedCallFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return BehindIsSanitizer() ? __interceptor_memalign(alignment, size)
                               : __libc_memalign(alignment, size);
}

}  // extern "C"

void* operator new(std::size_t size)
{
    static std::atomic<void*> slot{nullptr};
    return CountedNew(NextOf<NewFn>(slot, "_Znwm"), size);
}

void* operator new[](std::size_t size)
{
    static std::atomic<void*> slot{nullptr};
    return CountedNew(NextOf<NewFn>(slot, "_Znam"), size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    static std::atomic<void*> slot{nullptr};
    const auto next = NextOf<NewNothrowFn>(slot, "_ZnwmRKSt9nothrow_t");
    return CountedNothrowNew([&](std::size_t n) { return next(n, tag); }, size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    static std::atomic<void*> slot{nullptr};
    const auto next = NextOf<NewNothrowFn>(slot, "_ZnamRKSt9nothrow_t");
    return CountedNothrowNew([&](std::size_t n) { return next(n, tag); }, size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    static std::atomic<void*> slot{nullptr};
    const auto next = NextOf<NewAlignedFn>(slot, "_ZnwmSt11align_val_t");
    return CountedNew([&](std::size_t n) { return next(n, alignment); }, size);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    static std::atomic<void*> slot{nullptr};
    const auto next = NextOf<NewAlignedFn>(slot, "_ZnamSt11align_val_t");
    return CountedNew([&](std::size_t n) { return next(n, alignment); }, size);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static std::atomic<void*> slot{nullptr};
    const auto next = NextOf<NewAlignedNothrowFn>(slot, "_ZnwmSt11align_val_tRKSt9nothrow_t");
    return CountedNothrowNew([&](std::size_t n) { return next(n, alignment, tag); }, size);
}

void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept
{
    static std::atomic<void*> slot{nullptr};
    const auto next = NextOf<NewAlignedNothrowFn>(slot, "_ZnamSt11align_val_tRKSt9nothrow_t");
    return CountedNothrowNew([&](std::size_t n) { return next(n, alignment, tag); }, size);
}
