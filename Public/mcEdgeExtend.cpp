// Junction attachment and the growth of free edge ends of the edge linker.
#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "Public/mcEdgeLinking.h"

namespace {

// Growing ends are written into m_edgeMap as kHeadCode + k or kTailCode + k. A label of 10000 or
// more therefore names an end of edge k being grown, not an edge.
constexpr int kHeadCode = 10000;
constexpr int kTailCode = 20000;

// Appends the points of from to the pixel list of to (array not rebuilt).
void AppendPoints(MCMC_OpAnEdge& to, MCMC_OpAnEdge& from)
{
    // Points go only to the pixel list; the caller runs CopyFromPixelList afterwards.
    for (int p = 0; p < from.NumPoints(); ++p)
        to.InsertPoint(from.y(p), from.x(p));
}

}  // namespace

// Each code-2 pixel is added to every distinct edge among its eight neighbours and is then
// cleared. A code-2 pixel with no neighbouring edge keeps code 2.
void MCMC_EdgeLinking::ConnectEdges()
{
    for (int c = 1; c <= m_edgeMap.cols() - 2; ++c)
        for (int r = 1; r <= m_edgeMap.rows() - 2; ++r) {
            if (m_edgeMap(r, c) != 2)
                continue;
            std::vector<int> given;
            for (int d = 0; d < 8; ++d) {
                const int v = m_edgeMap(r + row_neighbors8[d], c + col_neighbors8[d]);
                // Only labels that name an edge of the object take part.
                if (v <= 2 || v - 3 >= m_edges.NumEdges())
                    continue;
                // An edge that touches the junction with several pixels receives the junction only
                // once.
                if (std::find(given.begin(), given.end(), v - 3) != given.end())
                    continue;
                given.push_back(v - 3);
                m_edges.Edge(v - 3).InsertPoint(r, c);
            }
            if (!given.empty())
                m_edgeMap(r, c) = 0;
        }
    // The pixel lists, now extended with junction pixels, are turned into the edges' point arrays.
    m_edges.CopyFromPixelList();
}

// This counts non-zero pixels in the (2r + 1) square about (x, y), including the centre and
// clipped to the image. An end of a thin edge with r = 1 counts 2.
int MCMC_EdgeLinking::NumNeighbors(Raster<int>& labels, int x, int y, int r)
{
    int count = 0;
    for (int row = std::max(y - r, 0); row <= std::min(y + r, labels.rows() - 1); ++row)
        for (int col = std::max(x - r, 0); col <= std::min(x + r, labels.cols() - 1); ++col)
            count += labels(row, col) != 0;
    return count;
}

void MCMC_EdgeLinking::BrenDda(MCMC_OpAnEdge& line, int x0, int y0, int x1, int y1)
{
    line.Empty();
    // There is one point per unit step along the longer axis, giving steps + 1 pixels including
    // both ends. Coincident ends give an empty line.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (steps == 0)
        return;
    float x = static_cast<float>(x0);
    float y = static_cast<float>(y0);
    const float dx = static_cast<float>(x1 - x0) / steps;
    const float dy = static_cast<float>(y1 - y0) / steps;
    for (int s = 0; s <= steps; ++s) {
        // Adding 0.5 and truncating rounds non-negative coordinates to the nearest pixel.
        line.InsertPoint(static_cast<int>(y + 0.5f), static_cast<int>(x + 0.5f));
        x += dx;
        y += dy;
    }
    line.CopyFromPixelList();
}

void MCMC_EdgeLinking::ExtendEdgeNew(MCMC_OpAnEdge& extension, MCMC_OpAnEdge& edge, int end,
                                     int lookback, int length)
{
    const int n = edge.NumPoints();
    if (lookback >= n)
        lookback = n - 1;
    if (lookback <= 0)
        return;
    // inner is lookback points back into the edge from end 0 or from the last point.
    const int inner = end != 0 ? end - lookback : end + lookback;
    const int ex = edge.x(end), ey = edge.y(end);
    const int rx = edge.x(inner), ry = edge.y(inner);
    if (n < length)
        length = n;
    // The end is extrapolated along inner -> end, scaled by length/lookback with integer division.
    // For example, end (10, 5), inner (6, 5), lookback 4 and length 6 give (16, 5).
    const int fx = ex + (ex - rx) * length / lookback;
    const int fy = ey + (ey - ry) * length / lookback;
    BrenDda(extension, ex, ey, fx, fy);
    // The line's first pixel is the end itself, which is already on the edge.
    if (extension.NumPoints() > 0)
        extension.DeleteTheFirstPixel();
}

void MCMC_EdgeLinking::handle_runedge(int label, int x, int y, MCMC_OpEdges& headExtension,
                                      MCMC_OpEdges& tailExtension, MCMC_OpEdges& headResult,
                                      MCMC_OpEdges& tailResult)
{
    int h;
    MCMC_OpEdges* extensions;
    MCMC_OpEdges* results;
    // The code chooses which end's extensions and results to use, and h is the edge index.
    if (label >= kTailCode) {
        h = label - kTailCode;
        extensions = &tailExtension;
        results = &tailResult;
    } else if (label >= kHeadCode) {
        h = label - kHeadCode;
        extensions = &headExtension;
        results = &headResult;
    } else {
        return;
    }
    if (h >= extensions->NumEdges())
        return;
    MCMC_OpAnEdge& other = extensions->Edge(h);
    if (other.NumPoints() == 0)
        return;
    int best = 0;
    float bestDistance = 1e10f;
    // This finds the nearest extension point closer than 2.9. If none is that close, best stays 0
    // and bestDistance stays 1e10.
    for (int p = 0; p < other.NumPoints(); ++p) {
        const float d = euclid_dist(x, y, other.x(p), other.y(p));
        if (d < 2.9f && d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    MCMC_OpAnEdge accepted;
    // The other extension is cut after its nearest point. A gap above 1.5 gets a midpoint pixel to
    // close it.
    accepted.CopyFrom(other, best + 1);
    if (bestDistance > 1.5f) {
        const int last = accepted.NumPoints() - 1;
        accepted.AddPoint((y + accepted.y(last)) / 2, (x + accepted.x(last)) / 2);
    }
    results->Edge(h) = accepted;
    // Pixels of the old extension that still carry this label are cleared, and then the kept part
    // is relabelled.
    for (int p = 0; p < other.NumPoints(); ++p)
        if (m_edgeMap.Valid(other.y(p), other.x(p)) && m_edgeMap(other.y(p), other.x(p)) == label)
            m_edgeMap(other.y(p), other.x(p)) = 0;
    for (int p = 0; p < accepted.NumPoints(); ++p)
        if (m_edgeMap.Valid(accepted.y(p), accepted.x(p)))
            m_edgeMap(accepted.y(p), accepted.x(p)) = label;
    // Emptying the other extension stops GrowEnd from growing it further.
    other.Empty();
}

bool MCMC_EdgeLinking::GrowEnd(int k, int i, int code, MCMC_OpAnEdge& extension,
                               MCMC_OpAnEdge& result, MCMC_OpEdges& heads, MCMC_OpEdges& tails,
                               MCMC_OpEdges& headResults, MCMC_OpEdges& tailResults)
{
    // An end with no extension counts as done and returns true, so the caller still tries the
    // head.
    if (extension.NumPoints() == 0)
        return true;
    // A false return (a tail that has run out of points) makes ExtendParallelEdges skip this
    // edge's head for the step.
    if (i >= extension.NumPoints())
        return false;
    const int x = extension.x(i);
    const int y = extension.y(i);
    // The step's pixel is claimed before the count, so the count includes it.
    if (m_edgeMap.Valid(y, x))
        m_edgeMap(y, x) = code + k;
    // More than three non-zero pixels in the 5 x 5 square means the end has met something, so
    // growth is cut here.
    if (NumNeighbors(m_edgeMap, x, y, 2) > 3) {
        result.CopyFrom(extension, i + 1);
        extension.Empty();
        // The last non-zero pixel of the 5 x 5 square that is neither this end nor its edge.
        int hit = 0, hx = 0, hy = 0;
        for (int dc = -2; dc <= 2; ++dc)
            for (int dr = -2; dr <= 2; ++dr) {
                const int r = y + dr;
                const int c = x + dc;
                if (!m_edgeMap.Valid(r, c))
                    continue;
                const int v = m_edgeMap(r, c);
                // This end's own code and edge k's label k + 3 are skipped. The last match in
                // dc-outer order wins.
                if (v != 0 && v != code + k && v != k + 3) {
                    hit = v;
                    hx = c;
                    hy = r;
                }
            }
        if (hit != 0) {
            // The midpoint between the end and the hit joins the result. If the hit is another
            // growing end, handle_runedge trims that end toward it.
            const int mx = (hx + x) / 2;
            const int my = (hy + y) / 2;
            result.AddPoint(my, mx);
            handle_runedge(hit, mx, my, heads, tails, headResults, tailResults);
        }
    } else if (x == 0 || x == cols() || y == 0 || y == rows()) {
        result.CopyFrom(extension, i + 1);
        extension.Empty();
    }
    return true;
}

void MCMC_EdgeLinking::ExtendParallelEdges(MCMC_OpEdges& out, int lookback, int length)
{
    // out starts as a copy of the edges, and the grown pixels are appended to it.
    out = m_edges;
    const int n = m_edges.NumEdges();
    MCMC_OpEdges heads, tails, headResults, tailResults;
    for (MCMC_OpEdges* container : {&heads, &tails, &headResults, &tailResults})
        container->SetNumEdges(n);
    for (int k = 0; k < n; ++k) {
        MCMC_OpAnEdge* edge = &m_edges.Edge(k);
        int j = 0, i = 0;
        const bool hasFirst = edge->GetFirst(j, i);
        assert(hasFirst && "edge->GetFirst(j, i)");
        // Only an end with exactly one neighbour besides itself is extended.
        if (NumNeighbors(m_edgeMap, i, j, 1) == 2)
            ExtendEdgeNew(heads.Edge(k), *edge, 0, lookback, length);
        const bool hasLast = edge->GetLast(j, i);
        assert(hasLast && "edge->GetLast(j, i)");
        if (NumNeighbors(m_edgeMap, i, j, 1) == 2)
            ExtendEdgeNew(tails.Edge(k), *edge, edge->NumPoints() - 1, lookback, length);
    }
    // Ends grow one pixel per step, with all edges interleaved, so two ends growing toward each
    // other meet between them.
    for (int step = 0; step < length; ++step)
        for (int k = 0; k < n; ++k) {
            if (!GrowEnd(k, step, kTailCode, tails.Edge(k), tailResults.Edge(k), heads, tails,
                         headResults, tailResults))
                continue;
            // A head grows only while the step is within its extension.
            if (step < heads.Edge(k).NumPoints())
                GrowEnd(k, step, kHeadCode, heads.Edge(k), headResults.Edge(k), heads, tails,
                        headResults, tailResults);
        }
    for (int k = 0; k < n; ++k) {
        AppendPoints(out.Edge(k), tailResults.Edge(k));
        AppendPoints(out.Edge(k), headResults.Edge(k));
        out.Edge(k).CopyFromPixelList();
    }
}
