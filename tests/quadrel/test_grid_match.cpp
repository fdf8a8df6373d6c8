// Two files read onto one grid (atlas labels on their brain, a mask on its subject) as their own
// headers place them: a grid long enough that the rounding allowance of a half turn stored as a
// quaternion would span voxels, in every transform form, for labels stored reversed along one
// axis or turned half about one, at 1 mm and 2 mm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "quadrel/grid_match.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WrittenPlacements.h"
#include "vol3d/flips.h"
#include "vol3d/vol3d.h"

namespace {

constexpr int kDims[3] = {300, 6, 5};

enum class Form { Quaternion, Affine, Both };

const char* nameOf(Form form)
{
    return form == Form::Quaternion ? "qform" : form == Form::Affine ? "sform" : "qform+sform";
}

// The brain's placement: x pointing the other way (a half turn about y with qfac -1 as a
// quaternion), `voxel` mm cubes, shifted `shift` mm along the world's x.
VolumeGeometry brainPlacement(Form form, float voxel, double shift)
{
    VolumeGeometry g;
    g.known = true;
    g.xyztUnits = 2;
    const float offset[3] = {float(100.0 + shift), -20.0f, -30.0f};
    if (form != Form::Affine) {
        g.qformCode = 1;
        g.quatern[1] = 1.0f;
        g.qfac = -1.0f;
        std::copy(offset, offset + 3, g.qoffset);
    }
    if (form != Form::Quaternion) {
        g.sformCode = 1;
        for (int row = 0; row < 3; ++row) {
            g.srow[row][row] = row == 0 ? -voxel : voxel;
            g.srow[row][3] = offset[row];
        }
    }
    return g;
}

// A file's own axes as signs of the brain's world axes: reversed along one axis or turned half
// about one.
struct Turn
{
    const char* what;
    int sign[3];
};
const Turn kTurns[] = {
    {"x reversed", {-1, 1, 1}},         {"y reversed", {1, -1, 1}},
    {"z reversed", {1, 1, -1}},         {"half turn about x", {1, -1, -1}},
    {"half turn about y", {-1, 1, -1}}, {"half turn about z", {-1, -1, 1}},
};

// The storage order that gives a file of the brain's placement those axes.
AxisRearrangement storedAs(const Turn& turn)
{
    AxisRearrangement r;
    const int brain[3] = {-1, 1, 1};
    for (int k = 0; k < 3; ++k)
        r.reversed[k] = brain[k] * turn.sign[k] < 0;
    return r;
}

template <class T>
void fill(Vol3D<T>& v, float voxel, const VolumeGeometry& placement)
{
    ASSERT_TRUE(v.setsize(kDims[0], kDims[1], kDims[2]));
    for (int64_t i = 0; i < v.elementCount(); ++i)
        v.data()[i] = T(i % 251);
    v.resx = v.resy = v.resz = voxel;
    v.geometry = placement;
}

class GridMatchTest : public testsupport::ScratchDirTest
{};

// Labels of the brain's placement stored turned are put back on the brain's voxels; shifted a
// voxel, half a voxel or a fifth of one along x they are refused in one line that names both
// files and the shift, whatever the form of the two headers.
TEST_F(GridMatchTest, HalfTurnsLieOnOneGridOnlyWhereTheirHeadersPlaceThem)
{
    for (const float voxel : {1.0f, 2.0f})
        for (const Form form : {Form::Quaternion, Form::Affine, Form::Both}) {
            Vol3D<unsigned char> brain;
            fill(brain, voxel, brainPlacement(form, voxel, 0.0));
            const std::string brainName = dir + "/brain.nii";
            ASSERT_TRUE(brain.write(brainName));
            for (const Turn& turn : kTurns)
                for (const double part : {0.0, 1.0, 0.5, 0.2}) {
                    std::ostringstream what;
                    what << voxel << " mm, " << nameOf(form) << ", " << turn.what << ", shifted "
                         << part << " voxel";
                    SCOPED_TRACE(what.str());
                    Vol3D<unsigned char> stored;
                    fill(stored, voxel, brainPlacement(form, voxel, part * voxel));
                    ASSERT_TRUE(rearrangeAxes(stored, storedAs(turn)));
                    const std::string name = dir + "/labels.nii";
                    ASSERT_TRUE(stored.write(name));
                    Vol3D<unsigned char> labels;
                    ASSERT_TRUE(labels.read(name, KERV::Undetermined));
                    testing::internal::CaptureStderr();
                    const bool placed =
                        putOnGridOf(labels, {name, "the labels"}, brain, {brainName, "the brain"});
                    const std::string err = testing::internal::GetCapturedStderr();
                    if (part == 0.0) {
                        ASSERT_TRUE(placed) << err;
                        EXPECT_EQ(err, "");
                        EXPECT_TRUE(std::equal(labels.data(), labels.data() + labels.elementCount(),
                                               brain.data()));
                        continue;
                    }
                    EXPECT_FALSE(placed);
                    std::ostringstream shift;
                    shift << part * voxel;
                    const std::string grid = std::string("300 x 6 x 5 voxels of ") +
                                             (voxel == 1.0f ? "1 x 1 x 1" : "2 x 2 x 2") + " mm";
                    EXPECT_EQ(err, "error: the labels " + name + " (" + grid + ") and the brain " +
                                       brainName + " (" + grid +
                                       ") lie on different grids as their headers place them: "
                                       "one lies (" +
                                       shift.str() + ", 0, 0) mm from the other\n");
                }
        }
}

// The message's text of a length: to 0.0001 mm.
std::string millimetres(double value)
{
    std::ostringstream text;
    text << std::round(value * 1e4) / 1e4 + 0.0;
    return text.str();
}

std::string gridText(const testsupport::GridSize& grid)
{
    std::ostringstream text;
    text << grid.dims[0] << " x " << grid.dims[1] << " x " << grid.dims[2] << " voxels of "
         << grid.voxel[0] << " x " << grid.voxel[1] << " x " << grid.voxel[2] << " mm";
    return text.str();
}

// Labels written from their brain's affine are its grid in every orientation, grid size and
// form of either file, voxel for voxel as they lie; shifted a voxel, half a voxel or a fifth of
// the smallest voxel they are refused in one line naming both files and the shift, and turned
// 0.5 degrees in one line naming the angle.
TEST(GridMatch, FilesOfOneAffineAreOneGridInEveryOrientationAndForm)
{
    const GridRole labels = {"labels.nii", "the labels"}, brain = {"brain.nii", "the brain"};
    testsupport::forEachPlacedPair([&](const testsupport::PlacedPair& pair) {
        const PlacedGrid onto = placedGridOf(pair.grid->dims, pair.brainRes, pair.brain, true);
        const PlacedGrid own = placedGridOf(pair.grid->dims, pair.labelsRes, pair.labels, true);
        const GridMatch match = matchGrid(onto, own);
        if (!pair.moved) {
            EXPECT_TRUE(match.found && match.rearrangement.isIdentity())
                << pair.what << ": " << match.difference;
            return;
        }
        ASSERT_FALSE(match.found) << pair.what;
        const std::string line = gridRefusal(labels, own, brain, onto, match.difference);
        const std::string grids = "error: the labels labels.nii (" + gridText(*pair.grid) +
                                  ") and the brain brain.nii (" + gridText(*pair.grid) +
                                  ") lie on different grids as their headers place them: ";
        if (pair.turned) {
            const std::string turned = grids + "their axes differ by an angle of ";
            ASSERT_EQ(line.substr(0, turned.size()), turned) << pair.what;
            EXPECT_NEAR(std::stod(line.substr(turned.size())), 0.5, 0.05) << pair.what;
            EXPECT_EQ(line.substr(line.size() - 8), " degrees") << pair.what;
            return;
        }
        EXPECT_EQ(line, grids + "one lies (" + millimetres(pair.shift[0]) + ", " +
                            millimetres(pair.shift[1]) + ", " + millimetres(pair.shift[2]) +
                            ") mm from the other")
            << pair.what;
    });
}

// Both files placed by quaternion forms alone, one stored reversed along an axis (its first
// voxel, about which its rounding turns it, at another corner): half turns about a diagonal,
// whose rounding turns the two by different angles about different voxels, still lie on one
// grid, put back by the reversal; shifted a fifth of a voxel along that axis they do not.
TEST(GridMatch, QuaternionFormsOfOneGridStoredReversedAreOneGrid)
{
    const testsupport::GridSize& conformed = testsupport::userGrids()[2];
    for (const testsupport::Orientation& o : testsupport::allOrientations())
        for (int reversed = 0; reversed < 3; ++reversed)
            for (const double part : {0.0, 0.2}) {
                const std::string what = o.name + ", reversed along " + std::to_string(reversed) +
                                         ", shifted " + std::to_string(part);
                double exact[3][4], stored[3][4];
                testsupport::exactAffine(o, conformed, exact);
                AxisRearrangement r;
                r.reversed[reversed] = true;
                rearrangedMap(exact, r, conformed.dims, stored);
                stored[o.axis[reversed]][3] += part * conformed.voxel[reversed];
                float brainRes[3], labelsRes[3];
                const VolumeGeometry brain =
                    testsupport::writtenGeometry(exact, testsupport::Form::Quaternion, brainRes);
                const VolumeGeometry labels =
                    testsupport::writtenGeometry(stored, testsupport::Form::Quaternion, labelsRes);
                const GridMatch match =
                    matchGrid(placedGridOf(conformed.dims, brainRes, brain, true),
                              placedGridOf(conformed.dims, labelsRes, labels, true));
                if (part != 0.0) {
                    EXPECT_FALSE(match.found) << what;
                    continue;
                }
                ASSERT_TRUE(match.found) << what << ": " << match.difference;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(match.rearrangement.from[k], k) << what;
                    EXPECT_EQ(match.rearrangement.reversed[k], k == reversed) << what;
                }
            }
}

}  // namespace
