// Building the label topology and keeping it up to date through face moves.
#include "shape/ovqShape3DRepresentation.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "shape/ovqTopologyTables.h"

namespace {
// A store sized to the volume gets one bucket per this many face positions, within
// [standard count, kMaxStoreBuckets]; every bucket holds one face record inline.
const int64_t kPositionsPerBucket = 32;
// 2^16, or 65,536 buckets.
const int64_t kMaxStoreBuckets = 1 << 16;
}  // namespace

OVQ_3DTopology::OVQ_3DTopology()
{
    // The windows start zeroed, and FillTopologyTables runs on every construction.
    std::fill(_plane_window, _plane_window + 6, short(0));
    std::fill(_cube_window, _cube_window + 9, short(0));
    FillTopologyTables();
}

OVQ_3DTopology::~OVQ_3DTopology() = default;

void OVQ_3DTopology::Clear()
{
    // Empties the three face stores and every region's lists; the dimensions, labels and region
    // ids stay.
    _faces_xy.Clear();
    _faces_yz.Clear();
    _faces_xz.Clear();
    for (OVQ_Region& region : _regions)
        region.Clear();
}

void OVQ_3DTopology::SizeFaceStores()
{
    for (char o = 0; o < 3; ++o) {
        // Extents of the grid of face positions of orientation o.
        int64_t grid[3] = {_depth, _height, _width};
        // Faces perpendicular to axis o lie on planes 0..extent, one more than there are voxels; a
        // depth of 10 gives 11 positions along it for o = 0.
        grid[int(o)] += 1;
        OVQ_HashedMatrix3D<OVQ_BndFace>* store = Store(o);
        // A preset bucket count overrides the volume-based sizing and uses the standard strides.
        if (_store_buckets > 0) {
            store->SetHashing(_store_buckets, OVQ_HashedMatrix3D<OVQ_BndFace>::kStandardPlaneStride,
                              OVQ_HashedMatrix3D<OVQ_BndFace>::kStandardRowStride);
            continue;
        }
        // Consecutive face positions go to consecutive buckets.
        const int64_t positions = grid[0] * grid[1] * grid[2];
        // A 100^3 volume has 101*100*100 = 1,010,000 positions for o = 0, giving 31,562 buckets
        // unless the standard count is larger. A 200^3 volume would give 251,250 buckets and is
        // capped at 65,536.
        const int64_t buckets =
            std::min(std::max(positions / kPositionsPerBucket,
                              int64_t(OVQ_HashedMatrix3D<OVQ_BndFace>::kStandardBuckets)),
                     kMaxStoreBuckets);
        store->SetHashing(static_cast<int>(buckets), grid[1] * grid[2], grid[2]);
    }
}

bool OVQ_3DTopology::SetDimension(int depth, int height, int width)
{
    // Any negative extent, or one above kMaxExtent, resets the topology to 0x0x0 and fails.
    const bool extentsOk = depth >= 0 && height >= 0 && width >= 0 && depth <= kMaxExtent &&
                           height <= kMaxExtent && width <= kMaxExtent;
    if (!extentsOk) {
        // The call with zero extents passes every check, so the recursion stops after one level.
        SetDimension(0, 0, 0);
        return false;
    }
    _depth = depth;
    _height = height;
    _width = width;
    SizeFaceStores();
    const int64_t voxels = int64_t(depth) * height * width;
    // More than INT32_MAX voxels, or a failed label allocation for a non-empty volume, also resets
    // to empty. An empty volume is accepted whatever the allocation returns.
    if (voxels > INT32_MAX || (_labels.SetDimension(depth, height, width) == 0 && voxels > 0)) {
        SetDimension(0, 0, 0);
        return false;
    }
    // Each region is rebound to the new extents and takes its index as its id, which its side
    // records on faces are keyed by.
    for (int i = 0; i < kNumRegions; ++i) {
        _regions[i].Set(*this);
        _regions[i].SetId(static_cast<short>(i));
    }
    return true;
}

bool OVQ_3DTopology::CreateTopology(const HeapMatrix3D<unsigned char>& labels)
{
    // A failed sizing leaves the topology empty and copies nothing.
    if (!SetDimension(labels.Depth(), labels.Height(), labels.Width()))
        return false;
    for (int k = 0; k < _depth; ++k)
        for (int j = 0; j < _height; ++j)
            for (int i = 0; i < _width; ++i)
                _labels(k, j, i) = labels.Data(k, j, i);
    // Faces are built from the labels first, because activity is read from the face lists.
    InitializeFaces();
    GetAllActiveRegions();
    return true;
}

void OVQ_3DTopology::InitializeFaces()
{
    const int extent[3] = {_depth, _height, _width};
    // Orientation o: its own axis outermost (upper border included), then the other two
    // axes in ascending order. This order is the order of the face lists.
    for (char o = 0; o < 3; ++o) {
        // a1 < a2 are the two other axes: o = 0 gives 1 and 2, o = 1 gives 0 and 2, o = 2 gives 0
        // and 1.
        const int a1 = (o == 0) ? 1 : 0;
        const int a2 = (o == 2) ? 1 : 2;
        int c[3];
        // c[o] runs up to the extent itself, so border faces between a voxel and the outside are
        // visited. The outside side reads -1, and only the inside label lists those faces.
        for (c[int(o)] = 0; c[int(o)] <= extent[int(o)]; ++c[int(o)]) {
            for (c[a1] = 0; c[a1] < extent[a1]; ++c[a1]) {
                for (c[a2] = 0; c[a2] < extent[a2]; ++c[a2]) {
                    short lower = -1, upper = -1;
                    GetRightLeftRegionIds(lower, upper, o, c[0], c[1], c[2]);
                    // Equal labels on both sides mean no boundary.
                    if (upper == lower)
                        continue;
                    // Both labels list the face, and faces are appended, so this loop order
                    // becomes the list order.
                    if (upper != -1)
                        _regions[upper].InsertToListAt(o, c[0], c[1], c[2]);
                    if (lower != -1)
                        _regions[lower].InsertToListAt(o, c[0], c[1], c[2]);
                }
            }
        }
    }
}

void OVQ_3DTopology::GetAllActiveRegions()
{
    // A region is active when any of its lists holds a face. The test moves that region's cursor
    // and current axis.
    _active_regions.clear();
    for (int i = 0; i < kNumRegions; ++i) {
        int c1 = 0, c2 = 0, c3 = 0;
        if (_regions[i].GetFirstInList(c1, c2, c3) >= 0)
            _active_regions.push_back(static_cast<unsigned char>(i));
    }
}

void OVQ_3DTopology::MeasureRegionSize()
{
    // Each label value indexes counts, and every region's voxel count is replaced; labels that do
    // not occur get 0.
    int counts[kNumRegions] = {0};
    for (int k = 0; k < _depth; ++k)
        for (int j = 0; j < _height; ++j)
            for (int i = 0; i < _width; ++i)
                ++counts[_labels.Data(k, j, i)];
    for (int i = 0; i < kNumRegions; ++i)
        _regions[i].Statistics().voxels = counts[i];
}

int OVQ_3DTopology::MoveFace(char o, int c1, int c2, int c3, char dir)
{
    if (!IsMoveAllowed4Face(o, c1, c2, c3, dir))
        return 0;
    // For dir +1 the destination is the voxel at the face (c along o) and the source the one below
    // (c-1). For dir -1 the destination is c-1 and the source c, since (-1-1)/2 = -1 and (-1+1)/2
    // = 0. The source label spreads into the destination, moving the face by one voxel.
    int destination[3] = {c1, c2, c3};
    int source[3] = {c1, c2, c3};
    destination[int(o)] += (dir - 1) / 2;
    source[int(o)] -= (dir + 1) / 2;
    if (!_labels.Valid(destination[0], destination[1], destination[2]) ||
        !_labels.Valid(source[0], source[1], source[2]))
        return 0;

    const unsigned char label_new = _labels(source[0], source[1], source[2]);
    const unsigned char label_old = _labels(destination[0], destination[1], destination[2]);
    // The destination voxel's faces are unlinked from the old label before the relabel, while the
    // labels still show it on one side, as UpdateFaceTopologyRemoveOld asserts.
    for (const OVQ_BndFaceIndex<char>& f : gb_faces_of_cube)
        UpdateFaceTopologyRemoveOld(f.orientation, destination[0] + f.c1, destination[1] + f.c2,
                                    destination[2] + f.c3, label_old);
    _labels(destination[0], destination[1], destination[2]) = label_new;
    // After the relabel, each of those faces is listed again for its new labels, or erased where
    // both sides now match.
    for (const OVQ_BndFaceIndex<char>& f : gb_faces_of_cube)
        UpdateFaceTopologyAddNew(f.orientation, destination[0] + f.c1, destination[1] + f.c2,
                                 destination[2] + f.c3);

    // The voxel counts follow the move without a recount.
    ++_regions[label_new].Statistics().voxels;
    --_regions[label_old].Statistics().voxels;
    return 1;
}

void OVQ_3DTopology::UpdateFaceTopologyRemoveOld(char o, int c1, int c2, int c3, short label_old)
{
    // Positions outside the volume are skipped.
    if (!IsFaceInVolume(o, c1, c2, c3))
        return;
    short id_right = -1, id_left = -1;
    GetRightLeftRegionIds(id_right, id_left, o, c1, c2, c3);
    assert(id_right==label_old || id_left==label_old);
    assert((((label_old) < 0) ? false : true));
    // Only the old label's side is unlinked and cleared; the other label keeps its listing, and
    // the stored face stays.
    _regions[label_old].RemoveFromListAt(o, c1, c2, c3);
}

void OVQ_3DTopology::UpdateFaceTopologyAddNew(char o, int c1, int c2, int c3)
{
    if (!IsFaceInVolume(o, c1, c2, c3))
        return;
    short id_right = -1, id_left = -1;
    GetRightLeftRegionIds(id_right, id_left, o, c1, c2, c3);
    // With the same label on both sides, the face is no longer a boundary, so it leaves both
    // regions and the store.
    if (id_right == id_left) {
        RemoveFaceFromList(o, c1, c2, c3);
        return;
    }
    // The stored face must exist before InsertToListAt links it. A label that already lists the
    // face keeps it in place.
    Create2DBndFace(o, c1, c2, c3);
    if (id_left != -1)
        _regions[id_left].InsertToListAt(o, c1, c2, c3);
    if (id_right != -1)
        _regions[id_right].InsertToListAt(o, c1, c2, c3);
}

void OVQ_3DTopology::RemoveFaceFromList(char o, int c1, int c2, int c3)
{
    if (!IsFaceInVolume(o, c1, c2, c3))
        return;
    short id_right = -1, id_left = -1;
    GetRightLeftRegionIds(id_right, id_left, o, c1, c2, c3);
    // Regions are unlinked before the erase, because unlinking reads their side records on the
    // stored face.
    if (id_right != -1)
        _regions[id_right].RemoveFromListAt(o, c1, c2, c3);
    if (id_left != -1)
        _regions[id_left].RemoveFromListAt(o, c1, c2, c3);
    Store(o)->Erase(c1, c2, c3);
}

int OVQ_3DTopology::CheckStructureConsistency(bool first2last, char mode, char value_assertion)
{
    // Slices up to the largest extent are tried; those past an axis's lists give -1 and are
    // skipped.
    const int lastSlice = std::max(_depth, std::max(_height, _width));
    int visits = 0;
    // Region 0 is not walked, which is why a face touching label 0 or the outside gets half the
    // visits.
    for (int id = 1; id < kNumRegions; ++id) {
        OVQ_Region& region = _regions[id];
        for (char axis = 0; axis < 3; ++axis) {
            for (int slice = 0; slice <= lastSlice; ++slice) {
                int c1 = 0, c2 = 0, c3 = 0;
                OVQ_Region::ToAt(axis, c1, c2, c3, slice);
                int o = first2last ? region.GetFirstInListAt(axis, c1, c2, c3)
                                   : region.GetLastInListAt(axis, c1, c2, c3);
                while (o >= 0) {
                    OVQ_BndFace* pface = Get2DBndFace(static_cast<char>(o), c1, c2, c3);
                    assert(pface != 0);
                    short id_right = -1, id_left = -1;
                    GetRightLeftRegionIds(id_right, id_left, static_cast<char>(o), c1, c2, c3);
                    assert((((id_right) < 0) ? false : true) || (((id_left) < 0) ? false : true));
                    assert(id_right != id_left);
                    // Mode 0 zeroes the tag, 1 adds one per visit and 2 subtracts one. Mode 3
                    // checks the count: value_assertion for a face between two positive labels,
                    // half of it otherwise. Any other mode is written as the tag.
                    switch (mode) {
                    case 0: pface->_tag = 0; break;
                    case 1: ++pface->_tag; break;
                    case 2: --pface->_tag; break;
                    case 3:
                        if (id_right > 0 && id_left > 0)
                            assert(pface->_tag == value_assertion);
                        else
                            assert(pface->_tag == value_assertion/2);
                        break;
                    default: pface->_tag = static_cast<unsigned char>(mode); break;
                    }
                    ++visits;
                    // Walking backward follows the prev links, so comparing the two directions
                    // checks both link chains.
                    o = first2last ? region.GetNextInListAt(axis, c1, c2, c3)
                                   : region.GetPrevInListAt(axis, c1, c2, c3);
                }
            }
        }
    }
    return visits;
}

int OVQ_3DTopology::CheckStructureConsistency()
{
    // Zero the tags, count the visits, check the counts (4 for a face between two labels
    // other than the background, 2 otherwise), zero again; once in each direction.
    const char walks[4][2] = {{0, 0}, {1, 0}, {3, 4}, {0, 0}};
    int num_from_first2last = 0;
    int num_from_last2first = 0;
    for (int w = 0; w < 4; ++w) {
        // Only the count of the first walk in each direction is kept.
        const int n = CheckStructureConsistency(true, walks[w][0], walks[w][1]);
        if (w == 0)
            num_from_first2last = n;
    }
    for (int w = 0; w < 4; ++w) {
        const int n = CheckStructureConsistency(false, walks[w][0], walks[w][1]);
        if (w == 0)
            num_from_last2first = n;
    }
    // Equal counts show that the next and prev chains reach the same number of faces.
    assert(num_from_first2last == num_from_last2first);
    return num_from_first2last;
}

int OVQ_3DTopology::NeighnoringRegions(int& k1, int& j1, int& i1, int& k2, int& j2, int& i2, char o,
                                       int c1, int c2, int c3)
{
    if (o < 0 || o > 2)
        return 0;
    // For o = 0 at (5, 2, 3) the voxels are (4, 2, 3) and (5, 2, 3). The result is 1 only when
    // both are inside, so border faces give 0.
    int lower[3] = {c1, c2, c3};
    lower[int(o)] -= 1;
    k1 = lower[0];
    j1 = lower[1];
    i1 = lower[2];
    k2 = c1;
    j2 = c2;
    i2 = c3;
    return (_labels.Valid(k1, j1, i1) && _labels.Valid(k2, j2, i2)) ? 1 : 0;
}

OVQ_Region* OVQ_3DTopology::Region(short id)
{
    // Ids outside 0..kNumRegions-1 give null.
    if (id < 0 || id >= kNumRegions)
        return nullptr;
    return &_regions[id];
}

bool OVQ_3DTopology::IsFaceInVolume(char o, int c1, int c2, int c3) const
{
    if (o < 0 || o > 2)
        return false;
    // The limit along o is the extent, elsewhere extent-1. A depth of 10 allows c1 from 0 to 10
    // for o = 0, and from 0 to 9 otherwise.
    int limit[3] = {_depth - 1, _height - 1, _width - 1};
    limit[int(o)] += 1;
    return c1 >= 0 && c1 <= limit[0] && c2 >= 0 && c2 <= limit[1] && c3 >= 0 && c3 <= limit[2];
}

OVQ_HashedMatrix3D<OVQ_BndFace>* OVQ_3DTopology::Store(char o)
{
    // Orientation 0 faces lie in the x-y plane (across depth), 1 in x-z (across rows), 2 in y-z
    // (across columns).
    switch (o) {
    case 0: return &_faces_xy;
    case 1: return &_faces_xz;
    case 2: return &_faces_yz;
    default: return nullptr;
    }
}

const OVQ_HashedMatrix3D<OVQ_BndFace>* OVQ_3DTopology::FaceStore(char o) const
{
    // Reuses Store for the const lookup; Store itself changes nothing.
    return const_cast<OVQ_3DTopology*>(this)->Store(o);
}

OVQ_BndFace* OVQ_3DTopology::Get2DBndFace(char o, int c1, int c2, int c3)
{
    // Positions outside the volume give null without reaching the store.
    if (!IsFaceInVolume(o, c1, c2, c3))
        return nullptr;
    return (*Store(o))(c1, c2, c3);
}

OVQ_BndFace* OVQ_3DTopology::Get2DBndFace(const OVQ_BndFaceIndex<short>& index)
{
    return Get2DBndFace(index.orientation, index.c1, index.c2, index.c3);
}

OVQ_BndFace* OVQ_3DTopology::Create2DBndFace(char o, int c1, int c2, int c3)
{
    if (!IsFaceInVolume(o, c1, c2, c3))
        return nullptr;
    return Store(o)->Add(c1, c2, c3);
}

int OVQ_3DTopology::GetPosFromPointer(int& c1, int& c2, int& c3,
                                      const OVQ_BndFaceIndex<short>& index) const
{
    // An invalid index ends a walk: the result is -1 and the coordinates stay as they were.
    if (!index.IsValid())
        return -1;
    c1 = index.c1;
    c2 = index.c2;
    c3 = index.c3;
    return index.orientation;
}

short OVQ_3DTopology::LabelAt(int c1, int c2, int c3) const
{
    // Outside voxels read -1, which differs from every label value 0..255.
    return _labels.Valid(c1, c2, c3) ? short(_labels.Data(c1, c2, c3)) : short(-1);
}

void OVQ_3DTopology::GetRightLeftRegionIds(short& id_right, short& id_left, char o, int c1, int c2,
                                           int c3) const
{
    id_right = -1;
    id_left = -1;
    if (o < 0 || o > 2)
        return;
    // Right is the voxel below the face along o, left the voxel at its coordinates. For o = 2 at
    // (4, 5, 6), right is read at (4, 5, 5) and left at (4, 5, 6); at c3 = 0, right is -1.
    int lower[3] = {c1, c2, c3};
    lower[int(o)] -= 1;
    id_left = LabelAt(c1, c2, c3);
    id_right = LabelAt(lower[0], lower[1], lower[2]);
}

bool OVQ_3DTopology::IsRegionFace(short id, const OVQ_BndFaceIndex<short>& face) const
{
    short id_right = -1, id_left = -1;
    GetRightLeftRegionIds(id_right, id_left, face.orientation, face.c1, face.c2, face.c3);
    // A face inside a single label belongs to no region, not even that label's.
    return id_right != id_left && (id_right == id || id_left == id);
}

void OVQ_3DTopology::FacePosition(Point3D<float>& p, char o, int c1, int c2, int c3)
{
    const float k = static_cast<float>(c1);
    const float j = static_cast<float>(c2);
    const float i = static_cast<float>(c3);
    // The position is (x, y, z) = (column, row, depth). The coordinate along o stays on the face
    // plane, and the other two move to the voxel centre: o = 0 at (2, 3, 4) gives (4.5, 3.5, 2).
    switch (o) {
    case 0: p.Set(i + 0.5f, j + 0.5f, k); break;
    case 1: p.Set(i + 0.5f, j, k + 0.5f); break;
    case 2: p.Set(i, j + 0.5f, k + 0.5f); break;
    default: break;
    }
}
