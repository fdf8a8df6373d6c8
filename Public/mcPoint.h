// Small value types for positions and extents.
//
//   Point2D<T> : 2-D point with virtual accessors and a 16-byte stream record (two float64).
//   Point3D<T> : plain 3-D point (x column, y row, z plane of a volume).
//   Rect3D<T>  : inclusive 3-D box.
//   ulpa_Rect  : inclusive 2-D integer rectangle; built as (left, top, right, bottom).
//   McPoint    : abstract point; McPoint2D and McPoint3D share the 2-D stream record.
#ifndef PUBLIC_MCPOINT_H
#define PUBLIC_MCPOINT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>

namespace point_detail {

// Writes two float64 values as one 16-byte little-endian record.
inline void WritePairRecord(std::ostream& out, double a, double b)
{
    // The pair is written as the raw in-memory bytes of the doubles, so building is refused on any
    // host whose byte order differs from the record's.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");
    double pair[2] = {a, b};
    // The record is a followed by b, each an 8-byte double image.
    out.write(reinterpret_cast<const char*>(pair), sizeof pair);
}

// Reads the 16-byte record; on a short read the values are left unchanged and the stream failed.
inline void ReadPairRecord(std::istream& in, double& a, double& b)
{
    double pair[2] = {0.0, 0.0};
    in.read(reinterpret_cast<char*>(pair), sizeof pair);
    // a and b are assigned only after all 16 bytes have arrived, so a partial record never reaches
    // the caller.
    if (in.gcount() != static_cast<std::streamsize>(sizeof pair)) {
        in.setstate(std::ios::failbit);
        return;
    }
    a = pair[0];
    b = pair[1];
}

}  // namespace point_detail

// 2-D point with virtual accessors.
template <class T>
class Point2D
{
public:
    Point2D() = default;
    Point2D(T x, T y) : m_x(x), m_y(y) {}
    Point2D(const Point2D<T>&) = default;
    // Only the coordinates are copied; the self-check skips assigning a point to itself.
    Point2D<T>& operator=(const Point2D<T>& p)
    {
        if (this != &p) {
            m_x = p.m_x;
            m_y = p.m_y;
        }
        return *this;
    }

    // The virtual destructor lets a derived point be deleted through a Point2D pointer.
    virtual ~Point2D() = default;
    virtual void operator>>(std::ostream& out)
    {
        point_detail::WritePairRecord(out, double(m_x), double(m_y));
    }
    virtual void operator<<(std::istream& in)
    {
        // Starting from the current coordinates keeps the point unchanged after a short read. The
        // cast back to T truncates for integer T, so a stored 2.7 becomes 2.
        double a = double(m_x);
        double b = double(m_y);
        point_detail::ReadPairRecord(in, a, b);
        m_x = static_cast<T>(a);
        m_y = static_cast<T>(b);
    }
    // Computed in double whatever T is, so integer points do not overflow on the squares for
    // ordinary coordinates.
    virtual double Distance(const Point2D<T>& p) const
    {
        const double dx = double(m_x) - double(p.X());
        const double dy = double(m_y) - double(p.Y());
        return std::sqrt(dx * dx + dy * dy);
    }
    // Direction from this point to p in radians, in (-pi, pi].
    virtual double Azimuth(const Point2D<T>& p) const
    {
        // Example: from (0, 0) towards (0, 1) gives pi/2, and towards (-1, 0) gives pi.
        return std::atan2(double(p.Y()) - double(m_y), double(p.X()) - double(m_x));
    }
    virtual void Set(T x, T y)
    {
        m_x = x;
        m_y = y;
    }
    virtual void Get(T& x, T& y) const
    {
        x = m_x;
        y = m_y;
    }
    // X and Y return copies; the lowercase x and y return references for writing in place.
    virtual T X() const { return m_x; }
    virtual T Y() const { return m_y; }
    virtual T& x() { return m_x; }
    virtual T& y() { return m_y; }

    bool operator==(const Point2D<T>& p) const { return m_x == p.m_x && m_y == p.m_y; }

protected:
    T m_x = T(0);
    T m_y = T(0);
};

// Plain 3-D point.
template <class T>
class Point3D
{
public:
    Point3D() = default;
    Point3D(T x, T y, T z) : m_x(x), m_y(y), m_z(z) {}

    void Set(T x, T y, T z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
    }
    T& x() { return m_x; }
    T& y() { return m_y; }
    T& z() { return m_z; }
    T x() const { return m_x; }
    T y() const { return m_y; }
    T z() const { return m_z; }

    // Each sum is cast back to T, so for narrow integer T the promoted result is narrowed again.
    Point3D<T>& operator+=(const Point3D<T>& p)
    {
        m_x = static_cast<T>(m_x + p.m_x);
        m_y = static_cast<T>(m_y + p.m_y);
        m_z = static_cast<T>(m_z + p.m_z);
        return *this;
    }
    Point3D<T>& operator-=(const Point3D<T>& p)
    {
        m_x = static_cast<T>(m_x - p.m_x);
        m_y = static_cast<T>(m_y - p.m_y);
        m_z = static_cast<T>(m_z - p.m_z);
        return *this;
    }
    // For integer T this is integer division, so (7, 5, 3) /= 2 gives (3, 2, 1).
    Point3D<T>& operator/=(T s)
    {
        m_x = static_cast<T>(m_x / s);
        m_y = static_cast<T>(m_y / s);
        m_z = static_cast<T>(m_z / s);
        return *this;
    }
    // Scales a copy; this point is left untouched.
    Point3D<T> operator*(T s) const
    {
        return Point3D<T>(static_cast<T>(m_x * s), static_cast<T>(m_y * s),
                          static_cast<T>(m_z * s));
    }
    bool operator==(const Point3D<T>& p) const
    {
        return m_x == p.m_x && m_y == p.m_y && m_z == p.m_z;
    }

    // Unlike Point2D, this class is not virtual, so Distance is always the full 3-D distance.
    double Distance(const Point3D<T>& p) const
    {
        const double dx = double(m_x) - double(p.m_x);
        const double dy = double(m_y) - double(p.m_y);
        const double dz = double(m_z) - double(p.m_z);
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

private:
    T m_x = T(0);
    T m_y = T(0);
    T m_z = T(0);
};

template <class T>
Point3D<T> operator+(const Point3D<T>& a, const Point3D<T>& b)
{
    Point3D<T> sum = a;
    sum += b;
    return sum;
}

template <class T>
Point3D<T> operator-(const Point3D<T>& a, const Point3D<T>& b)
{
    Point3D<T> difference = a;
    difference -= b;
    return difference;
}

// (0 - x, 0 - y, 0 - z): a zero coordinate stays +0.0.
template <class T>
Point3D<T> operator-(const Point3D<T>& a)
{
    // For unsigned T, 0 - x wraps modulo the type's range instead of going negative.
    return Point3D<T>(static_cast<T>(T(0) - a.x()), static_cast<T>(T(0) - a.y()),
                      static_cast<T>(T(0) - a.z()));
}

template <class T>
Point3D<T> operator/(const Point3D<T>& a, T s)
{
    Point3D<T> quotient = a;
    quotient /= s;
    return quotient;
}

// Inclusive 3-D box: x column (left..right), y row (top..bottom), z plane (front..back).
template <class T>
class Rect3D
{
public:
    Rect3D() = default;

    void Set(T left, T top, T front, T right, T bottom, T back)
    {
        m_left = left;
        m_top = top;
        m_front = front;
        m_right = right;
        m_bottom = bottom;
        m_back = back;
    }

    T left() const { return m_left; }
    T top() const { return m_top; }
    T front() const { return m_front; }
    T right() const { return m_right; }
    T bottom() const { return m_bottom; }
    T back() const { return m_back; }
    T& left() { return m_left; }
    T& top() { return m_top; }
    T& front() { return m_front; }
    T& right() { return m_right; }
    T& bottom() { return m_bottom; }
    T& back() { return m_back; }

    // The bounds are inclusive, so left 2 and right 5 give a width of 4.
    T width() const { return m_right - m_left + 1; }
    T height() const { return m_bottom - m_top + 1; }
    T depth() const { return m_back - m_front + 1; }
    // 0 for an inverted box.
    T size() const
    {
        if (m_right < m_left || m_bottom < m_top || m_back < m_front)
            return T(0);
        // Example: widths 4, 3 and 2 give 24 cells.
        return width() * height() * depth();
    }
    bool IsInside(T x, T y, T z) const
    {
        return m_left <= x && x <= m_right && m_top <= y && y <= m_bottom && m_front <= z &&
               z <= m_back;
    }
    // Grows the box to take the point in.
    void SetBound(T x, T y, T z)
    {
        // The box only ever grows from its current bounds. A default box spans only (0, 0, 0), so
        // SetBound(5, 5, 5) on it gives 0..5 on each axis; Set it from a first point to get a
        // tight box.
        m_left = std::min(m_left, x);
        m_right = std::max(m_right, x);
        m_top = std::min(m_top, y);
        m_bottom = std::max(m_bottom, y);
        m_front = std::min(m_front, z);
        m_back = std::max(m_back, z);
    }
    // Intersection in place; an empty one leaves an upper bound below its lower bound.
    Rect3D<T>& operator&=(const Rect3D<T>& o)
    {
        // Example: [0, 10] & [5, 20] gives [5, 10]; [0, 3] & [5, 9] gives left 5 and right 3,
        // which size() reports as 0.
        m_left = std::max(m_left, o.m_left);
        m_top = std::max(m_top, o.m_top);
        m_front = std::max(m_front, o.m_front);
        m_right = std::min(m_right, o.m_right);
        m_bottom = std::min(m_bottom, o.m_bottom);
        m_back = std::min(m_back, o.m_back);
        return *this;
    }

private:
    T m_left = T(0);
    T m_top = T(0);
    T m_front = T(0);
    T m_right = T(0);
    T m_bottom = T(0);
    T m_back = T(0);
};

// Inclusive 2-D integer rectangle; fields in the order left, right, top, bottom.
class ulpa_Rect
{
public:
    // Width and Height have no inverted-rectangle check, so an inverted rectangle yields zero or
    // negative extents.
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    ulpa_Rect() = default;
    // Arguments come in the order left, top, right, bottom, which differs from the order in which
    // the fields are declared.
    ulpa_Rect(int l, int t, int r, int b) { SetRect(l, t, r, b); }
    ulpa_Rect(const ulpa_Rect&) = default;
    ulpa_Rect& operator=(const ulpa_Rect&) = default;

    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void Set(int32_t l, int32_t t, int32_t r, int32_t b) { SetRect(l, t, r, b); }
    // Inclusive: left 0 and right 9 give 10.
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    // Like Rect3D::SetBound, this only grows the rectangle from its current bounds.
    void SetBound(int x, int y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// Abstract point. Not deletable through this base (its destructor is not virtual).
class McPoint
{
public:
    // Derived points supply every accessor; X/GetX and the others come in pairs with the same
    // meaning.
    virtual double Distance(const McPoint& p) const = 0;
    virtual double Azimuth(const McPoint& p) const = 0;
    virtual double X() const = 0;
    virtual double Y() const = 0;
    virtual double Z() const = 0;
    virtual double GetX() const = 0;
    virtual double GetY() const = 0;
    virtual double GetZ() const = 0;
    virtual double& rX() = 0;
    virtual double& rY() = 0;
    virtual double& rZ() = 0;
    virtual void SetX(double v) = 0;
    virtual void SetY(double v) = 0;
    virtual void SetZ(double v) = 0;
    virtual void Set(double x, double y, double z) = 0;

protected:
    // Protected special members allow no standalone McPoint objects and no copies through the
    // base; the protected destructor makes delete through a McPoint pointer fail to compile.
    McPoint() = default;
    McPoint(const McPoint&) = default;
    McPoint& operator=(const McPoint&) = default;
    ~McPoint() = default;
};

// 2-D point of the McPoint family; it has no z (rZ refers to x, SetZ does nothing).
class McPoint2D : public McPoint
{
public:
    double x = 0.0;
    double y = 0.0;

    McPoint2D() = default;
    McPoint2D(double px, double py) : x(px), y(py) {}
    // Takes X and Y of any McPoint; a z of the source is dropped.
    McPoint2D(const McPoint& p) : x(p.X()), y(p.Y()) {}
    McPoint2D(const McPoint2D& p) : McPoint(), x(p.x), y(p.y) {}
    virtual ~McPoint2D() = default;
    McPoint2D& operator=(const McPoint2D& p) = default;
    // The self-check compares the address of the McPoint part, so assigning a point to itself is a
    // no-op.
    McPoint2D& operator=(const McPoint& p)
    {
        if (this != &p) {
            x = p.X();
            y = p.Y();
        }
        return *this;
    }

    // Uses only p.X() and p.Y(), so distance to a McPoint3D ignores its z: (0, 0) to (0, 0, 3) is
    // 0.
    double Distance(const McPoint& p) const override
    {
        const double dx = x - p.X();
        const double dy = y - p.Y();
        return std::sqrt(dx * dx + dy * dy);
    }
    // Result is in (-pi, pi], the range of atan2.
    double Azimuth(const McPoint& p) const override { return std::atan2(p.Y() - y, p.X() - x); }
    double X() const override { return x; }
    double Y() const override { return y; }
    double Z() const override { return 0.0; }
    double GetX() const override { return x; }
    double GetY() const override { return y; }
    double GetZ() const override { return 0.0; }
    double& rX() override { return x; }
    double& rY() override { return y; }
    // With no z field, the reference handed out for z is the x coordinate, so writing through it
    // changes x.
    double& rZ() override { return x; }
    void SetX(double v) override { x = v; }
    void SetY(double v) override { y = v; }
    void SetZ(double) override {}
    // The z argument is ignored.
    void Set(double px, double py, double) override
    {
        x = px;
        y = py;
    }
    // Writes the same 16-byte pair record as Point2D.
    virtual void operator>>(std::ostream& out) { point_detail::WritePairRecord(out, x, y); }
    // A short read leaves x and y unchanged and the stream failed.
    virtual void operator<<(std::istream& in) { point_detail::ReadPairRecord(in, x, y); }

    void Set(double px, double py)
    {
        x = px;
        y = py;
    }
    void Get(double& px, double& py) const
    {
        px = x;
        py = y;
    }
    McPoint2D operator+(const McPoint2D& p) const { return McPoint2D(x + p.x, y + p.y); }
    McPoint2D operator-(const McPoint2D& p) const { return McPoint2D(x - p.x, y - p.y); }
    McPoint2D& operator+=(const McPoint2D& p)
    {
        x += p.x;
        y += p.y;
        return *this;
    }
    McPoint2D& operator-=(const McPoint2D& p)
    {
        x -= p.x;
        y -= p.y;
        return *this;
    }
    // Returns a scaled copy; Scale does the same in place.
    McPoint2D operator*(double s) const { return McPoint2D(x * s, y * s); }
    McPoint2D operator/(double s) const { return McPoint2D(x / s, y / s); }
    McPoint2D& Scale(double s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    // Exact floating-point comparison, with no tolerance.
    bool operator==(const McPoint2D& p) const { return x == p.x && y == p.y; }
};

// 3-D point of the McPoint family; writes and reads only the 2-D record (z is not stored).
class McPoint3D : public McPoint2D
{
public:
    double z = 0.0;

    McPoint3D() = default;
    McPoint3D(double px, double py, double pz) : McPoint2D(px, py), z(pz) {}
    // Built from a McPoint2D, z comes out as 0, the value Z() returns there.
    McPoint3D(const McPoint& p) : McPoint2D(p.X(), p.Y()), z(p.Z()) {}
    McPoint3D(const McPoint3D& p) : McPoint2D(p.x, p.y), z(p.z) {}
    McPoint3D& operator=(const McPoint3D& p)
    {
        if (this != &p) {
            x = p.x;
            y = p.y;
            z = p.z;
        }
        return *this;
    }

    // p.Z() is 0 for a McPoint2D, so (0, 0, 3) to McPoint2D(0, 0) is 3. The reverse call from the
    // McPoint2D gives 0.
    double Distance(const McPoint& p) const override
    {
        const double dx = x - p.X();
        const double dy = y - p.Y();
        const double dz = z - p.Z();
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    double Z() const override { return z; }
    double GetZ() const override { return z; }
    // Overrides the base, so from here on rZ refers to z rather than x.
    double& rZ() override { return z; }
    void SetZ(double v) override { z = v; }
    void Set(double px, double py, double pz) override
    {
        x = px;
        y = py;
        z = pz;
    }
    using McPoint2D::Set;

    void Get(double& px, double& py, double& pz) const
    {
        px = x;
        py = y;
        pz = z;
    }
    // += and -= and / are not redeclared and come from McPoint2D: they work on x and y only, and /
    // returns a McPoint2D without z.
    McPoint3D operator+(const McPoint3D& p) const { return McPoint3D(x + p.x, y + p.y, z + p.z); }
    McPoint3D operator-(const McPoint3D& p) const { return McPoint3D(x - p.x, y - p.y, z - p.z); }
    McPoint3D operator*(double s) const { return McPoint3D(x * s, y * s, z * s); }
    bool operator==(const McPoint3D& p) const { return x == p.x && y == p.y && z == p.z; }
    // Scales all three coordinates, unlike the inherited McPoint2D::Scale, which leaves z alone.
    McPoint3D& Scale(double s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

#endif
