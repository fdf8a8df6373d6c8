// Region labelling and pixel-set operations of Raster<T>; included by mcRaster.h.
//
// A region is a maximal set of equal pixels connected through the four side neighbours. The
// union-find state of FindUnion is two matrices of the raster's size: parent holds, for a
// root, minus (its tree height + 1) and, for any other pixel, the flat index of its parent;
// count holds a root's pixel count and 0 elsewhere. Paths are not compressed.

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace raster_detail {

// Side neighbours (left, up, right, down) and diagonal neighbours (down-left, up-left,
// up-right, down-right).
constexpr int kSideRow[4] = {0, -1, 0, 1};
constexpr int kSideCol[4] = {-1, 0, 1, 0};
constexpr int kDiagRow[4] = {1, -1, -1, 1};
constexpr int kDiagCol[4] = {-1, -1, 1, 1};
// The side order of the erosion: up, left, right, down.
constexpr int kErodeRow[4] = {-1, 0, 0, 1};
constexpr int kErodeCol[4] = {0, -1, 1, 0};

// Labels index tables of this many entries in Relabel.
constexpr int kRelabelTable = 2000;
constexpr int kRelabelOverflow = 2001;
// A region at least this large gets a label of its own instead of being merged.
constexpr int32_t kRelabelKeepSize = 900;

// A pixel used as a label: its value, truncated toward zero for floating pixels.
template <class T>
inline int LabelOf(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return ElementFromDouble<int32_t>(static_cast<double>(v));
    else
        return static_cast<int>(v);
}

// A label stored back into a pixel; false when T cannot hold it.
template <class T>
inline bool LabelFits(int label)
{
    if constexpr (std::is_floating_point_v<T>)
        return true;
    else
        return static_cast<int>(static_cast<T>(label)) == label;
}

// sum / n kept in T (the quotient of the promoted values for integer T).
template <class T>
inline T MeanInT(T sum, int n)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(sum / static_cast<T>(n));
    else
        return static_cast<T>(static_cast<int64_t>(sum) / n);
}

// a - b in T's arithmetic (int for unsigned char), as double.
template <class T>
inline double DifferenceInT(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(a - b);
    else
        return static_cast<double>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

}  // namespace raster_detail

template <class T>
int Raster<T>::GetRepresentative(Matrix<int32_t>& parent, int32_t row, int32_t col,
                                 int32_t& rootRow, int32_t& rootCol)
{
    const int32_t width = parent.cols();
    while (parent(row, col) >= 0) {
        const int32_t index = parent(row, col);
        row = index / width;
        col = index % width;
    }
    rootRow = row;
    rootCol = col;
    return parent(row, col);
}

template <class T>
int Raster<T>::FindUnion(Matrix<int32_t>& parent, Matrix<int32_t>& count)
{
    const int rows = this->rows();
    const int cols = this->cols();
    parent.SetDimension(rows, cols);
    count.SetDimension(rows, cols);
    parent.InitValue(-1);
    count.InitValue(1);
    if (rows <= 0 || cols <= 0)
        return -1;

    T largest = this->Data(0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const T v = this->Data(i, j);
            largest = std::max(largest, v);
            int32_t curRow = i;
            int32_t curCol = j;
            if (i > 0 && this->Data(i - 1, j) == v) {
                int32_t r, c;
                GetRepresentative(parent, i - 1, j, r, c);
                parent(i, j) = r * cols + c;
                parent(r, c) = -std::max(2, std::abs(parent(r, c)));
                count(i, j) = 0;
                count(r, c) += 1;
                curRow = r;
                curCol = c;
            }
            if (j > 0 && this->Data(i, j - 1) == v) {
                int32_t r2, c2;
                GetRepresentative(parent, i, j - 1, r2, c2);
                if (r2 == curRow && c2 == curCol)
                    continue;
                const int32_t h1 = std::abs(parent(curRow, curCol));
                const int32_t h2 = std::abs(parent(r2, c2));
                if (h2 < h1) {
                    parent(curRow, curCol) = -std::max(h1, h2 + 1);
                    parent(r2, c2) = curRow * cols + curCol;
                    count(curRow, curCol) += count(r2, c2);
                    count(r2, c2) = 0;
                } else {
                    parent(r2, c2) = -std::max(h2, h1 + 1);
                    parent(curRow, curCol) = r2 * cols + c2;
                    count(r2, c2) += count(curRow, curCol);
                    count(curRow, curCol) = 0;
                }
            }
        }
    return raster_detail::LabelOf(largest);
}

template <class T>
bool Raster<T>::DanglingPixel(int row, int col)
{
    if (!this->Valid(row, col))
        return false;
    const T v = this->Data(row, col);
    for (int k = 0; k < 4; ++k) {
        const int r = row + raster_detail::kSideRow[k];
        const int c = col + raster_detail::kSideCol[k];
        if (this->Valid(r, c) && this->Data(r, c) == v)
            return false;
    }
    int equalDiagonals = 0;
    for (int k = 0; k < 4; ++k) {
        const int r = row + raster_detail::kDiagRow[k];
        const int c = col + raster_detail::kDiagCol[k];
        if (this->Valid(r, c) && this->Data(r, c) == v)
            ++equalDiagonals;
    }
    return equalDiagonals >= 2;
}

template <class T>
void Raster<T>::MergeDanglingPixels()
{
    const int rows = this->rows();
    const int cols = this->cols();
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const T v = this->Data(i, j);
            // Contact through the lower-left, then the lower-right corner only; both are closed
            // by the pixel directly below.
            for (int side = -1; side <= 1; side += 2) {
                const int c = j + side;
                if (c < 0 || c >= cols)
                    continue;
                if (this->Data(i + 1, c) == v && !(this->Data(i + 1, j) == v) &&
                    !(this->Data(i, c) == v) && !DanglingPixel(i + 1, j))
                    (*this)(i + 1, j) = v;
            }
        }
}

template <class T>
int Raster<T>::Relabel(bool mergeSmall, VectorZo<short>* oldLabels)
{
    using namespace raster_detail;
    MergeDanglingPixels();
    if (oldLabels != nullptr) {
        oldLabels->SetRowVector(kRelabelTable);
        oldLabels->InitValue(-1);
    }
    const int rows = this->rows();
    const int cols = this->cols();
    Matrix<int32_t> parent;
    Matrix<int32_t> count;
    int counter = -1;
    bool undecided = true;
    while (undecided) {
        undecided = false;
        counter = FindUnion(parent, count);
        const int32_t n = rows > 0 && cols > 0 ? rows * cols : 0;
        // Root of every pixel, and the pixels of each region in raster order.
        std::vector<int32_t> rootOf(n);
        for (int32_t k = 0; k < n; ++k) {
            int32_t r, c;
            GetRepresentative(parent, k / cols, k % cols, r, c);
            rootOf[k] = r * cols + c;
        }
        std::vector<int32_t> memberStart(n + 1, 0);
        for (int32_t k = 0; k < n; ++k)
            ++memberStart[rootOf[k] + 1];
        for (int32_t k = 0; k < n; ++k)
            memberStart[k + 1] += memberStart[k];
        std::vector<int32_t> members(n);
        {
            std::vector<int32_t> fill(memberStart.begin(), memberStart.end() - (n > 0 ? 1 : 0));
            for (int32_t k = 0; k < n; ++k)
                members[fill[rootOf[k]]++] = k;
        }

        // Region state by root: undecided, kept with its value, or given a new value.
        enum : char { kUndecided, kKept, kAssigned };
        std::vector<char> state(n, kUndecided);
        std::vector<T> newValue(n, T(0));
        std::vector<int32_t> bestCount(kRelabelTable, -1);
        std::vector<int32_t> bestRoot(kRelabelTable, -1);
        for (int32_t k = 0; k < n; ++k) {
            if (parent(k) >= 0)
                continue;
            const int label = LabelOf(this->Data(k));
            // Labels outside the tables (2000 or more, or negative) are refused.
            if (label < 0 || label >= kRelabelTable)
                return kRelabelOverflow;
            if (count(k) > bestCount[label]) {
                bestCount[label] = count(k);
                bestRoot[label] = k;
            }
        }
        for (int label = 0; label < kRelabelTable; ++label)
            if (bestRoot[label] >= 0)
                state[bestRoot[label]] = kKept;

        // A side neighbour of pixel k in a kept region of another value gives that value.
        auto keptNeighbour = [&](int32_t k, T regionValue, T& value) {
            const int i = k / cols;
            const int j = k % cols;
            for (int s = 0; s < 4; ++s) {
                const int r = i + kSideRow[s];
                const int c = j + kSideCol[s];
                if (!this->Valid(r, c) || this->Data(r, c) == regionValue)
                    continue;
                if (state[rootOf[r * cols + c]] == kKept) {
                    value = this->Data(r, c);
                    return true;
                }
            }
            return false;
        };

        for (int32_t k = 0; k < n; ++k) {
            const int32_t root = rootOf[k];
            if (state[root] == kUndecided) {
                undecided = true;
                const T regionValue = this->Data(root);
                if (mergeSmall && count(root) < kRelabelKeepSize) {
                    // The neighbours of the root pixel first, then those of every member.
                    T value = T(0);
                    bool found = keptNeighbour(root, regionValue, value);
                    for (int32_t m = memberStart[root]; !found && m < memberStart[root + 1]; ++m)
                        found = keptNeighbour(members[m], regionValue, value);
                    if (found) {
                        state[root] = kAssigned;
                        newValue[root] = value;
                    }
                } else {
                    // A new label must index the tables and fit the pixel type.
                    if (counter + 1 >= kRelabelTable || !LabelFits<T>(counter + 1))
                        return kRelabelOverflow;
                    ++counter;
                    state[root] = kAssigned;
                    newValue[root] = static_cast<T>(counter);
                    if (oldLabels != nullptr)
                        (*oldLabels)(counter) = static_cast<short>(LabelOf(regionValue));
                }
            }
            if (state[root] == kAssigned)
                (*this)(k) = newValue[root];
        }
    }
    return counter;
}

template <class T>
int Raster<T>::RelabelAndMergeTinyRegions(short minSize)
{
    const int rows = this->rows();
    const int cols = this->cols();
    Matrix<int32_t> parent;
    Matrix<int32_t> count;
    FindUnion(parent, count);
    if (rows <= 0 || cols <= 0)
        return 0;
    const int32_t n = rows * cols;

    // Number the regions of positive pixels in raster order of their first pixel.
    std::vector<int> regionOf(n, 0);
    int regions = 0;
    int32_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (!(this->Data(k) > T(0)))
            continue;
        int32_t r, c;
        GetRepresentative(parent, k / cols, k % cols, r, c);
        const int32_t root = r * cols + c;
        if (regionOf[root] == 0)
            regionOf[root] = ++regions;
        regionOf[k] = regionOf[root];
        (*this)(k) = static_cast<T>(regionOf[k]);
        ++total;
    }
    if (regions <= 1)
        return regions;
    if (minSize >= total) {
        for (int32_t k = 0; k < n; ++k)
            if (regionOf[k] > 0)
                (*this)(k) = T(1);
        return 1;
    }

    // Sizes and the adjacency of right and lower neighbours, kept as ordered sets.
    std::vector<int32_t> size(regions + 1, 0);
    std::vector<std::set<int>> adjacent(regions + 1);
    std::vector<int> map(regions + 1);
    for (int v = 0; v <= regions; ++v)
        map[v] = v;
    for (int32_t k = 0; k < n; ++k) {
        const int u = regionOf[k];
        if (u == 0)
            continue;
        ++size[u];
        const int j = k % cols;
        const int right = j + 1 < cols ? regionOf[k + 1] : 0;
        const int below = k + cols < n ? regionOf[k + cols] : 0;
        for (int v : {right, below})
            if (v > 0 && v != u) {
                adjacent[u].insert(v);
                adjacent[v].insert(u);
            }
    }

    // Each small region goes into its lowest-numbered live neighbour; sizes only grow, so one
    // ascending scan settles every region.
    for (int r = 1; r <= regions; ++r) {
        if (!(size[r] > 0 && size[r] < minSize))
            continue;
        int target = 0;
        for (int s : adjacent[r])
            if (s != r && size[s] > 0) {
                target = s;
                break;
            }
        if (target == 0) {
            size[r] = minSize;
            continue;
        }
        size[target] += size[r];
        size[r] = 0;
        map[r] = target;
        const std::set<int> neighbours = std::move(adjacent[r]);
        for (int t : neighbours) {
            adjacent[target].insert(t);
            adjacent[t].insert(target);
        }
    }

    // A merged-away region ends in the live region its chain of merges leads to.
    for (int v = 1; v <= regions; ++v) {
        int live = v;
        while (size[live] == 0)
            live = map[live];
        map[v] = live;
    }
    std::vector<int> renumber(regions + 1, 0);
    int survivors = 0;
    for (int v = 1; v <= regions; ++v)
        if (size[v] > 0)
            renumber[v] = ++survivors;
    for (int32_t k = 0; k < n; ++k) {
        const int v = regionOf[k];
        if (v > 0)
            (*this)(k) = static_cast<T>(renumber[map[v]]);
    }
    return survivors;
}

template <class T>
int Raster<T>::Reorder(int minLabel)
{
    std::vector<int> values;
    for (int32_t k = 0; k < this->size(); ++k) {
        const int v = raster_detail::LabelOf(this->Data(k));
        if (v >= minLabel)
            values.push_back(v);
    }
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (int32_t k = 0; k < this->size(); ++k) {
        const int v = raster_detail::LabelOf(this->Data(k));
        if (v >= minLabel) {
            const auto at = std::lower_bound(values.begin(), values.end(), v);
            (*this)(k) = static_cast<T>(at - values.begin() + 1);
        }
    }
    return static_cast<int>(values.size());
}

template <class T>
T Raster<T>::GetStat(MCMC_PixelSet& pixels, short order)
{
    const int n = pixels.Num();
    if (n == 0)
        return T(0);
    T sum = T(0);
    int row = 0, col = 0;
    for (bool more = pixels.GetFirst(row, col); more; more = pixels.GetNext(row, col))
        sum = ElementAdd(sum, this->Data(row, col));
    const T mean = raster_detail::MeanInT(sum, n);
    if (order == 1)
        return mean;
    T moment = T(0);
    for (bool more = pixels.GetFirst(row, col); more; more = pixels.GetNext(row, col)) {
        const double power =
            std::pow(raster_detail::DifferenceInT(this->Data(row, col), mean), order);
        moment = ElementAdd(moment, ElementFromDouble<T>(power));
    }
    const T m = raster_detail::MeanInT(moment, n);
    const double magnitude = std::pow(std::fabs(static_cast<double>(m)), 1.0 / order);
    return ElementFromDouble<T>(Sign(m) * magnitude);
}

template <class T>
int32_t Raster<T>::ErodeOneStep(MCMC_PixelSet& axis)
{
    const int rows = this->rows();
    const int cols = this->cols();
    std::vector<int32_t> boundary;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const T v = this->Data(i, j);
            if (!(v > T(0)))
                continue;
            bool onBoundary = i == 0 || j == 0 || i == rows - 1 || j == cols - 1;
            for (int s = 0; s < 4 && !onBoundary; ++s)
                onBoundary = !(this->Data(i + raster_detail::kErodeRow[s],
                                          j + raster_detail::kErodeCol[s]) == v);
            if (onBoundary)
                boundary.push_back(i * cols + j);
        }
    for (int32_t k : boundary)
        (*this)(k) = T(0);
    for (int32_t k : boundary) {
        const int i = k / cols;
        const int j = k % cols;
        bool isolated = true;
        for (int s = 0; s < 4 && isolated; ++s) {
            const int r = i + raster_detail::kErodeRow[s];
            const int c = j + raster_detail::kErodeCol[s];
            if (this->Valid(r, c) && !(this->Data(r, c) == T(0)))
                isolated = false;
        }
        if (isolated)
            axis.Insert(i, j);
    }
    return static_cast<int32_t>(boundary.size());
}

template <class T>
int Raster<T>::MedialAxes(MCMC_PixelSet& axis, int steps)
{
    axis.Empty();
    int runs = 0;
    for (int s = 0; s < steps; ++s) {
        if (ErodeOneStep(axis) == 0)
            break;
        ++runs;
    }
    return runs;
}
