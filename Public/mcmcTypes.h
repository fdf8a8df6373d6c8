// Element types of the 2-D image library that the core containers are instantiated on:
// pixel positions, linked edges and boundary-crossing records.
#ifndef PUBLIC_MCMCTYPES_H
#define PUBLIC_MCMCTYPES_H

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
