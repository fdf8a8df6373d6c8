// In-plane rigid body model: yaw and two translations about the plane centres.
#include "linear/linear_rigid_body.h"
#include "registration/rgl_linear.h"

namespace {

// Image of one standard point with its derivatives by the 3 parameters.
void rigid_2D_rotatef(double* e, double** de, double*** ee, const double* i,
                      const rgl_rigid::Frame& frame)
{
    rgl_rigid::map_point_2D<3, rgl_rigid::Scaling::none>(e, de, ee, i, frame);
}

}  // namespace

void RGL_uv2D3(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
               const RGL_Boolean zooming)
{
    rgl_rigid::assemble(rigid_2D_rotatef, 3, true, i, ef, def, eef, reslice_info, standard_info,
                        zooming);
}
