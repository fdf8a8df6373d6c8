// Polygon regions of a 2-D image.
//
//   MCMC_Boundary   : a closed polygon with vertices on pixel corners, its crossings with a
//                     probe line, area, containment and orientation.
//   MCMC_Block      : a list of boundaries rasterised column by column (even-odd spans).
//   MCMC_Grid_Index : a 5 x 5 grid index of rectangles.
//
// A boundary keeps vertices as (x, y) = (column, row); the points handed to Set carry the row
// in x and the column in y.
#ifndef PUBLIC_MCMCBLOCK_H
#define PUBLIC_MCMCBLOCK_H

#include <memory>
#include <vector>

#include "Public/LinkList.h"
#include "Public/Matrix.h"
#include "Public/mcHeap.h"
#include "Public/mcPoint.h"
#include "Public/mcmcTypes.h"

// A closed polygon on pixel corners.
class MCMC_Boundary
{
public:
    MCMC_Boundary() { ResetBound(); }
    ~MCMC_Boundary() = default;
    MCMC_Boundary(const MCMC_Boundary&) = delete;
    MCMC_Boundary& operator=(const MCMC_Boundary&) = delete;

    // n default vertices with their flags (nothing for n <= 0).
    void SetPointCount(int n);
    // Vertices from (row, column) points snapped to the pixel corner above-left of each.
    void Set(Point2D<double>* pts, int n);
    // Adds the crossings of the segment p-q with the edges to the heap (a crossing through a
    // vertex counts once, for the edge that starts there).
    void Intersection(MinHeap<BoundCode>& heap, const Point2D<double>& p, const Point2D<double>& q);
    double Area();
    // Strictly inside or on an edge, not at a vertex.
    bool Inside(Point2D<double> point);
    bool Clockwise();
    void Free();

    int NumPoints() const { return static_cast<int>(points.size()); }
    const Point2D<double>& Vertex(int i) const { return points[i]; }
    const ulpa_Rect& Bound() const { return bound; }

    MCMC_Boundary* next = nullptr;

private:
    void ResetBound() { bound.SetRect(9999, 9999, -9999, -9999); }

    std::vector<unsigned char> flag_pixel_on;
    std::vector<Point2D<double>> points;
    ulpa_Rect bound;
    double area = 0.0;
};

// A region bounded by a list of boundaries.
class MCMC_Block
{
public:
    MCMC_Block();
    ~MCMC_Block();
    MCMC_Block(const MCMC_Block&) = delete;
    MCMC_Block& operator=(const MCMC_Block&) = delete;

    void Free();
    // One outer boundary from the points.
    void Set(Point2D<double>* pts, int n);
    // The pixels inside the polygon of pts within nRows x nCols, column by column.
    void LabelToList(LinkList<int>& rows, LinkList<int>& cols, Point2D<double>* pts, int n,
                     int nRows, int nCols);
    // Sets the inside pixels of labels to value (collecting them in set when given); the count.
    int StartLabel(Matrix<int>& labels, int value, MCMC_PixelSet* set);
    // Collects the inside pixels; the count (0 without boundaries).
    int StartLabel(MCMC_PixelSet& set);
    // Sets the pixels inside the polygon of pts to 1.
    void CropImagePatch(Matrix<int>& labels, Point2D<double>* pts, int n);
    // The union of the boundaries' bounds.
    ulpa_Rect Bound();
    void EmptyHeap() { m_heap->Empty(); }

private:
    // Calls visit(row, col) for every pixel covered by the spans of the probe columns, the
    // probes running from row `from` to row `to` across the outer boundary alone or every one.
    template <class Visit>
    void ScanColumns(double from, double to, bool outerOnly, Visit visit);
    // The heap can hold every crossing of one probe.
    void ReserveHeap(bool outerOnly);

    MCMC_Boundary* outer = nullptr;
    std::unique_ptr<MinHeap<BoundCode>> m_heap;
    int m_heapCapacity = 0;
};

// A 5 x 5 grid of cells over an area; each region lies in one cell or straddles several.
class MCMC_Grid_Index
{
public:
    MCMC_Grid_Index() = default;

    // Extents along the rows and the columns, and the number of regions.
    void Set(double firstExtent, double secondExtent, int n);
    // Files region index under the cell of its rectangle, or as straddling; the entry.
    int Add(const ulpa_Rect& rect, int index);
    // The entry of region j: its cell, or -1 when it straddles.
    int GetGridIndex(int j);
    // The cell of the point (a along the rows, b along the columns), clamped to the grid.
    int GetIndex(double a, double b);

    LinkList<int>& Cell(int cell) { return m_cells[cell]; }
    LinkList<int>& Straddling() { return m_straddling; }

private:
    LinkList<int> m_cells[25];
    LinkList<int> m_straddling;
    double m_firstExtent = 0.0;
    double m_secondExtent = 0.0;
    std::vector<int> m_regionCells;
    double m_firstCell = 0.0;
    double m_secondCell = 0.0;
    int num_region = 0;
};

#endif
