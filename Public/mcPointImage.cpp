// Integer pixel position of the image library.
#include "Public/mcPointImage.h"

#include <cmath>

#include "Public/MatrixElement.h"

namespace {

// Goes through uint32 and uint16, so only the low 16 bits remain. Example: 70000 becomes 4464, and
// 40000 becomes -25536.
int16_t Low16(int v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

// The nearer of floor(v) and ceil(v); floor on a tie.
int16_t Nearest16(double v)
{
    const double below = std::floor(v);
    const double above = std::ceil(v);
    // A tie picks floor, so 2.5 gives 2 and -2.5 gives -3.
    return ElementFromDouble<int16_t>(above - v < v - below ? above : below);
}

}  // namespace

McImagePoint::McImagePoint(int x, int y) : m_x(Low16(x)), m_y(Low16(y)) {}

std::ofstream& McImagePoint::operator>>(std::ofstream& out)
{
    const uint16_t x = static_cast<uint16_t>(m_x);
    const uint16_t y = static_cast<uint16_t>(m_y);
    // Each coordinate is split into its low byte and then its high byte, so the record is
    // little-endian on any host.
    const char record[4] = {static_cast<char>(x & 0xFF), static_cast<char>(x >> 8),
                            static_cast<char>(y & 0xFF), static_cast<char>(y >> 8)};
    out.write(record, sizeof record);
    return out;
}

std::ifstream& McImagePoint::operator<<(std::ifstream& in)
{
    unsigned char record[4];
    in.read(reinterpret_cast<char*>(record), sizeof record);
    if (in.gcount() != static_cast<std::streamsize>(sizeof record)) {
        in.setstate(std::ios::failbit);
        return in;
    }
    // Rebuilds each 16-bit value from its low and high bytes, then reinterprets it as signed;
    // bytes 0xFF 0xFF give -1.
    m_x = static_cast<int16_t>(static_cast<uint16_t>(record[0] | (record[1] << 8)));
    m_y = static_cast<int16_t>(static_cast<uint16_t>(record[2] | (record[3] << 8)));
    return in;
}

void McImagePoint::Set(McPoint2D p)
{
    m_x = Nearest16(p.X());
    m_y = Nearest16(p.Y());
}

McImagePoint McImagePoint::operator+(const McImagePoint& p) const
{
    // Summed in int and then cut by the int constructor to 16 bits, so 32767 + 1 wraps to -32768.
    return McImagePoint(int{m_x} + p.m_x, int{m_y} + p.m_y);
}

McImagePoint McImagePoint::operator-(const McImagePoint& p) const
{
    return McImagePoint(int{m_x} - p.m_x, int{m_y} - p.m_y);
}

McImagePoint& McImagePoint::operator=(const McImagePoint& p)
{
    if (this != &p) {
        m_x = p.m_x;
        m_y = p.m_y;
    }
    return *this;
}
