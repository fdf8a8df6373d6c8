// The check each program makes before its static objects are built: under an address-space limit
// (ulimit -v) that leaves less room than the floor it ends at once with status 1 and one line
// that says memory ran out; with room enough, or no limit, it lets the program go on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "safefiles/AddressSpaceFloor.h"
#include "tests/support/RunProgram.h"

namespace {

using safefiles::AddressSpaceRoom;
using safefiles::kAddressSpaceFloorKb;

TEST(AddressSpaceFloor, TheRoomLeftDecides)
{
    struct Case
    {
        long limitKb;
        long mappedKb;
        bool suffices;
    };
    const Case cases[] = {
        {-1, 1L << 40, true},                                // no limit
        {100000, 100000 - kAddressSpaceFloorKb, true},       // the floor exactly
        {100000, 100000 - kAddressSpaceFloorKb + 1, false},  // a page less
        {8000, 7900, false},                                 // far too little
        {8000, 9000, false},                                 // mapped beyond the limit
        {1L << 30, 20000, true},                             // plenty
    };
    for (const Case& c : cases) {
        AddressSpaceRoom room;
        room.limitKb = c.limitKb;
        room.mappedKb = c.mappedKb;
        EXPECT_EQ(safefiles::RoomSuffices(room), c.suffices) << c.limitKb << " " << c.mappedKb;
    }
}

TEST(AddressSpaceFloor, TheLineSaysALimitThatPasses)
{
    AddressSpaceRoom room;
    room.limitKb = 7168;
    room.mappedKb = 6668;
    char line[512];
    safefiles::FormatRoomLine("quadrel", room, line, sizeof line);
    EXPECT_EQ(std::string(line),
              "quadrel: out of memory: ulimit -v 7168 leaves 500 KB at the start, below the " +
                  std::to_string(kAddressSpaceFloorKb) +
                  " KB needed to report an error (allow at least " +
                  std::to_string(6668 + kAddressSpaceFloorKb) + ")\n");

    // A start without the runtime's heap maps that heap more under the limit the line names, and
    // the room must still leave the floor then: at 7644, say, the start that mapped 7132 under
    // 7184 maps 7260 and is refused again.
    room.limitKb = 7184;
    room.mappedKb = 7132;
    room.heapMade = false;
    safefiles::FormatRoomLine("segmira-gmm", room, line, sizeof line);
    const long named = 7132 + kAddressSpaceFloorKb + safefiles::kRuntimeHeapKb;
    EXPECT_NE(std::string(line).find("(allow at least " + std::to_string(named) + ")\n"),
              std::string::npos)
        << line;
    AddressSpaceRoom then;
    then.limitKb = named;
    then.mappedKb = room.mappedKb + safefiles::kRuntimeHeapKb;
    EXPECT_TRUE(safefiles::RoomSuffices(then));

    room.heapMade = true;
    room.mappedKb = 7200;  // more mapped than the limit allows: nothing is left
    safefiles::FormatRoomLine("runvane", room, line, sizeof line);
    EXPECT_NE(std::string(line).find("leaves 0 KB at the start"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("(allow at least " +
                                     std::to_string(7200 + kAddressSpaceFloorKb) + ")"),
              std::string::npos)
        << line;

    char shortLine[16];  // a short buffer holds a terminated beginning
    safefiles::FormatRoomLine("runvane", room, shortLine, sizeof shortLine);
    EXPECT_EQ(std::string(shortLine), "runvane: out of");
}

// The process's own room: no limit here (the sanitizers map far more than any limit would
// leave), and what it maps is read.
TEST(AddressSpaceFloor, TheCurrentRoomIsRead)
{
    const AddressSpaceRoom room = safefiles::CurrentAddressSpaceRoom();
    struct rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    EXPECT_EQ(room.limitKb,
              limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur / 1024));
    EXPECT_GT(room.mappedKb, 0);
}

// A limit of the mapped size and `roomKb` more, then the check; in a child. Its end.
testsupport::ChildEnd CheckUnderLimit(long roomKb, long stackLimitKb = -1)
{
    return testsupport::RunInChild([roomKb, stackLimitKb] {
        if (stackLimitKb > 0) {
            struct rlimit stack = {};
            getrlimit(RLIMIT_STACK, &stack);
            stack.rlim_cur = static_cast<rlim_t>(stackLimitKb) * 1024;
            if (setrlimit(RLIMIT_STACK, &stack) != 0)
                return 3;
        }
        const long mappedKb = safefiles::CurrentAddressSpaceRoom().mappedKb;
        struct rlimit limit = {};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(mappedKb + roomKb) * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        safefiles::EndIfAddressSpaceTooSmall("prog");
        return 0;
    });
}

TEST(AddressSpaceFloor, BelowTheFloorTheProgramEndsWithOneLine)
{
    const testsupport::ChildEnd end = CheckUnderLimit(kAddressSpaceFloorKb / 2);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.output.rfind("prog: out of memory: ulimit -v ", 0), 0u) << end.output;
    EXPECT_EQ(end.output.find('\n'), end.output.size() - 1) << end.output;
}

TEST(AddressSpaceFloor, AboveTheFloorTheProgramGoesOn)
{
    for (const long stackLimitKb : {-1L, 2L * safefiles::kStackReserveKb + 1024}) {
        SCOPED_TRACE(stackLimitKb);
        const testsupport::ChildEnd end = CheckUnderLimit(4 * kAddressSpaceFloorKb, stackLimitKb);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_EQ(end.output, "");
    }
}

// Without a limit nothing is checked, however much is mapped.
TEST(AddressSpaceFloor, WithoutALimitTheProgramGoesOn)
{
    const testsupport::ChildEnd end = testsupport::RunInChild([] {
        struct rlimit limit = {};
        getrlimit(RLIMIT_AS, &limit);
        if (limit.rlim_cur != RLIM_INFINITY)
            return 0;  // the suite runs under a limit: the case is not here
        safefiles::EndIfAddressSpaceTooSmall("prog");
        return 0;
    });
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_EQ(end.output, "");
}

}  // namespace
