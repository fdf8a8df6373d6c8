// Term tables and term counts of the polynomial warps.
#include "warp/warp_terms.h"

#include "registration/rgl_warp.h"

namespace rgl_warp {

namespace {

constexpr unsigned kDegrees = RGL_MAX_WARP_ORDER + 1;

// The term x^a y^b z^c is reached from a lower term by one factor: x while a > 0, else y while
// b > 0, else z. `dims` is 2 (no z) or 3.
TermTable build_table(unsigned dims)
{
    TermTable table{};
    uint16_t index[kDegrees][kDegrees][kDegrees] = {};
    unsigned t = 0;
    for (unsigned d = 0; d < kDegrees; ++d) {
        const unsigned max_c = (dims == 3) ? d : 0;
        for (unsigned c = 0; c <= max_c; ++c) {
            for (unsigned b = 0; b <= d - c; ++b) {
                const unsigned a = d - c - b;
                index[a][b][c] = static_cast<uint16_t>(t);
                if (a > 0) {
                    table.source[t] = index[a - 1][b][c];
                    table.axis[t] = 0;
                } else if (b > 0) {
                    table.source[t] = index[a][b - 1][c];
                    table.axis[t] = 1;
                } else if (c > 0) {
                    table.source[t] = index[a][b][c - 1];
                    table.axis[t] = 2;
                }
                ++t;
            }
        }
    }
    return table;
}

}  // namespace

const TermTable& terms_3D()
{
    static const TermTable table = build_table(3);
    return table;
}

const TermTable& terms_2D()
{
    static const TermTable table = build_table(2);
    return table;
}

}  // namespace rgl_warp

unsigned RGL_warp_term_count(unsigned order, unsigned coord)
{
    if (order > RGL_MAX_WARP_ORDER)
        return 0;
    if (coord == 3)
        return (order + 1) * (order + 2) * (order + 3) / 6;
    if (coord == 2)
        return (order + 1) * (order + 2) / 2;
    return 0;
}
