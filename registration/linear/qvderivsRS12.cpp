// Least squares with intensity rescaling, 3-D affine, without the mixed interpolation derivatives.
#include "linear/rescaled_ls_cost.h"
#include "registration/rgl_linear_costs.h"

double RGL_qvderivsRS12(const unsigned int spatial_parameters, double** es, double*** des,
                        double**** ees, const unsigned int samplefactor, RGL_Pixels*** pixel2,
                        const RGL_Key_info* stats2, RGL_Pixels*** pixel5,
                        const RGL_Key_info* stats5, const RGL_Pixels threshold5, double* dcff,
                        double** ecff, unsigned int* /*count*/, double* /*mean*/,
                        double* /*square*/, double** /*dmean*/, double** /*dsquare*/,
                        double*** /*emean*/, double*** /*esquare*/,
                        const unsigned int /*partitions*/, RGL_Pixels /*max_actual_value*/,
                        double scale, const RGL_Boolean forward, unsigned int* error)
{
    return rgl_cost::rescaled_least_squares<rgl_cost::Affine3D, false>(
        spatial_parameters, es, des, ees, samplefactor, pixel2, stats2, pixel5, stats5, threshold5,
        dcff, ecff, scale, forward, error);
}
