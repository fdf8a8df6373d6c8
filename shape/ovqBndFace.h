// Records of one boundary face of a label volume.
//
//   OVQ_BndFaceIndex<T> : address of a face (orientation and three coordinates); T = short for
//                         face addresses, T = char for the offsets of the neighbourhood tables.
//   OVQ_FaceOfRegion    : what one region on a side of a face keeps there: its list links.
//   OVQ_BndFace         : one stored face: key, scratch tag and the records of its two sides.
//   OVQ_FaceHeadTail    : first and last face of one face list.
//
// A face (o, c1, c2, c3) lies on the low side, along axis o, of voxel (c1, c2, c3) = (depth,
// row, column). Along its own axis a face coordinate runs from 0 to the extent inclusive.
#ifndef SHAPE_OVQBNDFACE_H
#define SHAPE_OVQBNDFACE_H

#include <type_traits>

static_assert(std::is_signed<char>::value, "the neighbourhood tables keep offsets of -1 in char");

// Address of one face; the empty index (orientation -1, coordinates -1) addresses none.
template <class T>
class OVQ_BndFaceIndex
{
public:
    OVQ_BndFaceIndex() { OVQ_BndFaceIndex<T>::Clear(); }
    virtual ~OVQ_BndFaceIndex() = default;

    virtual void Clear()
    {
        orientation = -1;
        c1 = c2 = c3 = static_cast<T>(-1);
    }
    void Set(char o, T k, T j, T i)
    {
        orientation = static_cast<signed char>(o);
        c1 = k;
        c2 = j;
        c3 = i;
    }
    bool IsValid() const { return orientation >= 0; }
    bool operator==(const OVQ_BndFaceIndex<T>& o) const
    {
        return orientation == o.orientation && c1 == o.c1 && c2 == o.c2 && c3 == o.c3;
    }
    bool operator!=(const OVQ_BndFaceIndex<T>& o) const { return !(*this == o); }

    signed char orientation;
    T c1;  // depth
    T c2;  // row
    T c3;  // column
};

// One region's side of a face: next/previous links of the region's lists along axes 0, 1, 2.
class OVQ_FaceOfRegion
{
public:
    virtual ~OVQ_FaceOfRegion() = default;
    virtual void Clear();

    // The links of an axis (only the two axes other than the face's orientation are used).
    // The orientation argument is not needed to find them.
    OVQ_BndFaceIndex<short>& GetIndexNext(char axis, char orientation);
    OVQ_BndFaceIndex<short>& GetIndexPrev(char axis, char orientation);

    OVQ_BndFaceIndex<short> links[6];  // next 0, prev 0, next 1, prev 1, next 2, prev 2
    short region_id = -1;              // -1: the side is free
};

// One stored boundary face; its orientation is that of the store it lives in.
class OVQ_BndFace
{
public:
    enum { XY_PLANE = 0, XZ_PLANE = 1, YZ_PLANE = 2 };

    bool IsValid() const { return c1 >= 0; }
    // The side of region id, claiming a free side when id is not on the face yet; null when
    // both sides belong to other regions.
    OVQ_FaceOfRegion* GetFor(short id);
    // The side of region id without claiming one; null when id is not on the face.
    OVQ_FaceOfRegion* FindFor(short id);
    const OVQ_FaceOfRegion* FindFor(short id) const;
    // Empties key and sides; the scratch tag stays.
    void Clear();

    short c1 = -1;
    short c2 = -1;
    short c3 = -1;
    unsigned char _tag = 255;
    OVQ_FaceOfRegion side[2];
};

// First and last face of a list; both empty for an empty list.
class OVQ_FaceHeadTail
{
public:
    void Clear()
    {
        head.Clear();
        tail.Clear();
    }

    OVQ_BndFaceIndex<short> head;
    OVQ_BndFaceIndex<short> tail;
};

#endif
