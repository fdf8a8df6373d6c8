// Peak heap use of a piece of code, counted through the sanitizer allocator's hooks: every
// malloc/new and free/delete of the process passes through them. Builds without the
// AddressSanitizer allocator cannot measure (Available() is false); they still run the code.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*))
    __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace alloctest {

class AllocationPeak
{
public:
    static bool Available()
    {
        return &__sanitizer_install_malloc_and_free_hooks != nullptr &&
               &__sanitizer_get_allocated_size != nullptr;
    }

    // Runs `code` and returns the largest number of bytes it held allocated at any moment
    // (blocks it allocated and had not yet freed); -1 when this build cannot measure, in which
    // case the code has run all the same.
    template <class Code>
    static int64_t Measure(Code&& code)
    {
        if (!Install()) {
            code();
            return -1;
        }
        live() = 0;
        peak() = 0;
        counting() = true;
        code();
        counting() = false;
        return peak();
    }

private:
    static bool Install()
    {
        static const bool installed =
            Available() && __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        return installed;
    }
    static void OnMalloc(const volatile void*, size_t size)
    {
        if (!counting())
            return;
        live() += int64_t(size);
        if (live() > peak())
            peak() = live();
    }
    static void OnFree(const volatile void* p)
    {
        if (counting())
            live() -= int64_t(__sanitizer_get_allocated_size(p));
    }
    static int64_t& live()
    {
        static int64_t value = 0;
        return value;
    }
    static int64_t& peak()
    {
        static int64_t value = 0;
        return value;
    }
    static bool& counting()
    {
        static bool value = false;
        return value;
    }
};

}  // namespace alloctest
