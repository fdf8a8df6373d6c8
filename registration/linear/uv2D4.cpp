// In-plane global rescale model: the in-plane rigid body with one scale first.
#include "linear/linear_rigid_body.h"
#include "registration/rgl_linear.h"

namespace {

// Image of one standard point with its derivatives by the 4 parameters.
void gscale2D_rotatef(double* e, double** de, double*** ee, const double* i,
                      const rgl_rigid::Frame& frame)
{
    rgl_rigid::map_point_2D<4, rgl_rigid::Scaling::global>(e, de, ee, i, frame);
}

}  // namespace

void RGL_uv2D4(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
               const RGL_Boolean zooming)
{
    rgl_rigid::assemble(gscale2D_rotatef, 4, true, i, ef, def, eef, reslice_info, standard_info,
                        zooming);
}
