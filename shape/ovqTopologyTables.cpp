// The neighbourhood tables of the label topology: the faces of a voxel and the contour
// neighbours of a face within a slice.
#include "shape/ovqTopologyTables.h"

#include "shape/ovqShape3DRepresentation.h"

OVQ_BndFaceIndex<char> gb_faces_of_cube[6];
OVQ_BndFaceIndex<char> gb_next_kji[3][3][2][3];
OVQ_BndFaceIndex<char> gb_prev_kji[3][3][2][3];

namespace {

struct FaceStep
{
    char o, k, j, i;  // orientation, then depth, row and column offsets
};

// One filled (axis, orientation, side) entry: three next candidates, three previous ones,
// each in order of preference: turn away from the region, go straight on, turn toward it.
struct ContourRow
{
    int axis, o, side;
    FaceStep next[3];
    FaceStep prev[3];
};

const FaceStep kFacesOfCube[6] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0},
                                  {1, 0, 1, 0}, {2, 0, 0, 0}, {2, 0, 0, 1}};

const ContourRow kContourRows[12] = {
    {0,
     1,
     0,
     {{2, 0, -1, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}},
     {{2, 0, -1, 0}, {1, 0, 0, -1}, {2, 0, 0, 0}}},
    {0,
     1,
     1,
     {{2, 0, 0, 0}, {1, 0, 0, -1}, {2, 0, -1, 0}},
     {{2, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, -1, 1}}},
    {0,
     2,
     0,
     {{1, 0, 0, -1}, {2, 0, -1, 0}, {1, 0, 0, 0}},
     {{1, 0, 1, -1}, {2, 0, 1, 0}, {1, 0, 1, 0}}},
    {0,
     2,
     1,
     {{1, 0, 1, 0}, {2, 0, 1, 0}, {1, 0, 1, -1}},
     {{1, 0, 0, 0}, {2, 0, -1, 0}, {1, 0, 0, -1}}},
    {1,
     0,
     0,
     {{2, -1, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 1}},
     {{2, -1, 0, 0}, {0, 0, 0, -1}, {2, 0, 0, 0}}},
    {1,
     0,
     1,
     {{2, 0, 0, 0}, {0, 0, 0, -1}, {2, -1, 0, 0}},
     {{2, 0, 0, 1}, {0, 0, 0, 1}, {2, -1, 0, 1}}},
    {1,
     2,
     0,
     {{0, 0, 0, -1}, {2, -1, 0, 0}, {0, 0, 0, 0}},
     {{0, 1, 0, -1}, {2, 1, 0, 0}, {0, 1, 0, 0}}},
    {1,
     2,
     1,
     {{0, 1, 0, 0}, {2, 1, 0, 0}, {0, 1, 0, -1}},
     {{0, 0, 0, 0}, {2, -1, 0, 0}, {0, 0, 0, -1}}},
    {2,
     0,
     0,
     {{1, -1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}},
     {{1, -1, 0, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}}},
    {2,
     0,
     1,
     {{1, 0, 0, 0}, {0, 0, -1, 0}, {1, -1, 0, 0}},
     {{1, 0, 1, 0}, {0, 0, 1, 0}, {1, -1, 1, 0}}},
    {2,
     1,
     0,
     {{0, 0, -1, 0}, {1, -1, 0, 0}, {0, 0, 0, 0}},
     {{0, 1, -1, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}},
    {2,
     1,
     1,
     {{0, 1, 0, 0}, {1, 1, 0, 0}, {0, 1, -1, 0}},
     {{0, 0, 0, 0}, {1, -1, 0, 0}, {0, 0, -1, 0}}},
};

void Put(OVQ_BndFaceIndex<char>& entry, const FaceStep& step)
{
    entry.Set(step.o, step.k, step.j, step.i);
}

}  // namespace

void FillTopologyTables()
{
    for (int f = 0; f < 6; ++f)
        Put(gb_faces_of_cube[f], kFacesOfCube[f]);
    for (const ContourRow& row : kContourRows) {
        for (int c = 0; c < 3; ++c) {
            Put(gb_next_kji[row.axis][row.o][row.side][c], row.next[c]);
            Put(gb_prev_kji[row.axis][row.o][row.side][c], row.prev[c]);
        }
    }
}
