// 3-D rigid body model: pitch, roll, yaw and three translations about the volume centres.
#include "linear/linear_rigid_body.h"
#include "registration/rgl_linear.h"

namespace {

// Image of one standard point with its derivatives by the 6 parameters.
void rigid_rotatef(double* e, double** de, double*** ee, const double* i,
                   const rgl_rigid::Frame& frame)
{
    rgl_rigid::map_point_3D<6, rgl_rigid::Scaling::none>(e, de, ee, i, frame);
}

}  // namespace

void RGL_uv3D6(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
               const RGL_Boolean zooming)
{
    rgl_rigid::assemble(rigid_rotatef, 6, false, i, ef, def, eef, reslice_info, standard_info,
                        zooming);
}
