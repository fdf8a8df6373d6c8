#include "safefiles/AddressSpaceFloor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace safefiles {

namespace {

constexpr long kPageBytes = 4096;

// The first number of /proc/self/statm: the pages the process maps; 0 when it cannot be read.
long MappedPages()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + (text[i] - '0');
    return pages;
}

// Whether /proc/self/maps names the heap (the program break's area), read in blocks without
// allocating; true when it cannot be read (nothing is then added for it).
bool HeapMapped()
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    static const char kHeap[] = "[heap]";
    constexpr size_t kKeep = sizeof kHeap - 2;  // a name cut by a block's end is found whole
    char text[4096 + kKeep + 1];
    size_t kept = 0;
    bool found = false;
    ssize_t n = 0;
    while (!found && (n = read(fd, text + kept, sizeof text - 1 - kept)) > 0) {
        const size_t length = kept + size_t(n);
        text[length] = '\0';
        found = std::strstr(text, kHeap) != nullptr;
        kept = length < kKeep ? length : kKeep;
        std::memmove(text, text + length - kept, kept);
    }
    close(fd);
    return found || n < 0;
}

// The stack reserve in bytes, kept to half the stack size limit (ulimit -s): touching more than
// the limit allows would end the process with SIGSEGV.
long StackReserveBytes()
{
    long bytes = kStackReserveKb * 1024;
    struct rlimit stack = {};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
        static_cast<long>(stack.rlim_cur / 2) < bytes)
        bytes = static_cast<long>(stack.rlim_cur / 2);
    return bytes;
}

// Touches every page of the stack reserve below this frame: the stack is mapped that deep from
// now on, so no later call needs it to grow.
__attribute__((noinline)) void MapStackReserve()
{
    const long bytes = StackReserveBytes();
    if (bytes <= 0)
        return;
    volatile char* reserve = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (long at = bytes - 1; at >= 0; at -= kPageBytes)
        reserve[at] = 0;
    reserve[0] = 0;
}

}  // namespace

AddressSpaceRoom CurrentAddressSpaceRoom()
{
    AddressSpaceRoom room;
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        room.limitKb = static_cast<long>(limit.rlim_cur / 1024);
    room.mappedKb = MappedPages() * (sysconf(_SC_PAGESIZE) / 1024);
    room.heapMade = HeapMapped();
    return room;
}

bool RoomSuffices(const AddressSpaceRoom& room)
{
    return room.limitKb < 0 || room.limitKb - room.mappedKb >= kAddressSpaceFloorKb;
}

void FormatRoomLine(const char* program, const AddressSpaceRoom& room, char* line,
                    unsigned long size)
{
    const long left = room.limitKb - room.mappedKb;
    const long passes = room.mappedKb + kAddressSpaceFloorKb + (room.heapMade ? 0 : kRuntimeHeapKb);
    std::snprintf(line, size,
                  "%s: out of memory: ulimit -v %ld leaves %ld KB at the start, below the %ld KB "
                  "needed to report an error (allow at least %ld)\n",
                  program != nullptr ? program : "program", room.limitKb, left < 0 ? 0 : left,
                  kAddressSpaceFloorKb, passes);
}

void EndIfAddressSpaceTooSmall(const char* program)
{
    const AddressSpaceRoom room = CurrentAddressSpaceRoom();
    if (RoomSuffices(room)) {
        // The floor leaves room for the reserve: the stack can grow into it now.
        MapStackReserve();
        return;
    }
    char line[512];
    FormatRoomLine(program, room, line, sizeof line);
    const ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
    _exit(1);
}

}  // namespace safefiles
