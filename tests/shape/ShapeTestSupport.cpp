/*
 * Helpers for the shape-prior tests: counting label voxels, cutting one structure out of the label
 * atlas on a coarse grid, making a randomly deformed copy of a label volume, and building a small
 * PCA shape model. AtlasStructure reads the atlas through topotest's path and voxel reader;
 * Deformed takes every random draw from one topotest::Lcg seeded with its seed. The helpers keep
 * no shared state.
 */
#include "ShapeTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "TopologyTestSupport.h"
#include "vol3d/volumeloader.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace shapetest {

int Count(const HeapMatrix3D<unsigned char>& v, int value)
{
    int n = 0;
    for (int k = 0; k < v.Depth(); ++k)
        for (int j = 0; j < v.Height(); ++j)
            for (int i = 0; i < v.Width(); ++i)
                n += v.Data(k, j, i) == value ? 1 : 0;
    return n;
}

namespace {

// Values run from lo up to but not including hi, in steps of (hi - lo) / 100000; for example,
// residue 50000 with lo -2 and hi 2 gives 0.
double Uniform(topotest::Lcg& r, double lo, double hi)
{
    return lo + (hi - lo) * (r.Next() % 100000) / 100000.0;
}

}  // namespace

bool AtlasStructure(int value, int step, int margin, unsigned char label,
                    HeapMatrix3D<unsigned char>& out)
{
    std::unique_ptr<Vol3DBase> atlas(VolumeLoader::load(topotest::AtlasPath()));
    // The unique_ptr owns the loaded volume, so every early return frees it.
    if (!atlas || step < 1)
        return false;
    const int nx = atlas->dimX(), ny = atlas->dimY(), nz = atlas->dimZ();
    auto at = [&](int z, int y, int x) {
        // Voxels are stored x fastest, then y, then z; the 64-bit product keeps the offset of a
        // large volume from overflowing int.
        return topotest::VoxelAsInt(*atlas, (int64_t(z) * ny + y) * nx + x);
    };
    // A negative reading of the first voxel counts as an atlas that cannot be read.
    if (at(0, 0, 0) < 0)
        return false;
    // lo starts above every sample index and hi at -1, so the first match sets both; hi[0] still
    // below 0 after the scan means the value was found at no sampled voxel.
    int lo[3] = {nz, ny, nx}, hi[3] = {-1, -1, -1};
    for (int z = 0; z < nz; z += step)
        for (int y = 0; y < ny; y += step)
            for (int x = 0; x < nx; x += step)
                if (at(z, y, x) == value) {
                    // Bounds are kept in sample indices, not voxels.
                    const int p[3] = {z / step, y / step, x / step};
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], p[a]);
                        hi[a] = std::max(hi[a], p[a]);
                    }
                }
    if (hi[0] < 0)
        return false;
    // Samples per axis, rounded up: 181 voxels with step 2 give 91 samples, at voxels 0 to 180.
    const int extent[3] = {(nz + step - 1) / step, (ny + step - 1) / step, (nx + step - 1) / step};
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(0, lo[a] - margin);
        // Clamping to extent - 1 keeps (lo + k) * step inside the atlas on the back side of the
        // read below.
        hi[a] = std::min(extent[a] - 1, hi[a] + margin);
    }
    out.SetDimension(hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1);
    for (int k = 0; k < out.Depth(); ++k)
        for (int j = 0; j < out.Height(); ++j)
            for (int i = 0; i < out.Width(); ++i) {
                const int v = at((lo[0] + k) * step, (lo[1] + j) * step, (lo[2] + i) * step);
                out(k, j, i) = v == value ? label : (v > 0 ? 1 : 0);
            }
    return true;
}

HeapMatrix3D<unsigned char> Deformed(const HeapMatrix3D<unsigned char>& src, uint32_t seed, int pad,
                                     double scale)
{
    topotest::Lcg r(seed);
    const double s[3] = {scale * Uniform(r, 0.88, 1.12), scale * Uniform(r, 0.88, 1.12),
                         scale * Uniform(r, 0.88, 1.12)};
    // The turn is converted to radians and lies between -8 and 8 degrees.
    const double turn = Uniform(r, -8, 8) * M_PI / 180;
    const double shift[3] = {Uniform(r, -2, 2), Uniform(r, -2, 2), Uniform(r, -2, 2)};
    // Three smooth waves per axis.
    double amp[3][3], freq[3][3][3], phase[3][3];
    for (int a = 0; a < 3; ++a)
        for (int w = 0; w < 3; ++w) {
            amp[a][w] = Uniform(r, -0.5, 0.5);
            for (int b = 0; b < 3; ++b)
                freq[a][w][b] = Uniform(r, -0.25, 0.25);
            phase[a][w] = Uniform(r, 0, 2 * M_PI);
        }
    HeapMatrix3D<unsigned char> out;
    out.SetDimension(src.Depth() + 2 * pad, src.Height() + 2 * pad, src.Width() + 2 * pad);
    // The two centres line up the middle of src with the middle of the padded output.
    const double cs[3] = {(src.Depth() - 1) / 2.0, (src.Height() - 1) / 2.0,
                          (src.Width() - 1) / 2.0};
    const double co[3] = {(out.Depth() - 1) / 2.0, (out.Height() - 1) / 2.0,
                          (out.Width() - 1) / 2.0};
    for (int k = 0; k < out.Depth(); ++k)
        for (int j = 0; j < out.Height(); ++j)
            for (int i = 0; i < out.Width(); ++i) {
                // Subtracting the shift here moves the copied shape by +shift in the output.
                const double q[3] = {k - co[0] - shift[0], j - co[1] - shift[1],
                                     i - co[2] - shift[2]};
                // Undo the turn about the depth axis (in the row-column plane), then the scaling.
                const double rows = std::cos(turn) * q[1] + std::sin(turn) * q[2];
                const double cols = -std::sin(turn) * q[1] + std::cos(turn) * q[2];
                double p[3] = {q[0] / s[0], rows / s[1], cols / s[2]};
                // Each axis adds three waves of amplitude up to 0.5, so the displacement is at
                // most 1.5 voxels per axis.
                for (int a = 0; a < 3; ++a)
                    for (int w = 0; w < 3; ++w)
                        p[a] += amp[a][w] * std::sin(freq[a][w][0] * q[0] + freq[a][w][1] * q[1] +
                                                     freq[a][w][2] * q[2] + phase[a][w]);
                const int z = static_cast<int>(std::lround(p[0] + cs[0]));
                const int y = static_cast<int>(std::lround(p[1] + cs[1]));
                const int x = static_cast<int>(std::lround(p[2] + cs[2]));
                // Points that land outside src read as background 0.
                out(k, j, i) = src.Valid(z, y, x) ? src.Data(z, y, x) : 0;
            }
    return out;
}

OVQ_ShapeGlobalPCA SmallShapeModel()
{
    OVQ_ShapeGlobalPCA m;
    m.SetTemplateSize(5, 5, 5);
    for (int s = 0; s < 8; ++s) {
        // Each training vector has 125 values, one per voxel of the 5 x 5 x 5 template.
        VectorZo<double> v(125);
        for (int n = 0; n < 125; ++n)
            v(n) = 10 * std::sin(0.05 * n * (s + 1)) + 3 * std::cos(0.3 * n + s);
        m.Pca().AddTraingSample(v);
    }
    // Six components are estimated from the eight samples.
    m.EstimatePCAComponents(6);
    return m;
}

}  // namespace shapetest
