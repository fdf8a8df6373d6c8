// First-fit memory pool for voxel blocks.
#include "Public/HeapMatrixPool.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "Public/Allocation.h"

AllocatedHeap* pheap_global = nullptr;

void MemoryLocation::Set(char* begin, unsigned long length)
{
    m_ptr_begin = begin;
    // The end is inclusive, so Set(p, 16) covers p..p+15 and Size() gives back 16 as end - begin +
    // 1; a length of 0 would put the end one byte before the begin and trip the assertion.
    m_ptr_end = begin + length - 1;
    assert(m_ptr_begin <= m_ptr_end);
}

bool MemoryLocation::operator==(const MemoryLocation& a) const
{
    if (m_ptr_begin != a.m_ptr_begin)
        return false;
    // Two ranges with the same first byte count as the same chunk; the assertion checks that their
    // ends agree as well.
    assert(m_ptr_end == a.m_ptr_end);
    return true;
}

unsigned long MemoryLocation::Size() const
{
    if (m_ptr_begin == nullptr || m_ptr_end == nullptr || m_ptr_end < m_ptr_begin)
        return 0;
    return static_cast<unsigned long>(m_ptr_end - m_ptr_begin) + 1;
}

bool MemoryLocation::HasOverlap(const MemoryLocation& a) const
{
    if (m_ptr_begin == nullptr || a.m_ptr_begin == nullptr)
        return false;
    // Each rejection tests whether one range ends before the other begins, e.g. [10,19] against
    // [20,29]: 10 < 20 and 19 < 20, so no overlap. Touching ranges count as disjoint; anything
    // else, equal begins included, counts as overlap.
    if (m_ptr_begin < a.m_ptr_begin && m_ptr_end < a.m_ptr_begin)
        return false;
    if (a.m_ptr_begin < m_ptr_begin && a.m_ptr_end < m_ptr_begin)
        return false;
    return true;
}

AllocatedHeap::~AllocatedHeap()
{
    Free();
}

int AllocatedHeap::SetSize(unsigned long size)
{
    // Asking for the current size keeps the existing chunks and any pointers already handed out;
    // any other nonzero size drops them all through Free.
    if (size == m_size || size == 0)
        return 0;
    Free();
    m_size = size;
    try {
        m_storage1 = allocation::NewArray<char>(static_cast<int64_t>(size));
        m_storage2 = allocation::NewArray<char>(0);
        m_storage3 = allocation::NewArray<char>(0);
    } catch (const std::bad_alloc&) {
        std::printf("out of memory\n");
        std::fflush(stdout);
        Free();
        throw;
    }
    MemoryLocation whole;
    whole.Set(m_storage1, size);
    m_freeChunks.Insert(whole);
    return 1;
}

void* AllocatedHeap::AllocateMemory(unsigned long count, int elementSize)
{
    // The byte count in 64 bits; a negative element size or an overflowing product fits no
    // chunk.
    unsigned long need = 0;
    // Testing count against max / elementSize before multiplying keeps the product from wrapping,
    // so an oversized request falls through to the out-of-memory path instead of matching a small
    // chunk.
    const bool representable =
        elementSize >= 0 &&
        (elementSize == 0 || count <= std::numeric_limits<unsigned long>::max() /
                                          static_cast<unsigned long>(elementSize));
    if (representable) {
        need = count * static_cast<unsigned long>(elementSize);
        if (need == 0)
            return nullptr;
        for (MemoryLocation* chunk = m_freeChunks.GetFirstPos(); chunk != nullptr;
             chunk = m_freeChunks.GetNextPos()) {
            if (chunk->Size() < need)
                continue;
            MemoryLocation location;
            location.Set(chunk->m_ptr_begin, need);
            // An exact fit removes the chunk; otherwise the chunk stays in place and only loses
            // its first need bytes, so the free list keeps its address order. The loop returns
            // right after either change, so the list is not walked again once altered.
            if (chunk->Size() == need)
                m_freeChunks.Delete(MemoryLocation(*chunk));
            else
                chunk->m_ptr_begin += need;
            InsertUsedInAddressOrder(location);
            // Refreshes m_biggestChunk and runs the overlap checks after every successful
            // allocation.
            BiggestAvailableChunk();
            return location.m_ptr_begin;
        }
    }
    std::printf("out of memory\n");
    return nullptr;
}

void AllocatedHeap::InsertUsedInAddressOrder(const MemoryLocation& location)
{
    for (MemoryLocation* used = m_usedChunks.GetFirstPos(); used != nullptr;
         used = m_usedChunks.GetNextPos()) {
        // Keeps m_usedChunks sorted by first byte: the new range goes in front of the first used
        // chunk that does not begin below it, or at the end when there is none.
        if (!(used->m_ptr_begin < location.m_ptr_begin)) {
            MemoryLocation before = *used;
            m_usedChunks.InsertInfront(location, before);
            return;
        }
    }
    m_usedChunks.Insert(location);
}

void AllocatedHeap::DeallocateMemory(void* p)
{
    if (p == nullptr)
        return;
    MemoryLocation location;
    bool found = false;
    // Only a pointer equal to a chunk's first byte is recognised; a pointer into a chunk, or one
    // already taken back, ends at the !found return.
    for (MemoryLocation* used = m_usedChunks.GetFirstPos(); used != nullptr;
         used = m_usedChunks.GetNextPos()) {
        if (used->m_ptr_begin == static_cast<char*>(p)) {
            location = *used;
            found = true;
            break;
        }
    }
    if (!found)
        return;
    m_usedChunks.Delete(location);

    for (MemoryLocation* pavailable = m_freeChunks.GetFirstPos(); pavailable != nullptr;
         pavailable = m_freeChunks.GetNextPos()) {
        // The freed range goes before the first free chunk that begins after it, so the list stays
        // in address order, which MergeConsecutiveChunks needs because it joins only list
        // neighbours.
        if (pavailable->m_ptr_begin > location.m_ptr_begin) {
            assert(location.m_ptr_end < pavailable->m_ptr_begin);
            MemoryLocation before = *pavailable;
            m_freeChunks.InsertInfront(location, before);
            MergeConsecutiveChunks();
            return;
        }
    }
    m_freeChunks.Insert(location);
    MergeConsecutiveChunks();
}

unsigned long AllocatedHeap::BiggestAvailableChunk()
{
    CheckNoOverlapp();
    unsigned long biggest = 0;
    for (MemoryLocation* chunk = m_freeChunks.GetFirstPos(); chunk != nullptr;
         chunk = m_freeChunks.GetNextPos())
        if (chunk->Size() > biggest)
            biggest = chunk->Size();
    m_biggestChunk = biggest;
    return biggest;
}

void AllocatedHeap::Free()
{
    delete[] m_storage1;
    delete[] m_storage2;
    delete[] m_storage3;
    m_storage1 = m_storage2 = m_storage3 = nullptr;
    m_size = 0;
    m_usedChunks.Empty();
    m_freeChunks.Empty();
}

void AllocatedHeap::MergeConsecutiveChunks()
{
    if (m_freeChunks.Num() < 2)
        return;
    // The list is rebuilt from a copy: touching runs such as [0,9] and [10,19] collapse into
    // [0,19], while a gap keeps chunks apart.
    LinkList<MemoryLocation> chunks = m_freeChunks;
    m_freeChunks.Empty();
    MemoryLocation location1;
    const bool bgo = chunks.GetFirst(location1);
    assert(bgo);
    (void)bgo;
    MemoryLocation location2;
    while (chunks.GetNext(location2)) {
        assert(location1.m_ptr_begin < location2.m_ptr_begin);
        assert(location1.m_ptr_end < location2.m_ptr_begin);
        // location1 holds the run being grown; the last run is appended after the loop.
        if (location1.m_ptr_end + 1 == location2.m_ptr_begin) {
            location1.m_ptr_end = location2.m_ptr_end;
        } else {
            m_freeChunks.Insert(location1);
            location1 = location2;
        }
    }
    m_freeChunks.Insert(location1);
    BiggestAvailableChunk();
}

// Walks a list and asserts that neighbouring chunks don't overlap.
static void CheckNeighboursDoNotOverlap(LinkList<MemoryLocation>& chunks)
{
    MemoryLocation a1;
    MemoryLocation a2;
    if (!chunks.GetFirst(a1))
        return;
    while (chunks.GetNext(a2)) {
        // Comparing only adjacent entries is enough because both lists are kept sorted by address.
        assert(!a1.HasOverlap(a2));
        a1 = a2;
    }
}

void AllocatedHeap::CheckNoOverlapp()
{
    // Every used chunk is checked against every free chunk, so the cost grows with the product of
    // the two list lengths on each allocation and merge.
    for (MemoryLocation* used = m_usedChunks.GetFirstPos(); used != nullptr;
         used = m_usedChunks.GetNextPos()) {
        const MemoryLocation& a1 = *used;
        for (MemoryLocation* chunk = m_freeChunks.GetFirstPos(); chunk != nullptr;
             chunk = m_freeChunks.GetNextPos()) {
            const MemoryLocation& a2 = *chunk;
            assert(a1.m_ptr_begin <= a1.m_ptr_end);
            assert(a2.m_ptr_begin <= a2.m_ptr_end);
            assert(!a1.HasOverlap(a2));
        }
    }
    CheckNeighboursDoNotOverlap(m_freeChunks);
    CheckNeighboursDoNotOverlap(m_usedChunks);
}
