// Shared pieces of the sulcus-tool and tracer tests: a private directory, captured output, small
// byte volumes with tubes drawn into them, and polyline checks.
#ifndef TESTS_SULCI_SULCUSTESTSUPPORT_H
#define TESTS_SULCI_SULCUSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"
#include "tests/gmm-gmr/GmmTestSupport.h"

namespace sulcustest {

using gmmtest::MakeVolume;
using gmmtest::ReadText;
using gmmtest::ScratchDir;
using gmmtest::WriteText;

using Points = std::vector<Point3D<double>>;

// Runs f with standard output captured; returns what it printed.
inline std::string Captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A polyline by its vertices in volume index order (plane, row, column), and the points of a
// tube about it.
struct Tube
{
    Points axis;
    double radius = 1.0;

    // Distance from p to the polyline.
    double DistanceTo(const Point3D<double>& p) const
    {
        double best = 1e30;
        for (size_t i = 0; i + 1 < axis.size(); ++i) {
            const Point3D<double> d = axis[i + 1] - axis[i];
            const Point3D<double> q = p - axis[i];
            const double len2 = d.x() * d.x() + d.y() * d.y() + d.z() * d.z();
            double t = len2 > 0 ? (q.x() * d.x() + q.y() * d.y() + q.z() * d.z()) / len2 : 0.0;
            t = std::fmin(1.0, std::fmax(0.0, t));
            best = std::fmin(best, p.Distance(axis[i] + d * t));
        }
        return best;
    }
    bool Contains(int z, int y, int x) const
    {
        return DistanceTo(Point3D<double>(z, y, x)) <= radius;
    }
};

// A tube bent away from the straight line between its ends by 6 rows in the middle, running
// along the columns of a 12 x 24 x 40 volume from column 4 to column 34 in plane 6.
inline Tube BentTube()
{
    Tube t;
    t.axis = {Point3D<double>(6, 8, 4), Point3D<double>(6, 14, 19), Point3D<double>(6, 8, 34)};
    return t;
}
constexpr int kBentDepth = 12, kBentHeight = 24, kBentWidth = 40;

// A byte volume holding `inside` in the tube's voxels and `outside` elsewhere.
inline HeapMatrix3D<unsigned char> TubeVolume(int d, int h, int w, const Tube& tube, int inside,
                                              int outside = 0)
{
    return MakeVolume<unsigned char>(
        d, h, w, [&](int z, int y, int x) { return tube.Contains(z, y, x) ? inside : outside; });
}

inline Point3D<double> P(double x, double y, double z)
{
    return Point3D<double>(x, y, z);
}

// The largest distance of the points from the tube's axis.
inline double FarthestFromAxis(const Tube& tube, const Points& points)
{
    double farthest = 0.0;
    for (const Point3D<double>& p : points)
        farthest = std::fmax(farthest, tube.DistanceTo(p));
    return farthest;
}

// Count of voxels holding value.
template <class T>
int CountValue(HeapMatrix3D<T>& v, int value)
{
    int n = 0;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                n += v(z, y, x) == value ? 1 : 0;
    return n;
}

// Checks that every voxel holding value lies within `limit` of the polyline; returns their count.
inline int ExpectMarkedNear(HeapMatrix3D<short>& labels, int value, const Points& polyline,
                            double limit)
{
    Tube near;
    near.axis = polyline;
    int marked = 0;
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x)
                if (labels(z, y, x) == value) {
                    ++marked;
                    EXPECT_LE(near.DistanceTo(Point3D<double>(z, y, x)), limit)
                        << z << " " << y << " " << x;
                }
    return marked;
}

// A text file a reader must refuse: the size its list keeps afterwards and a part of the
// message it prints.
struct RefusalCase
{
    const char* name;
    std::string text;
    size_t sizeAfter;
    const char* message;
};

// Writes each case to a file and hands its path to read, which returns whether the file was
// accepted and the size of the list read into.
inline void ExpectRefusals(const std::vector<RefusalCase>& cases,
                           const std::function<bool(const std::string& path, size_t& size)>& read)
{
    ScratchDir dir;
    for (const RefusalCase& c : cases) {
        WriteText(dir.File("in.txt"), c.text);
        bool accepted = true;
        size_t size = 0;
        const std::string out = Captured([&] { accepted = read(dir.File("in.txt"), size); });
        EXPECT_FALSE(accepted) << c.name;
        EXPECT_EQ(size, c.sizeAfter) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
}

}  // namespace sulcustest

#endif
