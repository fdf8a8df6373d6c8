/*
 * Halves a volume's resolution by visiting each coarse voxel and gathering the fine voxels of the
 * 3x3x3 neighbourhood centred on fine voxel (2i, 2j, 2k). forOutput drives the loop over the
 * coarse grid, and forNeighbours supplies each in-grid fine index with its separable tent weight.
 * The brain paths take a weighted mean of those voxels, and the two label paths tally weighted
 * votes. halveLabels reads the already halved 16-bit brain as a mask on the same coarse grid, so
 * the brain must be halved first.
 */
#include "tools/sample_atlas/downsample.h"

#include <array>
#include <cmath>
#include <functional>

namespace {

// Per-axis weights, multiplied across the three axes: the full neighbourhood sums to 1, with the
// centre at 0.125 and each corner at 1/64.
constexpr double kTent[3] = {0.25, 0.5, 0.25};

// Calls visit(fine index, weight) for every in-grid neighbour of the output voxel's centre.
void forNeighbours(const Grid& fine, int i, int j, int k,
                   const std::function<void(int64_t, double)>& visit)
{
    for (int dz = -1; dz <= 1; ++dz) {
        const int z = 2 * k + dz;
        if (z < 0 || z >= fine.nz)
            continue;
        for (int dy = -1; dy <= 1; ++dy) {
            const int y = 2 * j + dy;
            if (y < 0 || y >= fine.ny)
                continue;
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = 2 * i + dx;
                if (x < 0 || x >= fine.nx)
                    continue;
                // dx + 1 maps the offsets -1..1 onto the table's indices 0..2; offsets that fall
                // off the grid were skipped above, which is why the weights are renormalised
                // later.
                visit(fine.index(x, y, z), kTent[dx + 1] * kTent[dy + 1] * kTent[dz + 1]);
            }
        }
    }
}

// Calls visit(output index, i, j, k) for every voxel of the halved grid.
void forOutput(const Grid& coarse, const std::function<void(int64_t, int, int, int)>& visit)
{
    for (int k = 0; k < coarse.nz; ++k)
        for (int j = 0; j < coarse.ny; ++j)
            for (int i = 0; i < coarse.nx; ++i)
                visit(coarse.index(i, j, k), i, j, k);
}

// Weighted mean of the neighbourhood of every output voxel.
template <class T>
std::vector<double> halveMeans(const Grid& fine, const std::vector<T>& values)
{
    const Grid coarse = halvedGrid(fine);
    std::vector<double> out(coarse.count(), 0.0);
    forOutput(coarse, [&](int64_t o, int i, int j, int k) {
        double sum = 0.0, weight = 0.0;
        forNeighbours(fine, i, j, k, [&](int64_t f, double w) {
            sum += w * values[f];
            weight += w;
        });
        // The weight is never zero because the centre 2i stays inside the fine grid (2 * ((n - 1)
        // / 2) <= n - 1). At the coarse corner (0, 0, 0), for example, the weights sum to 0.75^3
        // (about 0.42), and dividing by that sum restores a true mean.
        out[o] = sum / weight;
    });
    return out;
}

}  // namespace

Grid halvedGrid(const Grid& fine)
{
    Grid coarse;
    // For example, 181 fine voxels give 91 coarse ones, centred on fine 0, 2, ..., 180; 180 give
    // 90, and the last centre is 178.
    coarse.nx = (fine.nx - 1) / 2 + 1;
    coarse.ny = (fine.ny - 1) / 2 + 1;
    coarse.nz = (fine.nz - 1) / 2 + 1;
    coarse.voxel = 2.0 * fine.voxel;
    return coarse;
}

std::vector<uint16_t> halveBrain(const Grid& fine, const std::vector<uint16_t>& brain)
{
    const std::vector<double> means = halveMeans(fine, brain);
    std::vector<uint16_t> out(means.size());
    for (size_t i = 0; i < means.size(); ++i)
        out[i] = static_cast<uint16_t>(std::lround(means[i]));
    return out;
}

std::vector<float> halveBrain(const Grid& fine, const std::vector<float>& brain)
{
    const std::vector<double> means = halveMeans(fine, brain);
    return std::vector<float>(means.begin(), means.end());
}

std::vector<uint8_t> halveLabels(const Grid& fine, const std::vector<uint8_t>& labels,
                                 const std::vector<uint16_t>& halvedBrain)
{
    const Grid coarse = halvedGrid(fine);
    std::vector<uint8_t> out(coarse.count(), 0);
    forOutput(coarse, [&](int64_t o, int i, int j, int k) {
        // Voxels the halved brain leaves at zero keep label 0 without counting any votes.
        if (halvedBrain[o] == 0)
            return;
        std::array<double, 256> votes{};
        forNeighbours(fine, i, j, k, [&](int64_t f, double w) { votes[labels[f]] += w; });
        int best = 0;
        double bestVotes = 0.0;
        // Starting at 1 keeps background votes out, so label 0 is chosen only when no non-zero
        // label got weight; the strict > leaves ties with the smaller label.
        for (int label = 1; label < 256; ++label)
            if (votes[label] > bestVotes) {
                best = label;
                bestVotes = votes[label];
            }
        out[o] = static_cast<uint8_t>(best);
    });
    return out;
}

std::vector<uint8_t> halveLabelsByVote(const Grid& fine, const std::vector<uint8_t>& labels)
{
    const Grid coarse = halvedGrid(fine);
    std::vector<uint8_t> out(coarse.count(), 0);
    forOutput(coarse, [&](int64_t o, int i, int j, int k) {
        // At most 27 distinct labels meet in a neighbourhood: tally them in a short list.
        uint8_t seen[27];
        double votes[27];
        int distinct = 0;
        forNeighbours(fine, i, j, k, [&](int64_t f, double w) {
            int s = 0;
            while (s < distinct && seen[s] != labels[f])
                ++s;
            if (s == distinct) {
                seen[distinct] = labels[f];
                votes[distinct++] = 0.0;
            }
            votes[s] += w;
        });
        int best = -1;
        // Unlike halveLabels, label 0 competes here; on equal weight the smaller label value wins,
        // whatever order the labels were first seen in.
        for (int s = 0; s < distinct; ++s)
            if (best < 0 || votes[s] > votes[best] ||
                (votes[s] == votes[best] && seen[s] < seen[best]))
                best = s;
        out[o] = best < 0 ? 0 : seen[best];
    });
    return out;
}
