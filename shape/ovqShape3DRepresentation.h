// Label topology: an 8-bit label volume held together with all of its boundary faces.
//
//   OVQ_3DTopology : the label volume, one face store per orientation and a region record
//                    (OVQ_Region) per label 0..255 listing that label's boundary faces. The
//                    labelling changes one voxel at a time by moving a boundary face, when a
//                    test of the neighbourhood of the relabelled voxel allows it.
//
// A face (o, c1, c2, c3) separates the lower voxel, one step lower along axis o, from the
// upper voxel (c1, c2, c3). The lower voxel's label is the face's right id, the upper voxel's
// its left id; a voxel outside the volume has id -1. A face is a boundary face when the two
// ids differ. Extents are limited to 32767 so that every face coordinate fits a short.
#ifndef SHAPE_OVQSHAPE3DREPRESENTATION_H
#define SHAPE_OVQSHAPE3DREPRESENTATION_H

#include <cstdint>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"
#include "shape/ovqBndFace.h"
#include "shape/ovqHashedMatrix3D.h"
#include "shape/ovqRegion.h"

// The six faces of a voxel relative to its coordinates: orientation, then offsets
// (depth, row, column).
extern OVQ_BndFaceIndex<char> gb_faces_of_cube[6];
// Contour neighbours within a slice, indexed [held axis][face orientation][side][preference]:
// the orientation of the next (previous) face and the offsets to add to the current face.
// Side 1: the traced region is the face's right id; 0: its left id. Entries whose
// orientation equals the held axis stay empty.
extern OVQ_BndFaceIndex<char> gb_next_kji[3][3][2][3];
extern OVQ_BndFaceIndex<char> gb_prev_kji[3][3][2][3];

class OVQ_3DTopology
{
public:
    static const int kNumRegions = 256;
    static const int kMaxExtent = 32767;

    OVQ_3DTopology();
    virtual ~OVQ_3DTopology();
    OVQ_3DTopology(const OVQ_3DTopology&) = delete;
    OVQ_3DTopology& operator=(const OVQ_3DTopology&) = delete;

    // Empties the face stores and every region; labels and extents stay, so CreateTopology
    // must follow before further moves.
    virtual void Clear();
    // Stores the extents, empties the faces, sizes the label volume (contents undefined) and
    // binds every region. False, with an empty 0 x 0 x 0 topology, for an extent outside
    // 0..32767 or when the label volume cannot be allocated.
    virtual bool SetDimension(int depth, int height, int width);
    // Builds the topology of a label volume; false as for SetDimension.
    virtual bool CreateTopology(const HeapMatrix3D<unsigned char>& labels);
    // Lists, ascending, the labels that have at least one boundary face.
    virtual void GetAllActiveRegions();
    // Finds every boundary face of the label volume and lists it in its regions.
    virtual void InitializeFaces();
    // Moves face (o, c1, c2, c3) by dir (+1: the lower voxel's label takes the upper voxel;
    // -1: the upper voxel's label takes the lower voxel) when the move test allows it.
    // 1 when the move was made, else 0.
    virtual int MoveFace(char o, int c1, int c2, int c3, char dir);
    // Takes the face out of the lists of the regions on its sides and out of its store.
    virtual void RemoveFaceFromList(char o, int c1, int c2, int c3);
    // Before a voxel of label label_old is relabelled: takes one of its faces out of that
    // region's lists.
    virtual void UpdateFaceTopologyRemoveOld(char o, int c1, int c2, int c3, short label_old);
    // After the voxel was relabelled: lists the face in the regions on its sides, or removes
    // it when it no longer separates two labels.
    virtual void UpdateFaceTopologyAddNew(char o, int c1, int c2, int c3);
    // Walks the lists of every region 1..255 forwards and backwards and asserts that they
    // hold exactly stored boundary faces, each visited once per list it belongs to. Returns
    // the number of visits of one walk.
    virtual int CheckStructureConsistency();
    // One walk: first2last chooses the direction; mode 0 zeroes the faces' tags, 1 adds one,
    // 2 subtracts one, 3 asserts value_assertion (value_assertion / 2 for a face on the
    // background or the outside), any other mode stores the mode in the tag.
    virtual int CheckStructureConsistency(bool first2last, char mode, char value_assertion);
    // Voxel count of every label into its region's statistics.
    virtual void MeasureRegionSize();
    // The lower voxel of the face into (k1, j1, i1), the upper one into (k2, j2, i2); 1 when
    // both lie inside the volume.
    virtual int NeighnoringRegions(int& k1, int& j1, int& i1, int& k2, int& j2, int& i2, char o,
                                   int c1, int c2, int c3);

    // Move test: whether face (o, c1, c2, c3) may move by dir (+1 or -1).
    virtual bool IsMoveAllowed4Face(char o, int c1, int c2, int c3, char dir);
    // Plane checks of the growing label around destination voxel (d1, d2, d3), in the plane
    // of constant depth, column and row respectively.
    virtual bool IsMoveAllowedAtKFace(char o, int d1, int d2, int d3, char dir);
    virtual bool IsMoveAllowedAtIFace(char o, int d1, int d2, int d3, char dir);
    virtual bool IsMoveAllowedAtJFace(char o, int d1, int d2, int d3, char dir);

    int Depth() const { return _depth; }
    int Height() const { return _height; }
    int Width() const { return _width; }
    // The topology's own label volume, changed by every move. Read it; change it only
    // through MoveFace.
    const HeapMatrix3D<unsigned char>& Labels() const { return _labels; }
    HeapMatrix3D<unsigned char>& LabelVolume() { return _labels; }
    // The labels found by the last GetAllActiveRegions.
    const std::vector<unsigned char>& ActiveRegions() const { return _active_regions; }

    // The region record of a label; null outside 0..255.
    OVQ_Region* Region(short id);

    // True when (o, c1, c2, c3) addresses a face of the volume: o in 0..2, the coordinate
    // along o in 0..extent, the others in 0..extent - 1.
    bool IsFaceInVolume(char o, int c1, int c2, int c3) const;
    // The stored face, or null (not stored, or not a face of the volume).
    OVQ_BndFace* Get2DBndFace(char o, int c1, int c2, int c3);
    OVQ_BndFace* Get2DBndFace(const OVQ_BndFaceIndex<short>& index);
    // The stored face, created when absent; null for an index that is not a face of the volume.
    OVQ_BndFace* Create2DBndFace(char o, int c1, int c2, int c3);
    // The store of one orientation; null for another orientation.
    const OVQ_HashedMatrix3D<OVQ_BndFace>* FaceStore(char o) const;

    // -1 for the empty index (outputs untouched); otherwise the coordinates and orientation.
    int GetPosFromPointer(int& c1, int& c2, int& c3, const OVQ_BndFaceIndex<short>& index) const;
    // Labels of the face's lower (right) and upper (left) voxel, -1 outside the volume or for
    // an orientation other than 0, 1, 2.
    void GetRightLeftRegionIds(short& id_right, short& id_left, char o, int c1, int c2,
                               int c3) const;
    // Whether the face separates two labels one of which is id (judged from the labels).
    bool IsRegionFace(short id, const OVQ_BndFaceIndex<short>& face) const;
    // The centre of a face as (x, y, z) = (column, row, depth); p untouched for another
    // orientation.
    static void FacePosition(Point3D<float>& p, char o, int c1, int c2, int c3);

    // Buckets of the face stores from the next SetDimension on: 0 (the default) gives one
    // bucket per 32 face positions of the volume (5000 to 65536 buckets); n > 0 gives n
    // buckets with the standard key spreading (5000: the standard store). Only speed and
    // memory depend on it.
    void SetFaceStoreBuckets(int buckets) { _store_buckets = buckets; }

protected:
    // Plane rule for growing label a on the plane window.
    bool IsMoveAllowed(int a);
    // Slice rule for the shrinking label on the cube window.
    bool IsMoveAllowedOn9();

    // 2 x 3 labels around the destination in a plane containing the move: row 0 through the
    // destination, row 1 one step further; cell 1 is the destination.
    short _plane_window[6];
    // 3 x 3 labels of the slice through the destination perpendicular to the move; cell 4 is
    // the destination.
    short _cube_window[9];

private:
    OVQ_HashedMatrix3D<OVQ_BndFace>* Store(char o);
    // Label at a voxel, -1 outside the volume.
    short LabelAt(int c1, int c2, int c3) const;
    // Fills the plane window in the plane holding axes o and across and tests the source:
    // rows along o from the destination, columns along across at offsets sign * e, 0,
    // -sign * e (e = dir).
    bool PlaneCheck(char o, char across, int sign, int d1, int d2, int d3, char dir);
    // Gives each store its buckets for the current extents.
    void SizeFaceStores();

    OVQ_HashedMatrix3D<OVQ_BndFace> _faces_xy;  // orientation 0
    OVQ_HashedMatrix3D<OVQ_BndFace> _faces_yz;  // orientation 2
    OVQ_HashedMatrix3D<OVQ_BndFace> _faces_xz;  // orientation 1
    HeapMatrix3D<unsigned char> _labels;
    int _depth = 0;
    int _height = 0;
    int _width = 0;
    OVQ_Region _regions[kNumRegions];
    std::vector<unsigned char> _active_regions;
    int _store_buckets = 0;
};

#endif
