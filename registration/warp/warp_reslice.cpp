// Checks and buffers of the walk shared by RGL_r_warp_3D and RGL_r_warp_2D.
#include "warp/warp_reslice.h"

#include <cstdio>

#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_volume.h"

namespace rgl_warp {

namespace {

// True when any of the three axis lengths is zero, i.e. the volume has no voxels at all.
bool has_zero_dimension(const RGL_Key_info* stats)
{
    return stats->x_dim == 0 || stats->y_dim == 0 || stats->z_dim == 0;
}

}  // namespace

bool prepare_warp_reslice(const char* unit, const RGL_Key_info* stats,
                          const RGL_Key_info* new_stats, unsigned terms, bool planewise,
                          WarpResliceBuffers& buffers, RGL_Error* errcode)
{
    // Both the input and the output volume are checked before anything is allocated, so a failure
    // here leaves `buffers` untouched.
    if (has_zero_dimension(stats) || has_zero_dimension(new_stats)) {
        rgl_detail::print_location(unit, __LINE__);
        std::puts("Invalid volume dimension");
        *errcode = RGL_VOLUME_ZERO_DIM_ERROR;
        return false;
    }
    // Plane-by-plane output plane k reads input plane k, so asking for 5 planes from a 3-plane
    // input would read planes 3 and 4, which do not exist.
    if (planewise && new_stats->z_dim > stats->z_dim) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf("cannot reslice %u planes from a file of %u planes\n", new_stats->z_dim,
                    stats->z_dim);
        *errcode = RGL_CANT_2D_UNMATCHED_ERROR;
        return false;
    }
    buffers.out = RGL_create_vol3(new_stats->x_dim, new_stats->y_dim, new_stats->z_dim);
    // The scratch row is only attempted once the volume exists, so the single null test below
    // covers both allocation failures.
    buffers.dx = buffers.out ? RGL_matrix1(terms) : nullptr;
    if (buffers.dx == nullptr) {
        if (buffers.out != nullptr)
            RGL_free_vol3(buffers.out);
        buffers.out = nullptr;
        rgl_detail::print_location(unit, __LINE__);
        std::puts("unable to allocate memory to reslice file");
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return false;
    }
    // Output voxels whose warped position falls outside the input are never written, so they keep
    // this zero.
    RGL_zeros(buffers.out, new_stats);
    return true;
}

}  // namespace rgl_warp
