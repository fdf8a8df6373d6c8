// Ratio-image-uniformity cost, 3-D perspective, with the second derivatives of the ratio.
#include "linear/riu_cost.h"
#include "registration/rgl_linear_costs.h"

// The scale and forward arguments are ignored. Each call clears and refills the partition sums, so
// count, mean, square, dmean, dsquare, emean and esquare must each hold at least `partitions`
// entries, and emean is needed here because Interaction is true.
double RGL_uvderivsN15(const unsigned int spatial_parameters, double** es, double*** des,
                       double**** ees, const unsigned int samplefactor, RGL_Pixels*** pixel2,
                       const RGL_Key_info* stats2, RGL_Pixels*** pixel5, const RGL_Key_info* stats5,
                       const RGL_Pixels threshold5, double* dcff, double** ecff,
                       unsigned int* count, double* mean, double* square, double** dmean,
                       double** dsquare, double*** emean, double*** esquare,
                       const unsigned int partitions, RGL_Pixels max_actual_value, double /*scale*/,
                       const RGL_Boolean /*forward*/, unsigned int* error)
{
    // Returns the cost, or 0 with *error incremented when no partition has two samples and nonzero
    // variance; dcff and ecff are written only when spatial_parameters is above zero.
    return rgl_cost::ratio_image_uniformity<rgl_cost::Perspective3D, true>(
        spatial_parameters, es, des, ees, samplefactor, pixel2, stats2, pixel5, stats5, threshold5,
        dcff, ecff, count, mean, square, dmean, dsquare, emean, esquare, partitions,
        max_actual_value, error);
}
