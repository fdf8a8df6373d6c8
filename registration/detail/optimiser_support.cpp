// Pieces shared by the registration optimisers; see optimiser_support.h.
#include "detail/optimiser_support.h"

#include <cstdio>

#include "registration/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_numerics.h"

namespace rgl_detail {

namespace {

bool has_zero_dimension(const RGL_Key_info* info)
{
    return info->x_dim == 0 || info->y_dim == 0 || info->z_dim == 0;
}

// Copies rows 0 to n-1 of the lower triangle, diagonal included, so only the part newton_step uses
// is touched.
void copy_triangle(double** to, double** from, unsigned int n)
{
    for (unsigned int k = 0; k < n; ++k)
        for (unsigned int l = 0; l <= k; ++l)
            to[k][l] = from[k][l];
}

}  // namespace

bool volumes_and_sampling_valid(const char* unit, const RGL_Key_info* pixel1_info,
                                const RGL_Key_info* pixel2_info, unsigned int samplefactor,
                                RGL_Error bad_parameter, RGL_Error* errcode)
{
    if (has_zero_dimension(pixel1_info) || has_zero_dimension(pixel2_info)) {
        print_location(unit, __LINE__);
        std::printf("Files to be aligned cannot have dimensions of zero\n");
        *errcode = RGL_VOLUME_ZERO_DIM_ERROR;
        return false;
    }
    if (samplefactor == 0) {
        print_location(unit, __LINE__);
        std::printf("samplefactor cannot be zero\n");
        *errcode = bad_parameter;
        return false;
    }
    return true;
}

// Solves in the ecf2 and delta copies, which the factor and solve calls overwrite, so a.ecf and
// a.dcf stay intact for a later solve or for RGL_sdpred in apply_step.
bool newton_step(const char* unit, const NewtonArrays& a, unsigned int parameters, bool posdefreq,
                 bool last_level, bool verbosity)
{
    for (unsigned int k = 0; k < parameters; ++k)
        a.delta[k] = a.dcf[k];
    copy_triangle(a.ecf2, a.ecf, parameters);
    // A return equal to `parameters` is treated as a complete Cholesky factor; any other count
    // falls through to the branches below.
    if (RGL_dpofa(a.ecf2, parameters) == parameters) {
        RGL_dposl(a.ecf2, parameters, a.delta);
        return true;
    }
    // With a positive definite Hessian required, the level ends; only the last level warns, since
    // a finer sampling may still follow.
    if (posdefreq) {
        if (last_level) {
            print_location(unit, __LINE__);
            std::printf(
                "WARNING: Registration terminated due to a Hessian matrix that was not "
                "positive definite\n");
            std::printf("Inspection of results is advised\n");
        } else if (verbosity) {
            print_location(unit, __LINE__);
            std::printf("Increasing sampling due to non-positive definite Hessian matrix\n");
        }
        return false;
    }
    // The failed attempt left a partial factor in ecf2, so the triangle is copied again before the
    // modified factorization.
    copy_triangle(a.ecf2, a.ecf, parameters);
    RGL_modchol(a.ecf2, parameters, a.kpvt, a.gersch);
    if (verbosity)
        std::printf("Using revised modified Cholesky factorization\n");
    RGL_dmodposl(a.ecf2, parameters, a.delta, a.kpvt);
    return true;
}

// An improvement resets `tries`; otherwise `tries` grows, and with noprogtries 2 the third call in
// a row without improvement returns false.
bool LevelProgress::record(double cf, const double* i, double* i_best, unsigned int parameters,
                           unsigned int noprogtries, unsigned int max_iterations)
{
    if (cf < cf_best) {
        for (unsigned int k = 0; k < parameters; ++k)
            i_best[k] = i[k];
        cf_best = cf;
        tries = 0;
    } else if (++tries > noprogtries) {
        return false;
    }
    // Counted only when the no-progress limit did not end the level; with max_iterations 5 the
    // sixth counted call returns false.
    return ++iterations <= max_iterations;
}

double apply_step(double* i, const NewtonArrays& a, unsigned int parameters)
{
    for (unsigned int k = 0; k < parameters; ++k)
        i[k] += a.delta[k];
    // The predicted change comes from the step, gradient and the untouched Hessian triangle in
    // a.ecf.
    return RGL_sdpred(a.delta, a.dcf, a.ecf, parameters);
}

void print_step_costs(double cf, double deltacf)
{
    std::printf("cost function=%g\n", cf);
    std::printf("predicted cost function change=%e\n", deltacf);
}

void print_best_heading(unsigned int sf, double cf_best)
{
    std::printf("\n");
    std::printf("BEST VALUES AT SAMPLEFACTOR=%u:\n", sf);
    std::printf("cost function=%g\n", cf_best);
}

}  // namespace rgl_detail
