// Element types of the 2-D image library that the core containers are instantiated on:
// pixel positions, linked edges and boundary-crossing records.
#ifndef PUBLIC_MCMCTYPES_H
#define PUBLIC_MCMCTYPES_H

#include <cstdint>

#include "Public/LinkList.h"
#include "Public/SimpleMatrix.h"

// A 2-D integer pixel position.
class MCMC_Pos
{
public:
    MCMC_Pos() = default;
    MCMC_Pos(int r, int c) : row(r), col(c) {}
    MCMC_Pos(const MCMC_Pos&) = default;
    MCMC_Pos& operator=(const MCMC_Pos& o)
    {
        row = o.row;
        col = o.col;
        return *this;
    }

    int row = 0;
    int col = 0;
};

// One linked edge: its edge points, then the set of its pixels.
class MCMC_OpAnEdge
{
public:
    MCMC_OpAnEdge() = default;
    MCMC_OpAnEdge(const MCMC_OpAnEdge&) = default;
    MCMC_OpAnEdge& operator=(const MCMC_OpAnEdge& o)
    {
        if (this != &o) {
            points = o.points;
            pixels = o.pixels;
        }
        return *this;
    }

    // The point array and the pixel list hold the same pixels in the same order once the
    // array is rebuilt; a point holds the column in col and the row in row.

    // The array rebuilt as 1 x Num() from the pixel list.
    void CopyFromPixelList()
    {
        points.SetDimension(1, pixels.Num());
        int r = 0, c = 0;
        int32_t k = 0;
        for (bool more = pixels.GetFirst(r, c); more; more = pixels.GetNext(r, c), ++k)
            points(k) = MCMC_Pos(r, c);
    }
    // The pixel list rebuilt from the array; returns the number of points.
    int CopyToPixelList()
    {
        pixels.Empty();
        for (int32_t k = 0; k < points.size(); ++k)
            pixels.Insert(points(k).row, points(k).col);
        return points.size();
    }
    // The array becomes the first n points of other's array, then the list follows it.
    void CopyFrom(MCMC_OpAnEdge& other, int n)
    {
        points.SetDimension(1, n);
        for (int32_t k = 0; k < n; ++k)
            points(k) = other.points(k);
        CopyToPixelList();
    }
    // Grows the array to n points, the old ones in front and (0, 0) after them.
    void ExpendTo(int n)
    {
        if (points.size() >= n)
            return;
        SimpleMatrix<MCMC_Pos> grown;
        grown.SetDimension(1, n);
        for (int32_t k = 0; k < points.size(); ++k)
            grown(k) = points(k);
        points = grown;
    }
    void Empty()
    {
        points.SetDimension(0, 0);
        pixels.Empty();
    }
    int NumPoints() const { return points.size(); }
    // Column (i, x) and row (j, y) of point k; unchecked.
    int& i(int k) { return points(k).col; }
    int& x(int k) { return points(k).col; }
    int& j(int k) { return points(k).row; }
    int& y(int k) { return points(k).row; }
    bool GetFirst(int& row, int& col) { return pixels.Num() > 0 && pixels.GetFirst(row, col); }
    bool GetLast(int& row, int& col) { return pixels.Num() > 0 && pixels.GetLast(row, col); }
    // Appends to the pixel list only; the array stays as it was.
    void InsertPoint(int row, int col) { pixels.Insert(row, col); }
    void AddPoint(int row, int col)
    {
        pixels.Insert(row, col);
        CopyFromPixelList();
    }
    void DeleteTheFirstPixel()
    {
        pixels.DeleteTheFirstPixel();
        CopyFromPixelList();
    }

    SimpleMatrix<MCMC_Pos> points;
    MCMC_PixelSet pixels;
};

// A boundary crossing: the crossing coordinate as key and a flag; comparisons use the key.
class BoundCode
{
public:
    BoundCode() = default;
    BoundCode(double k, bool f) : key(k), flag(f) {}
    BoundCode(const BoundCode&) = default;
    void Set(double y, bool f)
    {
        key = y;
        flag = f;
    }
    // The crossing row.
    double Y() const { return key; }
    BoundCode& operator=(const BoundCode& o)
    {
        key = o.key;
        flag = o.flag;
        return *this;
    }

    bool operator>(const BoundCode& o) const { return key > o.key; }
    bool operator<=(const BoundCode& o) const { return key <= o.key; }
    bool operator<(const BoundCode& o) const { return key < o.key; }
    bool operator>=(const BoundCode& o) const { return key >= o.key; }
    bool operator==(const BoundCode& o) const { return key == o.key; }

    double key = 0.0;
    bool flag = true;
};

#endif
