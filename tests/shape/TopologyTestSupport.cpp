/*
 * Builds label volumes for the topology tests and checks an OVQ_3DTopology against the labels it
 * was built from. PhantomLabels combines FilledVolume and PaintEllipsoid with draws from an Lcg,
 * so each seed always gives the same volume. AtlasBlock loads the atlas and reads its voxels
 * through VoxelAsInt. ExpectMatchesLabels works out from GetRightLeftRegionIds which faces and
 * list entries should exist, then compares them with the stored faces, with ListOf walks and with
 * CheckStructureConsistency. ExpectSameTopology compares two topologies face by face and list by
 * list, and RandomMoves adds up the results of MoveFace calls on faces picked through the region
 * lists.
 */
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "vol3d/volumeloader.h"

namespace topotest {

HeapMatrix3D<unsigned char> FilledVolume(int depth, int height, int width, unsigned char fill)
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(depth, height, width);
    v.InitValue(fill);
    return v;
}

void PaintEllipsoid(HeapMatrix3D<unsigned char>& v, unsigned char label, double z, double y,
                    double x, double rz, double ry, double rx)
{
    // Voxel centres sit at integer coordinates and every radius is a divisor, so each must be
    // nonzero. Example: a centre of 2.5 and a radius of 1.5 cover indices 1 to 4 on that axis. A
    // later paint overwrites an earlier one wherever they overlap.
    for (int k = 0; k < v.Depth(); ++k)
        for (int j = 0; j < v.Height(); ++j)
            for (int i = 0; i < v.Width(); ++i) {
                const double dz = (k - z) / rz, dy = (j - y) / ry, dx = (i - x) / rx;
                if (dz * dz + dy * dy + dx * dx <= 1.0)
                    v(k, j, i) = label;
            }
}

namespace {

// A value in [lo, hi) drawn from r.
double Uniform(Lcg& r, double lo, double hi)
{
    // Next() % 10000 gives 0..9999, so hi itself is never reached: for [0.36, 0.44) the largest
    // value is 0.439992.
    return lo + (hi - lo) * (r.Next() % 10000) / 10000.0;
}

}  // namespace

HeapMatrix3D<unsigned char> PhantomLabels(int depth, int height, int width, uint32_t seed)
{
    // Every shape depends on the order of the draws below, so reordering any Uniform or Below call
    // changes the phantom made for a given seed.
    Lcg r(seed);
    HeapMatrix3D<unsigned char> v = FilledVolume(depth, height, width, 0);
    const double D = depth, H = height, W = width;
    // Centred radii of at most 44 % of each extent keep the outer ellipsoid inside the volume,
    // because 0.5 + 0.44 < 1.
    PaintEllipsoid(v, 1, D / 2, H / 2, W / 2, D * Uniform(r, 0.36, 0.44),
                   H * Uniform(r, 0.36, 0.44), W * Uniform(r, 0.36, 0.44));
    // Deep structures in pairs left and right of the midline, some of them touching.
    for (int label = 2; label <= 5; ++label) {
        // Even labels (2, 4) go to the low-x side of the midline and odd labels (3, 5) to the
        // high-x side, each offset by 6 to 20 % of the width.
        const double side = (label % 2 == 0) ? -1.0 : 1.0;
        const double z = D * Uniform(r, 0.38, 0.62), y = H * Uniform(r, 0.35, 0.65);
        const double x = W / 2 + side * W * Uniform(r, 0.06, 0.2);
        PaintEllipsoid(v, static_cast<unsigned char>(label), z, y, x, D * Uniform(r, 0.08, 0.17),
                       H * Uniform(r, 0.08, 0.17), W * Uniform(r, 0.06, 0.14));
    }
    // A structure cut by the lower depth border of the volume.
    PaintEllipsoid(v, 6, 0.0, H * Uniform(r, 0.4, 0.6), W * Uniform(r, 0.4, 0.6), D * 0.2, H * 0.15,
                   W * 0.2);
    // A sheet one voxel thick.
    const int sheetRow = static_cast<int>(H * Uniform(r, 0.25, 0.35));
    // Integer division sets the sheet's extent: for depth 22 and width 30 it covers depths 7..13
    // and columns 7..21 in the single row sheetRow.
    for (int k = depth / 3; k < 2 * depth / 3; ++k)
        for (int i = width / 4; i < 3 * width / 4; ++i)
            v(k, sheetRow, i) = 7;
    // Isolated voxels.
    for (int n = 0; n < 5; ++n)
        v(r.Below(depth), r.Below(height), r.Below(width)) = 8;
    return v;
}

std::string AtlasPath()
{
    // AtlasBlock reports false when nothing can be loaded from this fixed path.
    return "/usr/share/mricron/templates/aal.nii.gz";
}

// Tries the element types in order; a float voxel is rounded to the nearest int. The index is not
// checked, so the caller must keep it below the voxel count.
int VoxelAsInt(const Vol3DBase& v, int64_t index)
{
    if (auto u8 = dynamic_cast<const Vol3D<unsigned char>*>(&v))
        return u8->data()[index];
    if (auto s16 = dynamic_cast<const Vol3D<short>*>(&v))
        return s16->data()[index];
    if (auto u16 = dynamic_cast<const Vol3D<unsigned short>*>(&v))
        return u16->data()[index];
    if (auto s32 = dynamic_cast<const Vol3D<int>*>(&v))
        return s32->data()[index];
    if (auto f32 = dynamic_cast<const Vol3D<float>*>(&v))
        return static_cast<int>(std::lround(f32->data()[index]));
    return -1;
}

bool AtlasBlock(int side, HeapMatrix3D<unsigned char>& out)
{
    // The unique_ptr owns the loaded volume. A failed load, or an atlas smaller than side on any
    // axis, gives false before any voxel is read.
    std::unique_ptr<Vol3DBase> atlas(VolumeLoader::load(AtlasPath()));
    if (!atlas || atlas->dimX() < side || atlas->dimY() < side || atlas->dimZ() < side)
        return false;
    const int nx = atlas->dimX(), ny = atlas->dimY(), nz = atlas->dimZ();
    auto at = [&](int z, int y, int x) {
        // x runs fastest, then y, then z. Example with nx = 91, ny = 109: (z, y, x) = (1, 2, 3)
        // gives (1 * 109 + 2) * 91 + 3 = 10104.
        return VoxelAsInt(*atlas, (int64_t(z) * ny + y) * nx + x);
    };
    // For an element type that VoxelAsInt does not handle, every read would be -1, so probing one
    // voxel is enough to give up.
    if (at(0, 0, 0) < 0)
        return false;
    int best = -1, bz = 0, by = 0, bx = 0;
    // Blocks start every side/2 voxels, and each block is sampled on every second voxel, so a side
    // of 8 takes 4^3 = 64 samples. The strict > keeps the first block, in z, y, x scan order, with
    // the most distinct labels. Block (0, 0, 0) always exists, so best is always set.
    const int step = std::max(1, side / 2);
    for (int z = 0; z + side <= nz; z += step)
        for (int y = 0; y + side <= ny; y += step)
            for (int x = 0; x + side <= nx; x += step) {
                std::set<int> labels;
                for (int k = 0; k < side; k += 2)
                    for (int j = 0; j < side; j += 2)
                        for (int i = 0; i < side; i += 2)
                            labels.insert(at(z + k, y + j, x + i));
                if (static_cast<int>(labels.size()) > best) {
                    best = static_cast<int>(labels.size());
                    bz = z;
                    by = y;
                    bx = x;
                }
            }
    out.SetDimension(side, side, side);
    for (int k = 0; k < side; ++k)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                out(k, j, i) =
                    static_cast<unsigned char>(std::clamp(at(bz + k, by + j, bx + i), 0, 255));
    return true;
}

std::vector<FaceKey> ListOf(OVQ_Region& region, int axis, int slice, bool fromHead)
{
    // Only the axis coordinate is set at the start. After each list call c is read back as the
    // position of the face whose orientation was returned, and a negative orientation ends the
    // walk.
    std::vector<FaceKey> faces;
    int c[3] = {0, 0, 0};
    c[axis] = slice;
    const char a = static_cast<char>(axis);
    int o = fromHead ? region.GetFirstInListAt(a, c[0], c[1], c[2])
                     : region.GetLastInListAt(a, c[0], c[1], c[2]);
    while (o >= 0) {
        faces.emplace_back(o, c[0], c[1], c[2]);
        // A cap of one million faces stops a walk over a list that loops back on itself; the
        // failure is reported and the faces gathered so far are returned.
        if (faces.size() > 1000000u) {
            ADD_FAILURE() << "list (" << axis << ", " << slice << ") of region " << region.Id()
                          << " does not end";
            break;
        }
        o = fromHead ? region.GetNextInListAt(a, c[0], c[1], c[2])
                     : region.GetPrevInListAt(a, c[0], c[1], c[2]);
    }
    return faces;
}

namespace {

std::string Describe(const FaceKey& f)
{
    return "face (" + std::to_string(std::get<0>(f)) + ", " + std::to_string(std::get<1>(f)) +
           ", " + std::to_string(std::get<2>(f)) + ", " + std::to_string(std::get<3>(f)) + ")";
}

// Calls f(o, c1, c2, c3) for every face position of the volume.
template <class F>
void ForEachFacePosition(const OVQ_3DTopology& t, F f)
{
    for (int o = 0; o < 3; ++o) {
        int extent[3] = {t.Depth(), t.Height(), t.Width()};
        // Orientation o has one more face position than voxels along its own axis, which includes
        // both border faces: a depth of 22 gives 23 positions for o = 0.
        extent[o] += 1;
        for (int k = 0; k < extent[0]; ++k)
            for (int j = 0; j < extent[1]; ++j)
                for (int i = 0; i < extent[2]; ++i)
                    f(o, k, j, i);
    }
}

// Region ids on the sides of a stored face, sorted, free sides left out.
std::vector<int> SideIds(const OVQ_BndFace& face)
{
    std::vector<int> ids;
    for (const OVQ_FaceOfRegion& s : face.side)
        if (s.region_id >= 0)
            ids.push_back(s.region_id);
    // Sorting makes the comparison independent of which side holds which region.
    std::sort(ids.begin(), ids.end());
    return ids;
}

typedef std::tuple<int, int, int> ListKey;  // region, axis, slice

}  // namespace

void ExpectMatchesLabels(OVQ_3DTopology& t)
{
    std::map<ListKey, std::set<FaceKey>> expected;
    int stored[3] = {0, 0, 0};
    int expectedVisits = 0;
    int failures = 0;
    // Pass one. A position whose two ids are equal must hold no face; one whose ids differ must
    // hold a face whose side regions are those ids. After more than five failures the rest of the
    // positions are skipped, and the later phases do not run.
    ForEachFacePosition(t, [&](int o, int k, int j, int i) {
        if (failures > 5)
            return;
        short right = -1, left = -1;
        t.GetRightLeftRegionIds(right, left, static_cast<char>(o), k, j, i);
        OVQ_BndFace* face = t.Get2DBndFace(static_cast<char>(o), k, j, i);
        const FaceKey key(o, k, j, i);
        if (right == left) {
            if (face != nullptr) {
                ADD_FAILURE() << Describe(key) << " is stored but separates no labels";
                ++failures;
            }
            return;
        }
        if (face == nullptr) {
            ADD_FAILURE() << Describe(key) << " separates " << right << " and " << left
                          << " but is not stored";
            ++failures;
            return;
        }
        ++stored[o];
        std::vector<int> ids;
        for (int id : {int(right), int(left)}) {
            if (id < 0)
                continue;
            ids.push_back(id);
            // Each side with a positive id adds 2, which is the total CheckStructureConsistency
            // must return; region 0 and negative ids add nothing.
            if (id > 0)
                expectedVisits += 2;
            for (int axis = 0; axis < 3; ++axis)
                if (axis != o)
                    expected[ListKey(id, axis, axis == 0 ? k : axis == 1 ? j : i)].insert(key);
        }
        std::sort(ids.begin(), ids.end());
        if (SideIds(*face) != ids) {
            ADD_FAILURE() << Describe(key) << " has other regions on its sides than its labels";
            ++failures;
        }
    });
    if (failures > 0)
        return;
    // Equal counts per orientation mean the store holds no faces beyond those found at their
    // positions.
    for (int o = 0; o < 3; ++o)
        EXPECT_EQ(stored[o], t.FaceStore(static_cast<char>(o))->NumElements())
            << "orientation " << o;

    const int extent[3] = {t.Depth(), t.Height(), t.Width()};
    for (int id = 0; id < OVQ_3DTopology::kNumRegions && failures == 0; ++id) {
        OVQ_Region& region = *t.Region(static_cast<short>(id));
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(region.NumSlices(static_cast<char>(axis)), extent[axis]);
            for (int slice = 0; slice < extent[axis]; ++slice) {
                const std::vector<FaceKey> forward = ListOf(region, axis, slice, true);
                std::vector<FaceKey> backward = ListOf(region, axis, slice, false);
                std::reverse(backward.begin(), backward.end());
                const std::set<FaceKey> listed(forward.begin(), forward.end());
                const auto want = expected.find(ListKey(id, axis, slice));
                const std::set<FaceKey> none;
                const std::set<FaceKey>& wanted = want == expected.end() ? none : want->second;
                // The backward walk, once reversed, must match the forward walk. The set being the
                // same size as the list means no face repeats. A list with no expected entry must
                // be empty.
                if (forward != backward || listed.size() != forward.size() || listed != wanted) {
                    ADD_FAILURE() << "list (" << axis << ", " << slice << ") of region " << id
                                  << ": " << forward.size() << " faces walked, " << wanted.size()
                                  << " boundary faces expected";
                    ++failures;
                    // The break only leaves the slice loop; the failures == 0 test in the region
                    // loop then stops the remaining regions.
                    break;
                }
            }
        }
    }
    if (failures == 0) {
        EXPECT_EQ(t.CheckStructureConsistency(), expectedVisits);
    }
}

void ExpectSameTopology(OVQ_3DTopology& a, OVQ_3DTopology& b, bool sameOrder)
{
    ASSERT_EQ(a.Depth(), b.Depth());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.Width(), b.Width());
    for (int k = 0; k < a.Depth(); ++k)
        for (int j = 0; j < a.Height(); ++j)
            for (int i = 0; i < a.Width(); ++i)
                ASSERT_EQ(a.Labels().Data(k, j, i), b.Labels().Data(k, j, i))
                    << "voxel " << k << " " << j << " " << i;
    int failures = 0;
    ForEachFacePosition(a, [&](int o, int k, int j, int i) {
        const OVQ_BndFace* fa = a.Get2DBndFace(static_cast<char>(o), k, j, i);
        const OVQ_BndFace* fb = b.Get2DBndFace(static_cast<char>(o), k, j, i);
        if (failures > 5 || (fa == nullptr && fb == nullptr))
            return;
        // SideIds is reached only when both faces exist: both null returned earlier, and differing
        // nullness stops the || at its first operand.
        if ((fa == nullptr) != (fb == nullptr) || SideIds(*fa) != SideIds(*fb)) {
            ADD_FAILURE() << Describe(FaceKey(o, k, j, i)) << " differs between the two topologies";
            ++failures;
        }
    });
    for (int o = 0; o < 3; ++o)
        EXPECT_EQ(a.FaceStore(static_cast<char>(o))->NumElements(),
                  b.FaceStore(static_cast<char>(o))->NumElements());
    const int extent[3] = {a.Depth(), a.Height(), a.Width()};
    for (int id = 0; id < OVQ_3DTopology::kNumRegions && failures == 0; ++id)
        for (int axis = 0; axis < 3 && failures == 0; ++axis)
            for (int slice = 0; slice < extent[axis]; ++slice) {
                std::vector<FaceKey> la = ListOf(*a.Region(static_cast<short>(id)), axis, slice);
                std::vector<FaceKey> lb = ListOf(*b.Region(static_cast<short>(id)), axis, slice);
                // Without sameOrder, both lists are sorted so that only their contents are
                // compared.
                if (!sameOrder) {
                    std::sort(la.begin(), la.end());
                    std::sort(lb.begin(), lb.end());
                }
                if (la != lb) {
                    ADD_FAILURE() << "list (" << axis << ", " << slice << ") of region " << id
                                  << " differs";
                    ++failures;
                    break;
                }
            }
}

int RandomMoves(OVQ_3DTopology& t, int attempts, Lcg& random)
{
    int made = 0;
    for (int n = 0; n < attempts; ++n) {
        // The direction is drawn at the start of every attempt, including attempts that are later
        // skipped.
        const char dir = random.Below(2) == 0 ? char(1) : char(-1);
        // Every fifth attempt (n = 4, 9, ...) moves any face position, whether or not it is a
        // boundary. These attempts never fall on n % 50 == 0, so a refresh of the active regions
        // is never skipped.
        if (n % 5 == 4) {
            const int o = random.Below(3);
            int extent[3] = {t.Depth(), t.Height(), t.Width()};
            extent[o] += 1;
            made += t.MoveFace(static_cast<char>(o), random.Below(extent[0]),
                               random.Below(extent[1]), random.Below(extent[2]), dir);
            continue;
        }
        if (n % 50 == 0)
            t.GetAllActiveRegions();
        const std::vector<unsigned char>& active = t.ActiveRegions();
        if (active.empty())
            continue;
        OVQ_Region& region =
            *t.Region(active[static_cast<size_t>(random.Below(static_cast<int>(active.size())))]);
        const char axis = static_cast<char>(random.Below(3));
        const int lo = region.LowestSlice(axis), hi = region.HighestSlice(axis);
        // hi < lo means the region has no slice on this axis.
        if (hi < lo)
            continue;
        const int slice = lo + random.Below(hi - lo + 1);
        const int count = region.GetNumFacesAt(axis, slice);
        if (count == 0)
            continue;
        int c[3] = {0, 0, 0};
        c[int(axis)] = slice;
        int o = region.GetFirstInListAt(axis, c[0], c[1], c[2]);
        // Fewer than count steps from the head always stay inside the list.
        for (int step = random.Below(count); step > 0; --step)
            o = region.GetNextInListAt(axis, c[0], c[1], c[2]);
        made += t.MoveFace(static_cast<char>(o), c[0], c[1], c[2], dir);
    }
    return made;
}

}  // namespace topotest
