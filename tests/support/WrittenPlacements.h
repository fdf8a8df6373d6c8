// Grids placed as NIfTI-1 writers store them, for tables of files on one grid: an exact
// voxel-to-world affine written as a quaternion form (b, c and d, the offsets and voxel sizes
// rounded to floats), as affine rows (rounded to floats) or both, in each of the 48 axis
// orientations, on the grid sizes users have; and the same placements shifted or turned.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vol3d/geometry.h"

namespace testsupport {

enum class Form { Quaternion, Affine, Both };

inline const char* nameOf(Form form)
{
    return form == Form::Quaternion ? "qform" : form == Form::Affine ? "sform" : "qform+sform";
}

struct GridSize
{
    int dims[3];
    double voxel[3];
};

// A conformed grid, a sagittal 1 mm one, a 0.8 mm one, a thin-sliced thick stack and an
// anisotropic one.
inline const std::vector<GridSize>& userGrids()
{
    static const std::vector<GridSize> grids = {{{256, 256, 256}, {1, 1, 1}},
                                                {{256, 256, 176}, {1, 1, 1}},
                                                {{260, 311, 260}, {0.8, 0.8, 0.8}},
                                                {{512, 512, 40}, {0.5, 0.5, 3}},
                                                {{256, 256, 150}, {0.9, 0.9, 1.2}}};
    return grids;
}

// Voxel axis k points along world axis axis[k], forward when sign[k] is 1; named by the
// directions the axes point to (x: L to R, y: P to A, z: I to S), "LIA" for a conformed grid.
struct Orientation
{
    int axis[3];
    int sign[3];
    std::string name;
};

// One for each of the 48 rearrangements of three axes: the world's axes rearranged so.
inline std::vector<Orientation> allOrientations()
{
    static const char letters[3][2] = {{'L', 'R'}, {'P', 'A'}, {'I', 'S'}};
    std::vector<Orientation> all;
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        Orientation o;
        for (int k = 0; k < 3; ++k) {
            o.axis[k] = r.from[k];
            o.sign[k] = r.reversed[k] ? -1 : 1;
            o.name += letters[r.from[k]][r.reversed[k] ? 0 : 1];
        }
        all.push_back(o);
    }
    return all;
}

// The exact affine of a grid of this size in this orientation, its centre near the world's
// origin.
inline void exactAffine(const Orientation& o, const GridSize& grid, double affine[3][4])
{
    for (int row = 0; row < 3; ++row) {
        affine[row][3] = 0.0;
        for (int k = 0; k < 3; ++k)
            affine[row][k] = o.axis[k] == row ? o.sign[k] * grid.voxel[k] : 0.0;
    }
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k)
            affine[row][3] -= affine[row][k] * std::floor(grid.dims[k] / 2.0);
}

// The affine turned by `degrees` about world axis `axis` through its first voxel.
inline void turnAboutFirstVoxel(double affine[3][4], double degrees, int axis)
{
    const double angle = degrees * M_PI / 180.0;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int k = 0; k < 3; ++k) {
        const double a = affine[u][k], b = affine[v][k];
        affine[u][k] = std::cos(angle) * a - std::sin(angle) * b;
        affine[v][k] = std::sin(angle) * a + std::cos(angle) * b;
    }
}

// The unit quaternion (a, b, c, d), a >= 0, of a proper rotation matrix, by the largest of its
// four components (the one computed without cancellation).
inline void quaternionOf(const double r[3][3], double q[4])
{
    const double squares[4] = {1 + r[0][0] + r[1][1] + r[2][2], 1 + r[0][0] - r[1][1] - r[2][2],
                               1 - r[0][0] + r[1][1] - r[2][2], 1 - r[0][0] - r[1][1] + r[2][2]};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (squares[i] > squares[largest])
            largest = i;
    const double s = 0.5 * std::sqrt(squares[largest]);  // that component
    const double pairs[4][4] = {{s, (r[2][1] - r[1][2]) / (4 * s), (r[0][2] - r[2][0]) / (4 * s),
                                 (r[1][0] - r[0][1]) / (4 * s)},
                                {(r[2][1] - r[1][2]) / (4 * s), s, (r[0][1] + r[1][0]) / (4 * s),
                                 (r[0][2] + r[2][0]) / (4 * s)},
                                {(r[0][2] - r[2][0]) / (4 * s), (r[0][1] + r[1][0]) / (4 * s), s,
                                 (r[1][2] + r[2][1]) / (4 * s)},
                                {(r[1][0] - r[0][1]) / (4 * s), (r[0][2] + r[2][0]) / (4 * s),
                                 (r[1][2] + r[2][1]) / (4 * s), s}};
    const double sign = pairs[largest][0] < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
        q[i] = sign * pairs[largest][i];
}

// What a writer stores for an exact affine: voxel sizes as the columns' lengths, and in the
// quaternion form the rotation (third column mirrored, qfac -1, when the affine is left-handed)
// as b, c and d, the first voxel's position as offsets; every value rounded to a float.
inline VolumeGeometry writtenGeometry(const double affine[3][4], Form form, float res[3])
{
    VolumeGeometry g;
    g.known = true;
    g.xyztUnits = 2;
    double r[3][3];
    for (int k = 0; k < 3; ++k) {
        const double length = std::sqrt(affine[0][k] * affine[0][k] + affine[1][k] * affine[1][k] +
                                        affine[2][k] * affine[2][k]);
        res[k] = float(length);
        for (int row = 0; row < 3; ++row)
            r[row][k] = affine[row][k] / length;
    }
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (form != Form::Affine) {
        g.qformCode = 1;
        g.qfac = det < 0 ? -1.0f : 1.0f;
        for (int row = 0; row < 3; ++row)
            r[row][2] *= g.qfac;
        double q[4];
        quaternionOf(r, q);
        for (int i = 0; i < 3; ++i) {
            g.quatern[i] = float(q[i + 1]);
            g.qoffset[i] = float(affine[i][3]);
        }
    }
    if (form != Form::Quaternion) {
        g.sformCode = 1;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                g.srow[row][col] = float(affine[row][col]);
    }
    return g;
}

// One row of the table: the brain's placement and the labels' (the brain's affine shifted or
// turned unless `moved` is empty), both written, and what was done.
struct PlacedPair
{
    const GridSize* grid;
    std::string what;
    VolumeGeometry brain, labels;
    float brainRes[3], labelsRes[3];
    bool moved = false;
    bool turned = false;   // turned 0.5 degrees about the labels' first voxel
    double shift[3] = {};  // mm along the world's axes
};

// Every grid size x orientation x the form of each file, on one exact affine and then with the
// labels shifted a voxel, half a voxel and a fifth of the smallest voxel along one world axis, or
// turned 0.5 degrees about one.
inline void forEachPlacedPair(const std::function<void(const PlacedPair&)>& check)
{
    const Form forms[] = {Form::Quaternion, Form::Affine, Form::Both};
    const std::vector<Orientation> orientations = allOrientations();
    for (const GridSize& grid : userGrids())
        for (size_t index = 0; index < orientations.size(); ++index) {
            const Orientation& o = orientations[index];
            double exact[3][4];
            exactAffine(o, grid, exact);
            const double smallest = std::min({grid.voxel[0], grid.voxel[1], grid.voxel[2]});
            const int axis = int(index % 3);
            for (const Form brainForm : forms)
                for (const Form labelsForm : forms)
                    for (const double move : {0.0, 1.0, 0.5, 0.2, -1.0}) {
                        PlacedPair pair;
                        pair.grid = &grid;
                        double labels[3][4];
                        std::copy(&exact[0][0], &exact[0][0] + 12, &labels[0][0]);
                        pair.moved = move != 0.0;
                        pair.turned = move < 0.0;
                        if (pair.turned)
                            turnAboutFirstVoxel(labels, 0.5, axis);
                        else
                            pair.shift[axis] = move * smallest;
                        labels[axis][3] += pair.shift[axis];
                        std::ostringstream what;
                        what << grid.dims[0] << "x" << grid.dims[1] << "x" << grid.dims[2] << " "
                             << o.name << ", brain " << nameOf(brainForm) << ", labels "
                             << nameOf(labelsForm);
                        if (pair.turned)
                            what << ", turned 0.5 degrees about world axis " << axis;
                        else if (pair.moved)
                            what << ", shifted " << pair.shift[axis] << " mm along world axis "
                                 << axis;
                        pair.what = what.str();
                        pair.brain = writtenGeometry(exact, brainForm, pair.brainRes);
                        pair.labels = writtenGeometry(labels, labelsForm, pair.labelsRes);
                        check(pair);
                    }
        }
}

}  // namespace testsupport
