// Fixed-capacity priority heaps laid out in an array, and the (value, index) pair they
// usually hold.
#ifndef PUBLIC_MCHEAP_H
#define PUBLIC_MCHEAP_H

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Public/Allocation.h"

// The entries of a heap of capacity + 1 default entries; throws std::bad_alloc when they
// cannot be had.
template <class T>
T* AllocateHeapEntries(int capacity)
{
    return allocation::NewArray<T>(static_cast<int64_t>(capacity) + 1);
}

// A key with a payload; comparisons look at the key only.
class DiscriminativeIndex
{
public:
    DiscriminativeIndex() = default;
    DiscriminativeIndex(double v, int i) : value(v), index(i) {}

    bool operator<(const DiscriminativeIndex& o) const { return value < o.value; }
    bool operator<=(const DiscriminativeIndex& o) const { return value <= o.value; }
    bool operator>(const DiscriminativeIndex& o) const { return value > o.value; }
    bool operator>=(const DiscriminativeIndex& o) const { return value >= o.value; }

    double value = 0.0;
    int index = -1;
};

// Largest entry first; a full heap silently ignores further inserts.
template <class T>
class MaxHeap
{
public:
    // A negative capacity is taken as 0.
    explicit MaxHeap(int maxCount)
        : count(0), capacity(maxCount < 0 ? 0 : maxCount), items(AllocateHeapEntries<T>(capacity))
    {}
    ~MaxHeap() { delete[] items; }
    MaxHeap(const MaxHeap&) = delete;
    MaxHeap& operator=(const MaxHeap&) = delete;

    MaxHeap& Insert(const T& item)
    {
        if (count == capacity)
            return *this;
        int hole = ++count;
        while (hole != 1 && items[hole / 2] < item) {
            items[hole] = items[hole / 2];
            hole /= 2;
        }
        items[hole] = item;
        return *this;
    }

    bool DeleteMax(T& out)
    {
        if (count == 0)
            return false;
        out = items[1];
        const T last = items[count];
        --count;
        int hole = 1;
        for (int child = 2; child <= count; child = 2 * hole) {
            if (child < count && items[child] < items[child + 1])
                ++child;
            if (last >= items[child])
                break;
            items[hole] = items[child];
            hole = child;
        }
        items[hole] = last;
        return true;
    }

private:
    int count;
    int capacity;
    T* items;  // entries 1..count; entry 0 unused
};

// Smallest entry first. Inserts beyond the capacity are refused: the item is parked in the
// unused entry 0, whose reference is returned, and the heap is unchanged.
template <class T>
class MinHeap
{
public:
    // A negative capacity is taken as 0.
    explicit MinHeap(int maxCount)
        : count(0), capacity(maxCount < 0 ? 0 : maxCount), items(AllocateHeapEntries<T>(capacity))
    {}
    ~MinHeap()
    {
        if (items != nullptr)
            delete[] items;
    }
    MinHeap(const MinHeap&) = delete;
    MinHeap& operator=(const MinHeap&) = delete;

    // Returns the entry where the item came to rest.
    T& Insert(const T& item)
    {
        if (count >= capacity) {
            items[0] = item;
            return items[0];
        }
        int hole = ++count;
        while (hole != 1 && items[hole / 2] > item) {
            items[hole] = items[hole / 2];
            hole /= 2;
        }
        items[hole] = item;
        return items[hole];
    }

    bool DeleteMin(T& out)
    {
        if (count <= 0)
            return false;
        out = items[1];
        const T last = items[count];
        --count;
        int hole = 1;
        for (int child = 2; child <= count; child = 2 * hole) {
            if (child < count && items[child] > items[child + 1])
                ++child;
            if (last <= items[child])
                break;
            items[hole] = items[child];
            hole = child;
        }
        items[hole] = last;
        return true;
    }

    int Size() const { return count; }
    void Empty() { count = 0; }  // entries stay in the array; no destructor runs

private:
    int count;
    int capacity;
    T* items;  // entries 1..count; entry 0 unused except for refused inserts
};

#endif
