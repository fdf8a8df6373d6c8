/*
 * Models scanner effects on a float volume: a smooth gain field built from smoothed noise, the
 * gain applied to non-zero voxels, and normal noise added and clipped at zero. The bias field and
 * the noise both draw from the same SampleRandom, so changing the order of these calls changes the
 * values produced.
 */
#include "tools/sample_atlas/intensity_model.h"

LatticeField smoothBiasField(const Grid& grid, double spacingMm, double sigmaMm, double amplitude,
                             SampleRandom& random)
{
    PointMm low, high;
    gridBoxMm(grid, low, high);
    LatticeField noise = smoothedNoise(low, high, spacingMm, sigmaMm, random);
    const double largest = noise.largestMagnitude();
    std::vector<double> gain(noise.values().size());
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = 1.0 + (largest > 0.0 ? amplitude * noise.values()[i] / largest : 0.0);
    // The gain keeps the noise lattice's geometry, anchored at the low corner of the grid's box.
    return LatticeField(noise.lattice(), low, std::move(gain));
}

void applyBias(const Grid& grid, std::vector<float>& values, const LatticeField& bias)
{
    for (int z = 0; z < grid.nz; ++z)
        for (int y = 0; y < grid.ny; ++y)
            for (int x = 0; x < grid.nx; ++x) {
                float& v = values[grid.index(x, y, z)];
                // Background voxels keep exactly 0 and are never looked up in the field.
                if (v != 0.0f)
                    v = static_cast<float>(v * bias.at(voxelToMm(grid, x, y, z)));
            }
}

void addNoise(std::vector<float>& values, double sigma, SampleRandom& random)
{
    for (float& v : values) {
        // Voxels at or below 0, and NaN, consume no draw, so the number of draws equals the number
        // of positive voxels.
        if (!(v > 0.0f))
            continue;
        const double noisy = v + sigma * random.normal();
        v = noisy > 0.0 ? static_cast<float>(noisy) : 0.0f;
    }
}

double meanAboveZero(const std::vector<float>& values)
{
    double sum = 0.0;
    int64_t count = 0;
    for (float v : values)
        if (v > 0.0f) {
            sum += v;
            ++count;
        }
    return count > 0 ? sum / double(count) : 0.0;
}
