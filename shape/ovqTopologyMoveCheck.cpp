// The test a face move must pass: plane rules for the growing label in the two planes that
// contain the move, and a slice rule for the shrinking label in the plane across it.
#include <cassert>
#include <initializer_list>

#include "shape/ovqShape3DRepresentation.h"

bool OVQ_3DTopology::IsMoveAllowed4Face(char o, int c1, int c2, int c3, char dir)
{
    if (dir != 1 && dir != -1)
        return false;
    if (!IsFaceInVolume(o, c1, c2, c3))
        return false;
    // The voxel that MoveFace relabels.
    int d[3] = {c1, c2, c3};
    // Integer division picks the voxel. dir 1 gives (2 - 1) / 2 = 0, the voxel at the face index.
    // dir -1 gives 3 / 2 = 1, the voxel one below it along o.
    d[int(o)] -= (2 - dir) / 2;
    const int extent[3] = {_depth, _height, _width};
    if (d[int(o)] < 0 || d[int(o)] >= extent[int(o)])
        return false;

    // Each orientation tests the two planes that contain axis o; && skips the second test once the
    // first refuses.
    bool planesAllow = false;
    switch (o) {
    case 0:
        planesAllow = IsMoveAllowedAtJFace(o, d[0], d[1], d[2], dir) &&
                      IsMoveAllowedAtIFace(o, d[0], d[1], d[2], dir);
        break;
    case 1:
        planesAllow = IsMoveAllowedAtKFace(o, d[0], d[1], d[2], dir) &&
                      IsMoveAllowedAtIFace(o, d[0], d[1], d[2], dir);
        break;
    case 2:
        planesAllow = IsMoveAllowedAtKFace(o, d[0], d[1], d[2], dir) &&
                      IsMoveAllowedAtJFace(o, d[0], d[1], d[2], dir);
        break;
    default: return false;
    }
    if (!planesAllow)
        return false;

    // The slice through the destination across the move: rows and columns are the two
    // other axes in ascending order.
    const int rowAxis = (o == 0) ? 1 : 0;
    const int colAxis = (o == 2) ? 1 : 2;
    for (int r = 0; r < 3; ++r) {
        for (int s = 0; s < 3; ++s) {
            int p[3] = {d[0], d[1], d[2]};
            p[rowAxis] += r - 1;
            p[colAxis] += s - 1;
            _cube_window[3 * r + s] = LabelAt(p[0], p[1], p[2]);
        }
    }
    return IsMoveAllowedOn9();
}

// Fills _plane_window, which IsMoveAllowed reads right after. Row 0 lies in the destination's
// layer and row 1 one step further along o in the move's direction. Column j is offset sign x dir
// x (1 - j) along across, so the middle column holds the destination. The growing label comes from
// the source voxel one step back along o, and a source outside the volume refuses the move.
bool OVQ_3DTopology::PlaneCheck(char o, char across, int sign, int d1, int d2, int d3, char dir)
{
    const int e = dir;
    const int d[3] = {d1, d2, d3};
    for (int r = 0; r < 2; ++r) {
        for (int j = 0; j < 3; ++j) {
            int p[3] = {d[0], d[1], d[2]};
            p[int(o)] += r * e;
            p[int(across)] += sign * e * (1 - j);
            _plane_window[3 * r + j] = LabelAt(p[0], p[1], p[2]);
        }
    }
    int source[3] = {d[0], d[1], d[2]};
    source[int(o)] -= e;
    if (!_labels.Valid(source[0], source[1], source[2]))
        return false;
    return IsMoveAllowed(_labels.Data(source[0], source[1], source[2]));
}

// Each of these three accepts two orientations, asserting on the third, and fixes the across axis
// and column sign it hands to PlaneCheck.
bool OVQ_3DTopology::IsMoveAllowedAtKFace(char o, int d1, int d2, int d3, char dir)
{
    const char flag_face = o;
    if (flag_face == OVQ_BndFace::XZ_PLANE)
        return PlaneCheck(1, 2, +1, d1, d2, d3, dir);
    assert(flag_face == OVQ_BndFace::YZ_PLANE);
    return PlaneCheck(2, 1, -1, d1, d2, d3, dir);
}

bool OVQ_3DTopology::IsMoveAllowedAtIFace(char o, int d1, int d2, int d3, char dir)
{
    const char flag_at = o;
    if (flag_at == OVQ_BndFace::XY_PLANE)
        return PlaneCheck(0, 1, +1, d1, d2, d3, dir);
    assert(flag_at == OVQ_BndFace::XZ_PLANE);
    return PlaneCheck(1, 0, -1, d1, d2, d3, dir);
}

bool OVQ_3DTopology::IsMoveAllowedAtJFace(char o, int d1, int d2, int d3, char dir)
{
    const char flag_face = o;
    if (flag_face == OVQ_BndFace::XY_PLANE)
        return PlaneCheck(0, 2, +1, d1, d2, d3, dir);
    assert(flag_face == OVQ_BndFace::YZ_PLANE);
    return PlaneCheck(2, 0, -1, d1, d2, d3, dir);
}

// Six refusal rules over the 2 x 3 window, where w[1] is the destination and w[4] the cell beyond
// it. Each rule requires one of its cells to be nonzero. Example: with a = 3 and rows (2, 2, 2),
// (2, 3, 2), the first rule refuses, since w[4] is a while w[0] and w[2] hold another nonzero
// label.
bool OVQ_3DTopology::IsMoveAllowed(int a)
{
    const short* w = _plane_window;
    if (w[4] == a && w[0] != a && w[2] != a && w[0] != 0)
        return false;
    if (w[0] != 0 && w[0] == w[1] && w[1] == w[4] && w[3] != w[1])
        return false;
    if (w[1] != 0 && w[1] == w[2] && w[1] == w[4] && w[5] != w[1])
        return false;
    if (w[5] != 0 && w[5] == a && w[4] != w[5] && w[2] != w[5])
        return false;
    if (w[3] != 0 && w[3] == a && w[4] != w[3] && w[0] != w[3])
        return false;
    const bool allSix =
        w[0] == w[1] && w[1] == w[2] && w[2] == w[3] && w[3] == w[4] && w[4] == w[5];
    if (w[0] != 0 && w[0] == w[1] && w[1] == w[2] && !allSix)
        return false;
    return true;
}

// c is the destination's label, and a destination of 0 is always allowed. A move is refused when
// two edge neighbours of c flank a corner cell of another label, unless the five far cells are all
// c. It is also refused when a straight line of c runs through the centre and neither flanking row
// or column is all c. Example: c only at cells 3, 4 and 5 fails the line rule.
bool OVQ_3DTopology::IsMoveAllowedOn9()
{
    const short* m = _cube_window;
    const short c = m[4];
    if (c == 0)
        return true;
    auto all = [m, c](std::initializer_list<int> cells) {
        for (int cell : cells)
            if (m[cell] != c)
                return false;
        return true;
    };
    // Two edge neighbours of label c around a corner cell of another label.
    if (m[3] == c && m[7] == c && m[6] != c && !all({0, 1, 2, 5, 8}))
        return false;
    if (m[5] == c && m[7] == c && m[8] != c && !all({0, 1, 2, 3, 6}))
        return false;
    if (m[3] == c && m[1] == c && m[0] != c && !all({6, 7, 8, 5, 2}))
        return false;
    if (m[5] == c && m[1] == c && m[2] != c && !all({0, 3, 6, 7, 8}))
        return false;
    // A straight line of label c through the destination.
    if (m[3] == c && m[5] == c && !all({6, 7, 8}) && !all({0, 1, 2}))
        return false;
    if (m[1] == c && m[7] == c && !all({6, 3, 0}) && !all({8, 5, 2}))
        return false;
    return true;
}
