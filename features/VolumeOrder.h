// Regrouping of a sample order by training volume, so that a pass over the samples loads
// every volume once.
#ifndef FEATURES_VOLUMEORDER_H
#define FEATURES_VOLUMEORDER_H

// Internal header: features_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_FEATURES_INTERNALS
#error "internal header of the features library: use its public headers instead"
#endif

#include <functional>
#include <vector>

// The positions 0 .. count - 1 in the order a binary min-heap keyed by volumeOf(position)
// gives them back (volumes ascending; within a volume the heap's order).
std::vector<int> PositionsByVolume(int count, const std::function<int(int)>& volumeOf);

#endif
