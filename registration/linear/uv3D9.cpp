// 3-D traditional model: the rigid body with a scale along each standard axis first.
#include "linear/linear_rigid_body.h"
#include "registration/rgl_linear.h"

namespace {

// Image of one standard point with its derivatives by the 9 parameters.
void tala_rotatef(double* e, double** de, double*** ee, const double* i,
                  const rgl_rigid::Frame& frame)
{
    rgl_rigid::map_point_3D<9, rgl_rigid::Scaling::per_axis>(e, de, ee, i, frame);
}

}  // namespace

void RGL_uv3D9(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
               const RGL_Boolean zooming)
{
    rgl_rigid::assemble(tala_rotatef, 9, false, i, ef, def, eef, reslice_info, standard_info,
                        zooming);
}
