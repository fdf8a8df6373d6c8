// In-place inverse of a 4x4 transformation matrix.
#include "registration/rgl_errors.h"
#include "registration/rgl_numerics.h"

RGL_Error RGL_gael(double** er)
{
    unsigned ipvt[4];
    double work[4];
    if (RGL_dgefa(er, 4, ipvt) != 4)
        return RGL_SINGULAR_GAEL_ERROR;
    RGL_dgedi(er, 4, ipvt, work);
    return 0;
}
