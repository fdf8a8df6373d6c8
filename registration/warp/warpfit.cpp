// Newton-type optimiser of the polynomial warp registration over a coarse-to-fine schedule of
// sampling strides.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "detail/optimiser_support.h"
#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_numerics.h"
#include "registration/rgl_volume.h"
#include "registration/rgl_warpfit.h"

namespace {

// Unit name handed to the shared optimiser helpers for their location messages.
const char* const kUnit = "warpfit";

// Everything one call allocates; the destructor frees what exists (es unless handed out).
struct Workspace
{
    // Array of `coords` row pointers, each pointing into the caller's `i`; only the pointer array
    // itself belongs to the workspace.
    double** es = nullptr;
    double* dcf = nullptr;
    double** ecf = nullptr;
    double** ecf2 = nullptr;
    double* delta = nullptr;
    double* i_best = nullptr;
    double* gersch = nullptr;
    double* dx = nullptr;
    unsigned int* kpvt = nullptr;

    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace()
    {
        // Frees just the calloc'd pointer array; the rows are slices of the caller's parameter
        // vector and are not freed here.
        std::free(es);
        // A partial allocation can leave any of these null, so each one is freed only when it
        // exists.
        for (double* v : {dcf, delta, i_best, gersch, dx})
            if (v != nullptr)
                RGL_free_1(v);
        for (double** t : {ecf, ecf2})
            if (t != nullptr)
                RGL_free_2(t);
        std::free(kpvt);
    }

    // Every allocation is attempted before the one combined check; on failure the destructor frees
    // whatever did succeed.
    bool allocate(unsigned int parameters, unsigned int coords, unsigned int coeffp)
    {
        es = static_cast<double**>(std::calloc(coords, sizeof(double*)));
        dcf = RGL_matrix1(parameters);
        ecf = RGL_tritrix2(parameters);
        ecf2 = RGL_tritrix2(parameters);
        delta = RGL_matrix1(parameters);
        i_best = RGL_matrix1(parameters);
        gersch = RGL_matrix1(parameters);
        dx = RGL_matrix1(coeffp);
        kpvt = static_cast<unsigned int*>(std::calloc(parameters, sizeof(unsigned int)));
        if (!(es && dcf && ecf && ecf2 && delta && i_best && gersch && dx && kpvt))
            return false;
        // Cleared so that nothing is read before it is written.
        for (unsigned int k = 0; k < parameters; ++k) {
            // Only the lower triangle (l <= k) of the two matrices is cleared, which is the extent
            // these loops assume.
            dcf[k] = delta[k] = gersch[k] = 0.0;
            for (unsigned int l = 0; l <= k; ++l)
                ecf[k][l] = ecf2[k][l] = 0.0;
        }
        for (unsigned int t = 0; t < coeffp; ++t)
            dx[t] = 0.0;
        return true;
    }

    // Gives the row pointers to the caller.
    double** release_es()
    {
        // Nulling the member keeps the destructor from freeing the array once the caller owns it;
        // it came from calloc.
        double** rows = es;
        es = nullptr;
        return rows;
    }
};

// One call: the arguments and the state of its stages.
class WarpFit
{
public:
    // The caller's parameter vector: coords * coeffp warp coefficients, then one scale value at
    // index coords * coeffp.
    double* i;
    RGL_WarpCost* uvderivsN;
    RGL_Pixels*** pixel1;
    const RGL_Key_info* pixel1_info;
    RGL_Pixels threshold1;
    RGL_Pixels*** pixel2;
    const RGL_Key_info* pixel2_info;
    RGL_Pixels threshold2;
    RGL_Pixels*** lesion;
    RGL_Pixels*** standard_mask;
    // Finest sampling stride; stages run while the stride is at least this.
    unsigned int samplefactor2;
    // The stride is divided by this after each stage.
    unsigned int divisor;
    double precision;
    unsigned int iterations;
    unsigned int noprogtries;
    unsigned int coords;
    unsigned int coeffp;
    // Warp coefficients plus the scale entry, i.e. coords * coeffp + 1.
    unsigned int parameters;
    bool posdefreq;
    bool verbosity;
    Workspace ws;
    double cf_best = DBL_MAX;
    // Counts cost evaluations that returned no error, across all stages; zero at the end means no
    // result.
    unsigned long evaluations_with_samples = 0;

    void run_stage(unsigned int sf);
    void print_rows(const char* label) const;

private:
    // Bundles pointers to the workspace arrays for the shared helpers; no array contents are
    // copied.
    rgl_detail::NewtonArrays newton_arrays() const
    {
        return {ws.dcf, ws.ecf, ws.ecf2, ws.delta, ws.kpvt, ws.gersch};
    }
    bool newton_step(unsigned int sf);
};

void WarpFit::print_rows(const char* label) const
{
    for (unsigned int a = 0; a < coords; ++a) {
        std::printf("%s", label);
        for (unsigned int n = 0; n < coeffp; ++n)
            std::printf("%e ", ws.es[a][n]);
        std::printf("\n");
    }
    std::printf("scale=%e\n", i[coords * coeffp]);
    std::printf("\n");
}

// Solves H delta = -g into ws.delta; false when the stage must end instead.
bool WarpFit::newton_step(unsigned int sf)
{
    // True when the next stride would drop below the finest one. Example: divisor 2 and
    // samplefactor2 4 give false at sf 8 (8/2 = 4) and true at sf 4 (4/2 = 2).
    const bool last_level = sf / divisor < samplefactor2;
    return rgl_detail::newton_step(kUnit, newton_arrays(), parameters, posdefreq, last_level,
                                   verbosity);
}

void WarpFit::run_stage(unsigned int sf)
{
    const unsigned int warp_parameters = coords * coeffp;
    rgl_detail::LevelProgress progress;
    for (;;) {
        unsigned int error = 0;
        // The cost gets only the warp coefficient count and the scale as a separate value, and it
        // fills the gradient dcf and the matrix ecf.
        const double cf = uvderivsN(warp_parameters, ws.es, sf, pixel2, pixel2_info, threshold2,
                                    pixel1, pixel1_info, threshold1, lesion, ws.dcf, ws.ecf, ws.dx,
                                    i[warp_parameters], &error, standard_mask);
        // A failed evaluation ends the stage without being counted; if every evaluation fails,
        // RGL_warpfit reports RGL_EMPTY_ROI_ERROR.
        if (error != 0)
            break;
        ++evaluations_with_samples;
        // Negating the gradient gives the right-hand side -g that newton_step solves for.
        for (unsigned int k = 0; k < parameters; ++k)
            ws.dcf[k] = -ws.dcf[k];
        // record is given the cost, the current point, the best-point buffer and the iteration and
        // no-progress limits; false ends the stage.
        if (!progress.record(cf, i, ws.i_best, parameters, noprogtries, iterations))
            break;
        if (!newton_step(sf))
            break;
        const double deltacf = rgl_detail::apply_step(i, newton_arrays(), parameters);
        if (verbosity) {
            rgl_detail::print_step_costs(cf, deltacf);
            std::printf("iterations completed: %u sampling: %u parameters: %u\n",
                        progress.iterations, sf, parameters);
            std::printf("scale=%e\n", i[warp_parameters]);
            std::printf("\n");
        }
        // Written as a negated comparison so that a NaN change in cost also ends the stage.
        if (!(std::fabs(deltacf) > precision))
            break;
    }
    // The best cost of this stage replaces that of earlier stages, so after the loop it reflects
    // the finest stage that ran.
    cf_best = progress.cf_best;
    // The stage ends at its best evaluated point; a last step never evaluated is dropped.
    for (unsigned int k = 0; k < parameters; ++k)
        i[k] = ws.i_best[k];
    if (verbosity) {
        rgl_detail::print_best_heading(sf, cf_best);
        std::printf("\n");
        print_rows("BEST ");
    }
}

}  // namespace

// Fits the warp coarse to fine, one run_stage per stride. It returns the coefficient rows (views
// into `i`) or nullptr with *errcode set.
double** RGL_warpfit(double* i, RGL_WarpCost* uvderivsN, RGL_Pixels*** pixel1,
                     const RGL_Key_info* pixel1_info, RGL_Pixels threshold1, RGL_Pixels*** pixel2,
                     const RGL_Key_info* pixel2_info, RGL_Pixels threshold2, RGL_Pixels*** lesion,
                     unsigned int samplefactor, unsigned int samplefactor2, unsigned int sffactor,
                     double precision, unsigned int iterations, unsigned int noprogtries,
                     unsigned int coords, unsigned int coeffp, RGL_Boolean posdefreq,
                     RGL_Boolean verbosity, RGL_Error* errcode, RGL_Pixels*** standard_mask)
{
    *errcode = 0;
    if (!rgl_detail::volumes_and_sampling_valid(kUnit, pixel1_info, pixel2_info, samplefactor,
                                                RGL_ALIGNWARP_BAD_PARAMETER_ERROR, errcode))
        return nullptr;

    WarpFit fit;
    fit.i = i;
    fit.uvderivsN = uvderivsN;
    fit.pixel1 = pixel1;
    fit.pixel1_info = pixel1_info;
    fit.threshold1 = threshold1;
    fit.pixel2 = pixel2;
    fit.pixel2_info = pixel2_info;
    fit.threshold2 = threshold2;
    fit.lesion = lesion;
    fit.standard_mask = standard_mask;
    fit.samplefactor2 = samplefactor2;
    // With equal strides only one stage runs, and dividing by 2 ends the loop after it. Otherwise,
    // for example, samplefactor 8, samplefactor2 2 and sffactor 2 give strides 8, 4 and 2.
    fit.divisor = samplefactor == samplefactor2 ? 2 : sffactor;
    fit.precision = precision;
    fit.iterations = iterations;
    fit.noprogtries = noprogtries;
    fit.coords = coords;
    fit.coeffp = coeffp;
    // The extra parameter is the scale stored after the coefficients.
    fit.parameters = coords * coeffp + 1;
    fit.posdefreq = posdefreq != 0;
    fit.verbosity = verbosity != 0;

    // On failure the workspace destructor frees whatever was allocated.
    if (!fit.ws.allocate(fit.parameters, coords, coeffp)) {
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    // Row a starts at i + a * coeffp, so every change made through es changes the caller's vector.
    for (unsigned int a = 0; a < coords; ++a)
        fit.ws.es[a] = i + a * coeffp;

    // For identical volumes each row is set to term a + 1, which in the term tables' order is x, y
    // or z, so coordinate a maps to itself; the scale is left as given and no cost is evaluated.
    if (RGL_identical(pixel1, pixel1_info, pixel2, pixel2_info)) {
        for (unsigned int a = 0; a < coords; ++a)
            for (unsigned int n = 0; n < coeffp; ++n)
                fit.ws.es[a][n] = (n == a + 1) ? 1.0 : 0.0;
        return fit.ws.release_es();
    }

    if (fit.verbosity) {
        for (unsigned int a = 0; a < coords; ++a) {
            std::printf("START ");
            for (unsigned int n = 0; n < coeffp; ++n)
                std::printf("%e ", fit.ws.es[a][n]);
            std::printf("\n");
        }
        std::printf("scale=%e\n", i[coords * coeffp]);
        std::printf("\n");
    }

    // Seeded with the start, so a stage that breaks before recording anything copies back the
    // starting point.
    for (unsigned int k = 0; k < fit.parameters; ++k)
        fit.ws.i_best[k] = i[k];
    // When samplefactor < samplefactor2 no stage runs, and the start is returned without the
    // empty-sample check.
    const bool stages_run = samplefactor >= samplefactor2;
    // The sf > 0 test ends the loop once integer division reaches zero, for example when
    // samplefactor2 is 0.
    for (unsigned int sf = samplefactor; sf >= samplefactor2 && sf > 0; sf /= fit.divisor)
        fit.run_stage(sf);

    // A registration in which no evaluation found a sample to compare has no result.
    if (stages_run && fit.evaluations_with_samples == 0) {
        // Only reached when stages ran, so a failed registration is told apart from one that was
        // never attempted.
        RGL_PRINT_LOCATION();
        std::printf(
            "No voxels above the thresholds could be compared at any sampling level; "
            "no warp was found\n");
        *errcode = RGL_EMPTY_ROI_ERROR;
        return nullptr;
    }
    if (fit.verbosity)
        std::printf("cost function=%g\n", fit.cf_best);
    // Ownership of the row-pointer array passes to the caller.
    return fit.ws.release_es();
}
