// Points, boxes and rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Public/mcPoint.h"

namespace {

TEST(Rect3D, SizeOfBoxes)
{
    Rect3D<int> unit;
    // Set takes left, top, front, right, bottom and back, all inclusive. So equal bounds give a
    // width of 1: 2-2+1.
    unit.Set(2, 3, 4, 2, 3, 4);
    EXPECT_EQ(unit.width(), 1);
    EXPECT_EQ(unit.height(), 1);
    EXPECT_EQ(unit.depth(), 1);
    EXPECT_EQ(unit.size(), 1);
    Rect3D<int> inverted;
    // When left > right, the width is 4-5+1 = 0, so the size is 0 even though height and depth are
    // 10.
    inverted.Set(5, 0, 0, 4, 9, 9);
    EXPECT_EQ(inverted.height(), 10);
    EXPECT_EQ(inverted.depth(), 10);
    EXPECT_EQ(inverted.size(), 0);
    Rect3D<int> box;
    box.Set(0, 0, 0, 1, 2, 3);
    // (1-0+1) * (2-0+1) * (3-0+1) = 2*3*4 = 24.
    EXPECT_EQ(box.size(), 24);
    Rect3D<int> zero;
    EXPECT_EQ(zero.size(), 1);
}

TEST(Rect3D, Intersection)
{
    Rect3D<int> a;
    a.Set(0, 0, 0, 9, 9, 9);
    Rect3D<int> b;
    b.Set(5, 5, 5, 20, 20, 20);
    Rect3D<int> c = a;
    // The intersection takes the larger low bound and the smaller high bound on each axis.
    // Disjoint boxes leave left 10 past right 9, so the size is 0.
    c &= b;
    EXPECT_EQ(c.left(), 5);
    EXPECT_EQ(c.top(), 5);
    EXPECT_EQ(c.front(), 5);
    EXPECT_EQ(c.right(), 9);
    EXPECT_EQ(c.bottom(), 9);
    EXPECT_EQ(c.back(), 9);
    Rect3D<int> d;
    d.Set(10, 0, 0, 20, 9, 9);
    Rect3D<int> e = a;
    e &= d;
    EXPECT_EQ(e.left(), 10);
    EXPECT_EQ(e.right(), 9);
    EXPECT_EQ(e.size(), 0);
}

TEST(Rect3D, InsideAndBounds)
{
    Rect3D<int> box;
    // The box starts inverted, so the first SetBound shrinks it to that one point. Each later call
    // stretches it to include the new point.
    box.Set(9999, 9999, 9999, -9999, -9999, -9999);
    EXPECT_EQ(box.size(), 0);
    box.SetBound(3, 4, 5);
    EXPECT_EQ(box.size(), 1);
    box.SetBound(1, 8, 2);
    EXPECT_EQ(box.left(), 1);
    EXPECT_EQ(box.right(), 3);
    EXPECT_EQ(box.top(), 4);
    EXPECT_EQ(box.bottom(), 8);
    EXPECT_EQ(box.front(), 2);
    EXPECT_EQ(box.back(), 5);
    EXPECT_TRUE(box.IsInside(1, 4, 2));
    EXPECT_TRUE(box.IsInside(3, 8, 5));
    EXPECT_FALSE(box.IsInside(0, 4, 2));
    EXPECT_FALSE(box.IsInside(1, 9, 2));
    EXPECT_FALSE(box.IsInside(1, 4, 6));
    // left() returns a reference, so the bound can be changed through it.
    box.left() = 0;
    EXPECT_TRUE(box.IsInside(0, 4, 2));
}

TEST(UlpaRect, ArgumentOrderDiffersFromFieldOrder)
{
    const ulpa_Rect r(1, 2, 5, 8);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 8);
    // Width and height count inclusively: 5-1+1 = 5 and 8-2+1 = 7.
    EXPECT_EQ(r.Width(), 5);
    EXPECT_EQ(r.Height(), 7);
    ulpa_Rect s;
    s.Set(0, 0, 0, 0);
    // SetBound stretches the rectangle to hold (-2, 3): left drops to -2 and bottom grows to 3,
    // while right stays 0.
    s.SetBound(-2, 3);
    EXPECT_EQ(s.left, -2);
    EXPECT_EQ(s.right, 0);
    EXPECT_EQ(s.bottom, 3);
}

TEST(Point2D, AzimuthDistanceAndRecord)
{
    const Point2D<double> origin;
    // The azimuth is the angle from the positive x axis, counted toward positive y: (0,1) gives
    // pi/2 and (-1,0) gives pi.
    EXPECT_DOUBLE_EQ(origin.Azimuth(Point2D<double>(0, 1)), M_PI / 2);
    EXPECT_DOUBLE_EQ(origin.Azimuth(Point2D<double>(-1, 0)), M_PI);
    EXPECT_DOUBLE_EQ(origin.Distance(Point2D<double>(3, 4)), 5.0);

    Point2D<double> p(1.5, -2.25);
    std::stringstream io(std::ios::in | std::ios::out | std::ios::binary);
    p >> io;
    const std::string bytes = io.str();
    // The record is x and then y, each as an 8-byte double with the low byte first.
    const std::vector<unsigned char> expected = {0, 0, 0, 0, 0, 0, 0xf8, 0x3f,
                                                 0, 0, 0, 0, 0, 0, 0x02, 0xc0};
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), expected);
    Point2D<double> q;
    q << io;
    EXPECT_TRUE(q == p);
    Point2D<double> r(7, 7);
    r << io;  // nothing left: unchanged, stream failed
    EXPECT_TRUE(io.fail());
    EXPECT_TRUE(r == Point2D<double>(7, 7));
}

TEST(Point3D, ArithmeticAndDistance)
{
    const Point3D<short> a;
    const Point3D<short> b(3, 4, 0);
    // A short point still gives its distance as a double: 3, 4 and 0 give 5.
    EXPECT_DOUBLE_EQ(a.Distance(b), 5.0);
    Point3D<float> f(3, 5, -3);
    f /= 2.0f;
    EXPECT_TRUE(f == Point3D<float>(1.5f, 2.5f, -1.5f));
    const Point3D<double> n = -Point3D<double>(1, 0, -2);
    EXPECT_EQ(n.x(), -1.0);
    EXPECT_EQ(n.y(), 0.0);
    // The test requires the negated zero y to come out as +0, with no sign bit.
    EXPECT_FALSE(std::signbit(n.y()));
    EXPECT_EQ(n.z(), 2.0);
    const Point3D<double> s = Point3D<double>(1, 2, 3) + Point3D<double>(1, 1, 1);
    EXPECT_TRUE(s == Point3D<double>(2, 3, 4));
    EXPECT_TRUE(s - Point3D<double>(2, 3, 4) == Point3D<double>());
    EXPECT_TRUE(s / 2.0 == Point3D<double>(1, 1.5, 2));
    EXPECT_TRUE(s * 2.0 == Point3D<double>(4, 6, 8));
    Point3D<int> i(1, 2, 3);
    i += Point3D<int>(1, 1, 1);
    i -= Point3D<int>(0, 0, 4);
    EXPECT_TRUE(i == Point3D<int>(2, 3, 0));
}

TEST(McPoint, TwoDimensional)
{
    McPoint2D p(1, 2);
    const McPoint3D q(4, 6, 9);
    // The distance uses only x and y: (4-1, 6-2) = (3, 4) gives 5.
    EXPECT_DOUBLE_EQ(p.Distance(q), 5.0);  // z takes no part for a 2-D point
    EXPECT_EQ(p.Z(), 0.0);
    p.SetZ(5);
    // SetZ has no effect on a 2-D point, and rZ refers to the same storage as x.
    EXPECT_EQ(p.GetZ(), 0.0);
    EXPECT_EQ(&p.rZ(), &p.rX());
    // The third value given to Set is dropped.
    p.Set(7, 8, 9);
    EXPECT_TRUE(p == McPoint2D(7, 8));
    McPoint2D copy(q);
    EXPECT_TRUE(copy == McPoint2D(4, 6));
    EXPECT_TRUE(McPoint2D(1, 1) + McPoint2D(2, 3) == McPoint2D(3, 4));
    EXPECT_TRUE(McPoint2D(1, 1) - McPoint2D(2, 3) == McPoint2D(-1, -2));
    EXPECT_TRUE(McPoint2D(1, 2) * 2.0 == McPoint2D(2, 4));
    EXPECT_TRUE(McPoint2D(1, 2) / 2.0 == McPoint2D(0.5, 1));
    McPoint2D s(1, 2);
    s.Scale(3);
    EXPECT_TRUE(s == McPoint2D(3, 6));
    s = q;
    EXPECT_TRUE(s == McPoint2D(4, 6));
    EXPECT_DOUBLE_EQ(McPoint2D(0, 0).Azimuth(McPoint2D(0, 1)), M_PI / 2);
}

TEST(McPoint, ThreeDimensionalAndRecord)
{
    McPoint3D a(0, 0, 0);
    McPoint3D b(2, 3, 6);
    EXPECT_DOUBLE_EQ(a.Distance(b), 7.0);
    EXPECT_EQ(&b.rZ(), &b.z);
    McPoint3D c(b);
    c.Scale(2);
    EXPECT_TRUE(c == McPoint3D(4, 6, 12));
    std::stringstream io(std::ios::in | std::ios::out | std::ios::binary);
    b >> io;
    // Only x and y are stored, 8 bytes each, so reading the record back keeps the z of 42 that d
    // already had.
    EXPECT_EQ(io.str().size(), 16u);  // z is not stored
    McPoint3D d(0, 0, 42);
    d << io;
    EXPECT_TRUE(d == McPoint3D(2, 3, 42));
}

}  // namespace
