// Allocates in each way the failing allocator stands in front of and prints, per allocation, "y"
// when it was served and "n" when it failed; writes a piece of text with fwrite between them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

void Say(bool served)
{
    (void)!write(1, served ? "y" : "n", 1);
}

}  // namespace

int main()
{
    for (int i = 0; i < 3; ++i) {
        try {
            int* value = new int(i);
            Say(true);
            delete value;
        } catch (const std::bad_alloc&) {
            Say(false);
        }
    }
    // A piece of text after the three allocations above, for the notes of the text written.
    std::fwrite("three\nmade", 1, 10, stderr);
    void* memory = std::malloc(16);
    Say(memory != nullptr);
    void* zeroed = std::calloc(4, 4);
    Say(zeroed != nullptr);
    void* grown = std::realloc(memory, 64);
    Say(grown != nullptr);
    std::free(grown != nullptr ? grown : memory);
    std::free(zeroed);
    int* array = new (std::nothrow) int[8];
    Say(array != nullptr);
    delete[] array;
    (void)!write(1, "\n", 1);
    return 0;
}
