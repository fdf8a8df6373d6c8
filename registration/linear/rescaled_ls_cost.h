// Least squares with intensity rescaling: the mean over used samples of
// (interpolated value - sigma * sampled value)^2, sigma the scale (forward) or its reciprocal
// (reverse), with its gradient and Hessian by the model parameters and the scale, which
// follows them as the last parameter. `Interaction` keeps the residual times the mixed second
// derivatives of the interpolant in the Hessian (uv members); the qv members leave it out.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstdint>

#include "linear/linear_cost_kernels.h"
#include "registration/rgl_types.h"

namespace rgl_cost {

// Element sums of one call: the elements 0..E-1 and the scale at index E.
template <class G, bool Interaction>
struct RescaledSums
{
    static constexpr unsigned int Z = G::kEntries;
    double cf = 0.0;
    double dcf[G::kEntries + 1] = {};
    double ecf[triangle_size(G::kEntries + 1)] = {};
    uint64_t count = 0;

    void add(const Sample<G>& s, double value, double sigma)
    {
        const double pix4 = s.interp.value;
        const double spix3 = sigma * value;
        const double delta = pix4 - spix3;
        double g[G::kEntries];
        for (unsigned int n = 0; n < G::kEntries; ++n)
            g[n] = element_gradient(s, n);
        cf += pix4 * pix4 - 2.0 * pix4 * spix3 + spix3 * spix3;
        count += 1;
        for (unsigned int n = 0; n < G::kEntries; ++n)
            dcf[n] += 2.0 * delta * g[n];
        dcf[Z] += -2.0 * delta * value;
        add_element_hessian(s, g, delta);
        double* scale_row = ecf + triangle_size(Z);
        for (unsigned int m = 0; m < G::kEntries; ++m)
            scale_row[m] += -2.0 * value * g[m];
        scale_row[Z] += 2.0 * value * value;
    }

    // Element block of the Hessian: 2 g_n g_m + 2 delta (H1 + H2), H1 the curvature of the
    // mapping (perspective members), H2 the mixed interpolation term (uv members only).
    void add_element_hessian(const Sample<G>& s, const double* g, double delta)
    {
        if constexpr (Interaction) {
            const CrossTerms<G> cross(s);
            accumulate_element_hessian(s, g, delta, [&](unsigned int n, unsigned int m) {
                return cross.interaction(s, n, m);
            });
        } else {
            accumulate_element_hessian(s, g, delta, [](unsigned int, unsigned int) { return 0.0; });
        }
    }

    template <class Mixed>
    void accumulate_element_hessian(const Sample<G>& s, const double* g, double delta, Mixed&& h2)
    {
        unsigned int k = 0;
        for (unsigned int n = 0; n < G::kEntries; ++n)
            for (unsigned int m = 0; m <= n; ++m, ++k)
                ecf[k] +=
                    2.0 * g[n] * g[m] + 2.0 * delta * (position_curvature(s, n, m) + h2(n, m));
    }
};

// One evaluation of the rescaled least-squares cost for member geometry G.
template <class G, bool Interaction>
double rescaled_least_squares(unsigned int spatial_parameters, double** es, double*** des,
                              double**** ees, unsigned int samplefactor, RGL_Pixels*** pixel2,
                              const RGL_Key_info* stats2, RGL_Pixels*** pixel5,
                              const RGL_Key_info* stats5, RGL_Pixels threshold5, double* dcff,
                              double** ecff, double scale, RGL_Boolean forward, unsigned int* error)
{
    const double sigma = forward ? scale : 1.0 / scale;
    RescaledSums<G, Interaction> sums;
    sweep<G>(es, samplefactor, pixel2, stats2, pixel5, stats5, threshold5,
             [&](const Sample<G>& s, double value) { sums.add(s, value, sigma); });
    if (sums.count == 0) {
        *error += 1;
        return 0.0;
    }
    const double total = static_cast<double>(sums.count);
    for (double& d : sums.dcf)
        d /= total;
    for (double& e : sums.ecf)
        e /= total;

    // Derivatives of sigma by the scale: 1 and 0 forward, -sigma^2 and 2 sigma^3 reverse.
    const double dscale = forward ? 1.0 : -sigma * sigma;
    const double escale = forward ? 0.0 : 2.0 * sigma * sigma * sigma;
    const unsigned int q_last = spatial_parameters;
    const unsigned int z = RescaledSums<G, Interaction>::Z;
    const double* scale_row = sums.ecf + triangle_size(z);
    param_chain_rule<G>(spatial_parameters, sums.dcf, sums.ecf, des, ees, dcff, ecff);
    dcff[q_last] = sums.dcf[z] * dscale;
    for (unsigned int q = 0; q < q_last; ++q) {
        double sum = 0.0;
        for (unsigned int n = 0; n < G::kEntries; ++n)
            sum += scale_row[n] * des[G::entries()[n].m][G::entries()[n].n][q];
        ecff[q_last][q] = dscale * sum;
    }
    ecff[q_last][q_last] = dscale * dscale * scale_row[z] + escale * sums.dcf[z];
    return sums.cf / total;
}

}  // namespace rgl_cost
