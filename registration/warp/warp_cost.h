// Engine of the warp cost functions: sample selection and interpolation shared by all members,
// and two ways of summing the gradient and the Hessian. The members use MomentAccumulator;
// PlainAccumulator adds every Hessian entry of every sample as the formulas state it and is
// kept as the reference that tests and benchmarks check the moment sums against.
//
// Why moment sums: a Hessian entry of the warp block is sum_s w_ab(s) * M_m(s) * M_n(s), and
// M_m * M_n is itself a monomial i^A j^B k^C of degree <= 2 * order. Summing w_ab * i^A j^B k^C
// once per monomial replaces (coord * coeffp)^2 / 2 products per sample by
// coord (coord + 1) / 2 * (2 * order + 1) (each pair weight times the powers of i, plus the
// gradient and scale-row weights up to i^order), folded into the powers of j and k only when
// a row or a plane of samples ends. The sums are the same; only their order differs.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cmath>
#include <cstdint>
#include <memory>

#include "registration/rgl_types.h"
#include "registration/rgl_warp.h"
#include "warp/warp_terms.h"

namespace rgl_warpcost {

// The arguments of one cost evaluation.
struct CostCall
{
    unsigned parameters;
    double** es;
    unsigned samplefactor;
    RGL_Pixels*** pixel2;
    const RGL_Key_info* stats2;
    RGL_Pixels threshold2;
    RGL_Pixels*** pixel5;
    const RGL_Key_info* stats5;
    RGL_Pixels threshold5;
    RGL_Pixels*** lesion;
    RGL_Pixels*** standard_mask;
    double scale;
};

// Order selected by `parameters` (= coords * coeffp): the highest order from 2 to 12 whose
// coefficients fit, else 1.
inline unsigned order_for(unsigned parameters, unsigned coords)
{
    for (unsigned n = RGL_MAX_WARP_ORDER; n >= 2; --n)
        if (coords * RGL_warp_term_count(n, coords) <= parameters)
            return n;
    return 1;
}

// Powers (a, b, c) of i, j, k in every term of the order-12 sequence.
struct TermExponents
{
    uint8_t power[rgl_warp::kMaxTerms3D][3];
};

inline TermExponents build_exponents(unsigned coords)
{
    TermExponents table{};
    unsigned t = 0;
    for (unsigned d = 0; d <= RGL_MAX_WARP_ORDER; ++d)
        for (unsigned c = 0; c <= (coords == 3 ? d : 0u); ++c)
            for (unsigned b = 0; b <= d - c; ++b, ++t) {
                table.power[t][0] = static_cast<uint8_t>(d - c - b);
                table.power[t][1] = static_cast<uint8_t>(b);
                table.power[t][2] = static_cast<uint8_t>(c);
            }
    return table;
}

inline const TermExponents& exponents(unsigned coords)
{
    static const TermExponents table3 = build_exponents(3);
    static const TermExponents table2 = build_exponents(2);
    return coords == 3 ? table3 : table2;
}

// One counted sample: standard value, interpolated reslice value with its first derivatives
// by x', y' (, z') and the mixed second derivatives xy, xz, yz (2-D: xy only; all 0 in the
// members without interaction terms).
template <unsigned Coords>
struct Sample
{
    double S;
    double R;
    double delta;  // R - scale * S
    double G[Coords];
    double D[3];
    unsigned i, j, k;
    uint64_t row;  // running row number (j and k together)
};

// Mixed derivative of the pair a > b.
template <unsigned Coords>
inline double mixed(const Sample<Coords>& s, unsigned a, unsigned b)
{
    return a == b ? 0.0 : s.D[a + b - 1];
}

// ---------------------------------------------------------------------------------------------
// Plain accumulation: the Hessian triangle entry by entry, row after row, per sample.

template <unsigned Coords>
class PlainAccumulator
{
public:
    PlainAccumulator(unsigned /*order*/, unsigned coeffp, double* dcf, double** ecf)
        : coeffp_(coeffp), dcf_(dcf), tri_(ecf[0])
    {}

    void add(const Sample<Coords>& s, const double* M)
    {
        const unsigned P = coeffp_;
        for (unsigned a = 0; a < Coords; ++a) {
            for (unsigned m = 0; m < P; ++m) {
                const unsigned p = a * P + m;
                double* row = tri_ + static_cast<size_t>(p) * (p + 1) / 2;
                for (unsigned b = 0; b <= a; ++b) {
                    const double W = s.G[a] * s.G[b] + s.delta * mixed(s, a, b);
                    const unsigned columns = (b == a) ? m + 1 : P;
                    for (unsigned n = 0; n < columns; ++n)
                        row[b * P + n] += 2.0 * M[m] * M[n] * W;
                }
            }
        }
        const unsigned last = Coords * P;
        double* row = tri_ + static_cast<size_t>(last) * (last + 1) / 2;
        for (unsigned b = 0; b < Coords; ++b)
            for (unsigned n = 0; n < P; ++n)
                row[b * P + n] += -2.0 * s.S * s.G[b] * M[n];
        row[last] += 2.0 * s.S * s.S;
        for (unsigned a = 0; a < Coords; ++a)
            for (unsigned m = 0; m < P; ++m)
                dcf_[a * P + m] += 2.0 * s.delta * s.G[a] * M[m];
        dcf_[last] += -2.0 * s.S * s.delta;
    }

    void write_sums() {}

private:
    unsigned coeffp_;
    double* dcf_;
    double* tri_;
};

// ---------------------------------------------------------------------------------------------
// Moment sums of W weights up to total degree `degree` (at most MaxDegree): per sample the
// weighted powers of i, at the end of a row folded into (i, j) moments with the powers of j,
// and in 3-D at the end of a plane folded into (i, j, k) moments with the powers of k.

constexpr unsigned triangle2(unsigned degree)
{
    return (degree + 1) * (degree + 2) / 2;
}
constexpr unsigned triangle3(unsigned degree)
{
    return (degree + 1) * (degree + 2) * (degree + 3) / 6;
}

template <unsigned Coords, unsigned W, unsigned MaxDegree>
class MomentLadder
{
public:
    explicit MomentLadder(unsigned degree) : degree_(degree)
    {
        unsigned start = 0;
        for (unsigned c = 0; c <= degree; ++c) {
            block_[c] = start;
            start += triangle2(degree - c);
        }
        for (unsigned w = 0; w < W; ++w) {
            for (unsigned e = 0; e <= degree; ++e)
                row_[w][e] = 0.0;
            for (unsigned n = 0; n < triangle2(degree); ++n)
                plane_[w][n] = 0.0;
            if constexpr (Coords == 3)
                for (unsigned n = 0; n < triangle3(degree); ++n)
                    volume_[w][n] = 0.0;
        }
    }

    // Adds weight[w] * i^e for e <= degree; `ipow` holds the powers of i.
    void add(const double* weight, const double* ipow)
    {
        const unsigned D = degree_;
        for (unsigned w = 0; w < W; ++w) {
            const double f = weight[w];
            double* r = row_[w];
            for (unsigned e = 0; e <= D; ++e)
                r[e] += f * ipow[e];
        }
    }

    // The row of samples ended: its sums times j^b go to the (i, j) moments.
    void fold_row(const double* jpow)
    {
        const unsigned D = degree_;
        for (unsigned w = 0; w < W; ++w) {
            double* r = row_[w];
            for (unsigned b = 0; b <= D; ++b) {
                double* dst = plane_[w] + plane_offset(b);
                const double f = jpow[b];
                for (unsigned a = 0; a + b <= D; ++a)
                    dst[a] += f * r[a];
            }
            for (unsigned e = 0; e <= D; ++e)
                r[e] = 0.0;
        }
    }

    // The plane of samples ended (3-D): its (i, j) moments times k^c go to the volume moments.
    void fold_plane(const double* kpow)
    {
        const unsigned D = degree_;
        for (unsigned w = 0; w < W; ++w) {
            double* p = plane_[w];
            for (unsigned c = 0; c <= D; ++c) {
                const double f = kpow[c];
                for (unsigned b = 0; b + c <= D; ++b) {
                    const double* src = p + plane_offset(b);
                    double* dst = volume_[w] + volume_offset(c, b);
                    for (unsigned a = 0; a + b + c <= D; ++a)
                        dst[a] += f * src[a];
                }
            }
            for (unsigned n = 0; n < triangle2(D); ++n)
                p[n] = 0.0;
        }
    }

    // Sum of weight[w] * i^A j^B k^C over every folded sample.
    double moment(unsigned w, unsigned A, unsigned B, unsigned C) const
    {
        if constexpr (Coords == 3)
            return volume_[w][volume_offset(C, B) + A];
        else
            return plane_[w][plane_offset(B) + A];
    }

private:
    unsigned plane_offset(unsigned b) const { return b * (degree_ + 1) - b * (b - 1) / 2; }
    unsigned volume_offset(unsigned c, unsigned b) const
    {
        const unsigned E = degree_ - c;
        return block_[c] + b * (E + 1) - b * (b - 1) / 2;
    }

    unsigned degree_;
    unsigned block_[MaxDegree + 1];
    double row_[W][MaxDegree + 1];
    double plane_[W][triangle2(MaxDegree)];
    double volume_[Coords == 3 ? W : 1][Coords == 3 ? triangle3(MaxDegree) : 1];
};

template <unsigned Coords>
class MomentAccumulator
{
public:
    MomentAccumulator(unsigned order, unsigned coeffp, double* dcf, double** ecf)
        : order_(order),
          coeffp_(coeffp),
          dcf_(dcf),
          tri_(ecf[0]),
          pairs_(2 * order),
          singles_(order)
    {}

    void add(const Sample<Coords>& s, const double* /*M*/)
    {
        if (s.row != row_) {
            finish_row();
            if (Coords == 3 && (!plane_open_ || s.k != k_)) {
                finish_plane();
                k_ = s.k;
                plane_open_ = true;
            }
            row_ = s.row;
            j_ = s.j;
            row_open_ = true;
        }
        double ipow[kMaxPairDegree + 1];
        powers(s.i, 2 * order_, ipow);
        double pair_weight[kPairs];
        unsigned q = 0;
        for (unsigned a = 0; a < Coords; ++a)
            for (unsigned b = 0; b <= a; ++b)
                pair_weight[q++] = 2.0 * (s.G[a] * s.G[b] + s.delta * mixed(s, a, b));
        double single_weight[kSingles];
        for (unsigned a = 0; a < Coords; ++a) {
            single_weight[a] = 2.0 * s.delta * s.G[a];
            single_weight[Coords + a] = -2.0 * s.S * s.G[a];
        }
        pairs_.add(pair_weight, ipow);
        singles_.add(single_weight, ipow);
        scale_gradient_ += -2.0 * s.S * s.delta;
        scale_diagonal_ += 2.0 * s.S * s.S;
    }

    // Folds what is still open and writes the sums into the gradient and the triangle.
    void write_sums()
    {
        finish_row();
        finish_plane();
        const TermExponents& ex = exponents(Coords);
        const unsigned P = coeffp_;
        for (unsigned a = 0; a < Coords; ++a) {
            for (unsigned m = 0; m < P; ++m) {
                const uint8_t* em = ex.power[m];
                const unsigned p = a * P + m;
                double* row = tri_ + static_cast<size_t>(p) * (p + 1) / 2;
                for (unsigned b = 0; b <= a; ++b) {
                    const unsigned q = a * (a + 1) / 2 + b;
                    const unsigned columns = (b == a) ? m + 1 : P;
                    for (unsigned n = 0; n < columns; ++n) {
                        const uint8_t* en = ex.power[n];
                        row[b * P + n] =
                            pairs_.moment(q, em[0] + en[0], em[1] + en[1], em[2] + en[2]);
                    }
                }
                dcf_[p] = singles_.moment(a, em[0], em[1], em[2]);
            }
        }
        const unsigned last = Coords * P;
        double* row = tri_ + static_cast<size_t>(last) * (last + 1) / 2;
        for (unsigned b = 0; b < Coords; ++b)
            for (unsigned n = 0; n < P; ++n) {
                const uint8_t* en = ex.power[n];
                row[b * P + n] = singles_.moment(Coords + b, en[0], en[1], en[2]);
            }
        row[last] = scale_diagonal_;
        dcf_[last] = scale_gradient_;
    }

private:
    static constexpr unsigned kPairs = Coords * (Coords + 1) / 2;
    static constexpr unsigned kSingles = 2 * Coords;
    static constexpr unsigned kMaxPairDegree = 2 * RGL_MAX_WARP_ORDER;

    static void powers(unsigned x, unsigned degree, double* out)
    {
        const double v = static_cast<double>(x);
        out[0] = 1.0;
        for (unsigned e = 1; e <= degree; ++e)
            out[e] = out[e - 1] * v;
    }

    void finish_row()
    {
        if (!row_open_)
            return;
        double jpow[kMaxPairDegree + 1];
        powers(j_, 2 * order_, jpow);
        pairs_.fold_row(jpow);
        singles_.fold_row(jpow);
        row_open_ = false;
    }

    void finish_plane()
    {
        if constexpr (Coords == 3) {
            if (!plane_open_)
                return;
            double kpow[kMaxPairDegree + 1];
            powers(k_, 2 * order_, kpow);
            pairs_.fold_plane(kpow);
            singles_.fold_plane(kpow);
            plane_open_ = false;
        }
    }

    unsigned order_;
    unsigned coeffp_;
    double* dcf_;
    double* tri_;
    MomentLadder<Coords, kPairs, kMaxPairDegree> pairs_;
    MomentLadder<Coords, kSingles, RGL_MAX_WARP_ORDER> singles_;
    double scale_gradient_ = 0.0;
    double scale_diagonal_ = 0.0;
    uint64_t row_ = UINT64_MAX;
    unsigned j_ = 0;
    unsigned k_ = 0;
    bool row_open_ = false;
    bool plane_open_ = false;
};

// ---------------------------------------------------------------------------------------------
// Sampling and interpolation.

// The two neighbouring voxels around `x` (0 <= x <= last, last >= 1) and the weights of the
// upper (f) and lower (g) one.
struct Cell
{
    unsigned down, up;
    double f, g;
};

inline Cell cell(double x, unsigned last)
{
    Cell c;
    c.down = static_cast<unsigned>(std::floor(x));
    c.up = static_cast<unsigned>(std::ceil(x));
    if (c.down == c.up) {
        if (c.up < last)
            c.up = c.down + 1;
        else
            c.down = c.up - 1;
    }
    c.f = x - c.down;
    c.g = c.up - x;
    return c;
}

// Inside test with both bounds inclusive; NaN is outside.
inline bool inside(double x, unsigned last)
{
    return x >= 0.0 && x <= static_cast<double>(last);
}

// Fills R, G (and D with interaction terms) at `pos` in the reslice volume; false when the
// sample does not count.
template <bool Interaction, bool Lesion>
inline bool interpolate(const CostCall& c, const double* pos, Sample<3>& s)
{
    const unsigned xl = c.stats2->x_dim - 1, yl = c.stats2->y_dim - 1, zl = c.stats2->z_dim - 1;
    if (!inside(pos[0], xl) || !inside(pos[1], yl) || !inside(pos[2], zl))
        return false;
    const Cell x = cell(pos[0], xl), y = cell(pos[1], yl), z = cell(pos[2], zl);
    if (Lesion) {
        RGL_Pixels*** L = c.lesion;
        if (L[z.down][y.down][x.down] || L[z.down][y.down][x.up] || L[z.down][y.up][x.down] ||
            L[z.down][y.up][x.up] || L[z.up][y.down][x.down] || L[z.up][y.down][x.up] ||
            L[z.up][y.up][x.down] || L[z.up][y.up][x.up])
            return false;
    }
    RGL_Pixels*** V = c.pixel2;
    const RGL_Pixels v[8] = {V[z.down][y.down][x.down], V[z.down][y.down][x.up],
                             V[z.down][y.up][x.down],   V[z.down][y.up][x.up],
                             V[z.up][y.down][x.down],   V[z.up][y.down][x.up],
                             V[z.up][y.up][x.down],     V[z.up][y.up][x.up]};
    if (s.S <= c.threshold5) {
        bool above = false;
        for (RGL_Pixels corner : v)
            above = above || corner > c.threshold2;
        if (!above)
            return false;
    }
    const double c0 = v[0], c1 = v[1], c2 = v[2], c3 = v[3], c4 = v[4], c5 = v[5], c6 = v[6],
                 c7 = v[7];
    const double fx = x.f, gx = x.g, fy = y.f, gy = y.g, fz = z.f, gz = z.g;
    s.R = c0 * gx * gy * gz + c1 * fx * gy * gz + c2 * gx * fy * gz + c3 * fx * fy * gz +
          c4 * gx * gy * fz + c5 * fx * gy * fz + c6 * gx * fy * fz + c7 * fx * fy * fz;
    s.G[0] = gy * gz * (c1 - c0) + fy * gz * (c3 - c2) + gy * fz * (c5 - c4) + fy * fz * (c7 - c6);
    s.G[1] = gx * gz * (c2 - c0) + fx * gz * (c3 - c1) + gx * fz * (c6 - c4) + fx * fz * (c7 - c5);
    s.G[2] = gx * gy * (c4 - c0) + fx * gy * (c5 - c1) + gx * fy * (c6 - c2) + fx * fy * (c7 - c3);
    if (Interaction) {
        s.D[0] = gz * (c0 + c3 - c1 - c2) + fz * (c4 + c7 - c5 - c6);
        s.D[1] = gy * (c0 + c5 - c1 - c4) + fy * (c2 + c7 - c3 - c6);
        s.D[2] = gx * (c0 + c6 - c2 - c4) + fx * (c1 + c7 - c3 - c5);
    } else {
        s.D[0] = s.D[1] = s.D[2] = 0.0;
    }
    return true;
}

template <bool Interaction, bool Lesion>
inline bool interpolate(const CostCall& c, const double* pos, Sample<2>& s)
{
    const unsigned xl = c.stats2->x_dim - 1, yl = c.stats2->y_dim - 1;
    if (!inside(pos[0], xl) || !inside(pos[1], yl))
        return false;
    const Cell x = cell(pos[0], xl), y = cell(pos[1], yl);
    const unsigned k = s.k;
    if (Lesion) {
        RGL_Pixels*** L = c.lesion;
        if (L[k][y.down][x.down] || L[k][y.down][x.up] || L[k][y.up][x.down] || L[k][y.up][x.up])
            return false;
    }
    RGL_Pixels*** V = c.pixel2;
    const RGL_Pixels v[4] = {V[k][y.down][x.down], V[k][y.down][x.up], V[k][y.up][x.down],
                             V[k][y.up][x.up]};
    if (s.S <= c.threshold5 && v[0] <= c.threshold2 && v[1] <= c.threshold2 &&
        v[2] <= c.threshold2 && v[3] <= c.threshold2)
        return false;
    const double c0 = v[0], c1 = v[1], c2 = v[2], c3 = v[3];
    const double fx = x.f, gx = x.g, fy = y.f, gy = y.g;
    s.R = c0 * gx * gy + c1 * fx * gy + c2 * gx * fy + c3 * fx * fy;
    s.G[0] = (c1 - c0) * gy + (c3 - c2) * fy;
    s.G[1] = (c2 - c0) * gx + (c3 - c1) * fx;
    s.D[0] = Interaction ? c0 + c3 - c1 - c2 : 0.0;
    s.D[1] = s.D[2] = 0.0;
    return true;
}

// Whether the reslice volume has the two voxels per interpolated axis that a cell needs.
template <unsigned Coords>
inline bool interpolable(const RGL_Key_info& r)
{
    return r.x_dim >= 2 && r.y_dim >= 2 && (Coords == 2 || r.z_dim >= 2);
}

// One evaluation of a member: clears the outputs, visits the samples, sums with Accumulator
// and normalises by the count. The volume sizes are taken in 64 bits.
template <unsigned Coords, bool Interaction, bool Lesion, class Accumulator>
double evaluate(const CostCall& c, double* dcf, double** ecf, double* dx, unsigned* error)
{
    const unsigned order = order_for(c.parameters, Coords);
    const unsigned coeffp = RGL_warp_term_count(order, Coords);
    const unsigned unknowns = Coords * coeffp + 1;
    const size_t entries = static_cast<size_t>(unknowns) * (unknowns + 1) / 2;
    for (unsigned t = 0; t < coeffp; ++t)
        dx[t] = 0.0;
    for (unsigned p = 0; p < unknowns; ++p)
        dcf[p] = 0.0;
    double* tri = ecf[0];
    for (size_t n = 0; n < entries; ++n)
        tri[n] = 0.0;

    const uint64_t X = c.stats5->x_dim, Y = c.stats5->y_dim, Z = c.stats5->z_dim;
    const uint64_t XY = X * Y;
    const uint64_t N = XY * Z;
    uint64_t count = 0;
    double cost = 0.0;
    if (N != 0 && interpolable<Coords>(*c.stats2)) {
        // Some 180 KB of moment sums: on the heap, where running out of memory is an exception
        // rather than a stack that cannot grow.
        const std::unique_ptr<Accumulator> acc =
            std::make_unique<Accumulator>(order, coeffp, dcf, ecf);
        const rgl_warp::TermTable& table =
            Coords == 3 ? rgl_warp::terms_3D() : rgl_warp::terms_2D();
        const RGL_Pixels* block = &c.pixel5[0][0][0];
        const RGL_Pixels* mask = c.standard_mask ? &c.standard_mask[0][0][0] : nullptr;
        const double sS_factor = c.scale;
        for (uint64_t r = 0; r < N; r += c.samplefactor) {
            if (mask != nullptr && mask[r] == 0)
                continue;
            Sample<Coords> s;
            s.S = block[r];
            const uint64_t in_plane = r % XY;
            s.i = static_cast<unsigned>(in_plane % X);
            s.j = static_cast<unsigned>(in_plane / X);
            s.k = static_cast<unsigned>(r / XY);
            s.row = r / X;
            if (Coords == 2 && s.k >= c.stats2->z_dim)
                continue;
            const double point[3] = {static_cast<double>(s.i), static_cast<double>(s.j),
                                     static_cast<double>(s.k)};
            rgl_warp::term_values(table, coeffp, point, dx);
            double pos[3];
            if (Coords == 3)
                rgl_warp::term_sums_3D(dx, c.es, coeffp, pos);
            else
                rgl_warp::term_sums_2D(dx, c.es, coeffp, pos);
            if (!interpolate<Interaction, Lesion>(c, pos, s))
                continue;
            const double sS = sS_factor * s.S;
            s.delta = s.R - sS;
            cost += s.R * s.R - 2.0 * s.R * sS + sS * sS;
            ++count;
            acc->add(s, dx);
        }
        if (count != 0)
            acc->write_sums();
    }
    if (count == 0) {
        ++*error;
        return 0.0;
    }
    const double n = static_cast<double>(count);
    for (unsigned p = 0; p < unknowns; ++p)
        dcf[p] /= n;
    for (size_t e = 0; e < entries; ++e)
        tri[e] /= n;
    return cost / n;
}

}  // namespace rgl_warpcost

// Defines one public member over the engine (each member has its own source file).
#define RGL_DEFINE_WARP_COST(name, coords, interaction, lesion_member)                             \
    double name(unsigned int parameters, double** es, unsigned int samplefactor,                   \
                RGL_Pixels*** pixel2, const RGL_Key_info* stats2, RGL_Pixels threshold2,           \
                RGL_Pixels*** pixel5, const RGL_Key_info* stats5, RGL_Pixels threshold5,           \
                RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx, double scale,         \
                unsigned int* error, RGL_Pixels*** standard_mask)                                  \
    {                                                                                              \
        const rgl_warpcost::CostCall call = {parameters, es,         samplefactor,  pixel2,        \
                                             stats2,     threshold2, pixel5,        stats5,        \
                                             threshold5, lesion,     standard_mask, scale};        \
        return rgl_warpcost::evaluate<coords, interaction, lesion_member,                          \
                                      rgl_warpcost::MomentAccumulator<coords>>(call, dcf, ecf, dx, \
                                                                               error);             \
    }
