// 3-D affine model: the twelve parameters are the x', y' and z' columns of the matrix.
#include "linear/linear_model_support.h"
#include "registration/rgl_linear.h"

void RGL_uv3D12(const double* i, double** ef, double*** def, double**** eef,
                const RGL_Key_info* /*reslice_info*/, const RGL_Key_info* /*standard_info*/,
                const RGL_Boolean /*zooming*/)
{
    rgl_linear::direct_model(i, rgl_linear::kSpatialEntries, 12, false, ef, def, eef);
}
