#include "Public/HeapMatrixComponents.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <type_traits>
#include <vector>

#include "Public/mcHeap.h"

namespace VolumeComponents {
namespace {
// Face neighbours in the order the labelling tries them: (z - 1), (z + 1), (x - 1), (y - 1),
// (x + 1), (y + 1).
const int dep3d_neighbors6[6] = {-1, 1, 0, 0, 0, 0};
const int row3d_neighbors6[6] = {0, 0, 0, -1, 0, 1};
const int col3d_neighbors6[6] = {0, 0, -1, 0, 1, 0};

// Label-volume states of a root besides a new number (>= 0).
const int kUndecided = -1;
const int kKept = -2;
const int kWaiting = -3;  // small component with no kept neighbour yet: retried next sweep

// An element value taken as int: integers as they are, floating values truncated toward zero;
// NaN and values beyond the int range saturate, so they fall outside the value tables.
template <class T>
int ValueAsInt(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(v) || v >= static_cast<T>(2147483648.0))
            return INT_MAX;
        if (v <= static_cast<T>(-2147483648.0))
            return INT_MIN;
    }
    return static_cast<int>(v);
}

// Index into the per-value tables, or -1 for a value they do not hold.
int TableIndex(int value)
{
    return value >= 0 && value < kValueTableSize ? value : -1;
}

// True when the number n survives being stored in the element type.
template <class T>
bool FitsElement(int n)
{
    return ValueAsInt(static_cast<T>(n)) == n;
}

// The forest on linear indices over the blocks of the parent and size volumes.
struct Forest
{
    int32_t* parent;
    int32_t* size;

    int32_t Root(int32_t i) const
    {
        while (parent[i] >= 0)
            i = parent[i];
        return i;
    }
    int32_t Rank(int32_t root) const { return -parent[root]; }
    void SetRank(int32_t root, int32_t rank) { parent[root] = -rank; }

    // Hangs the fresh voxel p under the root r of its plane neighbour.
    void Attach(int32_t p, int32_t r)
    {
        parent[p] = r;
        SetRank(r, std::max(Rank(r), 2));
        size[p] = 0;
        size[r] += 1;
    }

    // Joins the trees of roots c and q by rank and returns the joint root; on equal ranks q
    // (the neighbour's root) wins.
    int32_t Join(int32_t c, int32_t q)
    {
        if (q == c)
            return c;
        const int32_t rc = Rank(c);
        const int32_t rq = Rank(q);
        if (rq < rc) {
            parent[q] = c;
            SetRank(c, std::max(rc, rq + 1));
            size[c] += size[q];
            size[q] = 0;
            return c;
        }
        parent[c] = q;
        SetRank(q, std::max(rq, rc + 1));
        size[q] += size[c];
        size[c] = 0;
        return q;
    }
};

// Start of the block of a volume shaped by SetDimension (forest and label volumes).
template <class E>
E* BlockOf(HeapMatrix3D<E>& v)
{
    assert(v.IsContiguous());
    return &v(0, 0, 0);
}

// Shape of a volume with linear-index helpers.
struct Shape
{
    int depth, height, width;

    template <class T>
    explicit Shape(const HeapMatrix3D<T>& v)
        : depth(v.Depth()), height(v.Height()), width(v.Width())
    {}
    int32_t Count() const { return depth * height * width; }
    int32_t Index(int z, int y, int x) const { return (z * height + y) * width + x; }
    bool Valid(int z, int y, int x) const
    {
        return z >= 0 && z < depth && y >= 0 && y < height && x >= 0 && x < width;
    }
    void Position(int32_t index, int& z, int& y, int& x) const
    {
        const int32_t planeSize = height * width;
        z = index / planeSize;
        y = (index - z * planeSize) / width;
        x = index - z * planeSize - y * width;
    }
};

// Calls f(z, y, x, index) for every voxel, z outermost and x innermost.
template <class F>
void ForEachVoxel(const Shape& shape, F f)
{
    int32_t index = 0;
    for (int z = 0; z < shape.depth; ++z)
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x, ++index)
                f(z, y, x, index);
}

// Value of the voxel with the given linear index.
template <class T>
T ValueAt(HeapMatrix3D<T>& volume, const Shape& shape, int32_t index)
{
    int z = 0, y = 0, x = 0;
    shape.Position(index, z, y, x);
    return volume.Data(z, y, x);
}

// The working volumes of one labelling: forest, label volume and the volume's shape.
template <class T>
class Labelling
{
public:
    explicit Labelling(HeapMatrix3D<T>& v) : volume(v), shape(v) {}

    // FindUnion into the working forest, with a label volume when withLabels. Labels are read
    // at roots only, and ForEachRoot sets every root's label to undecided.
    int Build(bool withLabels)
    {
        const int largest = FindUnion(volume, parentVolume, sizeVolume);
        if (withLabels)
            labelVolume.SetDimension(shape.depth, shape.height, shape.width);
        if (shape.Count() > 0) {
            forest = Forest{BlockOf(parentVolume), BlockOf(sizeVolume)};
            label = withLabels ? BlockOf(labelVolume) : nullptr;
        }
        return largest;
    }

    // Marks every root undecided, then calls f(root index, table index of its value) for every
    // root in position order; stops and returns false at a root whose value is outside the
    // tables.
    template <class F>
    bool ForEachRoot(F f)
    {
        bool inRange = true;
        ForEachVoxel(shape, [&](int z, int y, int x, int32_t i) {
            if (forest.parent[i] >= 0)
                return;
            if (label != nullptr)
                label[i] = kUndecided;
            if (!inRange)
                return;
            const int value = TableIndex(ValueAsInt(volume.Data(z, y, x)));
            if (value < 0)
                inRange = false;
            else
                f(i, value);
        });
        return inRange;
    }

    HeapMatrix3D<T>& volume;
    const Shape shape;
    Forest forest{nullptr, nullptr};
    int* label = nullptr;

private:
    HeapMatrix3D<int32_t> parentVolume;
    HeapMatrix3D<int32_t> sizeVolume;
    HeapMatrix3D<int> labelVolume;
};

// The largest and second largest root of one value.
struct RankedRoots
{
    int32_t firstSize = 0;
    int32_t firstRoot = -1;
    int32_t secondSize = 0;
    int32_t secondRoot = -1;

    // Strict comparisons: among equal sizes the root met first ranks higher.
    void Offer(int32_t root, int32_t size)
    {
        if (size > firstSize) {
            secondSize = firstSize;
            secondRoot = firstRoot;
            firstSize = size;
            firstRoot = root;
        } else if (size > secondSize) {
            secondSize = size;
            secondRoot = root;
        }
    }
};

// Makes valueMap 1 x 2000, all -1.
void ResetValueMap(VectorZo<short>* valueMap)
{
    if (valueMap == nullptr)
        return;
    valueMap->SetRowVector(kValueTableSize);
    valueMap->InitValue(-1);
}

// One sweep of Relabel over a built labelling.
template <class T>
class RelabelSweep
{
public:
    RelabelSweep(Labelling<T>& labelling, bool mergeSmall, VectorZo<short>* valueMap,
                 int firstCount)
        : l(labelling), merge(mergeSmall), map(valueMap), count(firstCount)
    {}

    // Labels the largest root of every value as kept; false on a value outside the tables.
    bool MarkKept()
    {
        std::vector<RankedRoots> best(kValueTableSize);
        if (!l.ForEachRoot([&](int32_t root, int value) {
                best[static_cast<size_t>(value)].Offer(root, l.forest.size[root]);
            }))
            return false;
        for (const RankedRoots& b : best)
            if (b.firstSize > 0)
                l.label[b.firstRoot] = kKept;
        return true;
    }

    // Decides every undecided component and rewrites the voxels of the renumbered ones.
    // Returns false when a new number does not fit the element type.
    bool Apply()
    {
        bool fits = true;
        ForEachVoxel(l.shape, [&](int z, int y, int x, int32_t i) {
            if (!fits)
                return;
            const int32_t r = l.forest.Root(i);
            if (l.label[r] == kUndecided) {
                metUndecided = true;
                fits = Decide(r);
            }
            if (fits && l.label[r] >= 0)
                l.volume(z, y, x) = static_cast<T>(l.label[r]);
        });
        return fits;
    }

    bool metUndecided = false;
    int Count() const { return count; }

private:
    bool Decide(int32_t r)
    {
        if (merge && l.forest.size[r] < kSmallComponent) {
            const int32_t neighbour = AbsorbingNeighbour(r);
            l.label[r] =
                neighbour >= 0 ? ValueAsInt(ValueAt(l.volume, l.shape, neighbour)) : kWaiting;
            return true;
        }
        if (count == INT_MAX || !FitsElement<T>(count + 1))
            return false;
        l.label[r] = ++count;
        if (map != nullptr && TableIndex(count) >= 0)
            (*map)(count) = static_cast<short>(ValueAsInt(ValueAt(l.volume, l.shape, r)));
        return true;
    }

    // The first face neighbour of voxel i (in table order) that is inside, holds a value other
    // than rootValue and belongs to a kept component; -1 when none.
    int32_t KeptNeighbourOf(int32_t i, T rootValue)
    {
        int z = 0, y = 0, x = 0;
        l.shape.Position(i, z, y, x);
        for (int k = 0; k < 6; ++k) {
            const int nz = z + dep3d_neighbors6[k];
            const int ny = y + row3d_neighbors6[k];
            const int nx = x + col3d_neighbors6[k];
            if (!l.shape.Valid(nz, ny, nx) || l.volume.Data(nz, ny, nx) == rootValue)
                continue;
            const int32_t n = l.shape.Index(nz, ny, nx);
            if (l.label[l.forest.Root(n)] == kKept)
                return n;
        }
        return -1;
    }

    // The kept neighbour a small component merges into: first among the root's own
    // neighbours, then the first met in a scan of the component's voxels in position order.
    int32_t AbsorbingNeighbour(int32_t r)
    {
        const T rootValue = ValueAt(l.volume, l.shape, r);
        const int32_t atRoot = KeptNeighbourOf(r, rootValue);
        if (atRoot >= 0)
            return atRoot;
        return FirstKeptNeighbourInScan()[static_cast<size_t>(r)];
    }

    // For every root, the first kept neighbour of its component in scan order. Kept components
    // are never rewritten and an undecided component keeps its value until decided, so one
    // scan per sweep answers every component's search.
    const std::vector<int32_t>& FirstKeptNeighbourInScan()
    {
        if (!scanned) {
            scanned = true;
            firstInScan.assign(static_cast<size_t>(l.shape.Count()), -1);
            std::vector<bool> found(static_cast<size_t>(l.shape.Count()), false);
            ForEachVoxel(l.shape, [&](int z, int y, int x, int32_t i) {
                const int32_t r = l.forest.Root(i);
                if (found[static_cast<size_t>(r)] || l.label[r] == kKept)
                    return;
                const int32_t n = KeptNeighbourOf(i, l.volume.Data(z, y, x));
                if (n >= 0) {
                    found[static_cast<size_t>(r)] = true;
                    firstInScan[static_cast<size_t>(r)] = n;
                }
            });
        }
        return firstInScan;
    }

    Labelling<T>& l;
    const bool merge;
    VectorZo<short>* const map;
    int count;
    bool scanned = false;
    std::vector<int32_t> firstInScan;
};
}  // namespace

int GetRepresentative(const HeapMatrix3D<int32_t>& parent, int32_t z, int32_t y, int32_t x,
                      int32_t& rootZ, int32_t& rootY, int32_t& rootX)
{
    int32_t entry = parent.Data(z, y, x);
    while (entry >= 0) {
        parent.GetPos(entry, z, y, x);
        entry = parent.Data(z, y, x);
    }
    rootZ = z;
    rootY = y;
    rootX = x;
    return entry;
}

template <class T>
int FindUnion(HeapMatrix3D<T>& volume, HeapMatrix3D<int32_t>& parent, HeapMatrix3D<int32_t>& size)
{
    const Shape shape(volume);
    parent.SetDimension(shape.depth, shape.height, shape.width);
    size.SetDimension(shape.depth, shape.height, shape.width);
    int largest = -1;
    if (shape.Count() <= 0)
        return largest;
    Forest forest{BlockOf(parent), BlockOf(size)};
    const int32_t planeSize = shape.height * shape.width;
    int32_t p = 0;
    for (int z = 0; z < shape.depth; ++z) {
        for (int y = 0; y < shape.height; ++y) {
            const T* row = &volume(z, y, 0);
            const T* rowAbove = y > 0 ? &volume(z, y - 1, 0) : nullptr;
            const T* rowBehind = z > 0 ? &volume(z - 1, y, 0) : nullptr;
            for (int x = 0; x < shape.width; ++x, ++p) {
                // Every entry starts as a fresh root (-1, size 1); the scan only ever reaches
                // back to entries it has already started, so each is started on arrival.
                forest.parent[p] = -1;
                forest.size[p] = 1;
                const T v = row[x];
                if (v > largest)
                    largest = ValueAsInt(v);
                int32_t c = p;
                if (rowBehind != nullptr && rowBehind[x] == v) {
                    const int32_t r = forest.Root(p - planeSize);
                    forest.Attach(p, r);
                    c = r;
                }
                if (rowAbove != nullptr && rowAbove[x] == v)
                    c = forest.Join(c, forest.Root(p - shape.width));
                if (x > 0 && row[x - 1] == v)
                    c = forest.Join(c, forest.Root(p - 1));
            }
        }
    }
    return largest;
}

template <class T>
int Relabel(HeapMatrix3D<T>& volume, bool mergeSmall, VectorZo<short>* valueMap)
{
    ResetValueMap(valueMap);
    Labelling<T> labelling(volume);
    for (;;) {
        const int count = labelling.Build(true);
        RelabelSweep<T> sweep(labelling, mergeSmall, valueMap, count);
        if (!sweep.MarkKept() || !sweep.Apply())
            return kValueOutOfRange;
        if (!sweep.metUndecided)
            return sweep.Count();
    }
}

template <class T>
int RelabelToBackground(HeapMatrix3D<T>& volume, bool /*unused*/, bool keepTwo,
                        VectorZo<short>* valueMap)
{
    ResetValueMap(valueMap);
    Labelling<T> labelling(volume);
    const int result = labelling.Build(false);
    std::vector<RankedRoots> ranked(kValueTableSize);
    if (!labelling.ForEachRoot([&](int32_t root, int value) {
            ranked[static_cast<size_t>(value)].Offer(root, labelling.forest.size[root]);
        }))
        return kValueOutOfRange;
    // Only "kept or not" is asked of a root here, so one bit per voxel serves as its label.
    std::vector<bool> kept(static_cast<size_t>(labelling.shape.Count()), false);
    for (int value = 0; value < kValueTableSize; ++value) {
        const RankedRoots& r = ranked[static_cast<size_t>(value)];
        if (r.firstSize > 0)
            kept[static_cast<size_t>(r.firstRoot)] = true;
        if (r.secondSize > 0 && keepTwo && (value == 7 || value == 8))
            kept[static_cast<size_t>(r.secondRoot)] = true;
    }
    ForEachVoxel(labelling.shape, [&](int z, int y, int x, int32_t i) {
        if (!kept[static_cast<size_t>(labelling.forest.Root(i))])
            volume(z, y, x) = T(0);
    });
    return result;
}

template <class T>
bool AreAllConnected(HeapMatrix3D<T>& volume)
{
    Labelling<T> labelling(volume);
    labelling.Build(false);
    std::vector<int32_t> seen(kValueTableSize, 0);
    bool connected = true;
    // Roots are met in position order; a value outside the tables stops the visit, so the
    // result is true when it comes before any second component of a value.
    labelling.ForEachRoot([&](int32_t root, int value) {
        if (!connected)
            return;
        if (seen[static_cast<size_t>(value)] != 0)
            connected = false;
        else
            seen[static_cast<size_t>(value)] = labelling.forest.size[root];
    });
    return connected;
}
}  // namespace VolumeComponents

template <class T>
void KeepTheBiggestRegion(HeapMatrix3D<T>& volume, int n)
{
    if (volume.size() <= 0)
        return;
    T minValue = T(0);
    T maxValue = T(0);
    volume.GetMinMax(minValue, maxValue);
    const int largest = static_cast<int>(maxValue);
    const int tableSize = largest >= 99 ? largest + 1 : 100;
    std::vector<int32_t> counts(static_cast<size_t>(tableSize), 0);
    const auto forEach = [&volume](auto f) {
        for (int z = 0; z < volume.Depth(); ++z)
            for (int y = 0; y < volume.Height(); ++y)
                for (int x = 0; x < volume.Width(); ++x)
                    f(volume(z, y, x));
    };
    forEach([&counts](T& v) { ++counts[static_cast<size_t>(v)]; });

    MaxHeap<DiscriminativeIndex> heap(tableSize);
    for (int k = 1; k < tableSize; ++k)
        if (counts[static_cast<size_t>(k)] > 0)
            heap.Insert(
                DiscriminativeIndex(static_cast<double>(counts[static_cast<size_t>(k)]), k));
    // position[value] = 1-based rank among the kept values, 0 for the others.
    std::vector<int> position(static_cast<size_t>(tableSize), 0);
    DiscriminativeIndex top;
    for (int kept = 0; kept < n && heap.DeleteMax(top); ++kept)
        position[static_cast<size_t>(top.index)] = kept + 1;
    forEach([&position](T& v) { v = static_cast<T>(position[static_cast<size_t>(v)]); });
}

#define VOLUME_COMPONENTS_INSTANCES(T)                                                 \
    template int VolumeComponents::FindUnion(HeapMatrix3D<T>&, HeapMatrix3D<int32_t>&, \
                                             HeapMatrix3D<int32_t>&);                  \
    template int VolumeComponents::Relabel(HeapMatrix3D<T>&, bool, VectorZo<short>*);  \
    template int VolumeComponents::RelabelToBackground(HeapMatrix3D<T>&, bool, bool,   \
                                                       VectorZo<short>*);              \
    template bool VolumeComponents::AreAllConnected(HeapMatrix3D<T>&);

VOLUME_COMPONENTS_INSTANCES(unsigned char)
VOLUME_COMPONENTS_INSTANCES(char)
VOLUME_COMPONENTS_INSTANCES(short)
VOLUME_COMPONENTS_INSTANCES(int32_t)
VOLUME_COMPONENTS_INSTANCES(float)
VOLUME_COMPONENTS_INSTANCES(double)
template void KeepTheBiggestRegion(HeapMatrix3D<unsigned char>&, int);
