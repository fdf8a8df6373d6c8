// The colour edge operator: colour Canny from the colour structure tensor, labelled edges,
// corner classification by the directions of the edges around a pixel, and ridge seeds
// halfway between nearly parallel edge pixels.
#ifndef PUBLIC_MCEDGECOLOR_H
#define PUBLIC_MCEDGECOLOR_H

#include "Public/mcEdgeOp.h"
#include "Public/mcRasterColor.h"

// A colour image whose own planes are examined.
class MCMC_EdgeOp_Color : public Raster_Color<double>
{
public:
    MCMC_EdgeOp_Color() = default;
    MCMC_EdgeOp_Color(const MCMC_EdgeOp_Color& other) : Raster_Color<double>(other) {}
    ~MCMC_EdgeOp_Color() override = default;

    MCMC_EdgeOp_Color& operator=(const MCMC_EdgeOp_Color& other);
    MCMC_EdgeOp_Color& operator=(Raster_Color<unsigned char>& other);
    MCMC_EdgeOp_Color& operator=(Raster_Color<double>& other);

    // Edge strength from the largest eigenvalue of the colour structure tensor, suppressed
    // against min + fraction x (max - min); builds the L*u*v* space first.
    Raster<double> Canny(double sigma, double fraction, Raster<double>* gradX,
                         Raster<double>* gradY, bool fourNeighbour);
    // Labelled edges of the Canny map at fraction 0.05; edgeImage (when given) marks them.
    void ExtractEdges(MCMC_EdgeList& edges, double sigma, Raster<int>* edgeImage);
    // Corners among the candidates (value 1) from the directions of the edge pixels about them.
    void CornerDetection(double sigma, Raster<unsigned char>& candidates,
                         Raster<unsigned char>& edgePixels, MCMC_CornerList& corners);
    // Seeds halfway between nearly parallel strong edge pixels at most 8 apart.
    void RidgeEdgeSeeds(double sigma, Matrix<unsigned char>& seeds,
                        Matrix<unsigned char>* edgePixels);
    // Every non-zero value becomes 1, then ends and junctions become 2.
    void LabelJunctions(Raster<int>& labels);
    void ile_propagate(Raster<int>& labels, int col, int row, int direction);
    void LabelNumberOnEdgePixels(Raster<int>& labels);
    // Edge label - 3 of every pixel, in column-major scan order.
    void FormEdgeList(MCMC_EdgeList& edges, Raster<int>& labels);
    void CornerClassification(Raster<double>& gradX, Raster<double>& gradY,
                              Raster<unsigned char>& candidates, Raster<unsigned char>& edgePixels,
                              MCMC_CornerList& corners);
    // The peaks of a circular histogram, highest first, skipping neighbours of earlier peaks;
    // bins below 2.5 never count. Returns their number.
    int DiscoverDirections(VectorZo<double>& histogram, VectorZo<int>& directions);

    int col_neighbors8[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    int row_neighbors8[8] = {1, 1, 1, 0, -1, -1, -1, 0};
};

#endif
