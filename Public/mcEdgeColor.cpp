// The colour edge operator, its corners and ridge seeds.
#include "Public/mcEdgeColor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Public/mcEdgeFilters.h"
#include "Public/mcEdgeLinking.h"
#include "Public/mcGeometry.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The direction histogram has twelve bins of pi/6 (30 degrees) each.
constexpr int kDirectionBins = 12;
// A bin must reach this count to become a peak in DiscoverDirections.
constexpr double kPeakLevel = 2.5;

int SignOf(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

MCMC_EdgeOp_Color& MCMC_EdgeOp_Color::operator=(const MCMC_EdgeOp_Color& other)
{
    Raster_Color<double>::operator=(other);
    return *this;
}

MCMC_EdgeOp_Color& MCMC_EdgeOp_Color::operator=(Raster_Color<unsigned char>& other)
{
    CopyRasterColor(*this, other);
    return *this;
}

MCMC_EdgeOp_Color& MCMC_EdgeOp_Color::operator=(Raster_Color<double>& other)
{
    CopyRasterColor(*this, other);
    return *this;
}

Raster<double> MCMC_EdgeOp_Color::Canny(double sigma, double fraction, Raster<double>* gradX,
                                        Raster<double>* gradY, bool fourNeighbour)
{
    // The L*u*v* space is built before any plane is filtered.
    CreateLUVspace();
    Raster<double> dx[3], dy[3];
    for (int c = 0; c < 3; ++c)
        edge_filters::GaussianGradients(Plane(c), sigma, dx[c], dy[c]);
    Raster<double> magnitude(rows(), cols()), gx(rows(), cols()), gy(rows(), cols());
    // For each pixel, the 2 x 2 tensor [gxx gxy; gxy gyy] is summed over the three channels. Its
    // largest eigenvalue is the squared colour edge strength.
    for (int32_t k = 0; k < magnitude.size(); ++k) {
        double gxx = 0, gyy = 0, gxy = 0;
        for (int c = 0; c < 3; ++c) {
            gxx += dx[c](k) * dx[c](k);
            gyy += dy[c](k) * dy[c](k);
            gxy += dx[c](k) * dy[c](k);
        }
        // The discriminant is a sum of squares; rounding must not make its root NaN.
        const double discriminant =
            std::max(0.0, (gxx + gyy) * (gxx + gyy) - 4.0 * (gxx * gyy - gxy * gxy));
        // largest = (trace + sqrt(trace^2 - 4 det)) / 2. For example, one channel with dx 3 and dy
        // 4 gives gxx 9, gyy 16, gxy 12 and det 0, so largest is 25 and m is 5, the grey
        // magnitude.
        const double largest = (gxx + gyy) / 2 + std::sqrt(discriminant) / 2;
        const double m = std::sqrt(std::fabs(largest));
        magnitude(k) = m;
        // The eigenvector angle is atan2(largest - gxx, gxy); in the example, atan2(16, 12)
        // recovers gx 3 and gy 4. A gradient and its negation give the same tensor, so the sign of
        // the direction is lost. When gxx equals gyy, the x axis is used instead.
        if (gxx != gyy) {
            const double theta = std::atan2(largest - gxx, gxy);
            gx(k) = m * std::cos(theta);
            gy(k) = m * std::sin(theta);
        } else {
            gx(k) = m;
            gy(k) = 0.0;
        }
    }
    // gx and gy carry the eigen-direction scaled by m, and this is what NonMaximalSuppress reads
    // as the gradient.
    Raster<double> out = NonMaximalSuppress(magnitude, gx, gy, fraction, fourNeighbour);
    if (gradX != nullptr)
        *gradX = gx;
    if (gradY != nullptr)
        *gradY = gy;
    return out;
}

void MCMC_EdgeOp_Color::ExtractEdges(MCMC_EdgeList& edges, double sigma, Raster<int>* edgeImage)
{
    // Any positive value in the suppressed map marks an edge pixel.
    Raster<double> map = Canny(sigma, 0.05, nullptr, nullptr, false);
    Raster<int> labels(map.rows(), map.cols());
    for (int32_t k = 0; k < labels.size(); ++k)
        labels(k) = map(k) > 0 ? 1 : 0;
    // The order matters: ends and junctions become code 2 first, numbering stops spreading at code
    // 2, and FormEdgeList relies on edge labels starting at 3.
    LabelJunctions(labels);
    LabelNumberOnEdgePixels(labels);
    FormEdgeList(edges, labels);
    if (edgeImage == nullptr)
        return;
    // Only pixels that appear in some edge's point list and lie inside the image are marked.
    edgeImage->SetDimension(labels.rows(), labels.cols());
    edgeImage->Zero();
    for (MCMC_Edge* edge = edges.GetFirst(); edge != nullptr; edge = edges.GetNext()) {
        MCMC_Pos p;
        for (bool more = edge->points.GetFirst(p); more; more = edge->points.GetNext(p))
            if (edgeImage->Valid(p.row, p.col))
                (*edgeImage)(p.row, p.col) = 1;
    }
}

void MCMC_EdgeOp_Color::LabelJunctions(Raster<int>& labels)
{
    // Earlier labels collapse back to 1, so the junction pass sees a binary map.
    for (int32_t k = 0; k < labels.size(); ++k)
        if (labels(k) != 0)
            labels(k) = 1;
    edge_labels::LabelJunctions(labels);
}

// Direction d indexes col_neighbors8 and row_neighbors8, which start at (row + 1, col - 1) and go
// round the eight neighbours.
void MCMC_EdgeOp_Color::ile_propagate(Raster<int>& labels, int col, int row, int direction)
{
    edge_labels::IlePropagate(labels, col, row, direction, col_neighbors8, row_neighbors8);
}

void MCMC_EdgeOp_Color::LabelNumberOnEdgePixels(Raster<int>& labels)
{
    edge_labels::LabelNumberOnEdgePixels(labels, col_neighbors8, row_neighbors8);
}

void MCMC_EdgeOp_Color::FormEdgeList(MCMC_EdgeList& edges, Raster<int>& labels)
{
    // Edge labels start at 3, so the highest label minus 2 is the number of edges. For example, a
    // maximum of 7 gives five edges, numbered 0 to 4.
    const int largest = labels.size() > 0 ? labels.GetMax() : 0;
    edges.SetEdgeNum(largest - 2);
    // The scan runs columns outer and rows inner, so each edge's points arrive in column-major
    // order.
    for (int c = 0; c < labels.cols(); ++c)
        for (int r = 0; r < labels.rows(); ++r)
            edges.InsertEdgePoint(labels(r, c) - 3, r, c);
}

void MCMC_EdgeOp_Color::CornerDetection(double sigma, Raster<unsigned char>& candidates,
                                        Raster<unsigned char>& edgePixels, MCMC_CornerList& corners)
{
    Raster<double> gx, gy;
    // Only the gradient outputs are used. The suppressed map is dropped, and the edge pixels come
    // from the caller's edgePixels.
    Canny(sigma, 0.2, &gx, &gy, false);
    CornerClassification(gx, gy, candidates, edgePixels, corners);
}

int MCMC_EdgeOp_Color::DiscoverDirections(VectorZo<double>& histogram, VectorZo<int>& directions)
{
    const int bins = histogram.size();
    int remaining = bins;
    int found = 0;
    // Each round marks every remaining bin below the peak level as -1 and picks the highest bin
    // left. remaining counts the bins not yet set to -1.
    while (remaining > 0) {
        int peak = -1;
        for (int b = 0; b < bins; ++b) {
            const double v = histogram(b);
            // Bins already at -1 fail v >= 0 and are not counted again.
            if (v >= 0 && v < kPeakLevel) {
                histogram(b) = -1;
                --remaining;
            } else if (v >= kPeakLevel && (peak < 0 || v > histogram(peak))) {
                peak = b;
            }
        }
        // No bin of the peak level is left: a negative or NaN bin could never be settled, so
        // the search ends here rather than looping.
        if (peak < 0)
            break;
        bool neighbour = false;
        for (int t = 0; t < found; ++t) {
            const int gap = std::abs(peak - directions(t));
            // Adjacent bins, including bin 0 and bin 11 across the wrap, count as one direction.
            // For example, a peak at 11 after a peak at 0 has gap 11 = bins - 1 and is dropped.
            neighbour = neighbour || gap <= 1 || gap == bins - 1;
        }
        if (!neighbour)
            directions(found++) = peak;
        // A dropped neighbour peak is still used up, so the next round moves to the next highest
        // bin.
        histogram(peak) = -1;
        --remaining;
    }
    return found;
}

void MCMC_EdgeOp_Color::CornerClassification(Raster<double>& gradX, Raster<double>& gradY,
                                             Raster<unsigned char>& candidates,
                                             Raster<unsigned char>& edgePixels,
                                             MCMC_CornerList& corners)
{
    VectorZo<double> histogram(kDirectionBins);
    VectorZo<int> directions(kDirectionBins);
    // The number of edge directions about candidate (r, c).
    auto directionsAt = [&](int r, int c) {
        // The histogram is reset for each candidate, and directions is overwritten by each call.
        histogram.InitValue(0.0);
        // The window is 9 x 9 about the candidate. Candidates are only visited at least 4 pixels
        // from every border, so these reads stay inside.
        for (int j = r - 4; j <= r + 4; ++j)
            for (int k = c - 4; k <= c + 4; ++k) {
                if (edgePixels(j, k) != 1)
                    continue;
                double phi = std::atan2(gradY(j, k), gradX(j, k));
                // phi is folded into [0, pi), giving the gradient's direction without its sign.
                if (phi < 0)
                    phi += kPi;
                const double psi =
                    std::atan2(static_cast<double>(j - r), static_cast<double>(k - c));
                // Pixels below the candidate keep phi, and pixels above get 2pi - phi, so edges on
                // opposite sides fall in different bins. For example, phi = pi/3 gives a/(pi/6) =
                // 2 below and 10 above. Pixels on the candidate's own row, and the candidate
                // itself, get a = 0 unless they lie to the left.
                double a = SignOf(psi) * phi;
                if (a < 0)
                    a += 2 * kPi;
                // a is measured in 30-degree steps, and % 12 sends values near 2pi back to bin 0.
                const int b = ElementFromDouble<int32_t>(a / (kPi / 6) + 0.5) % kDirectionBins;
                // Each vote adds 1 to its bin and 0.5 to each circular neighbour. So three votes
                // in one bin, or two votes plus a neighbour's half, reach the 2.5 peak level.
                histogram(b) += 1;
                histogram((b + 1) % kDirectionBins) += 0.5;
                histogram((b + kDirectionBins - 1) % kDirectionBins) += 0.5;
            }
        return DiscoverDirections(histogram, directions);
    };
    // A candidate is a corner when its window shows two to five distinct edge directions.
    auto isCorner = [](int n) { return n >= 2 && n <= 5; };
    const int rows = candidates.rows();
    const int cols = candidates.cols();
    int count = 0;
    // The first pass only counts corners, so the list can be created at its exact size. The second
    // pass repeats directionsAt, which refills directions for the current pixel.
    for (int r = 4; r <= rows - 5; ++r)
        for (int c = 4; c <= cols - 5; ++c)
            if (candidates(r, c) == 1 && isCorner(directionsAt(r, c)))
                ++count;
    corners.Create(count);
    corners.mask.SetDimension(rows, cols);
    corners.mask.InitValue(0);
    int next = 0;
    VectorZo<double> angles(kDirectionBins);
    for (int r = 4; r <= rows - 5; ++r)
        for (int c = 4; c <= cols - 5; ++c) {
            if (candidates(r, c) != 1)
                continue;
            const int n = directionsAt(r, c);
            if (!isCorner(n))
                continue;
            for (int t = 0; t < n; ++t)
                angles(t) = directions(t) * kPi / 6;
            corners.GetCorner(next++)->Create(n, r, c, angles);
        }
    // The mask is generated only after every corner has been created.
    corners.GetnerateCornerMask();
}

void MCMC_EdgeOp_Color::RidgeEdgeSeeds(double sigma, Matrix<unsigned char>& seeds,
                                       Matrix<unsigned char>* edgePixels)
{
    Raster<double> gx, gy;
    // Strong pixels are those whose value in the fraction-0.05 suppressed map is above 10.
    Raster<double> map = Canny(sigma, 0.05, &gx, &gy, false);
    Matrix<unsigned char> strong;
    strong.SetDimension(rows(), cols());
    for (int32_t k = 0; k < strong.size(); ++k)
        strong(k) = map(k) > 10 ? 1 : 0;
    seeds.SetDimension(rows(), cols());
    seeds.InitValue(0);
    // 20 degrees in radians is the largest orientation difference at which two pixels count as
    // parallel.
    const double limit = 20.0 * kPi / 180.0;
    for (int i = 0; i < rows(); ++i)
        for (int p = 0; p < cols(); ++p) {
            if (strong(i, p) != 1)
                continue;
            const double theta0 = AngleO2PI(std::atan2(gy(i, p), gx(i, p)));
            // Partners lie within the disc r^2 + s^2 <= 64 and must be strong themselves. Each
            // pair is seen from both ends, which gives the same midpoint.
            for (int r = -8; r <= 8; ++r)
                for (int s = -8; s <= 8; ++s) {
                    if (r * r + s * s > 64 || !strong.Valid(i + r, p + s) ||
                        strong(i + r, p + s) != 1)
                        continue;
                    const double theta1 = AngleO2PI(std::atan2(gy(i + r, p + s), gx(i + r, p + s)));
                    if (!(DistanceBtwnOrientation(theta0, theta1) < limit))
                        continue;
                    // (2i + r)/2 is the midpoint row; for example, i 10 and r 3 give 11.5, and 0.5
                    // is added before ElementFromDouble converts it.
                    const int mr = ElementFromDouble<int32_t>((2 * i + r) / 2.0 + 0.5);
                    const int mc = ElementFromDouble<int32_t>((2 * p + s) / 2.0 + 0.5);
                    // Seeds go only where the midpoint is not itself a strong pixel, that is, in
                    // the gap between the two edges.
                    if (strong(mr, mc) != 1)
                        seeds(mr, mc) = 1;
                }
        }
    if (edgePixels != nullptr)
        *edgePixels = strong;
}
