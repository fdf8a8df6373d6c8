// Fixed-capacity heaps: order, ties, capacity handling.
#include "Public/mcHeap.h"
#include "Public/mcmcTypes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Pops until DeleteMax reports false, so the heap is left empty and the values come back in the
// order the heap releases them.
std::vector<double> PopAllMax(MaxHeap<DiscriminativeIndex>& heap)
{
    std::vector<double> out;
    DiscriminativeIndex d;
    while (heap.DeleteMax(d))
        out.push_back(d.value);
    return out;
}

TEST(MaxHeap, FullHeapDropsFurtherInserts)
{
    // The capacity is three, so the fourth insert (7) meets a full heap and is dropped even though
    // it is larger than the stored 1; the pops therefore give 9, 5, 1 with no 7.
    MaxHeap<DiscriminativeIndex> heap(3);
    for (double v : {5.0, 1.0, 9.0, 7.0})
        heap.Insert(DiscriminativeIndex(v, 0));
    EXPECT_EQ(PopAllMax(heap), (std::vector<double>{9, 5, 1}));
    // The preset 42s show that DeleteMax on an empty heap returns false without writing to its
    // argument.
    DiscriminativeIndex out(42, 42);
    EXPECT_FALSE(heap.DeleteMax(out));
    EXPECT_EQ(out.value, 42);
    EXPECT_EQ(out.index, 42);
}

TEST(MaxHeap, CapacityZeroAcceptsNothing)
{
    MaxHeap<DiscriminativeIndex> heap(0);
    // The MaxHeap Insert result accepts another Insert, so calls can chain; at capacity zero both
    // items are dropped.
    heap.Insert(DiscriminativeIndex(1, 1)).Insert(DiscriminativeIndex(2, 2));
    DiscriminativeIndex out;
    EXPECT_FALSE(heap.DeleteMax(out));
}

TEST(MaxHeap, PopsInNonIncreasingOrderAndTiesKeepEarlierNearRoot)
{
    MaxHeap<DiscriminativeIndex> heap(16);
    const double keys[] = {3, 8, 8, 1, 5, 8, 2, 5, 9, 0};
    for (int i = 0; i < 10; ++i)
        heap.Insert(DiscriminativeIndex(keys[i], i));
    DiscriminativeIndex d;
    ASSERT_TRUE(heap.DeleteMax(d));
    // The single 9 was inserted with index 8, so the largest key comes out first.
    EXPECT_EQ(d.index, 8);
    // Hand-traced sift steps: among the three 8s the first inserted comes out first.
    ASSERT_TRUE(heap.DeleteMax(d));
    EXPECT_EQ(d.value, 8);
    EXPECT_EQ(d.index, 1);
    // The two pops above already count toward the ten; the rest is only checked for non-increasing
    // order, and the final count shows no key was lost below the capacity of 16.
    double previous = d.value;
    int popped = 2;
    while (heap.DeleteMax(d)) {
        EXPECT_LE(d.value, previous);
        previous = d.value;
        ++popped;
    }
    EXPECT_EQ(popped, 10);
}

TEST(MinHeap, PopsInNonDecreasingOrder)
{
    MinHeap<DiscriminativeIndex> heap(4);
    // The index equals the key, so the index order collected below is also the key order.
    for (double v : {5.0, 1.0, 9.0, 7.0})
        heap.Insert(DiscriminativeIndex(v, static_cast<int>(v)));
    EXPECT_EQ(heap.Size(), 4);
    std::vector<int> order;
    DiscriminativeIndex d;
    while (heap.DeleteMin(d))
        order.push_back(d.index);
    EXPECT_EQ(order, (std::vector<int>{1, 5, 7, 9}));
}

TEST(MinHeap, InsertReturnsTheEntryWhereTheItemRests)
{
    MinHeap<DiscriminativeIndex> heap(4);
    heap.Insert(DiscriminativeIndex(5, 0));
    // The reference points at the entry where the item came to rest; key 1 is smaller than 5, so
    // it is the entry DeleteMin returns next, carrying the index written through it.
    DiscriminativeIndex& rest = heap.Insert(DiscriminativeIndex(1, 1));
    EXPECT_EQ(rest.index, 1);
    rest.index = 77;  // callers may tag the stored entry through the reference
    DiscriminativeIndex d;
    ASSERT_TRUE(heap.DeleteMin(d));
    EXPECT_EQ(d.index, 77);
}

TEST(MinHeap, InsertBeyondCapacityIsRefused)
{
    MinHeap<DiscriminativeIndex> heap(2);
    heap.Insert(DiscriminativeIndex(3, 3));
    heap.Insert(DiscriminativeIndex(2, 2));
    // With both slots full, key 1 is refused even though it is the smallest, yet Insert still
    // returns a reference to an entry holding it; Size stays 2 and only 2 and 3 come out.
    DiscriminativeIndex& parked = heap.Insert(DiscriminativeIndex(1, 1));
    EXPECT_EQ(parked.index, 1);
    EXPECT_EQ(heap.Size(), 2);
    DiscriminativeIndex d;
    ASSERT_TRUE(heap.DeleteMin(d));
    EXPECT_EQ(d.index, 2);
    ASSERT_TRUE(heap.DeleteMin(d));
    EXPECT_EQ(d.index, 3);
    EXPECT_FALSE(heap.DeleteMin(d));
}

TEST(MinHeap, EmptyDiscardsEverything)
{
    MinHeap<DiscriminativeIndex> heap(3);
    heap.Insert(DiscriminativeIndex(1, 1));
    heap.Insert(DiscriminativeIndex(2, 2));
    // After Empty, DeleteMin fails and leaves the -5 preset untouched, and the heap accepts new
    // items again.
    heap.Empty();
    EXPECT_EQ(heap.Size(), 0);
    DiscriminativeIndex d(-5, -5);
    EXPECT_FALSE(heap.DeleteMin(d));
    EXPECT_EQ(d.index, -5);
    heap.Insert(DiscriminativeIndex(4, 4));
    ASSERT_TRUE(heap.DeleteMin(d));
    EXPECT_EQ(d.index, 4);
}

TEST(MinHeap, BoundCodeOrdersByKeyOnly)
{
    MinHeap<BoundCode> heap(4);
    heap.Insert(BoundCode(2.5, true));
    heap.Insert(BoundCode(-1.0, false));
    heap.Insert(BoundCode(2.5, false));
    BoundCode b;
    // -1.0 is the only smallest key, so it leaves first whatever the insertion order.
    ASSERT_TRUE(heap.DeleteMin(b));
    EXPECT_EQ(b.key, -1.0);
    EXPECT_FALSE(b.flag);
    ASSERT_TRUE(heap.DeleteMin(b));
    EXPECT_EQ(b.key, 2.5);
    // Hand-traced: the sift-down keeps the moved last entry when it ties with a child, so
    // the later of the equal keys comes out first here.
    EXPECT_FALSE(b.flag);
    ASSERT_TRUE(heap.DeleteMin(b));
    EXPECT_TRUE(b.flag);
}

TEST(DiscriminativeIndex, DefaultsAndKeyOnlyComparisons)
{
    DiscriminativeIndex d;
    EXPECT_EQ(d.value, 0.0);
    EXPECT_EQ(d.index, -1);
    DiscriminativeIndex a(1.5, 1), b(1.5, 2);
    // Comparisons look only at value, so equal values with different indices are neither less nor
    // greater, yet both <= and >= hold; BoundCode equality likewise ignores flag.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    BoundCode c;
    EXPECT_EQ(c.key, 0.0);
    EXPECT_TRUE(c.flag);
    EXPECT_TRUE(BoundCode(1, true) == BoundCode(1, false));
}

}  // namespace
