// Direction distances, corners and the edge container of the 2-D edge code.
#include "Public/mcEdgeOp.h"

#include <algorithm>
#include <cassert>

#include "Public/mcGeometry.h"
#include "Public/mcHeap.h"

double DistanceAngles(double a, double b)
{
    // AngleO2PI wraps each difference into 0 .. 2π, so the two differences add up to 2π and the
    // smaller lies in 0 .. π; e.g. a = 0.1, b = 6.2 gives d1 ≈ 0.183 and d2 ≈ 6.1, so the result
    // is ≈ 0.183.
    const double d1 = AngleO2PI(a - b);
    const double d2 = AngleO2PI(b - a);
    return d1 >= d2 ? d2 : d1;
}

double DistanceBtwnOrientation(double a, double b)
{
    const double pi = 3.141592653589793;
    // Each orientation is paired with its opposite, and the smallest of the four direction
    // distances is kept; e.g. a = 0, b = π - 0.1 gives 0.1 through b's opposite at 2π - 0.1.
    const double as[2] = {a, AngleO2PI(a + pi)};
    const double bs[2] = {b, AngleO2PI(b + pi)};
    double best = 1e10;
    for (double x : as)
        for (double y : bs) {
            const double d = DistanceAngles(x, y);
            if (d < best)
                best = d;
        }
    return best;
}

void MCMC_Corner::Create(int count, int row, int col, VectorZo<double>& angles)
{
    const int num = count;
    assert(num >= 0);
    m_row = row;
    m_col = col;
    m_count = count;
    m_directions.SetRowVector(count);
    for (int t = 0; t < count; ++t)
        m_directions(t) = t < angles.size() ? angles(t) : 0.0;
}

int MCMC_OpEdges::CopyFromPixelList()
{
    for (int k = 0; k < NumEdges(); ++k)
        Edge(k).CopyFromPixelList();
    return NumEdges();
}

void MCMC_OpEdges::SortAllEdges()
{
    const int n = NumEdges();
    MaxHeap<DiscriminativeIndex> heap(std::max(n, 100));
    for (int k = 0; k < n; ++k)
        heap.Insert(DiscriminativeIndex(static_cast<double>(Edge(k).NumPoints()), k));
    SimpleMatrix<MCMC_OpAnEdge> sorted;
    // The result has the same 1 x n shape that SetNumEdges makes, with zero rows when there are no
    // edges.
    sorted.SetDimension(n > 0 ? 1 : 0, n);
    DiscriminativeIndex top;
    for (int slot = 0; slot < n && heap.DeleteMax(top); ++slot)
        sorted(slot) = Edge(top.index);
    // The whole matrix is replaced, so any edge index taken before sorting no longer names the
    // same edge.
    m_edges = sorted;
}

int MCMC_OpEdges::ToImage(Raster<int>& image, bool mask)
{
    for (int k = 0; k < NumEdges(); ++k) {
        MCMC_OpAnEdge& edge = Edge(k);
        assert(edge.points.size() == edge.pixels.Num());
        for (int p = 0; p < edge.NumPoints(); ++p)
            if (image.Valid(edge.y(p), edge.x(p)))
                image(edge.y(p), edge.x(p)) = mask ? 1 : k + 3;
    }
    return NumEdges();
}

void MCMC_EdgeList::SetEdgeNum(int n)
{
    edges.clear();
    edges.resize(n > 0 ? static_cast<size_t>(n) : 0);
    num = n;
}

MCMC_Edge* MCMC_EdgeList::GetFirst()
{
    cursor = 0;
    return num > 0 ? &edges[0] : nullptr;
}

MCMC_Edge* MCMC_EdgeList::GetNext()
{
    // The cursor stops at num, so further GetNext calls keep returning null instead of running
    // past the end.
    if (cursor < num)
        ++cursor;
    return cursor < num ? &edges[cursor] : nullptr;
}

void MCMC_EdgeList::InsertEdgePoint(int k, int row, int col)
{
    if (k >= 0 && k < num)
        edges[k].AddAnEdgePoint(row, col);
}

void MCMC_CornerList::Free()
{
    num = 0;
    corners.clear();
}

void MCMC_CornerList::Create(int n)
{
    Free();
    assert(n >= 0 && "num >= 0");
    corners.resize(static_cast<size_t>(n));
    num = n;
}

MCMC_Corner* MCMC_CornerList::GetCorner(int k)
{
    return k >= 0 && k < num ? &corners[k] : nullptr;
}

MCMC_Corner* MCMC_CornerList::GetFirstCorner()
{
    cursor = 0;
    return GetCorner(cursor);
}

MCMC_Corner* MCMC_CornerList::GetNextCorner()
{
    ++cursor;
    return GetCorner(cursor);
}

void MCMC_CornerList::GetnerateCornerMask()
{
    // The row is J and the column is I; a corner outside the mask's bounds is left out.
    mask.InitValue(0);
    for (MCMC_Corner& corner : corners)
        if (mask.Valid(corner.J(), corner.I()))
            mask(corner.J(), corner.I()) = 1;
}
