// Do two descriptions have the same dimensions?
#include "registration/rgl_volume.h"
#include "registration/rgl_errors.h"

// Returns an error code, not a truth value: 0 means all three dimensions match, so callers test
// for non-zero.
RGL_Error RGL_same_dim(const RGL_Key_info* stats1, const RGL_Key_info* stats2)
{
    const bool same = stats1->x_dim == stats2->x_dim && stats1->y_dim == stats2->y_dim &&
                      stats1->z_dim == stats2->z_dim;
    return same ? 0 : RGL_INFO_DIM_MISMATCH_ERROR;
}
