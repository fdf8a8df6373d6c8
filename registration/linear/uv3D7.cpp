// 3-D global rescale model: the rigid body with one scale applied before rotating.
#include "linear/linear_rigid_body.h"
#include "registration/rgl_linear.h"

namespace {

// Image of one standard point with its derivatives by the 7 parameters.
void gscale_rotatef(double* e, double** de, double*** ee, const double* i,
                    const rgl_rigid::Frame& frame)
{
    rgl_rigid::map_point_3D<7, rgl_rigid::Scaling::global>(e, de, ee, i, frame);
}

}  // namespace

void RGL_uv3D7(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
               const RGL_Boolean zooming)
{
    rgl_rigid::assemble(gscale_rotatef, 7, false, i, ef, def, eef, reslice_info, standard_info,
                        zooming);
}
