// First-fit memory pool for voxel blocks: ranges, allocation, release and merging.
#include "Public/HeapMatrixPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Set(p, n) keeps an inclusive range ending at p + n − 1; ranges overlap when they share a byte,
// so one starting at a's last byte p + 9 overlaps, one starting at p + 10 is only adjacent, and a
// size-0 location overlaps nothing.
TEST(MemoryLocation, SetSizeAndOverlap)
{
    char bytes[32] = {};
    char* p = bytes;
    MemoryLocation a;
    EXPECT_EQ(a.Size(), 0u);
    a.Set(p, 10);
    EXPECT_EQ(a.Size(), 10u);
    EXPECT_EQ(a.m_ptr_end, p + 9);

    MemoryLocation touching;
    touching.Set(p + 9, 12);
    MemoryLocation next;
    next.Set(p + 10, 11);
    MemoryLocation empty;
    EXPECT_TRUE(a.HasOverlap(touching));
    EXPECT_TRUE(touching.HasOverlap(a));
    EXPECT_FALSE(a.HasOverlap(next));
    EXPECT_FALSE(next.HasOverlap(a));
    EXPECT_TRUE(a.HasOverlap(a));
    EXPECT_FALSE(a.HasOverlap(empty));
    EXPECT_FALSE(empty.HasOverlap(a));

    MemoryLocation copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(next == a);
}

// The end is begin + size − 1, so size 0 at bytes + 4 would end at bytes + 3, before the start,
// and the assertion aborts.
TEST(MemoryLocationDeathTest, BrokenInvariantsAssert)
{
    char bytes[8] = {};
    MemoryLocation a;
    EXPECT_DEATH(a.Set(bytes + 4, 0), "m_ptr_begin <= m_ptr_end");
    MemoryLocation b;
    MemoryLocation c;
    b.Set(bytes, 4);
    c.Set(bytes, 2);
    // Equal starts must mean equal ends: sizes 4 and 2 from one start abort instead of comparing
    // unequal.
    EXPECT_DEATH((void)(b == c), "m_ptr_end == a.m_ptr_end");
}

// SetSize returns 1 only for a new non-zero size, after which all of it is available; a repeated
// size or 0 returns 0 and changes nothing.
TEST(AllocatedHeap, SetSizeOnlyForNewNonZeroSizes)
{
    AllocatedHeap heap;
    EXPECT_EQ(heap.SetSize(1000), 1);
    EXPECT_EQ(heap.SetSize(1000), 0);
    EXPECT_EQ(heap.SetSize(0), 0);
    EXPECT_EQ(heap.GetSize(), 1000u);
    EXPECT_EQ(heap.BiggestAvailableChunk(), 1000u);
    EXPECT_EQ(heap.SetSize(64), 1);
    EXPECT_EQ(heap.BiggestAvailableChunk(), 64u);
    heap.Free();
    EXPECT_EQ(heap.GetSize(), 0u);
    EXPECT_EQ(heap.FreeChunkCount(), 0);
}

// AllocateMemory(n, k) takes n × k bytes from the first free chunk that fits: 100 × 2 leaves an
// 800-byte tail at first + 200, which 800 × 1 then empties.
TEST(AllocatedHeap, FirstFitUntilExhausted)
{
    AllocatedHeap heap;
    heap.SetSize(1000);
    char* first = static_cast<char*>(heap.AllocateMemory(100, 2));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(heap.FreeChunkCount(), 1);
    EXPECT_EQ(heap.BiggestAvailableChunk(), 800u);

    char* rest = static_cast<char*>(heap.AllocateMemory(800, 1));
    EXPECT_EQ(rest, first + 200);
    EXPECT_EQ(heap.FreeChunkCount(), 0);
    EXPECT_EQ(heap.BiggestAvailableChunk(), 0u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(heap.AllocateMemory(1, 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "out of memory\n");

    testing::internal::CaptureStdout();
    // A zero-byte request returns null without the message, even on a full pool.
    EXPECT_EQ(heap.AllocateMemory(0, 4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AllocatedHeap, ReleaseMergesWithNeighbours)
{
    AllocatedHeap heap;
    heap.SetSize(1000);
    char* first = static_cast<char*>(heap.AllocateMemory(200, 1));
    heap.DeallocateMemory(first);
    EXPECT_EQ(heap.FreeChunkCount(), 1);
    EXPECT_EQ(heap.UsedChunkCount(), 0);
    EXPECT_EQ(heap.BiggestAvailableChunk(), 1000u);
    // The merged storage is handed out again from its first byte.
    EXPECT_EQ(heap.AllocateMemory(1000, 1), first);
}

// Blocks of 10, 20 and 10 bytes lie at offsets 0, 10 and 30 with a 60-byte tail from 40.
TEST(AllocatedHeap, FirstFitReusesEarliestHole)
{
    AllocatedHeap heap;
    heap.SetSize(100);
    char* a = static_cast<char*>(heap.AllocateMemory(10, 1));
    char* b = static_cast<char*>(heap.AllocateMemory(20, 1));
    char* c = static_cast<char*>(heap.AllocateMemory(10, 1));
    ASSERT_EQ(b, a + 10);
    ASSERT_EQ(c, a + 30);
    heap.DeallocateMemory(b);
    EXPECT_EQ(heap.FreeChunkCount(), 2);  // the 20-byte hole and the 60-byte tail
    // A request that fits the hole takes its start; one that doesn't goes to the tail.
    EXPECT_EQ(heap.AllocateMemory(15, 1), b);
    // The 5 bytes left at offset 25 are too few for 10, so this request goes to the tail at 40;
    // the next 5 then fill offset 25.
    EXPECT_EQ(heap.AllocateMemory(10, 1), a + 40);
    EXPECT_EQ(heap.AllocateMemory(5, 1), a + 25);
}

TEST(AllocatedHeap, UnknownPointersAreIgnored)
{
    AllocatedHeap heap;
    heap.SetSize(100);
    char* a = static_cast<char*>(heap.AllocateMemory(10, 1));
    char outside = 0;
    heap.DeallocateMemory(nullptr);
    heap.DeallocateMemory(a + 1);  // inside a chunk, not its first byte
    heap.DeallocateMemory(&outside);
    EXPECT_EQ(heap.UsedChunkCount(), 1);
    EXPECT_EQ(heap.BiggestAvailableChunk(), 90u);
}

// Blocks of 10 to 30 bytes use 100 of 150 bytes; the orders free blocks with a free neighbour on
// one side, on both or on neither, and each order must end as one 150-byte chunk.
TEST(AllocatedHeap, ReleasingInAnyOrderRestoresOneChunk)
{
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}, {1, 3, 0, 4, 2}};
    for (const std::vector<int>& order : orders) {
        AllocatedHeap heap;
        heap.SetSize(150);
        std::vector<void*> chunks;
        for (int i = 0; i < 5; ++i)
            chunks.push_back(heap.AllocateMemory(static_cast<unsigned long>(10 + 5 * i), 1));
        for (int index : order)
            heap.DeallocateMemory(chunks[static_cast<size_t>(index)]);
        EXPECT_EQ(heap.UsedChunkCount(), 0);
        EXPECT_EQ(heap.FreeChunkCount(), 1);
        EXPECT_EQ(heap.BiggestAvailableChunk(), 150u);
    }
}

TEST(AllocatedHeap, OverflowingRequestFitsNothing)
{
    AllocatedHeap heap;
    heap.SetSize(100);
    testing::internal::CaptureStdout();
    // (~0ul / 2 + 1) × 4 exceeds unsigned long and the element size −4 is negative; both report
    // out of memory and leave the pool whole.
    EXPECT_EQ(heap.AllocateMemory(~0ul / 2 + 1, 4), nullptr);
    EXPECT_EQ(heap.AllocateMemory(1, -4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "out of memory\nout of memory\n");
    EXPECT_EQ(heap.BiggestAvailableChunk(), 100u);
}

TEST(AllocatedHeap, GlobalPoolStartsUnset)
{
    EXPECT_EQ(pheap_global, nullptr);
}

}  // namespace
