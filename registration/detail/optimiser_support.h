// Pieces shared by the Newton-type optimisers of linear and warp registration. Every message
// starts with the location prefix of the calling optimiser's unit, passed in as `unit`.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cfloat>

#include "registration/rgl_types.h"

namespace rgl_detail {

// Refuses volumes with a zero dimension and a zero first sampling interval; on refusal prints
// the message, sets *errcode (`bad_parameter` for the interval) and returns false.
bool volumes_and_sampling_valid(const char* unit, const RGL_Key_info* pixel1_info,
                                const RGL_Key_info* pixel2_info, unsigned int samplefactor,
                                RGL_Error bad_parameter, RGL_Error* errcode);

// The arrays of one Newton step: gradient (as -g) and Hessian lower triangle in, step out.
struct NewtonArrays
{
    const double* dcf;
    double** ecf;
    double** ecf2;  // factor storage
    double* delta;
    unsigned int* kpvt;
    double* gersch;
};

// Solves H delta = -g into a.delta; false when the level must end instead (a Hessian that is
// not positive definite while one is required). `last_level`: no finer sampling follows.
bool newton_step(const char* unit, const NewtonArrays& a, unsigned int parameters, bool posdefreq,
                 bool last_level, bool verbosity);

// The best point of one sampling level so far and the level's counters.
struct LevelProgress
{
    double cf_best = DBL_MAX;
    unsigned int iterations = 0;
    unsigned int tries = 0;  // evaluations since the last improvement

    // Records the cost at parameters i (copied to i_best when it is the best yet); false when
    // the level must end: more than noprogtries evaluations without improvement or more than
    // max_iterations iterations.
    bool record(double cf, const double* i, double* i_best, unsigned int parameters,
                unsigned int noprogtries, unsigned int max_iterations);
};

// Adds the Newton step a.delta to i; the predicted cost change.
double apply_step(double* i, const NewtonArrays& a, unsigned int parameters);

// The verbose lines of one step: the cost and its predicted change.
void print_step_costs(double cf, double deltacf);

// The verbose heading of a level's best values.
void print_best_heading(unsigned int sf, double cf_best);

}  // namespace rgl_detail
