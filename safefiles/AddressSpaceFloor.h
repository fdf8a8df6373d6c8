// The room a program needs under its address-space limit (ulimit -v) to report memory running
// out instead of dying of a signal.
//
// The C++ runtime makes its emergency reserve for exception objects while the program loads. Under
// a limit that leaves too little room for it, the first allocation that fails ends the process
// with SIGABRT ("terminate called without an active exception") instead of throwing, and a stack
// that has to grow into a full address space ends it with SIGSEGV. Each program therefore checks,
// before any of its own static objects is built, that the room left under the limit is at least
// a floor; below it the program ends at once with status 1 and one line. Above it, the reserve
// exists (it was made with more room than this), the stack a run uses is already mapped, and
// every allocation that fails later throws std::bad_alloc, which the program reports.
#ifndef SAFEFILES_ADDRESSSPACEFLOOR_H
#define SAFEFILES_ADDRESSSPACEFLOOR_H

namespace safefiles {

// The least room (KB) left under the address-space limit when a program starts. Measured on the
// four programs (release build): where the runtime could not make its reserve, at most 124 KB
// were left when the check ran; where it could, as little as 0 KB. The floor covers the stack
// reserve (below) and stays well above that.
constexpr long kAddressSpaceFloorKb = 512;
// The stack (KB) the check maps once the room suffices, so that no call a run makes later needs
// the stack to grow into address space that may be used up by then (SIGSEGV). The programs run
// with a stack limit (ulimit -s) of 128 KB.
constexpr long kStackReserveKb = 256;

// What the start of a program maps more when the C++ runtime has room for its reserve: the heap
// that reserve is allocated from (the first extension of the program break). Where the room was
// too small for it, the program started without that heap, and a limit that lets the program go on
// must leave room for it too. Measured on the four programs (release build): 128 KB.
constexpr long kRuntimeHeapKb = 128;

// The room under an address-space limit, all in KB.
struct AddressSpaceRoom
{
    long limitKb = -1;     // the limit (getrlimit RLIMIT_AS), -1 when there is none
    long mappedKb = 0;     // what the process maps (/proc/self/statm)
    bool heapMade = true;  // the program break was extended ("[heap]" in /proc/self/maps)
};

// The room of this process now, read without allocating.
AddressSpaceRoom CurrentAddressSpaceRoom();

// Whether the room leaves the floor: true without a limit, or when the limit less what is mapped
// is at least kAddressSpaceFloorKb.
bool RoomSuffices(const AddressSpaceRoom& room);

// Writes into line (at most size bytes, terminated) the one line a program ends with when the room
// does not suffice: "<program>: out of memory: ulimit -v <limit> leaves <left> KB at the start,
// below the <floor> KB needed to report an error (allow at least <N>)\n". N is a limit under which
// the check passes: what is mapped and the floor, and kRuntimeHeapKb more when the heap was not
// made (under N it is, and the start maps that much more).
void FormatRoomLine(const char* program, const AddressSpaceRoom& room, char* line,
                    unsigned long size);

// Ends the process with status 1 and that line on standard error when the room left does not
// suffice; otherwise maps the stack reserve and returns. Allocates nothing, and may run before
// main() (a program calls it from a constructor that runs before its static objects are built,
// which may allocate).
void EndIfAddressSpaceTooSmall(const char* program);

}  // namespace safefiles

#endif
