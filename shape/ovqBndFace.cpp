/*
 * Gives each face one record per region touching it: FindFor looks a region up among the two
 * sides, GetFor claims the first free side (region_id -1) when that fails, and each side maps an
 * axis to fixed slots of its six links. Clear empties sides and key but leaves the tag.
 */
#include "shape/ovqBndFace.h"

template class OVQ_BndFaceIndex<short>;
template class OVQ_BndFaceIndex<char>;

void OVQ_FaceOfRegion::Clear()
{
    for (OVQ_BndFaceIndex<short>& link : links)
        link.Clear();
    region_id = -1;
}

// Axis 1 gives slot 2, axis 2 gives slot 4, and any other value, axis 0 included, gives slot 0.
OVQ_BndFaceIndex<short>& OVQ_FaceOfRegion::GetIndexNext(char axis, char /*orientation*/)
{
    if (axis == 1)
        return links[2];
    if (axis == 2)
        return links[4];
    return links[0];
}

// Axis 0 gives slot 1, axis 1 gives slot 3, and any other value, axis 2 included, gives slot 5.
OVQ_BndFaceIndex<short>& OVQ_FaceOfRegion::GetIndexPrev(char axis, char /*orientation*/)
{
    if (axis == 0)
        return links[1];
    if (axis == 1)
        return links[3];
    return links[5];
}

OVQ_FaceOfRegion* OVQ_BndFace::GetFor(short id)
{
    if (OVQ_FaceOfRegion* own = FindFor(id))
        return own;
    // FindFor runs first, so an id already on the face never claims the second side as well.
    for (OVQ_FaceOfRegion& s : side) {
        if (s.region_id < 0) {
            s.region_id = id;
            return &s;
        }
    }
    return nullptr;
}

OVQ_FaceOfRegion* OVQ_BndFace::FindFor(short id)
{
    return const_cast<OVQ_FaceOfRegion*>(static_cast<const OVQ_BndFace*>(this)->FindFor(id));
}

const OVQ_FaceOfRegion* OVQ_BndFace::FindFor(short id) const
{
    for (const OVQ_FaceOfRegion& s : side)
        if (s.region_id == id)
            return &s;
    return nullptr;
}

void OVQ_BndFace::Clear()
{
    side[0].Clear();
    side[1].Clear();
    c1 = c2 = c3 = -1;
}
