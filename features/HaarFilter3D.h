// 3-D Haar filter: one to four weighted boxes of one of eleven shape types inside a sample
// window.
//
// Types 0-2 split the window in halves along x, y, z (+1, -1); 3-5 in thirds (+1, -2, +1);
// 6-8 in quadrants of the planes xy, yz, xz; 9 is the whole box (+1); 10 is the
// centre-surround pair (whole box +1, inner box -2) built by CreateSpecial. Cube bounds are
// absolute window coordinates (they include the filter's position).
#ifndef FEATURES_HAARFILTER3D_H
#define FEATURES_HAARFILTER3D_H

#include <cstdint>

#include "features/HaarCube.h"

// A 3-D Haar filter owning its cube array.
class HaarFilter3D
{
public:
    HaarFilter3D() = default;
    HaarFilter3D(char type, int front, int top, int left, int depth, int height, int width);
    HaarFilter3D(const HaarFilter3D&) = delete;
    // Copies cubes, type, validity, position and extents; not the id.
    HaarFilter3D& operator=(const HaarFilter3D& other);
    virtual ~HaarFilter3D();

    virtual void Free();
    // Builds the shape of type 0..9 at the given place and extents; returns valid.
    virtual int Create(char type, int front, int top, int left, int depth, int height, int width);
    // Centre-surround (type 10) with an inner box of extents d, h, w; 1 when built, 0 when
    // the inner box leaves no margin of at least 2 on every axis.
    virtual int CreateSpecial(int front, int top, int left, int depth, int height, int width, int d,
                              int h, int w);
    virtual int Resize(double fz, double fy, double fx);
    // Mirrors every cube in a space of depth a, height b, width c.
    virtual void Flipover(int a, int b, int c);
    virtual void Transform(const Matrix<double>& M, const Point3D<double>& t);
    // 1 when the filter is invalid or its first two parts are one voxel thick along the split.
    virtual int IsTooSmall();
    virtual void CreateCubes(int n);
    virtual void SetNumCubes(int n, unsigned char unused);
    // Shifts every cube by the difference between (front, top, left) and the stored position.
    virtual void MoveTo(int front, int top, int left);
    virtual int CreateType0();
    virtual int CreateType1();
    virtual int CreateType2();
    virtual int CreateType3();
    virtual int CreateType4();
    virtual int CreateType5();
    virtual int CreateType6();
    virtual int CreateType7();
    virtual int CreateType8();
    virtual int CreateType9();

    int NumCubes() const { return numCubes; }
    void SetId(int i) { id = static_cast<int16_t>(i); }
    const HaarCube& Cube(int i) const { return _m_p_cubes[i]; }

    HaarCube* _m_p_cubes = nullptr;
    int16_t numCubes = 0;
    int16_t id = 0;
    int8_t type = 0;
    uint8_t valid = 0;
    int16_t front = 0;
    int16_t top = 0;
    int16_t left = 0;
    int16_t depth = 0;
    int16_t height = 0;
    int16_t width = 0;

private:
    // Builds the split of one axis into parts (halves or thirds) with the given weights, or
    // the quadrants of two axes.
    int CreateSplit(int axis, int parts, const float* weights);
    int CreateQuadrants(int axisA, int axisB, const int order[4][2]);
    // Cube i becomes the whole window box with weight w.
    void SetWholeBox(int i, float w);
    int Extent(int axis) const;
    int Invalidate();
};

#endif
