/*
 * Keeps one label's boundary faces in doubly linked lists, one per slice of each of the three
 * axes, with the next and prev links stored in this region's side record on each stored face.
 * InsertToListAt and RemoveFromListAt keep each list's head and tail, the per-axis slice extents
 * and the per-axis cursor in step. The Get*InListAt calls move that cursor within one list.
 * GetFirstInList and GetNextInList chain lists slice by slice (through _slice) and axis by axis
 * (through _flag_at_current). Set must bind a topology before any list is used, because the lists
 * are sized from it and every face lookup goes through it. MeasureBasicStatistics rebuilds
 * OVQ_RegionStat and the extents from the lists on demand.
 */
#include "shape/ovqRegion.h"

#include <cassert>

#include "Public/RF.h"
#include "shape/ovqShape3DRepresentation.h"

namespace {
// Every real slice index is below this value, so the first face inserted along an axis replaces
// it. Paired with -1 as the highest slice, an empty axis has its lowest slice above its highest.
const int kNoSlice = 9999;  // lowest slice of an axis without faces
}

void OVQ_RegionStat::Clear()
{
    // The box starts empty, with its lower corner above its upper one, so the first face counted
    // sets both ends.
    box.Set(kNoSlice, kNoSlice, kNoSlice, -1, -1, -1);
    centre.Set(0.0f, 0.0f, 0.0f);
    faces = 0;
}

void OVQ_RegionStat::OneFace(char o, int c1, int c2, int c3)
{
    // A negative orientation is not a face and is not counted.
    if (o < 0)
        return;
    // Box coordinates are (x, y, z), hence the order c3, c2, c1.
    box.SetBound(c3, c2, c1);
    Point3D<float> p;
    OVQ_3DTopology::FacePosition(p, o, c1, c2, c3);
    centre += p;
    ++faces;
}

void OVQ_RegionStat::Compute()
{
    // Callable only when faces > 0, which MeasureBasicStatistics ensures. Each face is met once
    // per axis it lies along, so twice in all. Halving therefore gives the number of distinct
    // faces: 12 visits give 6 faces. The doubling does not change the mean.
    centre = centre / static_cast<float>(faces);
    faces = faces / 2;
}

OVQ_Region::OVQ_Region()
{
    // Extents start empty (lowest above highest), so the first insertion along an axis sets both.
    for (int a = 0; a < 3; ++a) {
        _lowest_slice[a] = kNoSlice;
        _highest_slice[a] = -1;
    }
}

void OVQ_Region::Set(OVQ_3DTopology& topology)
{
    // The topology is kept as a pointer and every face lookup goes through it, so it must outlive
    // the region.
    _topology = &topology;
    // Axes 0, 1 and 2 match c1, c2 and c3, that is depth, height and width, so list (a, t) exists
    // for each t below that extent.
    const int extents[3] = {topology.Depth(), topology.Height(), topology.Width()};
    for (int a = 0; a < 3; ++a)
        _lists[a].assign(static_cast<size_t>(extents[a]), OVQ_FaceHeadTail());
    // Clear also resets the extents, the cursors and the current axis, which the assign leaves as
    // they were.
    Clear();
}

void OVQ_Region::Clear()
{
    for (int a = 0; a < 3; ++a) {
        for (OVQ_FaceHeadTail& list : _lists[a])
            list.Clear();
        _lowest_slice[a] = kNoSlice;
        _highest_slice[a] = -1;
        _cursor[a].Clear();
    }
    // -1 means no current axis, so the all-axes GetNextInList returns -1 until a list walk is
    // started.
    _flag_at_current = -1;
}

int OVQ_Region::GetAt(char axis, int c1, int c2, int c3)
{
    switch (axis) {
    case 0: return c1;
    case 1: return c2;
    case 2: return c3;
    default: return -1;
    }
}

void OVQ_Region::ToAt(char axis, int& c1, int& c2, int& c3, int value)
{
    switch (axis) {
    case 0: c1 = value; break;
    case 1: c2 = value; break;
    case 2: c3 = value; break;
    default: break;
    }
}

OVQ_FaceHeadTail* OVQ_Region::GetHeadTailAt(char axis, int slice)
{
    // Lists are sized by Set, so before Set every slice is out of range and null is returned.
    if (!IsAxis(axis) || slice < 0 || slice >= NumSlices(axis))
        return nullptr;
    return &_lists[int(axis)][static_cast<size_t>(slice)];
}

int OVQ_Region::NumSlices(char axis) const
{
    return IsAxis(axis) ? static_cast<int>(_lists[int(axis)].size()) : 0;
}

int OVQ_Region::LowestSlice(char axis) const
{
    return IsAxis(axis) ? _lowest_slice[int(axis)] : kNoSlice;
}

int OVQ_Region::HighestSlice(char axis) const
{
    return IsAxis(axis) ? _highest_slice[int(axis)] : -1;
}

bool OVQ_Region::IsListable(char axis, char o, int c1, int c2, int c3) const
{
    // A face perpendicular to axis is not listed along it. Its coordinate along o runs up to the
    // extent itself (0..10 for a depth of 10), one past the last list of that axis.
    return _topology != nullptr && IsAxis(axis) && o != axis &&
           _topology->IsFaceInVolume(o, c1, c2, c3);
}

OVQ_FaceOfRegion* OVQ_Region::SideOf(const OVQ_BndFaceIndex<short>& face)
{
    // Needs a bound topology. The result is null when the face is not found or when this region
    // has no side on it.
    OVQ_BndFace* pface = _topology->Get2DBndFace(face);
    return pface != nullptr ? pface->FindFor(_id) : nullptr;
}

void OVQ_Region::InsertToListAt(char axis, char o, int c1, int c2, int c3)
{
    if (!IsListable(axis, o, c1, c2, c3))
        return;
    // The stored face must exist before linking, because the links live in this region's side
    // record on it.
    OVQ_BndFace* pface = _topology->Create2DBndFace(o, c1, c2, c3);
    assert(pface != 0);
    OVQ_FaceOfRegion* pfor = pface->GetFor(_id);
    assert(pfor != 0);

    // The extents widen even when the face turns out to be listed already. For example, inserting
    // at slice 4 and then at slice 2 gives lowest 2 and highest 4.
    const int slice = GetAt(axis, c1, c2, c3);
    if (slice < _lowest_slice[int(axis)])
        _lowest_slice[int(axis)] = slice;
    if (slice > _highest_slice[int(axis)])
        _highest_slice[int(axis)] = slice;

    OVQ_FaceHeadTail* pheadtail = GetHeadTailAt(axis, slice);
    assert(pheadtail != 0);
    OVQ_BndFaceIndex<short> face;
    face.Set(o, static_cast<short>(c1), static_cast<short>(c2), static_cast<short>(c3));
    // A listed face has a valid prev link unless it heads its list, so these two tests cover every
    // listed position.
    if (pfor->GetIndexPrev(axis, o).IsValid() || pheadtail->head == face)
        return;  // already listed

    // The links are cleared before appending, so no next or prev left over from an earlier listing
    // survives.
    pfor->region_id = _id;
    pfor->GetIndexNext(axis, o).Clear();
    pfor->GetIndexPrev(axis, o).Clear();
    if (!pheadtail->head.IsValid()) {
        pheadtail->head = face;
        pheadtail->tail = face;
        return;
    }
    // The face is appended at the tail: it points back to the old tail, and the old tail's next
    // link (in the slot of its own orientation) points to it.
    pfor->GetIndexPrev(axis, o) = pheadtail->tail;
    OVQ_FaceOfRegion* pfor_current_tail = SideOf(pheadtail->tail);
    assert(pfor_current_tail != 0);
    pfor_current_tail->GetIndexNext(axis, pheadtail->tail.orientation) = face;
    pheadtail->tail = face;
}

void OVQ_Region::InsertToListAt(char o, int c1, int c2, int c3)
{
    // Each face goes into the lists of the two axes it lies along; for o = 0 these are axes 1 and
    // 2.
    for (char axis = 0; axis < 3; ++axis)
        if (axis != o)
            InsertToListAt(axis, o, c1, c2, c3);
}

int OVQ_Region::RemoveFromListAt(char axis, char o, int c1, int c2, int c3)
{
    if (!IsListable(axis, o, c1, c2, c3))
        return 0;
    // Unlike insertion, this never creates a stored face; a face that is not stored cannot be
    // listed.
    OVQ_BndFace* pface = _topology->Get2DBndFace(o, c1, c2, c3);
    if (pface == nullptr)
        return 0;
    OVQ_FaceOfRegion* pfor = pface->FindFor(_id);
    if (pfor == nullptr)
        return 0;  // this region is not on the face, so it cannot list it

    OVQ_BndFaceIndex<short> face;
    face.Set(o, static_cast<short>(c1), static_cast<short>(c2), static_cast<short>(c3));
    OVQ_BndFaceIndex<short>& next = pfor->GetIndexNext(axis, o);
    OVQ_BndFaceIndex<short>& prev = pfor->GetIndexPrev(axis, o);
    // The cursor of this axis moves off the face, so a walk in progress does not stay on an
    // unlinked face.
    if (_cursor[int(axis)] == face)
        _cursor[int(axis)] = next;

    OVQ_FaceHeadTail* pheadtail = GetHeadTailAt(axis, GetAt(axis, c1, c2, c3));
    assert(pheadtail != 0);
    // When the head is removed, its successor becomes head and loses its back link. If the face
    // was also the tail, the list is now empty.
    if (pheadtail->head == face) {
        pheadtail->head = next;
        if (next.IsValid()) {
            OVQ_FaceOfRegion* pfor_next = SideOf(next);
            assert(pfor_next != 0);
            pfor_next->GetIndexPrev(axis, next.orientation).Clear();
        }
        if (pheadtail->tail == face)
            pheadtail->tail.Clear();
    } else {
        const OVQ_BndFaceIndex<short> index_prev = prev;
        const OVQ_BndFaceIndex<short> index_next = next;
        // A face that is not the head and has no predecessor is not in this list, so both of its
        // links are expected to be empty.
        if (!index_prev.IsValid()) {
            assert(!index_next.IsValid());
            return 0;  // not listed
        }
        OVQ_BndFace* pface_prev = _topology->Get2DBndFace(index_prev);
        assert(pface_prev != 0);
        OVQ_FaceOfRegion* pfor_prev = pface_prev->FindFor(_id);
        assert(pfor_prev != 0);
        // A middle or tail face is skipped by its predecessor, and any successor points back to
        // that predecessor. If the tail is removed, its predecessor becomes the tail.
        pfor_prev->GetIndexNext(axis, index_prev.orientation) = index_next;
        if (OVQ_FaceOfRegion* pfor_next = SideOf(index_next))
            pfor_next->GetIndexPrev(axis, index_next.orientation) = index_prev;
        if (pheadtail->tail == face)
            pheadtail->tail = index_prev;
    }
    // The face's own links are cleared last, after their values were used above, so a later
    // insertion starts with no links.
    next.Clear();
    prev.Clear();
    return 1;
}

int OVQ_Region::RemoveFromListAt(char o, int c1, int c2, int c3)
{
    int removed = 0;
    for (char axis = 0; axis < 3; ++axis)
        if (axis != o)
            removed += RemoveFromListAt(axis, o, c1, c2, c3);
    // After both unlinks, the region's side on the face is cleared whatever the counts were. The
    // stored face stays for the other label.
    if (OVQ_BndFace* pface =
            _topology != nullptr ? _topology->Get2DBndFace(o, c1, c2, c3) : nullptr)
        if (OVQ_FaceOfRegion* pfor = pface->FindFor(_id))
            pfor->Clear();
    return removed;
}

int OVQ_Region::GetFirstInListAt(char axis, int& c1, int& c2, int& c3)
{
    return StartCursor(axis, true, c1, c2, c3);
}

int OVQ_Region::GetLastInListAt(char axis, int& c1, int& c2, int& c3)
{
    return StartCursor(axis, false, c1, c2, c3);
}

int OVQ_Region::StartCursor(char axis, bool atHead, int& c1, int& c2, int& c3)
{
    // The current axis is recorded even when the slice turns out to be out of range.
    _flag_at_current = axis;
    OVQ_FaceHeadTail* list = GetHeadTailAt(axis, GetAt(axis, c1, c2, c3));
    if (list == nullptr)
        return -1;
    // An empty list has an invalid head and tail, so GetPosFromPointer returns -1 and leaves the
    // coordinates untouched.
    _cursor[int(axis)] = atHead ? list->head : list->tail;
    return _topology->GetPosFromPointer(c1, c2, c3, _cursor[int(axis)]);
}

int OVQ_Region::GetNextInListAt(char axis, int& c1, int& c2, int& c3)
{
    return StepCursor(axis, true, c1, c2, c3);
}

int OVQ_Region::GetPrevInListAt(char axis, int& c1, int& c2, int& c3)
{
    return StepCursor(axis, false, c1, c2, c3);
}

int OVQ_Region::StepCursor(char axis, bool forward, int& c1, int& c2, int& c3)
{
    if (!IsAxis(axis) || _topology == nullptr)
        return -1;
    OVQ_BndFaceIndex<short>& cursor = _cursor[int(axis)];
    OVQ_BndFace* pface = _topology->Get2DBndFace(cursor);
    if (pface == nullptr)
        return -1;
    OVQ_FaceOfRegion* pfor = pface->FindFor(_id);
    assert(pfor != 0);
    // The links followed are this region's, read from the cursor's face under the cursor's
    // orientation.
    cursor = forward ? pfor->GetIndexNext(axis, cursor.orientation)
                     : pfor->GetIndexPrev(axis, cursor.orientation);
    return _topology->GetPosFromPointer(c1, c2, c3, cursor);
}

int OVQ_Region::FirstFromSlice(char axis, int from, int& c1, int& c2, int& c3)
{
    // The highest slice is capped at the last list. With no faces the highest slice is -1, and the
    // loop does not run.
    const int last = _highest_slice[int(axis)] < NumSlices(axis) ? _highest_slice[int(axis)]
                                                                 : NumSlices(axis) - 1;
    for (int slice = from < 0 ? 0 : from; slice <= last; ++slice) {
        // The loop works on copies so that the caller's coordinates stay as they were when no list
        // in the range has a face.
        int k = c1, j = c2, i = c3;
        ToAt(axis, k, j, i, slice);
        const int o = GetFirstInListAt(axis, k, j, i);
        if (o >= 0) {
            // _slice records where the walk is, so GetNextInList can resume at the following
            // slice. It is one value shared by all axes.
            _slice = slice;
            c1 = k;
            c2 = j;
            c3 = i;
            return o;
        }
    }
    return -1;
}

int OVQ_Region::GetFirstInList(char axis, int& c1, int& c2, int& c3)
{
    if (!IsAxis(axis))
        return -1;
    _flag_at_current = axis;
    // Starting at the lowest recorded slice skips the leading empty lists; with faces only in
    // slices 3..5, the walk starts at 3.
    return FirstFromSlice(axis, _lowest_slice[int(axis)], c1, c2, c3);
}

int OVQ_Region::GetNextInList(char axis, int& c1, int& c2, int& c3)
{
    if (!IsAxis(axis))
        return -1;
    // The walk continues within the current list first, and moves to the next non-empty slice only
    // at that list's end.
    const int o = GetNextInListAt(axis, c1, c2, c3);
    if (o >= 0)
        return o;
    return FirstFromSlice(axis, _slice + 1, c1, c2, c3);
}

int OVQ_Region::GetFirstInList(int& c1, int& c2, int& c3)
{
    for (char axis = 0; axis < 3; ++axis) {
        const int o = GetFirstInList(axis, c1, c2, c3);
        if (o >= 0)
            return o;
    }
    return -1;
}

int OVQ_Region::GetNextInList(int& c1, int& c2, int& c3)
{
    if (!IsAxis(_flag_at_current))
        return -1;
    // When the current axis runs out, the later axes are started in turn until one has a face.
    // After axis 2 the walk ends with -1.
    char axis = _flag_at_current;
    int flag_face = GetNextInList(axis, c1, c2, c3);
    while (flag_face < 0 && axis < 2) {
        ++axis;
        flag_face = GetFirstInList(axis, c1, c2, c3);
    }
    if (flag_face >= 0)
        assert(flag_face != _flag_at_current);
    return flag_face;
}

int OVQ_Region::GetNumFacesAt(char axis, int slice)
{
    // Only the slice coordinate selects the list, so the other two can be 0.
    int c1 = 0, c2 = 0, c3 = 0;
    ToAt(axis, c1, c2, c3, slice);
    int count = 0;
    for (int o = GetFirstInListAt(axis, c1, c2, c3); o >= 0; o = GetNextInListAt(axis, c1, c2, c3))
        ++count;
    return count;
}

void OVQ_Region::GetAllFaces(std::vector<OVQ_BndFaceIndex<short>>& faces)
{
    // Pass 0 zeroes the tags; pass 1 collects each face at its first visit.
    for (int pass = 0; pass < 2; ++pass) {
        // The vector is emptied only here, after the tags are zeroed, so its earlier contents are
        // dropped.
        if (pass == 1)
            faces.clear();
        for (char axis = 0; axis < 3; ++axis) {
            for (int slice = 0; slice < NumSlices(axis); ++slice) {
                int c1 = 0, c2 = 0, c3 = 0;
                ToAt(axis, c1, c2, c3, slice);
                for (int o = GetFirstInListAt(axis, c1, c2, c3); o >= 0;
                     o = GetNextInListAt(axis, c1, c2, c3)) {
                    OVQ_BndFace* pface = _topology->Get2DBndFace(static_cast<char>(o), c1, c2, c3);
                    assert(pface != 0);
                    if (pass == 0) {
                        pface->_tag = 0;
                    } else if (pface->_tag == 0) {
                        OVQ_BndFaceIndex<short> face;
                        face.Set(static_cast<char>(o), static_cast<short>(c1),
                                 static_cast<short>(c2), static_cast<short>(c3));
                        faces.push_back(face);
                        pface->_tag = 1;
                    }
                }
            }
        }
    }
}

void OVQ_Region::Get4VerticesOfFace(std::vector<Point3D<int>>& corners, char o, int c1, int c2,
                                    int c3)
{
    // The corners go round the face in order: the coordinate along o stays fixed and the other two
    // take +0 and +1. For o = 0 at (2, 3, 4) the corners are (4,3,2), (5,3,2), (5,4,2) and
    // (4,4,2). Any other o leaves the four points as the resize made them.
    corners.resize(4);
    switch (o) {
    case 0:
        corners[0].Set(c3, c2, c1);
        corners[1].Set(c3 + 1, c2, c1);
        corners[2].Set(c3 + 1, c2 + 1, c1);
        corners[3].Set(c3, c2 + 1, c1);
        break;
    case 1:
        corners[0].Set(c3, c2, c1);
        corners[1].Set(c3 + 1, c2, c1);
        corners[2].Set(c3 + 1, c2, c1 + 1);
        corners[3].Set(c3, c2, c1 + 1);
        break;
    case 2:
        corners[0].Set(c3, c2, c1);
        corners[1].Set(c3, c2 + 1, c1);
        corners[2].Set(c3, c2 + 1, c1 + 1);
        corners[3].Set(c3, c2, c1 + 1);
        break;
    default: break;
    }
}

int OVQ_Region::MeasureBasicStatistics()
{
    // The clear keeps the voxel count, which the topology maintains separately.
    _stat.Clear();
    for (char axis = 0; axis < 3; ++axis) {
        // The extents are rebuilt from the faces actually listed, so slices emptied by removals no
        // longer count.
        _lowest_slice[int(axis)] = kNoSlice;
        _highest_slice[int(axis)] = -1;
        for (int slice = 0; slice < NumSlices(axis); ++slice) {
            int c1 = 0, c2 = 0, c3 = 0;
            ToAt(axis, c1, c2, c3, slice);
            for (int o = GetFirstInListAt(axis, c1, c2, c3); o >= 0;
                 o = GetNextInListAt(axis, c1, c2, c3)) {
                _stat.OneFace(static_cast<char>(o), c1, c2, c3);
                if (slice < _lowest_slice[int(axis)])
                    _lowest_slice[int(axis)] = slice;
                // Slices are visited in rising order, so the last slice with a face is the
                // highest.
                _highest_slice[int(axis)] = slice;
            }
        }
    }
    // With no face, the statistics stay cleared and Compute, which divides by the count, is not
    // called.
    if (_stat.faces == 0)
        return 0;
    _stat.Compute();
    return 1;
}

int OVQ_Region::EvolveOneStep(char o, int c1, int c2, int c3)
{
    RF_uniform direction;
    direction.Set(-1.0, 1.0, 2.0);
    // The drawn value goes through IntClose to give the direction passed to MoveFace. Without a
    // bound topology the result is 0.
    const int dir = IntClose(direction.SamplingOnce());
    return _topology != nullptr ? _topology->MoveFace(o, c1, c2, c3, static_cast<char>(dir)) : 0;
}
