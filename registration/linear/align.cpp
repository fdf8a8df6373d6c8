// Newton-type optimiser of the linear registration over a coarse-to-fine sampling schedule.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "detail/optimiser_support.h"
#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_numerics.h"
#include "registration/rgl_volume.h"

namespace {

// Optimises the parameters `i` of a linear spatial model with Newton steps over a schedule of
// sampling intervals, from samplefactor down to samplefactor2, dividing by `divisor` between
// levels. Alignment holds the arguments and the Workspace. In each level, run_level repeats
// evaluate, progress.record, newton_step and apply_step, then copies the best parameters back into
// `i` so the next level starts from them. The nonzero partition counts set the direction: points
// sampled from the first volume, from the second, or both sides averaged. Workspace owns every
// array; RGL_align keeps only es and returns it to the caller.
const char* const kUnit = "align";

// Everything RGL_align allocates; release() frees each piece that exists.
struct Workspace
{
    // The model matrix uvfN fills from the current parameters; it is the matrix RGL_align returns.
    double** es = nullptr;
    // The matrix reverse_cost samples with; RGL_uvrm fills it from es, together with der and eer.
    double** er = nullptr;
    // Per spatial parameter, the derivative of es (des) and of er (der), each a 4 x 4 matrix.
    double*** des = nullptr;
    double*** der = nullptr;
    double**** ees = nullptr;
    double**** eer = nullptr;
    // Combined negated gradient that the Newton step reads.
    double* dcf = nullptr;
    // Gradients of the forward-side cost (dcff) and of the reverse-side cost (dcfr).
    double* dcff = nullptr;
    double* dcfr = nullptr;
    // Lower triangles (column l at most row k) of the combined, forward and reverse Hessians; ecf2
    // only travels to the Newton step through newton_arrays.
    double** ecf = nullptr;
    double** ecf2 = nullptr;
    double** ecff = nullptr;
    double** ecfr = nullptr;
    // Step the Newton solve writes and apply_step adds to the parameters.
    double* delta = nullptr;
    // Best parameters of the current level; run_level copies them into `i` when the level ends.
    double* i_best = nullptr;
    double* gersch = nullptr;
    unsigned int* kpvt = nullptr;
    // Partition work arrays of the ratio-image-uniformity cost (null without `memory`).
    unsigned int* count = nullptr;
    double* mean = nullptr;
    double* square = nullptr;
    double** dmean = nullptr;
    double** dsquare = nullptr;
    double*** emean = nullptr;
    double*** esquare = nullptr;
    // Cubic-voxel copies made by zooming.
    RGL_Pixels*** zoomed5 = nullptr;
    RGL_Pixels*** zoomed6 = nullptr;

    bool allocate(unsigned int spatial, unsigned int parameters, unsigned int param_int,
                  unsigned int partitions, bool memory);
    // Frees everything; the matrix es too unless `keep_es`.
    void release(bool keep_es);
};

// Releases only a non-null pointer and then nulls it, so a second release of the same Workspace
// frees nothing again.
template <class T>
void free_if(T*& p, void (*release)(T*))
{
    if (p != nullptr)
        release(p);
    p = nullptr;
}

void free_unsigned(unsigned int* p)
{
    std::free(p);
}

// At least one element is requested, so a zero count still gives a non-null pointer and allocate
// does not take it for a failure.
unsigned int* unsigned_array(unsigned int n)
{
    return static_cast<unsigned int*>(std::calloc(n > 0 ? n : 1, sizeof(unsigned int)));
}

void zero_vector(double* v, unsigned int n)
{
    for (unsigned int k = 0; k < n; ++k)
        v[k] = 0.0;
}

void zero_triangle(double** t, unsigned int n)
{
    for (unsigned int k = 0; k < n; ++k)
        for (unsigned int l = 0; l <= k; ++l)
            t[k][l] = 0.0;
}

// Every piece is tried even after one fails; on false the caller calls release, which frees the
// pieces that were made.
bool Workspace::allocate(unsigned int spatial, unsigned int parameters, unsigned int param_int,
                         unsigned int partitions, bool memory)
{
    es = RGL_matrix2(4, 4);
    er = RGL_matrix2(4, 4);
    des = RGL_matrix3(spatial, 4, 4);
    der = RGL_matrix3(spatial, 4, 4);
    ees = RGL_tritrix4(spatial, 4, 4);
    eer = RGL_tritrix4(spatial, 4, 4);
    dcf = RGL_matrix1(parameters);
    dcff = RGL_matrix1(parameters);
    dcfr = RGL_matrix1(parameters);
    ecf = RGL_tritrix2(parameters);
    ecf2 = RGL_tritrix2(parameters);
    ecff = RGL_tritrix2(parameters);
    ecfr = RGL_tritrix2(parameters);
    delta = RGL_matrix1(parameters);
    i_best = RGL_matrix1(parameters);
    gersch = RGL_matrix1(parameters);
    kpvt = unsigned_array(parameters);
    bool ok = es && er && des && der && ees && eer && dcf && dcff && dcfr && ecf && ecf2 && ecff &&
              ecfr && delta && i_best && gersch && kpvt;
    // The partition arrays exist only with `memory`; without it they stay null and the cost
    // receives null pointers.
    if (memory) {
        count = unsigned_array(partitions);
        mean = RGL_matrix1(partitions);
        square = RGL_matrix1(partitions);
        dmean = RGL_matrix2(param_int, partitions);
        dsquare = RGL_matrix2(param_int, partitions);
        emean = RGL_tritrix3(param_int, partitions);
        esquare = RGL_tritrix3(param_int, partitions);
        ok = ok && count && mean && square && dmean && dsquare && emean && esquare;
    }
    if (!ok)
        return false;
    // Cleared so that no piece is ever read before it is written.
    for (double* v : {dcf, dcff, dcfr, delta, gersch})
        zero_vector(v, parameters);
    for (double** t : {ecf, ecf2, ecff, ecfr})
        zero_triangle(t, parameters);
    return true;
}

// Frees in any state of allocate. RGL_align passes true on success, and the caller then owns es.
void Workspace::release(bool keep_es)
{
    if (!keep_es)
        free_if(es, RGL_free_2);
    free_if(er, RGL_free_2);
    free_if(des, RGL_free_3);
    free_if(der, RGL_free_3);
    free_if(ees, RGL_free_4);
    free_if(eer, RGL_free_4);
    for (double** v : {&dcf, &dcff, &dcfr, &delta, &i_best, &gersch, &mean, &square})
        free_if(*v, RGL_free_1);
    for (double*** t : {&ecf, &ecf2, &ecff, &ecfr, &dmean, &dsquare})
        free_if(*t, RGL_free_2);
    free_if(emean, RGL_free_3);
    free_if(esquare, RGL_free_3);
    free_if(kpvt, free_unsigned);
    free_if(count, free_unsigned);
    free_if(zoomed5, RGL_free_vol3);
    free_if(zoomed6, RGL_free_vol3);
}

// Which volume supplies the sample points.
enum Direction { kReverse = -1, kSymmetric = 0, kForward = 1 };

// The volume that supplies sample points on one side, with its description and range top.
struct SampledVolume
{
    // The range top defaults to 65535 and is replaced by the measured voxel maximum only when the
    // side is dynamic.
    RGL_Pixels*** pixels = nullptr;
    RGL_Key_info info = {};
    RGL_Pixels max_value = 65535;
};

// Ties keep the earlier axis; for sizes 1, 1, 3 the result is 1.
double smallest_voxel(const RGL_Key_info* info)
{
    double m = info->x_size;
    if (info->y_size < m)
        m = info->y_size;
    if (info->z_size < m)
        m = info->z_size;
    return m;
}

// Each printed line is column i of e (e[m][i] for m from 0 to 3), so the matrix appears
// transposed. The scale line follows only when scaling is on.
void print_matrix(const char* label, double** e, bool scales, double scale)
{
    for (int i = 0; i < 4; ++i) {
        std::printf("%s", label);
        for (int m = 0; m < 4; ++m)
            std::printf("%e ", e[m][i]);
        std::printf("\n");
    }
    if (scales)
        std::printf("scale=%e\n", scale);
    std::printf("\n");
}

// One registration: the arguments of RGL_align and the state of its levels.
class Alignment
{
public:
    // Model parameters only; `parameters` adds one for the intensity scale when scaling is on.
    unsigned int spatial_parameters;
    unsigned int parameters;
    double* i;
    RGL_SpatialModel* uvfN;
    RGL_LinearCost* uvderivsN;
    RGL_Pixels*** pixel1;
    const RGL_Key_info* pixel1_info;
    RGL_Pixels threshold1;
    RGL_Pixels*** pixel2;
    const RGL_Key_info* pixel2_info;
    RGL_Pixels threshold2;
    unsigned int samplefactor2;
    // Each level's interval divided by this gives the next one.
    unsigned int divisor;
    double precision;
    unsigned int iterations;
    unsigned int noprogtries;
    RGL_Boolean zooming;
    unsigned int partitions1, partitions2;
    bool scales;
    bool posdefreq;
    bool verbosity;
    Direction direction;
    // Points at i[spatial_parameters] when scaling is on, else at a local zero, so the costs
    // always receive a scale.
    double* scaleptr;
    SampledVolume side5, side6;
    Workspace ws;
    // Stays DBL_MAX until the first level ends.
    double cf_best = DBL_MAX;

    // Runs the level with interval sf; false (with *errcode) on a failure of the run.
    bool run_level(unsigned int sf, RGL_Error* errcode);

    void model_matrix() { uvfN(i, ws.es, ws.des, ws.ees, pixel2_info, pixel1_info, zooming); }
    void report_matrix(const char* label) { print_matrix(label, ws.es, scales, *scaleptr); }

private:
    enum class Outcome { evaluated, no_samples, failed };
    Outcome evaluate(unsigned int sf, double* cf, RGL_Error* errcode);
    double forward_cost(unsigned int sf, unsigned int* error);
    double reverse_cost(unsigned int sf, unsigned int* error);
    rgl_detail::NewtonArrays newton_arrays() const
    {
        return {ws.dcf, ws.ecf, ws.ecf2, ws.delta, ws.kpvt, ws.gersch};
    }
    bool newton_step(unsigned int sf);
};

// Forward side: sample points from side5 (the first volume's copy) are compared with pixel2
// through es.
double Alignment::forward_cost(unsigned int sf, unsigned int* error)
{
    return uvderivsN(spatial_parameters, ws.es, ws.des, ws.ees, sf, pixel2, pixel2_info,
                     side5.pixels, &side5.info, threshold1, ws.dcff, ws.ecff, ws.count, ws.mean,
                     ws.square, ws.dmean, ws.dsquare, ws.emean, ws.esquare, partitions1,
                     side5.max_value, *scaleptr, 1, error);
}

// Reverse side: sample points from side6 (the second volume's copy) are compared with pixel1
// through er.
double Alignment::reverse_cost(unsigned int sf, unsigned int* error)
{
    return uvderivsN(spatial_parameters, ws.er, ws.der, ws.eer, sf, pixel1, pixel1_info,
                     side6.pixels, &side6.info, threshold2, ws.dcfr, ws.ecfr, ws.count, ws.mean,
                     ws.square, ws.dmean, ws.dsquare, ws.emean, ws.esquare, partitions2,
                     side6.max_value, *scaleptr, 0, error);
}

// Cost, gradient (as -g in dcf) and Hessian (ecf) at the current parameters.
Alignment::Outcome Alignment::evaluate(unsigned int sf, double* cf, RGL_Error* errcode)
{
    // Counts the sides that found no usable sample; each failed side is expected to add one.
    unsigned int error = 0;
    model_matrix();
    // The forward direction needs no reverse matrix, so RGL_uvrm is not called.
    if (direction == kForward) {
        *cf = forward_cost(sf, &error);
        if (error != 0)
            return Outcome::no_samples;
        for (unsigned int k = 0; k < parameters; ++k) {
            ws.dcf[k] = -ws.dcff[k];
            for (unsigned int l = 0; l <= k; ++l)
                ws.ecf[k][l] = ws.ecff[k][l];
        }
        return Outcome::evaluated;
    }
    double cff = 0.0;
    bool forward_failed = false;
    if (direction == kSymmetric) {
        cff = forward_cost(sf, &error);
        forward_failed = error != 0;
    }
    // A failure here ends the whole run with its code; an empty side only ends the level.
    const RGL_Error inverted = RGL_uvrm(spatial_parameters, ws.es, ws.er, ws.des, ws.der, ws.ees,
                                        ws.eer, zooming, pixel1_info, pixel2_info);
    if (inverted != 0) {
        *errcode = inverted;
        return Outcome::failed;
    }
    // In the symmetric direction the forward side may already have raised `error`, so only a
    // change marks a reverse failure.
    const unsigned int before_reverse = error;
    const double cfr = reverse_cost(sf, &error);
    const bool reverse_failed = error != before_reverse;
    if (direction == kReverse) {
        if (reverse_failed)
            return Outcome::no_samples;
        *cf = cfr;
        for (unsigned int k = 0; k < parameters; ++k) {
            ws.dcf[k] = -ws.dcfr[k];
            for (unsigned int l = 0; l <= k; ++l)
                ws.ecf[k][l] = ws.ecfr[k][l];
        }
        return Outcome::evaluated;
    }
    if (forward_failed && reverse_failed)
        return Outcome::no_samples;
    // A side without samples counts as zero cost and zero derivatives.
    const double n = 2.0 - error;
    *cf = ((forward_failed ? 0.0 : cff) + (reverse_failed ? 0.0 : cfr)) / n;
    for (unsigned int k = 0; k < parameters; ++k) {
        const double df = forward_failed ? 0.0 : ws.dcff[k];
        const double dr = reverse_failed ? 0.0 : ws.dcfr[k];
        ws.dcf[k] = (-df - dr) / n;
        for (unsigned int l = 0; l <= k; ++l) {
            const double ef = forward_failed ? 0.0 : ws.ecff[k][l];
            const double er = reverse_failed ? 0.0 : ws.ecfr[k][l];
            ws.ecf[k][l] = (ef + er) / n;
        }
    }
    return Outcome::evaluated;
}

// Solves H delta = -g into ws.delta; false when the level must end instead.
bool Alignment::newton_step(unsigned int sf)
{
    // True when dividing again would drop below samplefactor2: with 8, 2 and divisor 2 the levels
    // are 8, 4 and 2, and only 2 counts as last (2 / 2 = 1 < 2).
    const bool last_level = sf / divisor < samplefactor2;
    return rgl_detail::newton_step(kUnit, newton_arrays(), parameters, posdefreq, last_level,
                                   verbosity);
}

bool Alignment::run_level(unsigned int sf, RGL_Error* errcode)
{
    // Holds the level's best cost and its iteration and no-progress counts.
    rgl_detail::LevelProgress progress;
    for (;;) {
        double cf = 0.0;
        const Outcome outcome = evaluate(sf, &cf, errcode);
        if (outcome == Outcome::failed)
            return false;
        if (outcome == Outcome::no_samples)
            break;
        // record keeps the best cost and parameters in i_best and returns false once the iteration
        // or no-progress limits it is given are used up.
        if (!progress.record(cf, i, ws.i_best, parameters, noprogtries, iterations))
            break;
        if (!newton_step(sf))
            break;
        const double deltacf = rgl_detail::apply_step(i, newton_arrays(), parameters);
        if (verbosity) {
            model_matrix();
            rgl_detail::print_step_costs(cf, deltacf);
            std::printf("iterations completed: %u sampling: %u\n", progress.iterations, sf);
            std::printf("\n");
            report_matrix("NEW ");
        }
        // Written so that a change that is not a number ends the level too.
        if (!(std::fabs(deltacf) > precision))
            break;
    }
    // Restoring i_best means a level that ended on a worse or empty evaluation still hands on its
    // best parameters.
    cf_best = progress.cf_best;
    std::memcpy(i, ws.i_best, parameters * sizeof(double));
    if (verbosity) {
        rgl_detail::print_best_heading(sf, cf_best);
        model_matrix();
        std::printf("\n");
        report_matrix("BEST ");
    }
    return true;
}

// The sample-point volume of one side: the masked copy when given, resampled to cubic voxels
// when zooming. False with *errcode when the zoom fails.
bool prepare_side(SampledVolume& side, RGL_Pixels*** pixels, RGL_Pixels*** masked,
                  const RGL_Key_info* info, RGL_Boolean zooming, bool in_plane, RGL_Boolean dynamic,
                  RGL_Pixels***& zoomed, RGL_Error* errcode)
{
    // The masked copy replaces the whole volume as the source of sample points whenever one is
    // given.
    RGL_Pixels*** source = masked != nullptr ? masked : pixels;
    if (zooming) {
        // The zoomed copy goes into the Workspace slot at once, so a later failure frees it with
        // the rest.
        zoomed = in_plane ? RGL_zoom2D(source, info, &side.info, errcode)
                          : RGL_zoom(source, info, &side.info, errcode);
        if (zoomed == nullptr)
            return false;
        side.pixels = zoomed;
    } else {
        side.pixels = source;
        side.info = *info;
    }
    // A dynamic side uses the largest voxel of the copy it samples from, after any masking and
    // zooming.
    side.max_value = dynamic ? RGL_maxvoxel(side.pixels, &side.info) : 65535;
    return true;
}

// Refuses the arguments RGL_align cannot run with; prints the line and sets *errcode.
bool arguments_valid(const RGL_Key_info* pixel1_info, const RGL_Key_info* pixel2_info,
                     unsigned int samplefactor, unsigned int samplefactor2, unsigned int sffactor,
                     unsigned int partitions1, unsigned int partitions2, RGL_Error* errcode)
{
    if (!rgl_detail::volumes_and_sampling_valid(kUnit, pixel1_info, pixel2_info, samplefactor,
                                                RGL_ALIGN_BAD_PARAMETER_ERROR, errcode))
        return false;
    // Levels would never reach an end: interval 0 repeats forever, a divisor below 2 never
    // gets below the last interval (and 0 cannot divide).
    if (samplefactor2 == 0) {
        RGL_PRINT_LOCATION();
        std::printf("samplefactor2 cannot be zero\n");
        *errcode = RGL_ALIGN_BAD_PARAMETER_ERROR;
        return false;
    }
    if (samplefactor > samplefactor2 && sffactor < 2) {
        RGL_PRINT_LOCATION();
        std::printf("sffactor must be at least 2 when samplefactor exceeds samplefactor2\n");
        *errcode = RGL_ALIGN_BAD_PARAMETER_ERROR;
        return false;
    }
    if (partitions1 == 0 && partitions2 == 0) {
        RGL_PRINT_LOCATION();
        std::printf(
            "you have not requested any partitions for either file, cannot align "
            "without at least one partition\n");
        *errcode = RGL_ALIGN_BAD_PARAMETER_ERROR;
        return false;
    }
    return true;
}

// es for identical volumes: the identity, or with zooming the cubic-to-stored index scales.
void identity_matrix(double** es, const RGL_Key_info* pixel1_info, RGL_Boolean zooming)
{
    // Identity first; zooming then replaces the diagonal. For voxel sizes 1, 1, 3 the diagonal
    // becomes 1, 1, 1/3.
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n)
            es[m][n] = m == n ? 1.0 : 0.0;
    if (zooming) {
        const double m = smallest_voxel(pixel1_info);
        es[0][0] = m / pixel1_info->x_size;
        es[1][1] = m / pixel1_info->y_size;
        es[2][2] = m / pixel1_info->z_size;
    }
}

}  // namespace

double** RGL_align(const unsigned int spatial_parameters, double* i, RGL_SpatialModel* uvfN,
                   const unsigned int param_int, RGL_LinearCost* uvderivsN, RGL_Pixels*** pixel1,
                   RGL_Pixels*** pixel1e, const RGL_Key_info* pixel1_info,
                   const RGL_Pixels threshold1, RGL_Pixels*** pixel2, RGL_Pixels*** pixel2e,
                   const RGL_Key_info* pixel2_info, const RGL_Pixels threshold2,
                   const unsigned int samplefactor, const unsigned int samplefactor2,
                   const unsigned int sffactor, const double precision,
                   const unsigned int iterations, const unsigned int noprogtries,
                   const RGL_Boolean zooming, const unsigned int partitions1,
                   const unsigned int partitions2, const RGL_Boolean dynamic1,
                   const RGL_Boolean dynamic2, const unsigned int scales,
                   const unsigned int /*coords*/, const unsigned int /*coeffs*/,
                   const RGL_Boolean memory, const RGL_Boolean posdefreq,
                   const RGL_Boolean verbosity, RGL_Error* errcode)
{
    *errcode = 0;
    // Target of scaleptr when there is no scale parameter.
    double no_scale = 0.0;
    Alignment run;
    run.spatial_parameters = spatial_parameters;
    run.parameters = spatial_parameters + (scales != 0 ? 1 : 0);
    run.scales = scales != 0;
    // Set before validation so that every path leaves the Alignment with a usable scale pointer.
    run.scaleptr = run.scales ? &i[spatial_parameters] : &no_scale;
    if (!arguments_valid(pixel1_info, pixel2_info, samplefactor, samplefactor2, sffactor,
                         partitions1, partitions2, errcode))
        return nullptr;
    run.i = i;
    run.uvfN = uvfN;
    run.uvderivsN = uvderivsN;
    run.pixel1 = pixel1;
    run.pixel1_info = pixel1_info;
    run.threshold1 = threshold1;
    run.pixel2 = pixel2;
    run.pixel2_info = pixel2_info;
    run.threshold2 = threshold2;
    run.samplefactor2 = samplefactor2;
    // Equal first and last intervals run one level; divisor 2 makes the loop end after it even
    // when sffactor is below 2, which arguments_valid allows in this case.
    run.divisor = samplefactor == samplefactor2 ? 2 : sffactor;
    run.precision = precision;
    run.iterations = iterations;
    run.noprogtries = noprogtries;
    run.zooming = zooming;
    run.partitions1 = partitions1;
    run.partitions2 = partitions2;
    run.posdefreq = posdefreq != 0;
    run.verbosity = verbosity != 0;
    // partitions1 alone samples from the first volume, partitions2 alone from the second, both
    // give the symmetric average; arguments_valid has already refused both zero.
    run.direction = partitions1 != 0 && partitions2 != 0 ? kSymmetric
                    : partitions1 != 0                   ? kForward
                                                         : kReverse;

    // The larger count sizes the partition arrays, which both sides share.
    const unsigned int partitions = partitions1 > partitions2 ? partitions1 : partitions2;
    Workspace& ws = run.ws;
    if (!ws.allocate(spatial_parameters, run.parameters, param_int, partitions, memory != 0)) {
        ws.release(false);
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    // In-plane models have element counts 6 or 8, at most 9 with the scale element, while 3D
    // models start at 12.
    const bool in_plane = param_int <= 11;
    if (run.direction != kReverse && !prepare_side(run.side5, pixel1, pixel1e, pixel1_info, zooming,
                                                   in_plane, dynamic1, ws.zoomed5, errcode)) {
        ws.release(false);
        return nullptr;
    }
    if (run.direction != kForward && !prepare_side(run.side6, pixel2, pixel2e, pixel2_info, zooming,
                                                   in_plane, dynamic2, ws.zoomed6, errcode)) {
        ws.release(false);
        return nullptr;
    }

    // Identical volumes get the identity (or the zoom scales) without any cost evaluation, and `i`
    // is left as given.
    if (RGL_identical(pixel1, pixel1_info, pixel2, pixel2_info)) {
        identity_matrix(ws.es, pixel1_info, zooming);
        ws.release(true);
        return ws.es;
    }

    if (run.verbosity) {
        run.model_matrix();
        run.report_matrix("START ");
    }
    // i_best starts as the start parameters, so a first level that finds no sample restores them.
    std::memcpy(ws.i_best, i, run.parameters * sizeof(double));
    // Unsigned division; a samplefactor below samplefactor2 runs no level and returns the model
    // matrix at the start parameters.
    if (samplefactor >= samplefactor2) {
        for (unsigned int sf = samplefactor; sf >= samplefactor2; sf /= run.divisor)
            if (!run.run_level(sf, errcode)) {
                ws.release(false);
                return nullptr;
            }
    }
    if (run.verbosity)
        std::printf("cost function=%g\n", run.cf_best);
    run.model_matrix();
    // With zooming and an in-plane model, the z scale of the result is replaced by the factor
    // identity_matrix uses for z.
    if (zooming && in_plane)
        ws.es[2][2] = smallest_voxel(pixel1_info) / pixel1_info->z_size;
    ws.release(true);
    return ws.es;
}
