// Edge tracking, thinning, junction flags and edge labels of the edge linker.
#include "Public/mcEdgeLinking.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "Public/mcGeometry.h"

namespace edge_labels {

namespace {

// Code 2 marks ends and junctions, and edge labels start at 3, so code 1 is an unlabelled edge
// pixel.
constexpr int kCodeEnd = 2;
constexpr int kFirstLabel = 3;

// The eight neighbours in circular order from the top: N, NE, E, SE, S, SW, W, NW.
constexpr int kRingRow[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int kRingCol[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Code-1 neighbours of an interior pixel, and whether one of its neighbours is code 2.
void CountNeighbours(Raster<int>& labels, int row, int col, int& ones, bool& touchesEnd)
{
    ones = 0;
    touchesEnd = false;
    for (int k = 0; k < 8; ++k) {
        // All eight neighbours are read without bounds checks, so the pixel must be interior.
        const int v = labels(row + kRingRow[k], col + kRingCol[k]);
        ones += v == 1;
        touchesEnd = touchesEnd || v == kCodeEnd;
    }
}

// The first code-1 interior pixel in scan order (columns outer) that qualifies as a seed.
template <class Qualifies>
bool FindSeed(Raster<int>& labels, Qualifies qualifies, int& row, int& col)
{
    // Each call restarts from the first column, so the seed is always the first remaining
    // qualifying pixel in this order.
    for (int c = 1; c <= labels.cols() - 2; ++c)
        for (int r = 1; r <= labels.rows() - 2; ++r) {
            if (labels(r, c) != 1)
                continue;
            int ones;
            bool touchesEnd;
            CountNeighbours(labels, r, c, ones, touchesEnd);
            // Pixels next to an end or junction never seed.
            if (!touchesEnd && qualifies(ones)) {
                row = r;
                col = c;
                return true;
            }
        }
    return false;
}

// The cone of direction d: d-1 .. d+1 for a straight direction, d-2 .. d+2 for a diagonal.
int ConeSize(int d)
{
    // Odd d gives three cone entries and even d gives five.
    return d % 2 == 1 ? 3 : 5;
}

int ConeDirection(int d, int t)
{
    // For example, d = 0 gives 6, 7, 0, 1, 2, and d = 7 gives 6, 7, 0; adding 8 and taking % 8
    // handles the wrap.
    return (d - ConeSize(d) / 2 + t + 8) % 8;
}

bool ConeTouchesEnd(Raster<int>& labels, int col, int row, int d, const int* colNeighbors,
                    const int* rowNeighbors)
{
    for (int t = 0; t < ConeSize(d); ++t) {
        const int dir = ConeDirection(d, t);
        const int r = row + rowNeighbors[dir];
        const int c = col + colNeighbors[dir];
        if (labels.Valid(r, c) && labels(r, c) == kCodeEnd)
            return true;
    }
    return false;
}

}  // namespace

// A non-zero pixel becomes code 2 when its ring changes between set and unset exactly twice (one
// run of neighbours, an end) or more than four times (three or more runs, a junction). Code-2
// pixels still count as set for later pixels.
void LabelJunctions(Raster<int>& labels)
{
    for (int c = 1; c <= labels.cols() - 2; ++c)
        for (int r = 1; r <= labels.rows() - 2; ++r) {
            if (labels(r, c) == 0)
                continue;
            // Starting from NW, the last ring entry, makes the count include the step from NW back
            // to N.
            bool previous = labels(r - 1, c - 1) != 0;
            int changes = 0;
            for (int k = 0; k < 8; ++k) {
                const bool current = labels(r + kRingRow[k], c + kRingCol[k]) != 0;
                changes += current != previous;
                previous = current;
            }
            if (changes == 2 || changes > 4)
                labels(r, c) = kCodeEnd;
        }
}

// The label at (col, row) spreads depth-first into code-1 pixels reachable through the direction
// cones, using an explicit stack.
void IlePropagate(Raster<int>& labels, int col, int row, int direction, const int* colNeighbors,
                  const int* rowNeighbors)
{
    // One frame per pixel being spread from: its position, the direction that led to it and
    // the next cone entry to try.
    struct Frame
    {
        int col, row, direction, next;
    };
    // If the start's cone already touches a code-2 pixel, nothing spreads.
    if (ConeTouchesEnd(labels, col, row, direction, colNeighbors, rowNeighbors))
        return;
    std::vector<Frame> stack{{col, row, direction, 0}};
    while (!stack.empty()) {
        // top is a reference, and it is not used after push_back, which may reallocate the vector.
        Frame& top = stack.back();
        if (top.next >= ConeSize(top.direction)) {
            stack.pop_back();
            continue;
        }
        const int dir = ConeDirection(top.direction, top.next++);
        const int r = top.row + rowNeighbors[dir];
        const int c = top.col + colNeighbors[dir];
        if (!labels.Valid(r, c) || labels(r, c) != 1)
            continue;
        // The new pixel takes its parent's label and is no longer 1, so it cannot be entered
        // twice, which bounds the loop.
        labels(r, c) = labels(top.row, top.col);
        // A pixel whose own cone touches code 2 is labelled but not expanded.
        if (!ConeTouchesEnd(labels, c, r, dir, colNeighbors, rowNeighbors))
            stack.push_back({c, r, dir, 0});
    }
}

void LabelNumberOnEdgePixels(Raster<int>& labels, const int* colNeighbors, const int* rowNeighbors)
{
    // Edge n gets label n + 3.
    int n = 0;
    auto spreadFrom = [&](int row, int col) {
        labels(row, col) = n + kFirstLabel;
        for (int d = 0; d < 8; ++d)
            IlePropagate(labels, col, row, d, colNeighbors, rowNeighbors);
        ++n;
    };
    int row, col;
    // Seeds with exactly two code-1 neighbours come first, then seeds with one or two.
    while (FindSeed(
        labels, [](int ones) { return ones == 2; }, row, col))
        spreadFrom(row, col);
    while (FindSeed(
        labels, [](int ones) { return ones == 1 || ones == 2; }, row, col))
        spreadFrom(row, col);
    // Any code-1 pixel left becomes a new edge together with its code-1 neighbours, without
    // further spreading.
    for (int c = 1; c <= labels.cols() - 2; ++c)
        for (int r = 1; r <= labels.rows() - 2; ++r) {
            if (labels(r, c) != 1)
                continue;
            labels(r, c) = n + kFirstLabel;
            for (int k = 0; k < 8; ++k)
                if (labels(r + kRingRow[k], c + kRingCol[k]) == 1)
                    labels(r + kRingRow[k], c + kRingCol[k]) = n + kFirstLabel;
            ++n;
        }
}

}  // namespace edge_labels

namespace {

// The 83 neighbourhood codes whose centre pixel a thinning pass removes.
std::array<bool, 256> DeletionCodes()
{
    // The table is indexed by the 8-bit neighbourhood code built in ThinEdges.
    std::array<bool, 256> table{};
    for (int code :
         {7,   10,  11,  14,  15,  26,  27,  28,  30,  31,  40,  42,  43,  44,  46,  47,  56,
          58,  59,  60,  62,  104, 107, 108, 110, 112, 120, 122, 124, 130, 131, 134, 135, 138,
          139, 142, 143, 155, 158, 160, 161, 162, 163, 166, 167, 168, 169, 170, 171, 172, 173,
          174, 176, 177, 178, 179, 182, 184, 185, 186, 188, 193, 194, 195, 198, 199, 202, 203,
          206, 218, 224, 225, 226, 227, 230, 232, 233, 234, 236, 240, 241, 242, 248})
        table[code] = true;
    return table;
}

// Neighbour weights of the thinning code: NW 1, N 2, NE 4, E 8, SE 16, S 32, SW 64, W 128.
constexpr int kCodeRow[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
// Bit k is set when neighbour k is non-zero. For example, N and E alone give 2 + 8 = 10, which is
// a deletion code.
constexpr int kCodeCol[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

}  // namespace

void MCMC_EdgeLinking::ObtainAtomicRegions(Raster<double>& magnitude, Raster<double>& gradY,
                                           Raster<double>& gradX, double)
{
    m_strength.SetDimension(magnitude.rows(), magnitude.cols());
    m_orientation.SetDimension(magnitude.rows(), magnitude.cols());
    m_edgeMap.SetDimension(magnitude.rows(), magnitude.cols());
    for (int32_t k = 0; k < magnitude.size(); ++k) {
        m_orientation(k) = AngleO2PI(std::atan2(gradY(k), gradX(k)));
        // Strength is scaled so that 15 maps to 184, capped at 255; for example, 5 becomes about
        // 61.3.
        m_strength(k) = std::min(magnitude(k) / 15 * 184, 255.0);
    }
    // Tracks start above 25 and may follow any pixel of strength at least 0 that does not round to
    // 0.
    LinkEdges(0.0, 25.0, 1.0);
    ThinEdges();
}

// (row, col) moves to the first neighbour, scanning rows top to bottom and columns left to right,
// whose strength is at least m_low and does not round to 0.
bool MCMC_EdgeLinking::NextPoint(int* row, int* col)
{
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int r = *row + dr;
            const int c = *col + dc;
            if ((dr == 0 && dc == 0) || !m_strength.Valid(r, c))
                continue;
            const double s = m_strength(r, c);
            // LinkEdges zeroes each taken pixel's strength, so a pixel is never found twice, and
            // this is what ends a track.
            if (s >= m_low && ElementFromDouble<int32_t>(s + 0.5) != 0) {
                *row = r;
                *col = c;
                return true;
            }
        }
    return false;
}

void MCMC_EdgeLinking::LinkEdges(double low, double high, double third)
{
    m_low = low;
    m_high = high;
    m_third = third;
    m_edgeMap.SetDimension(m_strength.rows(), m_strength.cols());
    m_edgeMap.InitValue(0);
    for (int i = 0; i < rows(); ++i)
        for (int j = 0; j < cols(); ++j) {
            // Pixels taken by earlier tracks have strength 0 and never start a new one.
            if (!(m_strength(i, j) > high))
                continue;
            // The track's pixels with, in step, the strengths they had when taken.
            std::deque<std::pair<int, int>> track;
            std::deque<double> strengths;
            auto take = [&](int r, int c, bool atFront) {
                if (atFront) {
                    track.emplace_front(r, c);
                    strengths.push_front(m_strength(r, c));
                } else {
                    track.emplace_back(r, c);
                    strengths.push_back(m_strength(r, c));
                }
                m_strength(r, c) = 0.0;
            };
            take(i, j, false);
            int r = i, c = j;
            while (NextPoint(&r, &c))
                take(r, c, false);
            // The trailing pixels below high are trimmed. Tracking then resumes from the last kept
            // pixel, adding what it finds at the front.
            while (!strengths.empty() && strengths.back() < high) {
                track.pop_back();
                strengths.pop_back();
            }
            // The start pixel is above high, so trimming always leaves it.
            assert(!track.empty() && !strengths.empty());
            r = track.back().first;
            c = track.back().second;
            while (NextPoint(&r, &c))
                take(r, c, true);
            // Trimmed pixels keep strength 0 and cannot join any later track.
            while (!strengths.empty() && strengths.front() < high) {
                track.pop_front();
                strengths.pop_front();
            }
            // Only the surviving track is marked 1.
            for (const auto& [tr, tc] : track)
                m_edgeMap(tr, tc) = 1;
        }
}

void MCMC_EdgeLinking::ThinEdges()
{
    static const std::array<bool, 256> deletion = DeletionCodes();
    bool removed = true;
    // Full passes repeat until one removes nothing. A deletion takes effect at once, so later
    // pixels in the same pass see it.
    while (removed) {
        removed = false;
        for (int c = 1; c <= m_edgeMap.cols() - 2; ++c)
            for (int r = 1; r <= m_edgeMap.rows() - 2; ++r) {
                if (m_edgeMap(r, c) == 0)
                    continue;
                int code = 0;
                for (int k = 0; k < 8; ++k)
                    if (m_edgeMap(r + kCodeRow[k], c + kCodeCol[k]) != 0)
                        code |= 1 << k;
                if (deletion[code]) {
                    m_edgeMap(r, c) = 0;
                    removed = true;
                }
            }
    }
}

void MCMC_EdgeLinking::LabelJunctions()
{
    edge_labels::LabelJunctions(m_edgeMap);
}

void MCMC_EdgeLinking::LabelNumberOnEdgePixels(Raster<int>& labels)
{
    edge_labels::LabelNumberOnEdgePixels(labels, col_neighbors8, row_neighbors8);
}

void MCMC_EdgeLinking::IlePropagate(Raster<int>& labels, int col, int row, int direction)
{
    edge_labels::IlePropagate(labels, col, row, direction, col_neighbors8, row_neighbors8);
}

void MCMC_EdgeLinking::EctractEdges()
{
    // Labels start at 3, so the highest label minus 2 is the edge count; for example, a highest
    // label of 5 gives three edges.
    const int largest = m_edgeMap.size() > 0 ? m_edgeMap.GetMax() : 0;
    m_edges.SetNumEdges(largest - 2);
    for (int c = 0; c < m_edgeMap.cols(); ++c)
        for (int r = 0; r < m_edgeMap.rows(); ++r) {
            const int v = m_edgeMap(r, c);
            // Labels 0 to 2 and labels beyond the edge count are skipped.
            if (v >= 3 && v - 3 < m_edges.NumEdges())
                m_edges.Edge(v - 3).InsertPoint(r, c);
        }
    m_edges.CopyFromPixelList();
    // Points are sorted only after the arrays have been built from the pixel lists.
    m_edges.SortAllEdges();
}

int MCMC_EdgeLinking::DetectedEdgesToImage()
{
    // Each edge's points are written back as label k + 3, the inverse of EctractEdges, and the
    // edge count is returned.
    for (int k = 0; k < m_edges.NumEdges(); ++k) {
        MCMC_OpAnEdge& edge = m_edges.Edge(k);
        for (int p = 0; p < edge.NumPoints(); ++p)
            if (m_edgeMap.Valid(edge.y(p), edge.x(p)))
                m_edgeMap(edge.y(p), edge.x(p)) = k + 3;
    }
    return m_edges.NumEdges();
}
