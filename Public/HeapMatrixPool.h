// Memory pool that volumes may draw their voxel blocks from.
//
//   MemoryLocation : one inclusive byte range [m_ptr_begin, m_ptr_end].
//   AllocatedHeap  : first-fit allocator over one block obtained once; free ranges are kept in
//                    address order and merged when they touch. Every operation ends with a
//                    consistency check whose failure ends the process through an assertion.
//   pheap_global   : the pool HeapMatrix3D<T> takes its voxel blocks from when set; null (the
//                    free store) unless a program installs one.
#ifndef PUBLIC_HEAPMATRIXPOOL_H
#define PUBLIC_HEAPMATRIXPOOL_H

#include "Public/LinkList.h"

// Inclusive byte range; both pointers null for the empty range.
class MemoryLocation
{
public:
    MemoryLocation() = default;
    MemoryLocation(const MemoryLocation& other) = default;
    MemoryLocation& operator=(const MemoryLocation& other) = default;
    virtual ~MemoryLocation() = default;

    // [begin, begin + length - 1]; a length of 0 fails the range assertion.
    virtual void Set(char* begin, unsigned long length);

    // Ranges are identified by their first byte; equal begins must have equal ends.
    bool operator==(const MemoryLocation& a) const;
    // Bytes in the range; 0 for the empty range.
    unsigned long Size() const;
    // True when the two ranges share a byte (false when either is empty).
    bool HasOverlap(const MemoryLocation& a) const;

    char* m_ptr_begin = nullptr;
    char* m_ptr_end = nullptr;
};

// First-fit pool over one block of storage.
class AllocatedHeap
{
public:
    AllocatedHeap() = default;
    AllocatedHeap(const AllocatedHeap&) = delete;
    AllocatedHeap& operator=(const AllocatedHeap&) = delete;
    virtual ~AllocatedHeap();

    // Replaces any storage by size bytes as one free chunk; 1 when done, 0 when size is 0 or
    // the current size (nothing changes). Prints "out of memory" and ends the process when
    // the storage can't be had.
    virtual int SetSize(unsigned long size);
    // First byte of count x elementSize bytes taken from the first free chunk large enough;
    // null for a request of zero bytes, and null with "out of memory" when none fits.
    virtual void* AllocateMemory(unsigned long count, int elementSize);
    // Takes back the chunk that begins at p; null and unknown pointers are ignored.
    virtual void DeallocateMemory(void* p);
    // Bytes in the largest free chunk (0 when none), after a consistency check.
    virtual unsigned long BiggestAvailableChunk();
    // Releases the storage and forgets every chunk; pointers handed out become invalid.
    virtual void Free();
    // Joins free chunks that touch.
    virtual void MergeConsecutiveChunks();
    // Asserts that no chunk is inverted, no used chunk overlaps a free one, and neighbouring
    // chunks of either list do not overlap.
    virtual void CheckNoOverlapp();

    unsigned long GetSize() const { return m_size; }
    int FreeChunkCount() const { return m_freeChunks.Num(); }
    int UsedChunkCount() const { return m_usedChunks.Num(); }

private:
    void InsertUsedInAddressOrder(const MemoryLocation& location);

    LinkList<MemoryLocation> m_freeChunks;
    LinkList<MemoryLocation> m_usedChunks;
    unsigned long m_size = 0;
    // The storage; SetSize gives the first block every byte and the others length zero.
    char* m_storage1 = nullptr;
    char* m_storage2 = nullptr;
    char* m_storage3 = nullptr;
    unsigned long m_biggestChunk = 0;
};

// The pool volumes use when set; never set by the system itself.
extern AllocatedHeap* pheap_global;

#endif
