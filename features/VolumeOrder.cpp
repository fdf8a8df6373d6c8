/*
 * Returns positions 0 .. count - 1 in the order a min-heap pops DiscriminativeIndex(volumeOf(p),
 * p) entries; count 0 gives an empty list.
 */
#include "features/VolumeOrder.h"

#include "Public/mcHeap.h"

std::vector<int> PositionsByVolume(int count, const std::function<int(int)>& volumeOf)
{
    MinHeap<DiscriminativeIndex> heap(count + 2);
    for (int p = 0; p < count; ++p)
        heap.Insert(DiscriminativeIndex(volumeOf(p), p));
    std::vector<int> order;
    order.reserve(static_cast<size_t>(count > 0 ? count : 0));
    DiscriminativeIndex item;
    while (heap.DeleteMin(item))
        order.push_back(item.index);
    return order;
}
