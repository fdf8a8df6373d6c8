/*
 * Carries an atlas into a subject grid. Each subject voxel is mapped through a SampleDeformation
 * (an optional smooth displacement, then an affine) into atlas voxel coordinates, and the atlas is
 * sampled there: trilinearly for float images, by the nearest voxel for label images. This is done
 * either for the whole grid or for an inclusive box. Points that fall outside the grid give 0.
 * rotationScaleMatrix builds a scale-then-rotate 3x3 matrix. smoothRandomDisplacement builds a
 * three-component noise field, scaled so that its longest node vector is exactly longestMm.
 */
#include "tools/sample_atlas/deformation.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Calls visit(subject index, atlas voxel position) for every voxel of the grid.
void forEachDeformed(const Grid& grid, const SampleDeformation& deformation,
                     const std::function<void(int64_t, const PointMm&)>& visit)
{
    // z is outermost and x innermost, but each result is placed through grid.index, so the
    // visiting order does not decide the layout of the output.
    for (int z = 0; z < grid.nz; ++z)
        for (int y = 0; y < grid.ny; ++y)
            for (int x = 0; x < grid.nx; ++x) {
                const PointMm atlas = deformation.atlasPointOf(voxelToMm(grid, x, y, z));
                visit(grid.index(x, y, z), mmToVoxel(grid, atlas));
            }
}

// Bounds are inclusive; an axis with high below low gives a count of 0. Example: low {2,0,0} and
// high {4,1,0} give 3 * 2 * 1 = 6.
int64_t boxCount(const std::array<int, 3>& low, const std::array<int, 3>& high)
{
    int64_t count = 1;
    for (int a = 0; a < 3; ++a)
        count *= std::max(high[a] - low[a] + 1, 0);
    return count;
}

// The box's voxels (x fastest) each given sample(atlas voxel position of the voxel).
template <class T, class Sample>
std::vector<T> carryInBox(const Grid& grid, const SampleDeformation& deformation,
                          const std::array<int, 3>& low, const std::array<int, 3>& high,
                          const Sample& sample)
{
    std::vector<T> out;
    // Reserving the exact count means the pushes below never reallocate; the output order is x
    // fastest, then y, then z, within the box.
    out.reserve(static_cast<size_t>(boxCount(low, high)));
    for (int z = low[2]; z <= high[2]; ++z)
        for (int y = low[1]; y <= high[1]; ++y)
            for (int x = low[0]; x <= high[0]; ++x)
                out.push_back(
                    sample(mmToVoxel(grid, deformation.atlasPointOf(voxelToMm(grid, x, y, z)))));
    return out;
}

// The nearest atlas voxel's value, 0 beyond the grid.
uint8_t nearestValue(const Grid& grid, const std::vector<uint8_t>& atlas, const PointMm& v)
{
    // lround rounds halves away from zero, so -0.5 becomes -1 and counts as outside, while 2.5
    // becomes 3.
    const long x = std::lround(v[0]), y = std::lround(v[1]), z = std::lround(v[2]);
    if (x >= 0 && x < grid.nx && y >= 0 && y < grid.ny && z >= 0 && z < grid.nz)
        return atlas[grid.index(int(x), int(y), int(z))];
    return 0;
}

bool inside(const Grid& grid, const PointMm& v)
{
    // The upper bounds include the last voxel centre (n - 1) and nothing beyond it, so a point
    // just past the edge is sampled as 0 rather than interpolated.
    return v[0] >= 0.0 && v[0] <= grid.nx - 1 && v[1] >= 0.0 && v[1] <= grid.ny - 1 &&
           v[2] >= 0.0 && v[2] <= grid.nz - 1;
}

}  // namespace

Matrix3 rotationScaleMatrix(const std::array<double, 3>& rotationDegrees,
                            const std::array<double, 3>& scale)
{
    // The diagonal scale is applied first. Rotations about x, y and z then left-multiply in that
    // order, giving Rz * Ry * Rx * S. Example: 90 degrees about z (axis 2) turns rows p = 0 and q
    // = 1, so the new row 0 is -row 1 and the new row 1 is the old row 0.
    const double pi = std::acos(-1.0);
    Matrix3 m{};
    for (int r = 0; r < 3; ++r)
        m[r][r] = scale[r];
    for (int axis = 0; axis < 3; ++axis) {
        const double a = rotationDegrees[axis] * pi / 180.0, c = std::cos(a), s = std::sin(a);
        const int p = (axis + 1) % 3, q = (axis + 2) % 3;  // the plane the rotation turns
        // Both rows are computed from the untouched m; updating m in place would feed the new row
        // p into row q.
        Matrix3 turned = m;
        for (int col = 0; col < 3; ++col) {
            turned[p][col] = c * m[p][col] - s * m[q][col];
            turned[q][col] = s * m[p][col] + c * m[q][col];
        }
        m = turned;
    }
    return m;
}

PointMm AffineMm::apply(const PointMm& p) const
{
    PointMm out;
    for (int r = 0; r < 3; ++r) {
        // Computes shift + linear * p, row by row.
        double value = shift[r];
        for (int c = 0; c < 3; ++c)
            value += linear[r][c] * p[c];
        out[r] = value;
    }
    return out;
}

PointMm DisplacementField::at(const PointMm& p) const
{
    // The three components are separate lattice fields, each sampled at the same point.
    return {component[0].at(p), component[1].at(p), component[2].at(p)};
}

DisplacementField smoothRandomDisplacement(const Grid& grid, double spacingMm, double sigmaMm,
                                           double longestMm, SampleRandom& random)
{
    PointMm low, high;
    gridBoxMm(grid, low, high);
    DisplacementField field;
    // Each component gets its own draw from random, so the three are independent and their order
    // follows the order of the draws.
    for (LatticeField& c : field.component)
        c = smoothedNoise(low, high, spacingMm, sigmaMm, random);
    double longest = 0.0;
    // All three components come from the same low, high and spacing, so the node count of
    // component 0 is used for all of them.
    const size_t nodes = field.component[0].values().size();
    for (size_t i = 0; i < nodes; ++i) {
        double squared = 0.0;
        for (const LatticeField& c : field.component)
            squared += c.values()[i] * c.values()[i];
        longest = std::max(longest, std::sqrt(squared));
    }
    // An all-zero field is left as it is, which avoids dividing by zero. Example: a longest node
    // length of 2.0 and a longestMm of 5.0 scale every node by 2.5.
    if (longest > 0.0)
        for (LatticeField& c : field.component)
            c.scale(longestMm / longest);
    return field;
}

PointMm SampleDeformation::atlasPointOf(const PointMm& subject) const
{
    // An empty component 0 marks a deformation with no displacement. Otherwise the displacement is
    // added in subject millimetres before the affine maps the point into the atlas.
    const PointMm d =
        displacement.component[0].values().empty() ? PointMm{} : displacement.at(subject);
    return affine.apply({subject[0] + d[0], subject[1] + d[1], subject[2] + d[2]});
}

std::vector<float> carryTrilinear(const Grid& grid, const std::vector<float>& atlas,
                                  const SampleDeformation& deformation)
{
    // The output starts at zero, so voxels whose mapped point falls outside the atlas grid stay 0.
    std::vector<float> out(grid.count(), 0.0f);
    forEachDeformed(grid, deformation, [&](int64_t i, const PointMm& v) {
        if (inside(grid, v))
            out[i] = static_cast<float>(interpolateTrilinear(grid, atlas, v));
    });
    return out;
}

std::vector<uint8_t> carryNearest(const Grid& grid, const std::vector<uint8_t>& atlas,
                                  const SampleDeformation& deformation)
{
    std::vector<uint8_t> out(grid.count(), 0);
    forEachDeformed(grid, deformation, [&](int64_t i, const PointMm& v) {
        // Uses the same rounding and bounds as nearestValue, writing only voxels that land inside
        // the grid.
        const long x = std::lround(v[0]), y = std::lround(v[1]), z = std::lround(v[2]);
        if (x >= 0 && x < grid.nx && y >= 0 && y < grid.ny && z >= 0 && z < grid.nz)
            out[i] = atlas[grid.index(int(x), int(y), int(z))];
    });
    return out;
}

std::vector<float> carryTrilinearInBox(const Grid& grid, const std::vector<float>& atlas,
                                       const SampleDeformation& deformation,
                                       const std::array<int, 3>& low,
                                       const std::array<int, 3>& high)
{
    // Unlike carryTrilinear, this returns just the box's voxels, x fastest, not a full-grid image.
    return carryInBox<float>(grid, deformation, low, high, [&](const PointMm& v) {
        return inside(grid, v) ? static_cast<float>(interpolateTrilinear(grid, atlas, v)) : 0.0f;
    });
}

std::vector<uint8_t> carryNearestInBox(const Grid& grid, const std::vector<uint8_t>& atlas,
                                       const SampleDeformation& deformation,
                                       const std::array<int, 3>& low,
                                       const std::array<int, 3>& high)
{
    // Returns just the box's voxels, x fastest, each the nearest atlas value or 0 outside the
    // grid.
    return carryInBox<uint8_t>(grid, deformation, low, high,
                               [&](const PointMm& v) { return nearestValue(grid, atlas, v); });
}
