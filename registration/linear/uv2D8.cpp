// In-plane perspective model: the in-plane affine entries, then two perspective weights.
#include "linear/linear_model_support.h"
#include "registration/rgl_linear.h"

void RGL_uv2D8(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* /*reslice_info*/, const RGL_Key_info* /*standard_info*/,
               const RGL_Boolean /*zooming*/)
{
    rgl_linear::direct_model(i, rgl_linear::kInPlaneEntries, 8, true, ef, def, eef);
}
