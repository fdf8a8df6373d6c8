// Polygon boundaries, blocks and the grid index.
#include "Public/mcmcBlock.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>

#include "Public/Matrix.h"
#include "Public/mcGeometry.h"

namespace {

// kHeapCapacity is the smallest heap a block or an orientation probe uses; kTolerance is the slack
// for matching crossings to vertices and to integer rows.
constexpr int kHeapCapacity = 500;
constexpr double kTolerance = 1e-10;

// The rows covered by the span [a, b] of one probe column.
template <class Visit>
void VisitSpan(double a, double b, int column, Visit& visit)
{
    // The loop runs from about a - 1 to b + 1 and keeps the integer rows within [a, b] give or
    // take kTolerance; a = 2.5 and b = 5.5 visit rows 3, 4 and 5, while a span from 2 to 3 visits
    // rows 2 and 3.
    for (int t = ElementFromDouble<int32_t>(a - 1); t <= ElementFromDouble<int32_t>(b + 1); ++t)
        if (a - kTolerance <= t && t <= b + kTolerance)
            visit(t, column);
}

}  // namespace

// --- MCMC_Boundary ---

void MCMC_Boundary::SetPointCount(int n)
{
    // A count of zero or less leaves the existing vertices and flags as they are.
    if (n <= 0)
        return;
    Free();
    points.assign(n, Point2D<double>());
    flag_pixel_on.assign(n, 0);
}

void MCMC_Boundary::Set(Point2D<double>* pts, int n)
{
    // The bound is reset first so that it grows only from the new vertices.
    ResetBound();
    if (pts == nullptr || n <= 0)
        return;
    SetPointCount(n);
    for (int i = 0; i < n; ++i) {
        // The input carries the row in x and the column in y, so the two are swapped into (column,
        // row).
        const double x = IntClose(pts[i].Y()) - 0.5;
        const double y = IntClose(pts[i].X()) - 0.5;
        points[i] = Point2D<double>(x, y);
        // Both the floor and the ceiling are added, so the bound covers the pixels on either side
        // of the vertex; x = 3.5 widens it to columns 3 and 4.
        bound.SetBound(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
        bound.SetBound(static_cast<int>(std::ceil(x)), static_cast<int>(std::ceil(y)));
        flag_pixel_on[i] = 1;
    }
}

void MCMC_Boundary::Intersection(MinHeap<BoundCode>& heap, const Point2D<double>& p,
                                 const Point2D<double>& q)
{
    const int n = NumPoints();
    for (int i = 0; i < n; ++i) {
        const Point2D<double>& a = points[i];
        // The modulo closes the polygon with the edge from the last vertex back to the first.
        const Point2D<double>& b = points[(i + 1) % n];
        Point2D<double> crossing;
        if (LineIntersection(&crossing, a, b, p, q) != 1)
            continue;
        // A crossing at the end vertex b is dropped because the next edge starts at b and reports
        // it; counting it twice would shift the pairing of crossings into spans.
        if (Distance(crossing, b) < kTolerance)
            continue;
        // The key is the crossing's row, so a vertical probe yields its crossings in increasing
        // row order.
        heap.Insert(BoundCode(crossing.Y(), flag_pixel_on[i] != 0));
    }
}

double MCMC_Boundary::Area()
{
    const int n = NumPoints();
    if (n < 3) {
        area = 0.0;
        return area;
    }
    double sum = 0.0;
    // A form of the shoelace sum: for the square (0,0), (1,0), (1,1), (0,1) the terms are 0, -1,
    // -1 and 0, so the sum is -2 and the area 1, which is also kept in area.
    for (int i = 0; i < n; ++i)
        sum += points[i].X() * (points[(i + n - 1) % n].Y() - points[(i + 1) % n].Y());
    area = std::fabs(sum) / 2;
    return area;
}

bool MCMC_Boundary::Inside(Point2D<double> point)
{
    const int n = NumPoints();
    if (n <= 2 || VeriPoint(points.data(), n, point.X(), point.Y()) == 0)
        return false;
    // A point equal to a vertex is refused even when VeriPoint accepts it.
    for (const Point2D<double>& v : points)
        if (v.X() == point.X() && v.Y() == point.Y())
            return false;
    return true;
}

bool MCMC_Boundary::Clockwise()
{
    const int n = NumPoints();
    // The heap holds at least one slot per edge, since each edge adds at most one crossing to a
    // probe.
    MinHeap<BoundCode> heap(std::max(kHeapCapacity, n));
    for (int i = 0; i < n; ++i) {
        // The probe is offset 0.05 from the vertex's column, so it does not run along that column
        // itself.
        const double x = points[i].X() + 0.05;
        heap.Empty();
        Intersection(heap, Point2D<double>(x, -5000), Point2D<double>(x, 5000));
        if (heap.Size() < 2)
            continue;
        BoundCode first, second;
        heap.DeleteMin(first);
        heap.DeleteMin(second);
        // Under the even-odd rule the interior begins between the two lowest-row crossings, so
        // their midpoint is tested; the answer is whether VeriPoint returns 1 there.
        const int cond_pos = VeriPoint(points.data(), n, x, (first.Y() + second.Y()) / 2);
        assert(cond_pos != 0);
        return cond_pos == 1;
    }
    // No probe crosses the polygon twice: a degenerate polygon has no orientation.
    return false;
}

void MCMC_Boundary::Free()
{
    points.clear();
    flag_pixel_on.clear();
    ResetBound();
    next = nullptr;
}

// --- MCMC_Block ---

MCMC_Block::MCMC_Block()
    : m_heap(new MinHeap<BoundCode>(kHeapCapacity)), m_heapCapacity(kHeapCapacity)
{}

MCMC_Block::~MCMC_Block()
{
    m_heap.reset();
    Free();
}

void MCMC_Block::Free()
{
    // Each boundary's next pointer is saved before it is deleted; outer ends as null, so Free may
    // run again.
    while (outer != nullptr) {
        MCMC_Boundary* following = outer->next;
        delete outer;
        outer = following;
    }
}

void MCMC_Block::Set(Point2D<double>* pts, int n)
{
    Free();
    auto boundary = std::make_unique<MCMC_Boundary>();  // goes again when Set runs out of memory
    boundary->Set(pts, n);
    outer = boundary.release();
}

void MCMC_Block::ReserveHeap(bool outerOnly)
{
    int crossings = 0;
    // With outerOnly only the outer boundary counts, otherwise the whole chain; each edge crosses
    // a vertical probe at most once, so the vertex count bounds the crossings.
    for (MCMC_Boundary* b = outer; b != nullptr; b = outerOnly ? nullptr : b->next)
        crossings += b->NumPoints();
    if (crossings <= m_heapCapacity)
        return;
    // More edges than the heap holds: a larger heap rather than lost crossings.
    m_heapCapacity = crossings;
    // The heap only ever grows: the old one is destroyed and a larger one made, and a smaller
    // block keeps the larger capacity.
    m_heap.reset(new MinHeap<BoundCode>(m_heapCapacity));
}

template <class Visit>
void MCMC_Block::ScanColumns(double from, double to, bool outerOnly, Visit visit)
{
    if (outer == nullptr)
        return;
    ReserveHeap(outerOnly);
    const ulpa_Rect& bound = outer->Bound();
    // Columns run from two before to two past the outer boundary's bound; the other boundaries are
    // probed only within that range.
    for (int s = bound.left - 2; s < bound.right + 2; ++s) {
        m_heap->Empty();
        for (MCMC_Boundary* b = outer; b != nullptr; b = outerOnly ? nullptr : b->next)
            b->Intersection(*m_heap, Point2D<double>(s, from), Point2D<double>(s, to));
        BoundCode a, b;
        // Crossings pair in increasing row order, first with second and third with fourth, as the
        // even-odd rule gives; an odd last crossing is dropped because the second DeleteMin fails.
        while (m_heap->DeleteMin(a) && m_heap->DeleteMin(b))
            VisitSpan(a.Y(), b.Y(), s, visit);
    }
}

void MCMC_Block::LabelToList(LinkList<int>& rows, LinkList<int>& cols, Point2D<double>* pts, int n,
                             int nRows, int nCols)
{
    Free();
    // With no points the boundaries are freed but the two lists keep their contents.
    if (pts == nullptr || n <= 0)
        return;
    auto boundary = std::make_unique<MCMC_Boundary>();  // goes again when Set runs out of memory
    boundary->Set(pts, n);
    outer = boundary.release();
    rows.Empty();
    cols.Empty();
    int lastColumn = -1;
    // lastRow starts at a sentinel that no valid row equals and is reset on each new column.
    int lastRow = -9999;
    // Probes run 20 rows beyond each side of the image; pixels outside nRows x nCols are skipped.
    ScanColumns(-20, nRows + 20, true, [&](int m, int s) {
        if (s < 0 || s >= nCols || m < 0 || m >= nRows)
            return;
        if (s != lastColumn) {
            lastColumn = s;
            lastRow = -9999;
        }
        // Adjacent spans can share a row, as spans 2 to 3 and 3 to 5 both visit row 3; since rows
        // within a column arrive in increasing order, the repeat is listed once.
        if (m == lastRow)
            return;
        rows.Insert(m);
        cols.Insert(s);
        lastRow = m;
    });
}

int MCMC_Block::StartLabel(Matrix<int>& labels, int value, MCMC_PixelSet* set)
{
    if (set != nullptr)
        set->Empty();
    int count = 0;
    ScanColumns(-2, labels.rows() + 2, false, [&](int row, int col) {
        // Pixels outside labels are skipped and not counted.
        if (!labels.Valid(row, col))
            return;
        labels(row, col) = value;
        if (set != nullptr)
            set->Insert(row, col);
        ++count;
    });
    return count;
}

int MCMC_Block::StartLabel(MCMC_PixelSet& set)
{
    if (outer == nullptr)
        return 0;
    const ulpa_Rect box = Bound();
    set.Empty();
    int count = 0;
    // The probes cover the rows of the union bound of all boundaries, with two rows of margin on
    // each side.
    ScanColumns(box.top - 2, box.bottom + 2, false, [&](int row, int col) {
        set.Insert(row, col);
        ++count;
    });
    return count;
}

void MCMC_Block::CropImagePatch(Matrix<int>& labels, Point2D<double>* pts, int n)
{
    // The existing boundaries are replaced; label cells outside the polygon keep their values.
    Set(pts, n);
    StartLabel(labels, 1, nullptr);
}

ulpa_Rect MCMC_Block::Bound()
{
    // With no boundaries this starting sentinel box is returned unchanged.
    ulpa_Rect box(99999, 99999, -99999, -99999);
    for (MCMC_Boundary* b = outer; b != nullptr; b = b->next) {
        box.SetBound(b->Bound().left, b->Bound().top);
        box.SetBound(b->Bound().right, b->Bound().bottom);
    }
    return box;
}

// --- MCMC_Grid_Index ---

void MCMC_Grid_Index::Set(double firstExtent, double secondExtent, int n)
{
    m_firstExtent = firstExtent;
    m_secondExtent = secondExtent;
    // Each extent is split into five equal cells; an extent of 100 gives cells of 20.
    m_firstCell = firstExtent / 5;
    m_secondCell = secondExtent / 5;
    num_region = n;
    // Every region's entry reads 0 until Add files it.
    m_regionCells.assign(n > 0 ? n : 0, 0);
}

int MCMC_Grid_Index::GetIndex(double a, double b)
{
    auto cell = [](double v, double size) {
        // Values below 0 fall into cell 0 and values at or past the extent into cell 4; with cells
        // of 20, a = 45 and b = 99 give cells 2 and 4, so index 14.
        return std::min(std::max(ElementFromDouble<int32_t>(std::floor(v / size)), 0), 4);
    };
    return 5 * cell(a, m_firstCell) + cell(b, m_secondCell);
}

int MCMC_Grid_Index::Add(const ulpa_Rect& rect, int index)
{
    assert(index >= 0 && index < num_region);
    // The corners are located with top and bottom as rows and left and right as columns.
    const int corners[4] = {GetIndex(rect.top, rect.left), GetIndex(rect.top, rect.right),
                            GetIndex(rect.bottom, rect.left), GetIndex(rect.bottom, rect.right)};
    const bool one =
        corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3];
    // A region is filed under a cell only when all four corners share it; otherwise it goes to the
    // straddling list with entry -1.
    if (one) {
        m_cells[corners[0]].Insert(index);
        m_regionCells[index] = corners[0];
    } else {
        m_straddling.Insert(index);
        m_regionCells[index] = -1;
    }
    return m_regionCells[index];
}

int MCMC_Grid_Index::GetGridIndex(int j)
{
    assert(j>=0 && j<num_region);
    return m_regionCells[j];
}
