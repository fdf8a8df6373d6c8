// Tracing of one sulcus by dynamic programming between two end-point boxes through the
// sulcus's probability volume.
#ifndef SULCI_OVQDYNAMICPROGRAMMING_H
#define SULCI_OVQDYNAMICPROGRAMMING_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "sulci/DP_ParamSulcus.h"
#include "sulci/Sulcus.h"
#include "sulci/SulcusTraceAxis.h"

// Fixes one end point inside each box (the end-point map decides, the probability breaks ties),
// takes as main axis the one along which they differ most, collects candidate voxels in every
// plane across it (a band along the straight line and the probable voxels of a window), prices
// every candidate with the smallest weighted energy from the start and walks back from the end
// choosing one candidate per plane. Candidates and end points are (width, height, depth)
// triples; the path rows and the traced sulcus are in volume index order.
class OVQ_DynamicProgramming
{
public:
    OVQ_DynamicProgramming() = default;
    OVQ_DynamicProgramming(const OVQ_DynamicProgramming&) = delete;
    OVQ_DynamicProgramming& operator=(const OVQ_DynamicProgramming&) = delete;
    virtual ~OVQ_DynamicProgramming() = default;

    // True when (x, y, z), in (width, height, depth) order, is the start or the end point.
    virtual bool IsEndingPoint(int x, int y, int z);
    // The traced sulcus as a line object (the index block breaking after 0, 7, 14, ...); the box
    // is not used. False, with a message, when the file cannot be written.
    virtual bool SaveToObj(const char* path, const Rect3D<int>& box);
    // Draws the segments between consecutive path rows, thin; the box is not used. Returns the
    // number of rows less one.
    virtual int DrawLine(HeapMatrix3D<short>& volume, int value, const Rect3D<int>& box);
    virtual void DetermineDirection();
    virtual void PrepareCandidates();
    virtual void ComputeEnergy();

    // Attaches the probability map and the end-point map (neither owned; they must outlive the
    // tracing), copies the intensities and prepares the end points, main axis and candidates.
    // Identical end points, or an end point outside the intensity volume, leave only the start
    // plane, with a message: the trace then has no segment.
    void Initialize(const Point3D<double>& startCenter, const Point3D<double>& startHalfSize,
                    const Point3D<double>& endCenter, const Point3D<double>& endHalfSize,
                    const HeapMatrix3D<unsigned char>& probabilities,
                    HeapMatrix3D<unsigned char>& intensities,
                    HeapMatrix3D<unsigned char>* endPointMap);
    // Traces with the weights and resamples the trace; returns the reference's mean distance
    // to it. The candidates stay, so the tracer can be asked again with other weights.
    double Detect(const DP_ParamSulcus& weights, const Sulcus& reference);
    void Detect(const DP_ParamSulcus& weights);

    // Probability map voxel / 255.0 inside the map, else 0.
    float ProbAt(int z, int y, int x) const { return ProbabilityAt(_p_prob, z, y, x); }
    static float PointDist(Point3D<double> a, Point3D<double> b);
    // Smallest PointDist from p to the points, from 100000 down.
    static double HausdorffDist(Point3D<double> p, std::vector<Point3D<double>> points);
    // Reads "dir/Mean_shape.txt" ("%f %f %f" triples a b c, kept as (c, b, a)) up to its end or
    // its first triple that does not scan; false, with a message, when it cannot be opened or a
    // triple does not scan.
    bool GetMeanShape(const char* dir);

    // The backward choice; the number of path rows.
    int Trace();

    const Sulcus& TracedSulcus() const { return _sulcus; }
    const Matrix<int>& Path() const { return _mx_path; }
    const TraceTriple& StartPoint() const { return _start; }
    const TraceTriple& EndPoint() const { return _end; }
    char MainAxis() const { return _axis; }
    const std::vector<int>& CandidateCounts() const { return _v_count; }
    const std::vector<int>& PlaneOffsets() const { return _v_offset; }
    const std::vector<Point3D<double>>& Candidates() const { return _v_candidates; }
    const std::vector<float>& Energies() const { return _v_energy; }
    const std::vector<Point3D<double>>& MeanShape() const { return _v_mean_shape; }

protected:
    void FindEndingPoints(const Point3D<double>& startCenter, const Point3D<double>& startHalfSize,
                          const Point3D<double>& endCenter, const Point3D<double>& endHalfSize);
    void SearchPointsInXdirection(float threshold);
    void SearchPointsInYdirection(float threshold);
    void SearchPointsInZdirection(float threshold);

private:
    // The candidate planes along main axis m, the first one the start plane itself or the next.
    void SearchPointsAlong(int m, bool fromStartPlane, float threshold);
    // The end point inside one box, in index order.
    TraceTriple BestEndInBox(const Point3D<double>& center, const Point3D<double>& halfSize) const;
    // Intensity and central-difference gradient (width, height, depth) of a voxel; a neighbour
    // outside the volume counts as the voxel itself.
    struct Appearance
    {
        float intensity;
        float gradient[3];
    };
    Appearance AppearanceAt(const Point3D<double>& v) const;
    float Intensity(int x, int y, int z) const;
    // The weighted intensity and gradient differences of two voxels, each in single precision.
    void AppearanceTerms(const Appearance& a, const Appearance& b, float& intensityTerm,
                         float& gradientTerm) const;
    int PlaneBegin(int plane) const { return _v_offset[static_cast<size_t>(plane)]; }
    int PlaneEnd(int plane) const { return _v_offset[static_cast<size_t>(plane) + 1]; }

    Matrix<int> _mx_path;
    const HeapMatrix3D<unsigned char>* _p_prob = nullptr;
    HeapMatrix3D<unsigned char> _mx3d_intensity;
    HeapMatrix3D<unsigned char>* _p_end_map = nullptr;
    std::vector<int> _v_count;
    std::vector<int> _v_offset;
    std::vector<Point3D<double>> _v_candidates;
    std::vector<float> _v_energy;
    std::vector<Point3D<double>> _v_mean_shape;
    TraceTriple _start = {0, 0, 0};
    TraceTriple _end = {0, 0, 0};
    char _axis = 'X';
    Sulcus _sulcus;
    DP_ParamSulcus _param;
    bool _traceable = false;  // both end points inside the volume and apart
};

#endif
