// Extents of a sample window, stepped down by the Haar banks.
#ifndef FEATURES_WQL_SIZE3D_H
#define FEATURES_WQL_SIZE3D_H

#include <algorithm>
#include <cstdint>

// Window extents along x, y and z.
class WQL_Size3D
{
public:
    WQL_Size3D() = default;
    WQL_Size3D(int32_t w, int32_t h, int32_t d) : width(w), height(h), depth(d) {}

    int32_t& Width() { return width; }
    int32_t& Height() { return height; }
    int32_t& Depth() { return depth; }
    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    int32_t Depth() const { return depth; }

    int MinLen() const { return std::min(width, std::min(height, depth)); }

    // Every extent shrinks by n; one smaller than n becomes 0.
    void Decrese(int n)
    {
        width = width < n ? 0 : width - n;
        height = height < n ? 0 : height - n;
        depth = depth < n ? 0 : depth - n;
    }

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
};

#endif
