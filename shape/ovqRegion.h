// One label of a label topology: its boundary faces listed slice by slice.
//
//   OVQ_RegionStat : bounding box, mean face centre, face and voxel counts of a region.
//   OVQ_Region     : the region's face lists along the three axes, their iteration and
//                    statistics, and the tracing of its contours within a slice. List (a, t)
//                    holds the region's faces whose coordinate along axis a is t and whose
//                    orientation is not a; the lists are doubly linked through the region's
//                    side record on each face.
#ifndef SHAPE_OVQREGION_H
#define SHAPE_OVQREGION_H

#include <vector>

#include "Public/mcPoint.h"
#include "shape/ovqBndFace.h"

class OVQ_3DTopology;

// Simple statistics of a region, gathered face by face.
class OVQ_RegionStat
{
public:
    OVQ_RegionStat() { Clear(); }

    // Box and centre to their empty values, face count 0; the voxel count stays.
    void Clear();
    // Counts one face: widens the box to (c3, c2, c1) and adds the face centre.
    void OneFace(char o, int c1, int c2, int c3);
    // Centre = mean of the counted centres; face count halved (each face is counted twice).
    void Compute();

    Rect3D<int> box;        // x column, y row, z depth
    Point3D<float> centre;  // (x, y, z)
    int faces = 0;
    int voxels = 0;  // set by the topology's MeasureRegionSize, kept by its moves
};

// The face lists and statistics of one label; usable once bound to a topology with Set.
class OVQ_Region
{
public:
    OVQ_Region();
    virtual ~OVQ_Region() = default;
    OVQ_Region(const OVQ_Region&) = delete;
    OVQ_Region& operator=(const OVQ_Region&) = delete;

    // Binds the region to its topology and makes one empty list per slice of each axis.
    virtual void Set(OVQ_3DTopology& topology);
    // Empties every list, resets the slice extents, cursors and the current axis.
    virtual void Clear();

    short Id() const { return _id; }
    void SetId(short id) { _id = id; }

    // Coordinate c1, c2 or c3 for axis 0, 1 or 2; -1 for another axis.
    static int GetAt(char axis, int c1, int c2, int c3);
    // Writes value into c1, c2 or c3 for axis 0, 1 or 2.
    static void ToAt(char axis, int& c1, int& c2, int& c3, int value);

    // Head and tail of list (axis, slice); null outside the region's axes and slices.
    virtual OVQ_FaceHeadTail* GetHeadTailAt(char axis, int slice);
    int NumSlices(char axis) const;
    int LowestSlice(char axis) const;
    int HighestSlice(char axis) const;

    // Appends face (o, c1, c2, c3) to the list of axis, creating the stored face when absent;
    // a face already listed stays where it is. Nothing for a face outside the volume or a
    // face perpendicular to axis.
    virtual void InsertToListAt(char axis, char o, int c1, int c2, int c3);
    // The above for both axes other than o.
    virtual void InsertToListAt(char o, int c1, int c2, int c3);
    // Unlinks the face from the list of axis: 1 when unlinked, 0 when the face is not stored
    // or not listed here.
    virtual int RemoveFromListAt(char axis, char o, int c1, int c2, int c3);
    // The above for both axes other than o, then frees this region's side of the face (the
    // stored face itself stays). Returns the number of lists the face left.
    virtual int RemoveFromListAt(char o, int c1, int c2, int c3);

    // Iteration within one list (the axis's cursor). The slice is the coordinate of (c1, c2,
    // c3) along axis. Each returns the face's orientation and writes its coordinates, or -1
    // (coordinates untouched) at the end, for an empty list or a slice outside the axis.
    virtual int GetFirstInListAt(char axis, int& c1, int& c2, int& c3);
    virtual int GetNextInListAt(char axis, int& c1, int& c2, int& c3);
    virtual int GetLastInListAt(char axis, int& c1, int& c2, int& c3);
    virtual int GetPrevInListAt(char axis, int& c1, int& c2, int& c3);

    // Iteration over the slices of one axis, lowest to highest slice.
    virtual int GetFirstInList(char axis, int& c1, int& c2, int& c3);
    virtual int GetNextInList(char axis, int& c1, int& c2, int& c3);
    // Iteration over all three axes: every face is met twice, once per axis it lies along.
    virtual int GetFirstInList(int& c1, int& c2, int& c3);
    virtual int GetNextInList(int& c1, int& c2, int& c3);

    // Number of faces in list (axis, slice), by walking it (moves the axis's cursor).
    virtual int GetNumFacesAt(char axis, int slice);
    // Every face of the region once, in the order of first visit (uses the faces' tags).
    virtual void GetAllFaces(std::vector<OVQ_BndFaceIndex<short>>& faces);
    // The four corners of a face as (x, y, z) = (column, row, depth).
    virtual void Get4VerticesOfFace(std::vector<Point3D<int>>& corners, char o, int c1, int c2,
                                    int c3);

    // Recomputes the statistics and the slice extents from the lists; 1 when the region has a
    // face, else 0.
    virtual int MeasureBasicStatistics();
    OVQ_RegionStat& Statistics() { return _stat; }
    const OVQ_RegionStat& Statistics() const { return _stat; }

    // Moves the face by -1 or +1, drawn from the process-wide random generator; the result
    // of the topology's MoveFace.
    virtual int EvolveOneStep(char o, int c1, int c2, int c3);

    // Contour tracing within one slice (ovqRegionContour.cpp). The boundary faces of the region
    // that lie in a slice of axis `axis` form closed chains; a trace walks one of them face by
    // face through the tables gb_next_kji / gb_prev_kji, judging candidates from the labels.
    //
    // Side of the region on face (o, c1, c2, c3): 1 when it is the face's right id (lower
    // voxel), 0 when its left id. The face must separate two labels one of which is this
    // region's (assertions).
    int GetDirection(char o, int c1, int c2, int c3);
    // Starts a trace at the face (the arguments are only read): the tracing axis, face and
    // slice are set. 1 when the face separates two labels one of which is this region's,
    // else 0.
    virtual int GetTracingFirst(char axis, char& o, int& c1, int& c2, int& c3);
    // One step forward (backward) along the contour, candidates taken from the tables of
    // `axis`: 1 with the new face written into the arguments, or 0 when no step is possible
    // (no trace started, an axis outside 0..2, or no candidate is a face of the region; state
    // and arguments then stay).
    virtual int GetTracingNext(char axis, char& o, int& c1, int& c2, int& c3);
    virtual int GetTracingPrev(char axis, char& o, int& c1, int& c2, int& c3);
    // The tracing axis and the current face of the trace.
    virtual void GetTracingCurrent(char& axis, char& o, int& c1, int& c2, int& c3);
    // The faces of list (axis, slice) grouped by contour: each contour starts with the face it
    // was traced from and, when its trace closed, ends with the empty index. Returns the number
    // of contours. Uses the faces' tags and the region's tracing state.
    virtual int GetFacesAt_Contour(std::vector<OVQ_BndFaceIndex<short>>& contours, char axis,
                                   int slice);
    // Face centres around a face of a contour in the slice of `axis`: centre = the face's own,
    // next (previous) = the mean of the first two faces forward (backward); next3 and previous3,
    // when given, receive the third face forward and backward. Where the trace cannot go on,
    // the last face reached is used again.
    virtual void GetNeighboringNodes(Point3D<float>& previous, Point3D<float>& centre,
                                     Point3D<float>& next, char axis, char o, int c1, int c2,
                                     int c3, Point3D<float>* previous3, Point3D<float>* next3);
    // In-slice unit normal (x, y, z) at the face: the bisector of the directions to the
    // neighbouring nodes; *curvature (when not null) receives the sum of the near and the wide
    // curvature estimates.
    virtual Point3D<float> ComputeNormalCurvatureAt(char axis, char o, int c1, int c2, int c3,
                                                    double* curvature);

private:
    static bool IsAxis(char axis) { return axis >= 0 && axis <= 2; }
    // The face (o, c1, c2, c3) may be listed along axis: inside the volume and not
    // perpendicular to axis.
    bool IsListable(char axis, char o, int c1, int c2, int c3) const;
    // The first face of the first non-empty list of axis from slice `from` to the highest
    // slice; the current slice becomes that list's slice.
    int FirstFromSlice(char axis, int from, int& c1, int& c2, int& c3);
    // Puts the axis's cursor on the head (tail) of the list of the slice of (c1, c2, c3).
    int StartCursor(char axis, bool atHead, int& c1, int& c2, int& c3);
    // Moves the axis's cursor to the next (previous) face of its list.
    int StepCursor(char axis, bool forward, int& c1, int& c2, int& c3);
    // This region's side of a stored face, or null.
    OVQ_FaceOfRegion* SideOf(const OVQ_BndFaceIndex<short>& face);
    // One step of the trace through the candidates of a table; the result of GetTracingNext.
    int TraceStep(OVQ_BndFaceIndex<char> (&table)[3][3][2][3], char axis, char& o, int& c1, int& c2,
                  int& c3);
    // Position of the current tracing face.
    Point3D<float> TracingPosition() const;

    OVQ_RegionStat _stat;
    int _lowest_slice[3];
    int _highest_slice[3];
    OVQ_BndFaceIndex<short> _cursor[3];
    std::vector<OVQ_FaceHeadTail> _lists[3];
    OVQ_3DTopology* _topology = nullptr;
    short _id = 0;
    signed char _flag_at_current = -1;
    int _slice = 0;
    // Contour tracing state: the slice and axis held constant and the current face.
    int _tracing_slice = 0;
    signed char _tracing_axis = -1;
    OVQ_BndFaceIndex<short> _tracing_face;
};

#endif
