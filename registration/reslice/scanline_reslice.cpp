// Scanline reslicing. The affine map from output voxel (i, j, k) along the roles (P, Q, L) to
// the input is factored into three one-dimensional lookups: along L at
// T_L + i*B[P][L] + j*B[Q][L] + k*pivot1, along Q at cQ + n*f + i*dPQ + j*dQQ within slice n
// of L, and along P at cP + n*g2 + m*h2 + i*dPP within row m of Q (B and T are the matrix with
// the doubled input axes scaled by 2). The P pass resamples every row of a slice, the Q pass
// every column of the result, and the last pass the L lines (or interpolates linearly between
// slices for the planar reslicers). Positions are stepped incrementally along every loop.
#include "reslice/scanline_reslice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "registration/report_location.h"
#include "interp/interp_kernels.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_numerics.h"
#include "registration/rgl_volume.h"

namespace rgl_scan {

namespace {

unsigned doubled_count(unsigned n)
{
    return n > 1 ? 2 * n : 1;
}

// Smallest power of two above v; 0 above 2^30 (twice that many doubles cannot be indexed with
// the library's 32-bit lengths).
uint64_t power_of_two_above(uint64_t v)
{
    uint64_t p = 1;
    while (p <= v) {
        p *= 2;
        if (p > (uint64_t(1) << 30))
            return 0;
    }
    return p;
}

// Sample counts of the input, output and intermediate axes.
struct Geometry
{
    unsigned dim[3];
    unsigned out[3];
    unsigned nQ;  // samples along Q after doubling
    unsigned nL;  // samples along L (doubled unless planar)
};

// The matrix factored into the three lookups.
struct Factors
{
    double B[3][3];
    double T[3];
    double pivot1, f, g, dQQ, dPQ, h, h2, g2, dPP, cQ, cP;
};

Geometry make_geometry(const Plan& plan, const RGL_Key_info* stats, const RGL_Key_info* new_stats)
{
    Geometry geo;
    geo.dim[0] = stats->x_dim;
    geo.dim[1] = stats->y_dim;
    geo.dim[2] = stats->z_dim;
    geo.out[0] = new_stats->x_dim;
    geo.out[1] = new_stats->y_dim;
    geo.out[2] = new_stats->z_dim;
    geo.nQ = doubled_count(geo.dim[plan.Q]);
    geo.nL = plan.planar ? geo.dim[plan.L] : doubled_count(geo.dim[plan.L]);
    return geo;
}

// B, T and the first pivot; the rest once the pivots have been checked.
Factors begin_factoring(const Plan& plan, const Geometry& geo, double** es)
{
    double column_scale[3] = {1.0, 1.0, 1.0};
    if (geo.dim[plan.Q] > 1)
        column_scale[plan.Q] = 2.0;
    if (!plan.planar && geo.dim[plan.L] > 1)
        column_scale[plan.L] = 2.0;
    Factors fa;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            fa.B[r][c] = column_scale[c] == 2.0 ? 2.0 * es[r][c] : es[r][c];
    for (int c = 0; c < 3; ++c)
        fa.T[c] = column_scale[c] == 2.0 ? 2.0 * es[3][c] : es[3][c];
    fa.pivot1 = fa.B[plan.L][plan.L];
    return fa;
}

void factor_second_pivot(const Plan& plan, Factors& fa)
{
    const int P = plan.P, Q = plan.Q, L = plan.L;
    fa.f = fa.B[L][Q] / fa.pivot1;
    fa.g = fa.B[L][P] / fa.pivot1;
    fa.dQQ = fa.B[Q][Q] - fa.B[Q][L] * fa.f;
    fa.dPQ = fa.B[P][Q] - fa.B[P][L] * fa.f;
}

void factor_rest(const Plan& plan, Factors& fa)
{
    const int P = plan.P, Q = plan.Q, L = plan.L;
    fa.h = fa.B[Q][P] - fa.B[Q][L] * fa.g;
    fa.h2 = fa.h / fa.dQQ;
    fa.g2 = fa.g - fa.h2 * fa.f;
    fa.dPP = fa.B[P][P] - fa.h2 * fa.dPQ - fa.B[P][L] * fa.g;
    fa.cQ = fa.T[Q] - fa.T[L] * fa.f;
    fa.cP = fa.T[P] - fa.h2 * fa.cQ - fa.T[L] * fa.g;
}

// ---------------------------------------------------------------------------------------------
// Line interpolators.

// Resamples lines of n samples and doubles them. Buffers are allocated once by the owner.
class LineInterpolator
{
public:
    virtual ~LineInterpolator() = default;
    // Starts a series of lines that share length, output count and spacing.
    virtual void begin_pass(unsigned kern) = 0;
    // out[q] = value at pos[q] = start + q*step for every q with inside[q] (n > 1).
    virtual void resample(double* line, unsigned n, unsigned count, double start, double step,
                          const double* pos, const unsigned char* inside, double* out) = 0;
    // The 2n samples of the upsampled line (n > 1).
    virtual void double_line(double* line, unsigned n, double* out) = 0;
};

// Largest line lengths the passes meet.
struct LineSizes
{
    unsigned max_in;
    unsigned max_out;
    uint64_t fft_length;  // chirp-z convolution length F (complex entries)
};

// Fourier interpolation through RGL_chirpterp.
class ChirpLines : public LineInterpolator
{
public:
    ~ChirpLines() override
    {
        for (double* p : {cin_, cout_, work1_, work2_, work3_, ch_, wa2_, wa_})
            if (p != nullptr)
                RGL_free_1(p);
    }

    bool allocate(const LineSizes& sizes)
    {
        const unsigned f2 = static_cast<unsigned>(2 * sizes.fft_length);
        cin_ = RGL_matrix1(2 * sizes.max_in);
        cout_ = RGL_matrix1(2 * sizes.max_out);
        work1_ = RGL_matrix1(f2);
        work2_ = RGL_matrix1(f2);
        work3_ = RGL_matrix1(2 * (sizes.max_in + 1));
        ch_ = RGL_matrix1(f2);
        wa2_ = RGL_matrix1(2 * sizes.max_in);
        wa_ = RGL_matrix1(f2);
        return cin_ && cout_ && work1_ && work2_ && work3_ && ch_ && wa2_ && wa_;
    }

    void begin_pass(unsigned) override { inited_ = 0; }

    void resample(double* line, unsigned n, unsigned count, double start, double step,
                  const double*, const unsigned char*, double* out) override
    {
        const unsigned ovs = static_cast<unsigned>(std::ceil(std::fabs(step)));
        const unsigned nfft =
            static_cast<unsigned>(power_of_two_above(uint64_t(n) - 1 + uint64_t(ovs) * count));
        for (unsigned t = 0; t < n; ++t) {
            cin_[2 * t] = line[t];
            cin_[2 * t + 1] = 0.0;
        }
        const double two_pi = 4.0 * std::acos(0.0);
        RGL_chirpterp(n, cin_, count, cout_, nfft, work1_, work2_, work3_, ch_, wa2_, wa_, ifac2_,
                      ifac_, two_pi * step / (double(n) * ovs), two_pi * start / n, ovs, &inited_);
        for (unsigned q = 0; q < count; ++q)
            out[q] = cout_[2 * q];
    }

    void double_line(double* line, unsigned n, double* out) override
    {
        resample(line, n, 2 * n, 0.0, 0.5, nullptr, nullptr, out);
    }

private:
    double* cin_ = nullptr;
    double* cout_ = nullptr;
    double* work1_ = nullptr;
    double* work2_ = nullptr;
    double* work3_ = nullptr;
    double* ch_ = nullptr;
    double* wa2_ = nullptr;
    double* wa_ = nullptr;
    unsigned ifac2_[RGL_FFT_IFAC_SIZE];
    unsigned ifac_[RGL_FFT_IFAC_SIZE];
    RGL_Boolean inited_ = 0;
};

// Sums of sinc-weighted samples; doubling by zero-padding the real spectrum.
class SincLines : public LineInterpolator
{
public:
    explicit SincLines(bool windowed) : windowed_(windowed), pi_(2.0 * std::acos(0.0)) {}
    ~SincLines() override
    {
        for (double* p : {data_, ch_, wa_})
            if (p != nullptr)
                RGL_free_1(p);
    }

    bool allocate(const LineSizes& sizes)
    {
        data_ = RGL_matrix1(2 * sizes.max_in);
        ch_ = RGL_matrix1(2 * sizes.max_in);
        wa_ = RGL_matrix1(2 * sizes.max_in);
        return data_ && ch_ && wa_;
    }

    void begin_pass(unsigned kern) override { kern_ = kern; }

    void resample(double* line, unsigned n, unsigned count, double, double, const double* pos,
                  const unsigned char* inside, double* out) override
    {
        for (unsigned q = 0; q < count; ++q)
            if (inside[q])
                out[q] = windowed_ ? windowed_sum(line, n, pos[q]) : full_sum(line, n, pos[q]);
    }

    void double_line(double* line, unsigned n, double* out) override
    {
        for (unsigned t = 0; t < n; ++t)
            data_[t] = line[t];
        RGL_rffti1(n, wa_, ifac_);
        RGL_rfftf1(n, data_, ch_, wa_, ifac_);
        if (n % 2 == 0)
            data_[n - 1] *= 0.5;
        for (unsigned t = n; t < 2 * n; ++t)
            data_[t] = 0.0;
        RGL_rffti1(2 * n, wa_, ifac_);
        RGL_rfftb1(2 * n, data_, ch_, wa_, ifac_);
        for (unsigned t = 0; t < 2 * n; ++t)
            out[t] = data_[t] / n;
    }

private:
    double full_sum(const double* line, unsigned n, double p) const
    {
        double sum = 0.0;
        for (unsigned s = 0; s < n; ++s) {
            const double d = p - s;
            const double weight = d == 0.0 ? 1.0 : std::sin(pi_ * d) / (pi_ * d);
            sum += weight * line[s];
        }
        return sum;
    }

    double windowed_sum(const double* line, unsigned n, double p) const
    {
        const double down = std::floor(p);
        const unsigned start = kern_ <= down ? static_cast<unsigned>(down) + 1 - kern_ : 0;
        const unsigned end =
            static_cast<unsigned>(std::min(std::ceil(p) + kern_, static_cast<double>(n)));
        double sum = 0.0;
        for (unsigned s = start; s < end; ++s)
            sum += wsinc(p - s, pi_, kern_) * line[s];
        return sum;
    }

    bool windowed_;
    double pi_;
    unsigned kern_ = 1;
    double* data_ = nullptr;
    double* ch_ = nullptr;
    double* wa_ = nullptr;
    unsigned ifac_[RGL_FFT_IFAC_SIZE];
};

// ---------------------------------------------------------------------------------------------
// Working storage of one reslice.

struct Storage
{
    float*** volume = nullptr;  // [slice along L][row along Q][column along P]
    float** plane = nullptr;    // [row along doubled Q][column along P] (chirp-z reslicers)
    double* line = nullptr;     // one input line
    double* result = nullptr;   // one resampled line
    double* pos = nullptr;      // positions of the outputs of a line
    unsigned char* inside = nullptr;
    RGL_Pixels*** output = nullptr;

    ~Storage()
    {
        if (volume != nullptr)
            RGL_free_3f(volume);
        if (plane != nullptr)
            RGL_free_2f(plane);
        for (double* p : {line, result, pos})
            if (p != nullptr)
                RGL_free_1(p);
        delete[] inside;
        if (output != nullptr)
            RGL_free_vol3(output);
    }
};

// Converts a resampled value to a voxel: in double precision (chirp-z), or with the product
// rounded to single precision and 0.5 added in single precision (sinc kinds).
RGL_Pixels to_voxel(LineMethod method, double value, double scale)
{
    if (method == LineMethod::Chirp)
        return rgl_interp::pixel_from_sinc(value, scale);
    const float s = static_cast<float>(value * scale);
    if (s < 0.0f)
        return 0;
    const float v = s + 0.5f;
    if (v > 65535.0f)
        return 65535;
    if (!(v >= 0.0f))
        return 0;
    return static_cast<RGL_Pixels>(v);
}

bool inside_range(double p, unsigned count)
{
    return p >= 0.0 && p <= double(count) - 1.0;
}

// Everything one reslice needs while it runs.
class Reslice
{
public:
    Reslice(const Plan& plan, const Geometry& geo, const Factors& fa, Storage& st,
            LineInterpolator& lines, RGL_Pixels*** input, double scale)
        : plan_(plan), geo_(geo), fa_(fa), st_(st), lines_(lines), input_(input), scale_(scale)
    {}

    void run_chirp_volume();
    void run_planar();
    void run_sinc();
    void mask_outside(double** es);

private:
    RGL_Pixels& input_voxel(unsigned p, unsigned q, unsigned l)
    {
        unsigned c[3];
        c[plan_.P] = p;
        c[plan_.Q] = q;
        c[plan_.L] = l;
        return input_[c[2]][c[1]][c[0]];
    }
    RGL_Pixels& output_voxel(unsigned i, unsigned j, unsigned k)
    {
        unsigned c[3];
        c[plan_.P] = i;
        c[plan_.Q] = j;
        c[plan_.L] = k;
        return st_.output[c[2]][c[1]][c[0]];
    }

    // Doubles st_.line (n samples) into st_.result (copies a single sample).
    unsigned double_current_line(unsigned n)
    {
        if (n == 1) {
            st_.result[0] = st_.line[0];
            return 1;
        }
        lines_.double_line(st_.line, n, st_.result);
        return 2 * n;
    }

    // Resamples st_.line (n samples) at pos[0 ... count-1]; outputs outside get 0.
    void resample_current_line(unsigned n, unsigned count, double start, double step)
    {
        if (n == 1) {
            for (unsigned q = 0; q < count; ++q)
                st_.result[q] = st_.inside[q] ? st_.line[0] : 0.0;
            return;
        }
        bool any = false;
        for (unsigned q = 0; q < count && !any; ++q)
            any = st_.inside[q] != 0;
        if (any)
            lines_.resample(st_.line, n, count, start, step, st_.pos, st_.inside, st_.result);
        for (unsigned q = 0; q < count; ++q)
            if (!st_.inside[q])
                st_.result[q] = 0.0;
    }

    void double_q_rows_from_input(unsigned l, float** rows);
    void p_pass(float** rows, double slice_start);
    void q_pass(float** rows, float** dst, double slice_start, double origin_start);
    void l_pass_resampled();
    void l_pass_linear();

    const Plan& plan_;
    const Geometry& geo_;
    const Factors& fa_;
    Storage& st_;
    LineInterpolator& lines_;
    RGL_Pixels*** input_;
    double scale_;
};

// Every Q line of input slice l, doubled into rows[m][p].
void Reslice::double_q_rows_from_input(unsigned l, float** rows)
{
    const unsigned nq = geo_.dim[plan_.Q];
    lines_.begin_pass(0);
    for (unsigned p = 0; p < geo_.dim[plan_.P]; ++p) {
        for (unsigned q = 0; q < nq; ++q)
            st_.line[q] = input_voxel(p, q, l);
        const unsigned count = double_current_line(nq);
        for (unsigned m = 0; m < count; ++m)
            rows[m][p] = static_cast<float>(st_.result[m]);
    }
}

// Every row m of a slice resampled along P at slice_start + m*h2 + i*dPP.
void Reslice::p_pass(float** rows, double slice_start)
{
    const unsigned n = geo_.dim[plan_.P];
    const unsigned count = geo_.out[plan_.P];
    lines_.begin_pass(plan_.kern[plan_.P]);
    double row_start = slice_start;
    for (unsigned m = 0; m < geo_.nQ; ++m) {
        if (m > 0)
            row_start += fa_.h2;
        double p = row_start;
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0)
                p += fa_.dPP;
            st_.pos[i] = p;
            st_.inside[i] = inside_range(p, n);
        }
        for (unsigned s = 0; s < n; ++s)
            st_.line[s] = rows[m][s];
        resample_current_line(n, count, row_start, fa_.dPP);
        for (unsigned i = 0; i < count; ++i)
            rows[m][i] = static_cast<float>(st_.result[i]);
    }
}

// Every column i of the P-resampled rows resampled along Q at slice_start + i*dPQ + j*dQQ into
// dst[j][i]; outputs whose P position came from outside the line are 0 as well.
void Reslice::q_pass(float** rows, float** dst, double slice_start, double origin_start)
{
    const unsigned n = geo_.nQ;
    const unsigned count = geo_.out[plan_.Q];
    const unsigned p_dim = geo_.dim[plan_.P];
    const double origin_step_i = fa_.dPP + fa_.h2 * fa_.dPQ;
    lines_.begin_pass(2 * plan_.kern[plan_.Q]);
    double column_start = slice_start;
    double origin_column = origin_start;
    for (unsigned i = 0; i < geo_.out[plan_.P]; ++i) {
        if (i > 0) {
            column_start += fa_.dPQ;
            origin_column += origin_step_i;
        }
        double q = column_start;
        double origin = origin_column;
        for (unsigned j = 0; j < count; ++j) {
            if (j > 0) {
                q += fa_.dQQ;
                origin += fa_.h;
            }
            st_.pos[j] = q;
            st_.inside[j] = inside_range(q, n) && inside_range(origin, p_dim);
        }
        for (unsigned m = 0; m < n; ++m)
            st_.line[m] = rows[m][i];
        resample_current_line(n, count, column_start, fa_.dQQ);
        for (unsigned j = 0; j < count; ++j)
            dst[j][i] = static_cast<float>(st_.result[j]);
    }
}

// Every L line of the volume resampled at T_L + i*B[P][L] + j*B[Q][L] + k*pivot1 into the
// output.
void Reslice::l_pass_resampled()
{
    const unsigned n = geo_.nL;
    const unsigned count = geo_.out[plan_.L];
    const double step_i = fa_.B[plan_.P][plan_.L];
    const double step_j = fa_.B[plan_.Q][plan_.L];
    lines_.begin_pass(2 * plan_.kern[plan_.L]);
    double row_start = fa_.T[plan_.L];
    for (unsigned j = 0; j < geo_.out[plan_.Q]; ++j) {
        if (j > 0)
            row_start += step_j;
        double start = row_start;
        for (unsigned i = 0; i < geo_.out[plan_.P]; ++i) {
            if (i > 0)
                start += step_i;
            double p = start;
            for (unsigned k = 0; k < count; ++k) {
                if (k > 0)
                    p += fa_.pivot1;
                st_.pos[k] = p;
                st_.inside[k] = inside_range(p, n);
            }
            for (unsigned s = 0; s < n; ++s)
                st_.line[s] = st_.volume[s][j][i];
            resample_current_line(n, count, start, fa_.pivot1);
            for (unsigned k = 0; k < count; ++k)
                output_voxel(i, j, k) = to_voxel(plan_.method, st_.result[k], scale_);
        }
    }
}

// Linear interpolation between the resampled slices along L (planar reslicers).
void Reslice::l_pass_linear()
{
    const unsigned n = geo_.dim[plan_.L];
    const double step_i = fa_.B[plan_.P][plan_.L];
    const double step_j = fa_.B[plan_.Q][plan_.L];
    double row_start = fa_.T[plan_.L];
    for (unsigned j = 0; j < geo_.out[plan_.Q]; ++j) {
        if (j > 0)
            row_start += step_j;
        double start = row_start;
        for (unsigned i = 0; i < geo_.out[plan_.P]; ++i) {
            if (i > 0)
                start += step_i;
            double p = start;
            for (unsigned k = 0; k < geo_.out[plan_.L]; ++k) {
                if (k > 0)
                    p += fa_.pivot1;
                if (!inside_range(p, n)) {
                    output_voxel(i, j, k) = 0;
                    continue;
                }
                const double down = std::floor(p);
                const double up = std::ceil(p);
                const unsigned lo = static_cast<unsigned>(down);
                const unsigned hi = static_cast<unsigned>(up);
                const double value = up == down ? static_cast<double>(st_.volume[hi][j][i])
                                                : st_.volume[lo][j][i] * (up - p) +
                                                      st_.volume[hi][j][i] * (p - down);
                output_voxel(i, j, k) = to_voxel(plan_.method, value, scale_);
            }
        }
    }
}

// Doubles L into the volume, then per doubled slice: Q doubled into the plane, P and Q passes
// back into the slice; finally the L pass.
void Reslice::run_chirp_volume()
{
    const unsigned nl = geo_.dim[plan_.L];
    lines_.begin_pass(0);
    for (unsigned q = 0; q < geo_.dim[plan_.Q]; ++q)
        for (unsigned p = 0; p < geo_.dim[plan_.P]; ++p) {
            for (unsigned l = 0; l < nl; ++l)
                st_.line[l] = input_voxel(p, q, l);
            const unsigned count = double_current_line(nl);
            for (unsigned s = 0; s < count; ++s)
                st_.volume[s][q][p] = static_cast<float>(st_.result[s]);
        }
    double p_start = fa_.cP, q_start = fa_.cQ, origin = fa_.cP + fa_.h2 * fa_.cQ;
    const double origin_step_n = fa_.g2 + fa_.h2 * fa_.f;
    for (unsigned n = 0; n < geo_.nL; ++n) {
        if (n > 0) {
            p_start += fa_.g2;
            q_start += fa_.f;
            origin += origin_step_n;
        }
        lines_.begin_pass(0);
        const unsigned nq = geo_.dim[plan_.Q];
        for (unsigned p = 0; p < geo_.dim[plan_.P]; ++p) {
            for (unsigned q = 0; q < nq; ++q)
                st_.line[q] = st_.volume[n][q][p];
            const unsigned count = double_current_line(nq);
            for (unsigned m = 0; m < count; ++m)
                st_.plane[m][p] = static_cast<float>(st_.result[m]);
        }
        p_pass(st_.plane, p_start);
        q_pass(st_.plane, st_.volume[n], q_start, origin);
    }
    l_pass_resampled();
}

// Per input L slice: Q doubled into the plane, P and Q passes into the slice; then linear
// interpolation along L.
void Reslice::run_planar()
{
    double p_start = fa_.cP, q_start = fa_.cQ, origin = fa_.cP + fa_.h2 * fa_.cQ;
    const double origin_step_n = fa_.g2 + fa_.h2 * fa_.f;
    for (unsigned n = 0; n < geo_.nL; ++n) {
        if (n > 0) {
            p_start += fa_.g2;
            q_start += fa_.f;
            origin += origin_step_n;
        }
        double_q_rows_from_input(n, st_.plane);
        p_pass(st_.plane, p_start);
        q_pass(st_.plane, st_.volume[n], q_start, origin);
    }
    l_pass_linear();
}

// Q doubled for every input slice, then L doubled for every doubled row, all in the volume;
// P and Q passes per doubled slice in place; then the L pass.
void Reslice::run_sinc()
{
    for (unsigned l = 0; l < geo_.dim[plan_.L]; ++l)
        double_q_rows_from_input(l, st_.volume[l]);
    const unsigned nl = geo_.dim[plan_.L];
    lines_.begin_pass(0);
    for (unsigned m = 0; m < geo_.nQ; ++m)
        for (unsigned p = 0; p < geo_.dim[plan_.P]; ++p) {
            for (unsigned l = 0; l < nl; ++l)
                st_.line[l] = st_.volume[l][m][p];
            const unsigned count = double_current_line(nl);
            for (unsigned s = 0; s < count; ++s)
                st_.volume[s][m][p] = static_cast<float>(st_.result[s]);
        }
    double p_start = fa_.cP, q_start = fa_.cQ, origin = fa_.cP + fa_.h2 * fa_.cQ;
    const double origin_step_n = fa_.g2 + fa_.h2 * fa_.f;
    for (unsigned n = 0; n < geo_.nL; ++n) {
        if (n > 0) {
            p_start += fa_.g2;
            q_start += fa_.f;
            origin += origin_step_n;
        }
        p_pass(st_.volume[n], p_start);
        q_pass(st_.volume[n], st_.volume[n], q_start, origin);
    }
    l_pass_resampled();
}

// Output voxels whose (undoubled) input position lies outside the input volume become 0.
void Reslice::mask_outside(double** es)
{
    const unsigned* out = geo_.out;
    double plane[3] = {es[3][0], es[3][1], es[3][2]};
    for (unsigned k = 0; k < out[2]; ++k) {
        if (k > 0)
            for (int c = 0; c < 3; ++c)
                plane[c] += es[2][c];
        double row[3] = {plane[0], plane[1], plane[2]};
        for (unsigned j = 0; j < out[1]; ++j) {
            if (j > 0)
                for (int c = 0; c < 3; ++c)
                    row[c] += es[1][c];
            double v[3] = {row[0], row[1], row[2]};
            for (unsigned i = 0; i < out[0]; ++i) {
                if (i > 0)
                    for (int c = 0; c < 3; ++c)
                        v[c] += es[0][c];
                if (!inside_range(v[0], geo_.dim[0]) || !inside_range(v[1], geo_.dim[1]) ||
                    !inside_range(v[2], geo_.dim[2]))
                    st_.output[k][j][i] = 0;
            }
        }
    }
}

// The largest line lengths, and the chirp-z convolution length, of all passes.
LineSizes line_sizes(const Plan& plan, const Geometry& geo, const Factors& fa)
{
    const unsigned dP = geo.dim[plan.P], dQ = geo.dim[plan.Q], dL = geo.dim[plan.L];
    const unsigned oP = geo.out[plan.P], oQ = geo.out[plan.Q], oL = geo.out[plan.L];
    LineSizes sizes;
    sizes.max_in = std::max({dP, geo.nQ, geo.nL});
    sizes.max_out = std::max({oP, oQ, oL, geo.nQ, geo.nL});
    // Oversampling of a pass: ceil(|step|), counted in 64 bits (huge steps need no more than
    // the allocation can refuse).
    auto need = [](unsigned n, unsigned count, double step) -> double {
        return double(n) + std::ceil(std::fabs(step)) * double(count);
    };
    double largest =
        std::max({need(dQ, 2 * dQ, 0.5), need(dP, oP, fa.dPP), need(geo.nQ, oQ, fa.dQQ)});
    if (!plan.planar)
        largest = std::max({largest, need(dL, 2 * dL, 0.5), need(geo.nL, oL, fa.pivot1)});
    sizes.fft_length = largest < 2147483648.0 ? power_of_two_above(uint64_t(largest) - 1) : 0;
    return sizes;
}

bool allocate(const Plan& plan, const Geometry& geo, const LineSizes& sizes, Storage& st)
{
    const unsigned p_extent = std::max(geo.dim[plan.P], geo.out[plan.P]);
    const unsigned q_rows = plan.method == LineMethod::Chirp
                                ? std::max(geo.dim[plan.Q], geo.out[plan.Q])
                                : std::max(geo.nQ, geo.out[plan.Q]);
    st.output = RGL_create_vol3(geo.out[0], geo.out[1], geo.out[2]);
    st.volume = RGL_matrix3f(p_extent, q_rows, geo.nL);
    if (plan.method == LineMethod::Chirp)
        st.plane = RGL_matrix2f(p_extent, geo.nQ);
    st.line = RGL_matrix1(sizes.max_in);
    st.result = RGL_matrix1(std::max(sizes.max_out, 2 * sizes.max_in));
    st.pos = RGL_matrix1(sizes.max_out);
    st.inside = new (std::nothrow) unsigned char[sizes.max_out];
    return st.output && st.volume && (plan.method != LineMethod::Chirp || st.plane) && st.line &&
           st.result && st.pos && st.inside;
}

RGL_Pixels*** fail(const Diagnostics& d, int line, const char* message, RGL_Error code,
                   RGL_Error* errcode)
{
    rgl_detail::print_location(d.unit, line);
    std::puts(message);
    *errcode = code;
    return nullptr;
}

bool chirp_steps_usable(const Factors& fa)
{
    // The chirp-z passes divide by their oversampling, ceil(|step|): a zero or non-finite
    // step cannot be resampled.
    for (double step : {fa.dPP, fa.dQQ, fa.pivot1})
        if (!(std::fabs(step) > 0.0) || !std::isfinite(step))
            return false;
    return true;
}

}  // namespace

RGL_Pixels*** scanline_reslice(const Plan& plan, RGL_Pixels*** volume, const RGL_Key_info* stats,
                               const RGL_Key_info* new_stats, double** es, double scale,
                               RGL_Error* errcode)
{
    const Diagnostics& d = plan.diag;
    const char* const kCannotFactor = "Sorry, scanline routines cannot handle this transformation";
    if (!(es[0][3] == 0.0 && es[1][3] == 0.0 && es[2][3] == 0.0 && es[3][3] == 1.0))
        return fail(d, d.affine_line,
                    "Sorry, scanline routines cannot do perspective transformations",
                    RGL_NO_PERSPECTIVE_ERROR, errcode);
    if (stats->x_dim == 0 || stats->y_dim == 0 || stats->z_dim == 0 || new_stats->x_dim == 0 ||
        new_stats->y_dim == 0 || new_stats->z_dim == 0)
        return fail(d, d.dims_line, "Invalid volume dimension", RGL_VOLUME_ZERO_DIM_ERROR, errcode);

    const Geometry geo = make_geometry(plan, stats, new_stats);
    Factors fa = begin_factoring(plan, geo, es);
    if (fa.pivot1 == 0.0)
        return fail(d, d.pivot1_line, kCannotFactor, RGL_TRANSFORM_BREAKS_SCANLINE_ERROR, errcode);
    factor_second_pivot(plan, fa);
    if (fa.dQQ == 0.0)
        return fail(d, d.pivot2_line, kCannotFactor, RGL_TRANSFORM_BREAKS_SCANLINE_ERROR, errcode);
    factor_rest(plan, fa);
    if (plan.method == LineMethod::Chirp && !chirp_steps_usable(fa))
        return fail(d, d.pivot2_line, kCannotFactor, RGL_TRANSFORM_BREAKS_SCANLINE_ERROR, errcode);

    const LineSizes sizes = line_sizes(plan, geo, fa);
    Storage st;
    ChirpLines chirp;
    SincLines sinc(plan.method == LineMethod::WindowedSinc);
    LineInterpolator* lines = nullptr;
    bool ok = allocate(plan, geo, sizes, st);
    if (plan.method == LineMethod::Chirp) {
        ok = ok && sizes.fft_length != 0 && chirp.allocate(sizes);
        lines = &chirp;
    } else {
        ok = ok && sinc.allocate(sizes);
        lines = &sinc;
    }
    if (!ok)
        return fail(d, d.alloc_line, d.alloc_message, RGL_MEMORY_ALLOCATION_ERROR, errcode);
    RGL_zeros(st.output, new_stats);

    Reslice reslice(plan, geo, fa, st, *lines, volume, scale);
    if (plan.method != LineMethod::Chirp) {
        reslice.run_sinc();
        reslice.mask_outside(es);
    } else if (plan.planar) {
        reslice.run_planar();
    } else {
        reslice.run_chirp_volume();
    }
    RGL_Pixels*** result = st.output;
    st.output = nullptr;
    *errcode = 0;
    return result;
}

}  // namespace rgl_scan
