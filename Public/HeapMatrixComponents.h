// Connected-component labelling of label volumes.
//
// A component is a maximal set of voxels of equal value joined through shared faces
// (6-connectivity). FindUnion builds a union-find forest of the components in one scan into
// two int32 volumes: the parent volume holds, at a root, its negated rank and elsewhere the
// linear index (z x Height + y) x Width + x of the parent voxel; the size volume holds the
// voxel count at a root and 0 elsewhere. Which voxel becomes a component's root follows from
// the fixed union rule (on equal ranks the neighbour's root wins), and the relabelling
// operations break their ties by root position, so the forest is part of the results.
//
// The relabelling operations keep per-value tables of 2000 entries: a component whose value
// lies outside 0..1999 (negative values included) ends them early with 2001.
//
// The HeapMatrix3D members GetRepresentative, FindUnion, Relabel, RelabelToBackground and
// AreAllConnected forward to the functions of VolumeComponents (HeapMatrixComponents.inl).
// The templates are compiled in HeapMatrixComponents.cpp for every element type of the volume.
#ifndef PUBLIC_HEAPMATRIXCOMPONENTS_H
#define PUBLIC_HEAPMATRIXCOMPONENTS_H

#include <cstdint>

#include "Public/Matrix.h"

template <class T>
class HeapMatrix3D;

namespace VolumeComponents {
// Size of the per-value tables, and the result of an operation ended by a value outside them.
constexpr int kValueTableSize = 2000;
constexpr int kValueOutOfRange = 2001;
// Components smaller than this may be merged into a touching kept component by Relabel.
constexpr int32_t kSmallComponent = 1000;

// Root of voxel (z, y, x) in the forest (no path compression); writes its position and
// returns its entry, the negated rank.
int GetRepresentative(const HeapMatrix3D<int32_t>& parent, int32_t z, int32_t y, int32_t x,
                      int32_t& rootZ, int32_t& rootY, int32_t& rootX);

// Builds the forest of volume's components into parent and size (reshaped to volume's
// shape). Returns the largest value taken as int, or -1 when none exceeds -1.
template <class T>
int FindUnion(HeapMatrix3D<T>& volume, HeapMatrix3D<int32_t>& parent, HeapMatrix3D<int32_t>& size);

// Renumbers volume in place, in sweeps, until every value labels one component: the largest
// component of each value keeps it; with mergeSmall a smaller one of fewer than 1000 voxels
// takes the value of the first kept component of another value it touches (or waits for a
// later sweep), every other one gets the next new number. valueMap (when given) becomes a
// 1 x 2000 map from new number to the value it replaced (-1 elsewhere). Returns the largest
// value of the result, or 2001 (a value outside 0..1999, or a new number that does not fit
// the element type; the sweeps done so far stay applied).
template <class T>
int Relabel(HeapMatrix3D<T>& volume, bool mergeSmall, VectorZo<short>* valueMap);

// Keeps the largest component of every value (and the second largest of the values 7 and 8
// when keepTwo) and sets every other voxel to 0. valueMap is only sized and filled with -1.
// Returns FindUnion's result, or 2001 with the volume unchanged. The first flag is not read.
template <class T>
int RelabelToBackground(HeapMatrix3D<T>& volume, bool unused, bool keepTwo,
                        VectorZo<short>* valueMap);

// True when no value forms more than one component (also when a value outside 0..1999 is
// met first).
template <class T>
bool AreAllConnected(HeapMatrix3D<T>& volume);
}  // namespace VolumeComponents

// Keeps the n most frequent non-zero values as 1..n in decreasing frequency (ties in the pop
// order of MaxHeap) and sets every other voxel to 0. Instantiated for unsigned char.
template <class T>
void KeepTheBiggestRegion(HeapMatrix3D<T>& volume, int n);

#include "Public/HeapMatrix.h"

#endif
