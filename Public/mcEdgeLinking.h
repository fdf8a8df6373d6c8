// Edge linking: from a gradient magnitude to one-pixel-wide labelled edges (tracking between
// two thresholds, thinning, junction flags, labels), then junction attachment and the growth
// of free edge ends until they meet other edges.
//
// Edge-map codes: 0 background, 1 edge pixel not yet given to an edge, 2 junction or end
// pixel, k + 3 a pixel of edge k, 10000 + k and 20000 + k pixels grown beyond the first and
// the last point of edge k.
#ifndef PUBLIC_MCEDGELINKING_H
#define PUBLIC_MCEDGELINKING_H

#include "Public/mcEdgeOp.h"

// The labelling steps shared by the edge linker and the colour edge operator; the tables give
// the column and row offset of each neighbour direction.
namespace edge_labels {

// Interior pixels whose eight neighbours change between zero and non-zero exactly twice (an
// end) or more than four times (a junction) become 2.
void LabelJunctions(Raster<int>& labels);
// Every run of code-1 pixels gets its own label 3, 4, ...: middle seeds, then end seeds,
// then the remnants.
void LabelNumberOnEdgePixels(Raster<int>& labels, const int* colNeighbors, const int* rowNeighbors);
// Spreads the label of (row, col) along code-1 pixels through the cone of direction d, depth
// first (kept on an explicit stack, in the order a recursion would visit).
void IlePropagate(Raster<int>& labels, int col, int row, int direction, const int* colNeighbors,
                  const int* rowNeighbors);

}  // namespace edge_labels

// Turns a gradient magnitude into labelled one-pixel-wide edges.
class MCMC_EdgeLinking
{
public:
    MCMC_EdgeLinking() = default;
    virtual ~MCMC_EdgeLinking() = default;

    // Strength (magnitude / 15 x 184, at most 255) and orientation from the images, then
    // LinkEdges(0, 25, 1) and ThinEdges.
    void ObtainAtomicRegions(Raster<double>& magnitude, Raster<double>& gradY,
                             Raster<double>& gradX, double);
    // Tracks edges on the strength image into the edge map (codes 0 and 1); consumes the
    // strength of tracked pixels.
    void LinkEdges(double low, double high, double third);
    // One tracking step to the first acceptable neighbour.
    bool NextPoint(int* row, int* col);
    void ThinEdges();
    void LabelJunctions();
    void LabelNumberOnEdgePixels(Raster<int>& labels);
    void IlePropagate(Raster<int>& labels, int col, int row, int direction);
    // The edges from the labels of the edge map, longest first.
    void EctractEdges();
    // Writes k + 3 at every point of edge k; returns the number of edges.
    int DetectedEdgesToImage();

    // Gives every junction or end pixel to the edges whose labels touch it.
    void ConnectEdges();
    // out = the edges with their free ends grown along their direction until they meet.
    void ExtendParallelEdges(MCMC_OpEdges& out, int lookback, int length);
    // Non-zero pixels of the square of radius r about column x, row y (clipped).
    int NumNeighbors(Raster<int>& labels, int x, int y, int r);
    // The straight growth of edge beyond its point end (0 or n - 1).
    void ExtendEdgeNew(MCMC_OpAnEdge& extension, MCMC_OpAnEdge& edge, int end, int lookback,
                       int length);
    // line becomes the digital straight line from (x0, y0) to (x1, y1).
    void BrenDda(MCMC_OpAnEdge& line, int x0, int y0, int x1, int y1);
    // Settles the meeting of a growing end with another edge's growing end.
    void handle_runedge(int label, int x, int y, MCMC_OpEdges& headExtension,
                        MCMC_OpEdges& tailExtension, MCMC_OpEdges& headResult,
                        MCMC_OpEdges& tailResult);

    int rows() const { return m_strength.rows(); }
    int cols() const { return m_strength.cols(); }
    int NumEdges() const { return m_edges.NumEdges(); }
    Raster<int>& EdgeMap() { return m_edgeMap; }
    Raster<double>& Strength() { return m_strength; }
    Raster<double>& Orientation() { return m_orientation; }
    MCMC_OpEdges& Edges() { return m_edges; }

    int col_neighbors8[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    int row_neighbors8[8] = {1, 1, 1, 0, -1, -1, -1, 0};

private:
    // One growing end of edge k at step i; false when the edge's growth is over for this step.
    bool GrowEnd(int k, int i, int code, MCMC_OpAnEdge& extension, MCMC_OpAnEdge& result,
                 MCMC_OpEdges& heads, MCMC_OpEdges& tails, MCMC_OpEdges& headResults,
                 MCMC_OpEdges& tailResults);

    Raster<int> m_edgeMap;
    Raster<double> m_strength;
    double m_low = 0.0;
    double m_high = 0.0;
    double m_third = 0.0;
    Raster<double> m_orientation;
    MCMC_OpEdges m_edges;
};

#endif
