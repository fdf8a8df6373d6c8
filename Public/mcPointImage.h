// Integer pixel position of the image library with a 4-byte binary record.
#ifndef PUBLIC_MCPOINTIMAGE_H
#define PUBLIC_MCPOINTIMAGE_H

#include <cstdint>
#include <fstream>

#include "Public/mcPoint.h"

// Two 16-bit coordinates; the record is int16 x then int16 y, little-endian.
class McImagePoint
{
public:
    McImagePoint() = default;
    // Each coordinate keeps its low 16 bits.
    McImagePoint(int x, int y);
    McImagePoint(const McImagePoint&) = default;
    virtual ~McImagePoint() = default;

    // Writes the 4-byte record.
    virtual std::ofstream& operator>>(std::ofstream& out);
    // Reads the 4-byte record; a short read leaves the point unchanged and the stream failed.
    virtual std::ifstream& operator<<(std::ifstream& in);
    // Each coordinate snapped to the nearest integer, halves toward minus infinity.
    virtual void Set(McPoint2D p);

    int X() const { return m_x; }
    int Y() const { return m_y; }

    McImagePoint operator+(const McImagePoint& p) const;
    McImagePoint operator-(const McImagePoint& p) const;
    McImagePoint& operator=(const McImagePoint& p);
    bool operator==(const McImagePoint& p) const { return m_x == p.m_x && m_y == p.m_y; }

private:
    int16_t m_x = 0;
    int16_t m_y = 0;
};

#endif
