// The 2-D edge code: the grey Canny operator, direction distances, corners, the edge lists and
// the container of linked edges. (The pixel position MCMC_Pos and one linked edge
// MCMC_OpAnEdge are in mcmcTypes.h, beside the other element types of the core containers.)
// The colour operator is in mcEdgeColor.h, edge tracking and linking in mcEdgeLinking.h.
//
// Neighbour directions d = 0 .. 7 go once about a pixel: column offsets -1, 0, 1, 1, 1, 0,
// -1, -1 and row offsets 1, 1, 1, 0, -1, -1, -1, 0 (d = 0 down-left, 3 right, 7 left; odd d
// are the straight neighbours).
#ifndef PUBLIC_MCEDGEOP_H
#define PUBLIC_MCEDGEOP_H

#include <vector>

#include "Public/LinkList.h"
#include "Public/Matrix.h"
#include "Public/SimpleMatrix.h"
#include "Public/mcRaster.h"
#include "Public/mcmcTypes.h"

// A corner: its position and the directions (radians) of the edges that meet there.
class MCMC_Corner
{
public:
    MCMC_Corner() = default;
    MCMC_Corner(const MCMC_Corner&) = default;
    MCMC_Corner& operator=(const MCMC_Corner&) = default;
    virtual ~MCMC_Corner() = default;

    // Stores the position and the first count angles; count must not be negative.
    void Create(int count, int row, int col, VectorZo<double>& angles);
    // The row (J) and the column (I).
    int J() const { return m_row; }
    int I() const { return m_col; }
    int Num() const { return m_count; }
    VectorZo<double>& Directions() { return m_directions; }

private:
    int m_row = 0;
    int m_col = 0;
    int m_count = 0;
    VectorZo<double> m_directions;
};

// The Euclidean distance of (x1, y1) and (x2, y2), computed in double.
float euclid_dist(int x1, int y1, int x2, int y2);

// Non-maximum suppression of a gradient magnitude against the threshold min + fraction x
// (max - min): interpolated along the gradient, or (fourNeighbour) a strict maximum
// vertically or horizontally. The two outermost rows and columns stay 0.
Raster<double> NonMaximalSuppress(const Raster<double>& magnitude, const Raster<double>& gradX,
                                  const Raster<double>& gradY, double fraction, bool fourNeighbour);

// The grey Canny operator: its own pixels are the image.
class MCMC_EdgeOp : public Raster<double>
{
public:
    MCMC_EdgeOp() = default;
    ~MCMC_EdgeOp() override = default;

    // The other image's size and pixels as doubles.
    MCMC_EdgeOp& operator=(const Raster<unsigned char>& other);
    MCMC_EdgeOp& operator=(const Raster<double>& other);
    MCMC_EdgeOp& operator=(const Raster<float>& other);

    // Thinned edge strength from Gaussian-derivative filtering at sigma; a border of h + 2
    // (h = (int)(3 sigma)) is cleared. gradX and gradY, when given, receive the gradients.
    Raster<double> Canny(double sigma, double fraction, Raster<double>* gradX,
                         Raster<double>* gradY);
    // The same with three-tap kernels (0.25, 0.5, 0.25) and (1, 0, -1); sigma is not used.
    Raster<double> CannySmallImage(double sigma, double fraction, Raster<double>* gradX,
                                   Raster<double>* gradY);

    int col_neighbors8[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    int row_neighbors8[8] = {1, 1, 1, 0, -1, -1, -1, 0};

private:
    Raster<double> Suppressed(const Raster<double>& gradX, const Raster<double>& gradY,
                              double fraction, Raster<double>* gradXOut, Raster<double>* gradYOut);
};

// An ordered list of edge points (x the column, y the row).
class MCMC_Edge
{
public:
    void AddAnEdgePoint(int row, int col) { points.Insert(MCMC_Pos(row, col)); }
    int Num() const { return points.Num(); }

    LinkList<MCMC_Pos> points;
};

// The edges of a labelled image.
class MCMC_EdgeList
{
public:
    MCMC_EdgeList() = default;
    MCMC_EdgeList(const MCMC_EdgeList&) = delete;
    MCMC_EdgeList& operator=(const MCMC_EdgeList&) = delete;
    virtual ~MCMC_EdgeList() = default;

    // n empty edges (none for n <= 0); the cursor stays.
    void SetEdgeNum(int n);
    int Num() const { return num; }
    MCMC_Edge* GetFirst();
    MCMC_Edge* GetNext();
    // Appends (row, col) to edge k; any k outside 0 .. num-1 is ignored.
    void InsertEdgePoint(int k, int row, int col);

private:
    std::vector<MCMC_Edge> edges;
    int num = 0;
    int cursor = 0;
};

// Corners with their mask image.
class MCMC_CornerList
{
public:
    MCMC_CornerList() = default;
    MCMC_CornerList(const MCMC_CornerList&) = delete;
    MCMC_CornerList& operator=(const MCMC_CornerList&) = delete;
    virtual ~MCMC_CornerList() { Free(); }
    virtual void Free();

    // n default corners.
    void Create(int n);
    // Corner k, or null outside 0 .. num-1.
    MCMC_Corner* GetCorner(int k);
    MCMC_Corner* GetFirstCorner();
    MCMC_Corner* GetNextCorner();
    // The mask (sized by the caller) set to 1 at every corner, 0 elsewhere.
    void GetnerateCornerMask();
    int Num() const { return num; }

    Raster<int> mask;

private:
    std::vector<MCMC_Corner> corners;
    int num = 0;
    int cursor = 0;
};

// The smaller of the two wrapped differences of two directions (radians), in 0..pi.
double DistanceAngles(double a, double b);
// The distance of two undirected orientations (a direction equals its opposite), in 0..pi/2.
double DistanceBtwnOrientation(double a, double b);

// The linked edges of an image, 1 x n.
class MCMC_OpEdges
{
public:
    MCMC_OpEdges() = default;
    MCMC_OpEdges(const MCMC_OpEdges& other) { *this = other; }
    ~MCMC_OpEdges() = default;
    MCMC_OpEdges& operator=(const MCMC_OpEdges& other)
    {
        if (this != &other)
            m_edges = other.m_edges;
        return *this;
    }

    // 1 x n empty edges (none for n <= 0); an unchanged count keeps the edges.
    void SetNumEdges(int n) { m_edges.SetDimension(n > 0 ? 1 : 0, n > 0 ? n : 0); }
    int NumEdges() const { return m_edges.size(); }
    // Edge k; unchecked.
    MCMC_OpAnEdge& Edge(int k) { return m_edges(k); }
    // Every edge's point array rebuilt from its pixel list; returns the number of edges.
    int CopyFromPixelList();
    // The edges reordered by number of points, largest first.
    void SortAllEdges();
    // Draws every edge: 1 with mask, else k + 3 for edge k; returns the number of edges.
    int ToImage(Raster<int>& image, bool mask);

private:
    SimpleMatrix<MCMC_OpAnEdge> m_edges;
};

#endif
