// Ratio-image-uniformity cost: the sample-weighted mean over intensity partitions of the
// sampled volume of the normalised standard deviation of (interpolated value / sampled value),
// with its gradient and Hessian by the model parameters. `Interaction` keeps the second
// derivatives of the ratio (the uv members); without it they are taken as zero (qv members).
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cmath>
#include <cstdint>

#include "linear/linear_cost_kernels.h"
#include "registration/rgl_types.h"

namespace rgl_cost {

// Divisor of the partition index: the top of the intensity range, or partitions - 1 when
// there are more partitions than intensity levels (so each value gets its own).
inline uint64_t partition_divisor(unsigned int partitions, RGL_Pixels max_actual_value)
{
    const uint64_t levels = static_cast<uint64_t>(partitions) - 1;
    if (levels > max_actual_value && levels <= 65534)
        return levels;
    return max_actual_value;
}

// Partition of a sampled value, formed in 64 bits so that no partition count overflows it.
// Returns `partitions` (no partition) for a value above the range the caller promised.
inline unsigned int partition_index(RGL_Pixels value, unsigned int partitions, uint64_t divisor)
{
    if (partitions == 1)
        return 0;
    if (divisor == 0)
        return partitions;
    const uint64_t p = static_cast<uint64_t>(value) * (partitions - 1) / divisor;
    return p < partitions ? static_cast<unsigned int>(p) : partitions;
}

// The caller's per-partition sums, addressed for one member size.
template <class G, bool Interaction>
struct PartitionSums
{
    unsigned int* count;
    double* mean;
    double* square;
    double** dmean;
    double** dsquare;
    double*** emean;
    double*** esquare;

    static constexpr unsigned int kTriangle = triangle_size(G::kEntries);

    void clear(unsigned int partitions) const
    {
        for (unsigned int p = 0; p < partitions; ++p) {
            count[p] = 0;
            mean[p] = 0.0;
            square[p] = 0.0;
            for (unsigned int t = 0; t < G::kEntries; ++t) {
                dmean[p][t] = 0.0;
                dsquare[p][t] = 0.0;
            }
            double* sq = esquare[p][0];
            for (unsigned int n = 0; n < kTriangle; ++n)
                sq[n] = 0.0;
            if (Interaction) {
                double* em = emean[p][0];
                for (unsigned int n = 0; n < kTriangle; ++n)
                    em[n] = 0.0;
            }
        }
    }

    // Adds one sample (sampled value `value`) to partition p.
    void add(unsigned int p, const Sample<G>& s, double value) const
    {
        const double ratio = s.interp.value / value;
        count[p] += 1;
        mean[p] += ratio;
        square[p] += ratio * ratio;
        double dratio[G::kEntries];
        for (unsigned int t = 0; t < G::kEntries; ++t) {
            dratio[t] = element_gradient(s, t) / value;
            dmean[p][t] += dratio[t];
            dsquare[p][t] += 2.0 * ratio * dratio[t];
        }
        double* sq = esquare[p][0];
        if constexpr (Interaction) {
            const CrossTerms<G> cross(s);
            double* em = emean[p][0];
            unsigned int n = 0;
            for (unsigned int t = 0; t < G::kEntries; ++t)
                for (unsigned int u = 0; u <= t; ++u, ++n) {
                    const double eratio =
                        (cross.interaction(s, t, u) + position_curvature(s, t, u)) / value;
                    em[n] += eratio;
                    sq[n] += 2.0 * (dratio[t] * dratio[u] + ratio * eratio);
                }
        } else {
            unsigned int n = 0;
            for (unsigned int t = 0; t < G::kEntries; ++t)
                for (unsigned int u = 0; u <= t; ++u, ++n)
                    sq[n] += 2.0 * dratio[t] * dratio[u];
        }
    }
};

// Weighted sums over the partitions of the normalised standard deviation and its element
// derivatives.
template <class G>
struct UniformityTotals
{
    double cost = 0.0;
    double dcf[G::kEntries] = {};
    double ecf[triangle_size(G::kEntries)] = {};
    uint64_t samples = 0;
};

// Adds partition p to the totals; a partition of fewer than two samples or of zero variance
// (negative through cancellation counts as zero) contributes nothing.
template <class G, bool Interaction>
inline void add_partition(const PartitionSums<G, Interaction>& sums, unsigned int p,
                          UniformityTotals<G>& totals)
{
    const unsigned int count = sums.count[p];
    if (count <= 1)
        return;
    const double n = count;
    const double m = sums.mean[p] / n;
    double variance = (sums.square[p] - m * m * n) / (n - 1.0);
    if (variance < 0.0)
        variance = 0.0;
    if (variance == 0.0)
        return;
    double dm[G::kEntries];
    double dv[G::kEntries];
    double dsigma[G::kEntries];
    const double sigma = std::sqrt(variance) / m;
    for (unsigned int t = 0; t < G::kEntries; ++t) {
        dm[t] = sums.dmean[p][t] / n;
        dv[t] = (sums.dsquare[p][t] - 2.0 * m * n * dm[t]) / (n - 1.0);
        dsigma[t] = dv[t] / (2.0 * sigma * m * m) - sigma * dm[t] / m;
    }
    const double* sq = sums.esquare[p][0];
    const double* em = Interaction ? sums.emean[p][0] : nullptr;
    unsigned int k = 0;
    for (unsigned int t = 0; t < G::kEntries; ++t)
        for (unsigned int u = 0; u <= t; ++u, ++k) {
            const double emt = Interaction ? em[k] / n : 0.0;
            const double ev = (sq[k] - 2.0 * n * (m * emt + dm[t] * dm[u])) / (n - 1.0);
            const double esigma =
                ev / (2.0 * m * m * sigma) -
                dv[t] * (m * dsigma[u] + 2.0 * sigma * dm[u]) / (2.0 * m * m * m * sigma * sigma) -
                (sigma * emt + dsigma[u] * dm[t]) / m + sigma * dm[t] * dm[u] / (m * m);
            totals.ecf[k] += n * esigma;
        }
    totals.cost += n * sigma;
    for (unsigned int t = 0; t < G::kEntries; ++t)
        totals.dcf[t] += n * dsigma[t];
    totals.samples += count;
}

// One evaluation of the ratio-image-uniformity cost for member geometry G.
template <class G, bool Interaction>
double ratio_image_uniformity(unsigned int spatial_parameters, double** es, double*** des,
                              double**** ees, unsigned int samplefactor, RGL_Pixels*** pixel2,
                              const RGL_Key_info* stats2, RGL_Pixels*** pixel5,
                              const RGL_Key_info* stats5, RGL_Pixels threshold5, double* dcff,
                              double** ecff, unsigned int* count, double* mean, double* square,
                              double** dmean, double** dsquare, double*** emean, double*** esquare,
                              unsigned int partitions, RGL_Pixels max_actual_value,
                              unsigned int* error)
{
    const PartitionSums<G, Interaction> sums{count, mean, square, dmean, dsquare, emean, esquare};
    const uint64_t divisor = partition_divisor(partitions, max_actual_value);
    sums.clear(partitions);
    UniformityTotals<G> totals;
    if (partitions > 0) {
        sweep<G>(es, samplefactor, pixel2, stats2, pixel5, stats5, threshold5,
                 [&](const Sample<G>& s, double value) {
                     const unsigned int p =
                         partition_index(static_cast<RGL_Pixels>(value), partitions, divisor);
                     if (p < partitions)
                         sums.add(p, s, value);
                 });
        for (unsigned int p = 0; p < partitions; ++p)
            add_partition(sums, p, totals);
    }
    if (totals.samples == 0) {
        *error += 1;
        return 0.0;
    }
    const double total = static_cast<double>(totals.samples);
    const double cf = totals.cost / total;
    for (double& d : totals.dcf)
        d /= total;
    for (double& e : totals.ecf)
        e /= total;
    if (spatial_parameters > 0)
        param_chain_rule<G>(spatial_parameters, totals.dcf, totals.ecf, des, ees, dcff, ecff);
    return cf;
}

}  // namespace rgl_cost
