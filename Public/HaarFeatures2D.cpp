// 2-D Haar-like features and their filter banks.
#include "Public/HaarFeatures2D.h"

#include "Public/Allocation.h"
#include "Public/ByteOrder.h"
#include "Public/PathNames.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Haar records are little-endian");

// One HaarRect record holds four int32 coordinates and one float weight, 4 bytes each, in the
// order HaarRect::save writes them.
constexpr int kRectRecordBytes = 20;

// The integer part of v + 0.5.
int RoundHalfUp(double v)
{
    return ElementFromDouble<int32_t>(v + 0.5);
}

// One rectangle of a layout: columns l..r, rows t..b, weight.
struct LayoutRect
{
    // Bounds are inclusive, in feature coordinates with (0, 0) at the window's top-left corner.
    int l, r, t, b;
    float w;
};

// Returns the rectangles of a layout type for a W x H window; an unknown type yields none. Integer
// division can leave a rectangle empty at small sizes: type 6 at W 2 gives columns 0..-1 and 1..1.
std::vector<LayoutRect> Layout(int type, int W, int H)
{
    switch (type) {
    // Type 0 is one positive rectangle over the whole window.
    case 0: return {{0, W - 1, 0, H - 1, 1}};
    case 1:
        // Type 1 is a 2 x 2 checkerboard, positive at top-left and bottom-right.
        return {{0, W / 2 - 1, 0, H / 2 - 1, 1},
                {W / 2, W - 1, 0, H / 2 - 1, -1},
                {W / 2, W - 1, H / 2, H - 1, 1},
                {0, W / 2 - 1, H / 2, H - 1, -1}};
    case 2:
        // Type 2 is the whole window minus a centred inner rectangle of half size; W 8 gives inner
        // columns 2..5. The inner part is covered by both rectangles, so its net weight is 0.
        return {{0, W - 1, 0, H - 1, 1},
                {(W - W / 2) / 2, (W + W / 2) / 2 - 1, (H - H / 2) / 2, (H + H / 2) / 2 - 1, -1}};
    // Type 3 is the left half positive and the right half negative.
    case 3: return {{0, W / 2 - 1, 0, H - 1, 1}, {W / 2, W - 1, 0, H - 1, -1}};
    case 4:
        // Type 4 is three vertical bands weighted 1, -2 and 1. With W 6 each band is 2 wide, so
        // the weighted areas sum to 0.
        return {{0, W / 3 - 1, 0, H - 1, 1},
                {W / 3, 2 * W / 3 - 1, 0, H - 1, -2},
                {2 * W / 3, W - 1, 0, H - 1, 1}};
    // Type 5 uses the outer thirds only, leaving the middle third out.
    case 5: return {{0, W / 3 - 1, 0, H - 1, 1}, {2 * W / 3, W - 1, 0, H - 1, -1}};
    // Type 6 uses the outer quarters only.
    case 6: return {{0, W / 4 - 1, 0, H - 1, 1}, {3 * W / 4, W - 1, 0, H - 1, -1}};
    case 7:
        // Types 7 and 8 place four cells on a grid of 4 column quarters and 3 row thirds, one cell
        // in each column quarter, at different row thirds.
        return {{0, W / 4 - 1, H / 3, 2 * H / 3 - 1, 1},
                {W / 4, 2 * W / 4 - 1, 2 * H / 3, H - 1, -1},
                {2 * W / 4, 3 * W / 4 - 1, 0, H / 3 - 1, 1},
                {3 * W / 4, W - 1, H / 3, 2 * H / 3 - 1, -1}};
    case 8:
        return {{W / 4, 2 * W / 4 - 1, 0, H / 3 - 1, 1},
                {0, W / 4 - 1, H / 3, 2 * H / 3 - 1, -1},
                {3 * W / 4, W - 1, H / 3, 2 * H / 3 - 1, 1},
                {2 * W / 4, 3 * W / 4 - 1, 2 * H / 3, H - 1, -1}};
    case 9:
        // Type 9 is four vertical quarters weighted 1, -1, -1 and 1.
        return {{0, W / 4 - 1, 0, H - 1, 1},
                {W / 4, 2 * W / 4 - 1, 0, H - 1, -1},
                {2 * W / 4, 3 * W / 4 - 1, 0, H - 1, -1},
                {3 * W / 4, W - 1, 0, H - 1, 1}};
    default: return {};
    }
}

void PutInt32(std::ofstream& out, int32_t v)
{
    unsigned char b[4];
    PutLittleEndian(b, v);
    out.write(reinterpret_cast<const char*>(b), 4);
}

// The float's bit pattern is written as an int32, so GetFloat reads it back bit for bit.
void PutFloat(std::ofstream& out, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutInt32(out, static_cast<int32_t>(u));
}

// Returns false when fewer than four bytes remain, leaving v unchanged.
bool GetInt32(std::ifstream& in, int32_t& v)
{
    unsigned char b[4];
    in.read(reinterpret_cast<char*>(b), 4);
    if (in.gcount() != 4)
        return false;
    v = GetLittleEndian<int32_t>(b);
    return true;
}

bool GetFloat(std::ifstream& in, float& v)
{
    int32_t bits;
    if (!GetInt32(in, bits))
        return false;
    std::memcpy(&v, &bits, 4);
    return true;
}

// Signed cube root.
double SignedCbrt(double v)
{
    return v < 0 ? -std::cbrt(-v) : std::cbrt(v);
}

// Appends a feature to a bank (which owns its features): room first, so that memory running out
// never leaves the feature unowned.
void AppendFeature(std::vector<Haar*>& bank, std::unique_ptr<Haar> feature)
{
    // Room is reserved while the unique_ptr still owns the feature, so the push_back after release
    // cannot throw. If reserve throws, the feature is deleted with its unique_ptr. Capacity grows
    // 0, 1, 3, 7 and so on.
    if (bank.size() == bank.capacity())
        bank.reserve(2 * bank.size() + 1);
    bank.push_back(feature.release());
}

}  // namespace

// --- HaarRect ---

void HaarRect::setPos(int left, int right, int top, int bottom)
{
    _left = left;
    _right = right;
    _top = top;
    _bottom = bottom;
}

// Writes one record of kRectRecordBytes: left, right, top, bottom, then weight.
void HaarRect::save(std::ofstream& out)
{
    PutInt32(out, _left);
    PutInt32(out, _right);
    PutInt32(out, _top);
    PutInt32(out, _bottom);
    PutFloat(out, weight);
}

// Reads into locals first, so a short read returns false and leaves this rectangle unchanged.
bool HaarRect::load(std::ifstream& in)
{
    int32_t v[4];
    float w;
    for (int32_t& field : v)
        if (!GetInt32(in, field))
            return false;
    if (!GetFloat(in, w))
        return false;
    setPos(v[0], v[1], v[2], v[3]);
    weight = w;
    return true;
}

HaarRect& HaarRect::operator=(const ulpa_Rect& r)
{
    setPos(r.left, r.right, r.top, r.bottom);
    return *this;
}

void HaarRect::shift(int dy, int dx)
{
    _top += dy;
    _bottom += dy;
    _left += dx;
    _right += dx;
}

// Intersects in place and returns this rectangle. Disjoint inputs leave left > right or top >
// bottom.
HaarRect& HaarRect::operator&(const HaarRect& other)
{
    _left = std::max(_left, other._left);
    _top = std::max(_top, other._top);
    _right = std::min(_right, other._right);
    _bottom = std::min(_bottom, other._bottom);
    return *this;
}

void HaarRect::getBoundingRect(HaarRect& out, HaarRect* rects, int n)
{
    // With n 0, the output keeps these starting values, an inverted box.
    int left = 10000, right = -10000, top = 10000, bottom = -10000;
    for (int k = 0; k < n; ++k) {
        left = std::min(left, rects[k]._left);
        top = std::min(top, rects[k]._top);
        right = std::max(right, rects[k]._right);
        bottom = std::max(bottom, rects[k]._bottom);
    }
    out.setPos(left, right, top, bottom);
}

// --- Haar: layout, moves, records ---

void Haar::minSize(int type, int& min_fw, int& min_fh)
{
    // Each row holds the {width, height} minimum for one of the types 0 to 9.
    static const int kMin[10][2] = {{2, 2}, {4, 4}, {4, 4}, {2, 4}, {2, 6},
                                    {2, 6}, {2, 8}, {8, 6}, {8, 6}, {2, 8}};
    if (type < 0 || type > 9)
        assert(false);
    min_fw = kMin[type][0];
    min_fh = kMin[type][1];
}

// Builds the rectangles at the origin from Layout, checks them against the iw x ih image, then
// moves the bounding box's top-left corner to (row, col). fp is cleared, so a flipped feature must
// be flipped again afterwards, as resize does.
void Haar::create(int layoutType, int iw, int ih, int fw, int fh, int row, int col)
{
    assert(fw>=1 && fh>=1);
    _iw = iw;
    _ih = ih;
    type = layoutType;
    int min_fw = 0, min_fh = 0;
    minSize(layoutType, min_fw, min_fh);
    assert(fw>=min_fw && fh>=min_fh);
    const std::vector<LayoutRect> layout = Layout(layoutType, fw, fh);
    createRects(static_cast<int>(layout.size()));
    for (int k = 0; k < _numRects; ++k) {
        _rects[k].setPos(layout[k].l, layout[k].r, layout[k].t, layout[k].b);
        _rects[k].weight = layout[k].w;
    }
    fp = false;
    // validate must run before moveTo, because moveTo reads _boundRect and validate recomputes it.
    validate();
    moveTo(row, col);
}

void Haar::createRects(int n)
{
    // A matching count keeps the existing array. Otherwise the old array is freed first, so if the
    // new allocation throws, the feature has no rectangles and _numRects is 0.
    if (n == _numRects && _rects != nullptr)
        return;
    freeRects();
    if (n <= 0)
        return;
    _rects = allocation::NewArray<HaarRect>(n);
    _numRects = n;
}

void Haar::freeRects()
{
    delete[] _rects;
    _rects = nullptr;
    _numRects = 0;
}

void Haar::validate()
{
    // The asserts check only in debug builds. description is rebuilt on every call, so it follows
    // each move, flip and resize.
    assert(_rects != 0 && _numRects>0);
    HaarRect::getBoundingRect(_boundRect, _rects, _numRects);
    assert(_boundRect._left >= 0);
    assert(_boundRect._right < _iw);
    assert(_boundRect._top >= 0);
    assert(_boundRect._bottom < _ih);
    assert(_boundRect._left <= _boundRect._right);
    assert(_boundRect._top <= _boundRect._bottom);
    std::snprintf(description, sizeof description,
                  "haar type=%2i w=%2i h=%2i top=%2i left=%2i fp=%i", type, width(), height(),
                  _boundRect._top, _boundRect._left, fp ? 1 : 0);
}

void Haar::moveTo(int row, int col)
{
    // The shift puts the bounding box's top-left corner, not any single rectangle, at (row, col).
    const int dy = row - _boundRect._top;
    const int dx = col - _boundRect._left;
    for (int k = 0; k < _numRects; ++k)
        _rects[k].shift(dy, dx);
    validate();
}

void Haar::flipDiag()
{
    for (int k = 0; k < _numRects; ++k) {
        HaarRect& r = _rects[k];
        // Swapping rows and columns mirrors each rectangle over the main diagonal; doing it twice
        // restores the feature.
        r.setPos(r._top, r._bottom, r._left, r._right);
    }
    fp = !fp;
    validate();
}

void Haar::resize(float sy, float sx)
{
    const int w = width();
    const int h = height();
    const int top = _boundRect._top;
    const int left = _boundRect._left;
    // A flipped feature is rebuilt unflipped with its sides and position exchanged, then flipped
    // back. For example, with fp set, w 4, h 8, sx 2 and sy 1, create gets fw 16 and fh 4; after
    // flipDiag the rectangles span 4 columns and 16 rows.
    if (!fp) {
        create(type, _iw, _ih, RoundHalfUp(w * sx), RoundHalfUp(h * sy), RoundHalfUp(top * sy),
               RoundHalfUp(left * sx));
        return;
    }
    create(type, _iw, _ih, RoundHalfUp(h * sx), RoundHalfUp(w * sy), RoundHalfUp(left * sy),
           RoundHalfUp(top * sx));
    flipDiag();
}

Haar& Haar::operator=(const Haar& other)
{
    if (this == &other)
        return *this;
    _iw = other._iw;
    _ih = other._ih;
    type = other.type;
    fp = other.fp;
    // createRects reuses the array when the counts match, so assigning between features with the
    // same number of rectangles allocates nothing.
    createRects(other._numRects);
    for (int k = 0; k < _numRects; ++k)
        _rects[k] = other._rects[k];
    // An empty source leaves this feature without rectangles. validate, which asserts that
    // rectangles exist, is skipped in that case.
    if (_numRects > 0)
        validate();
    return *this;
}

void Haar::save(std::ofstream& out)
{
    // A feature record is 1 flag byte, then type, image width, image height and rectangle count as
    // int32, then the rectangle records.
    const char flipped = fp ? 1 : 0;
    out.write(&flipped, 1);
    PutInt32(out, type);
    PutInt32(out, _iw);
    PutInt32(out, _ih);
    PutInt32(out, _numRects);
    for (int k = 0; k < _numRects; ++k)
        _rects[k].save(out);
}

bool Haar::load(std::ifstream& in)
{
    char flipped = 0;
    in.read(&flipped, 1);
    int32_t newType = 0, iw = 0, ih = 0, n = 0;
    if (in.gcount() != 1 || !GetInt32(in, newType) || !GetInt32(in, iw) || !GetInt32(in, ih) ||
        !GetInt32(in, n))
        return false;
    // The count must be positive and its rectangles must be in the stream.
    const int64_t left = matrix_detail::BytesLeft(in);
    // A negative BytesLeft skips the comparison with the stream size; the cap of 1 << 24
    // rectangles bounds the vector either way.
    if (n <= 0 || (left >= 0 && int64_t{n} * kRectRecordBytes > left) || n > (1 << 24))
        return false;
    // Rectangles are read and checked in a temporary before any member changes, so a failed load
    // leaves the feature as it was, though the stream has advanced.
    std::vector<HaarRect> rects(n);
    for (HaarRect& r : rects)
        if (!r.load(in))
            return false;
    // Rectangles whose bounding box is not inside the image would fail validate.
    HaarRect bound;
    HaarRect::getBoundingRect(bound, rects.data(), n);
    // These tests repeat validate's assertions, so a bad record returns false instead of
    // asserting.
    if (bound._left < 0 || bound._top < 0 || bound._right >= iw || bound._bottom >= ih ||
        bound._left > bound._right || bound._top > bound._bottom)
        return false;
    fp = flipped != 0;
    type = newType;
    _iw = iw;
    _ih = ih;
    createRects(n);
    for (int k = 0; k < n; ++k)
        _rects[k] = rects[k];
    validate();
    return true;
}

// --- Haar: responses ---

void Haar::Place(int k, int row, int col, int& x1, int& y1, int& x2, int& y2) const
{
    // Rectangles are stored in image coordinates, and (row, col) is added as a further offset.
    // Responses over the whole image therefore expect the feature at (0, 0), as computeAllResp
    // arranges.
    x1 = col + _rects[k]._left;
    x2 = col + _rects[k]._right;
    y1 = row + _rects[k]._top;
    y2 = row + _rects[k]._bottom;
}

// Sums only rectangles whose weight sign matches positive, each scaled by |weight|. A weight of 0
// counts on the negative side.
Haar::Part Haar::SumPart(ItgImage2D& image, int row, int col, bool positive, bool cubes)
{
    Part part;
    for (int k = 0; k < _numRects; ++k) {
        const float w = _rects[k].weight;
        // An empty rectangle (possible at a layout's minimum size) adds nothing.
        if ((w > 0) != positive || _rects[k].area() <= 0)
            continue;
        int x1, y1, x2, y2;
        Place(k, row, col, x1, y1, x2, y2);
        const float aw = std::fabs(w);
        part.area += _rects[k].area() * aw;
        part.sum += aw * static_cast<float>(image.RectSum(x1, y1, x2, y2));
        part.sumSq += aw * static_cast<float>(image.RectSumSq(x1, y1, x2, y2));
        if (cubes)
            part.sumCb += aw * static_cast<float>(image.RectSumCb(x1, y1, x2, y2));
    }
    return part;
}

double Haar::computeResp1(ItgImage2D& image, int row, int col)
{
    // Weighted sum of rectangle means: for type 3, a left half of mean 100 and a right half of
    // mean 40 give 60.
    float sum = 0.0f;
    for (int k = 0; k < _numRects; ++k) {
        if (_rects[k].area() <= 0)
            continue;
        int x1, y1, x2, y2;
        Place(k, row, col, x1, y1, x2, y2);
        sum += _rects[k].weight * static_cast<float>(image.RectMean(x1, y1, x2, y2));
    }
    return sum;
}

template <class Statistic>
double Haar::PartContrast(ItgImage2D& image, int row, int col, bool cubes, Statistic statistic)
{
    // The negative part is subtracted only when it has area, so type 0 returns the positive
    // statistic alone.
    const Part positive = SumPart(image, row, col, true, cubes);
    const Part negative = SumPart(image, row, col, false, cubes);
    auto response = statistic(positive);
    if (negative.area > 0)
        response -= statistic(negative);
    return response;
}

double Haar::computeResp2(ItgImage2D& image, int row, int col)
{
    // Standard deviation of the positive side minus that of the negative side. Variance is taken
    // as E[x^2] - m^2, clamped at 0 against rounding.
    return PartContrast(image, row, col, false, [](const Part& p) {
        if (p.area == 0.0f)
            return 0.0f;
        const float m = p.sum / p.area;
        return std::sqrt(std::max(0.0f, p.sumSq / p.area - m * m));
    });
}

double Haar::computeResp3(ItgImage2D& image, int row, int col)
{
    // Signed cube root of the third central moment, E[x^3] - 3m E[x^2] + 2m^3, which keeps the
    // result in the units of the pixel values.
    return PartContrast(image, row, col, true, [](const Part& p) {
        if (p.area == 0.0f)
            return 0.0;
        const float m = p.sum / p.area;
        return SignedCbrt(2 * m * m * m + p.sumCb / p.area - 3 * m * p.sumSq / p.area);
    });
}

double Haar::computeResp1Normalized(ItgImage2D& image, int row, int col)
{
    // Divides the plain response by the standard deviation over all non-empty rectangles, taken
    // without weights. The floor of 1e-8 keeps a flat patch from dividing by zero.
    float n = 0.0f, s = 0.0f, q = 0.0f;
    for (int k = 0; k < _numRects; ++k) {
        if (_rects[k].area() <= 0)
            continue;
        int x1, y1, x2, y2;
        Place(k, row, col, x1, y1, x2, y2);
        n += _rects[k].area();
        s += static_cast<float>(image.RectSum(x1, y1, x2, y2));
        q += static_cast<float>(image.RectSumSq(x1, y1, x2, y2));
    }
    const float variance = n > 0 ? std::max(q / n - (s / n) * (s / n), 1e-8f) : 1e-8f;
    return computeResp1(image, row, col) / std::sqrt(variance);
}

double Haar::computeHistDist(ItgImage2D* images, int count, int row, int col, bool chi)
{
    // Weighted areas of the two sides; they are the same for every channel and position.
    float positiveArea = 0.0f, negativeArea = 0.0f;
    for (int k = 0; k < _numRects; ++k) {
        const float w = _rects[k].weight;
        if (w > 0)
            positiveArea += _rects[k].area() * w;
        else
            negativeArea += _rects[k].area() * std::fabs(w);
    }
    float distance = 0.0f;
    for (int channel = 0; channel < count; ++channel) {
        float sp = 0.0f, sn = 0.0f;
        for (int k = 0; k < _numRects; ++k) {
            if (_rects[k].area() <= 0)
                continue;
            int x1, y1, x2, y2;
            Place(k, row, col, x1, y1, x2, y2);
            // Each side's total adds |weight| times the rectangle's sum.
            const float v = std::fabs(_rects[k].weight *
                                      static_cast<float>(images[channel].RectSum(x1, y1, x2, y2)));
            if (_rects[k].weight > 0)
                sp += v;
            else
                sn += v;
        }
        // With a negative side, adds the squared difference of the two sides' weighted means. With
        // chi, that square is divided by twice the total, and the term is skipped when the total
        // is 0. For example, sp 200 and sn 80 over areas of 4 give e 30, adding 900, or 900 / 560
        // with chi. Without a negative side, adds the squared positive mean.
        if (negativeArea > 0) {
            const float e = (positiveArea > 0 ? sp / positiveArea : 0.0f) - sn / negativeArea;
            if (!chi)
                distance += e * e;
            else if (sp + sn > 0)
                distance += e * e / 2 / (sp + sn);
        } else if (positiveArea > 0) {
            distance += (sp / positiveArea) * (sp / positiveArea);
        }
    }
    return distance;
}

void Haar::computeAllResp(Raster<float>& out, ItgImage2D& image, int moment)
{
    // Placing the feature at (0, 0) makes (r, c) the window's top-left corner. The output has one
    // entry per position where the feature fits: a 64 x 64 image and a feature 16 wide and 8 high
    // give 57 rows and 49 columns.
    moveTo(0, 0);
    out.SetDimension(image.Height() + 1 - height(), image.Width() + 1 - width());
    out.Zero();
    // Any other moment leaves the zeroed raster.
    if (moment < 1 || moment > 3)
        return;
    for (int r = 0; r < out.rows(); ++r)
        for (int c = 0; c < out.cols(); ++c) {
            const double v =
                moment == 1 ? computeResp1(image, r, c)
                            : (moment == 2 ? computeResp2(image, r, c) : computeResp3(image, r, c));
            out(r, c) = static_cast<float>(v);
        }
}

void Haar::computeAllHistDist(Raster<float>& out, ItgImage2D* images, int count, bool chi)
{
    moveTo(0, 0);
    // All channel images are taken to be the size of the first.
    out.SetDimension(images[0].Height() + 1 - height(), images[0].Width() + 1 - width());
    out.Zero();
    for (int r = 0; r < out.rows(); ++r)
        for (int c = 0; c < out.cols(); ++c)
            out(r, c) = static_cast<float>(computeHistDist(images, count, r, c, chi));
}

// --- Haar: rendering ---

float Haar::LargestWeight() const
{
    // Returns 0 when every weight is 0; the drawing code checks for that before dividing.
    float largest = 0.0f;
    for (int k = 0; k < _numRects; ++k)
        largest = std::max(largest, std::fabs(_rects[k].weight));
    return largest;
}

Raster_Color<unsigned char> Haar::toColorRaster()
{
    Raster_Color<unsigned char> out;
    out.SetDimension(_ih, _iw);
    out.Zero();
    const float largest = LargestWeight();
    for (int k = 0; k < _numRects; ++k) {
        const HaarRect& r = _rects[k];
        // Brightness scales with |weight|, the largest weight reaching 255. signbit sends a weight
        // of -0.0 to the negative branch.
        const unsigned char v =
            largest > 0 ? ElementFromDouble<unsigned char>(std::fabs(r.weight) * 255 / largest) : 0;
        const ulpa_Rect outline(r._left, r._top, r._right, r._bottom);
        if (!std::signbit(r.weight))
            out.DrawRectA(outline, 0, v, 0);
        else
            out.DrawRectA(outline, v, 0, 0);
    }
    return out;
}

Raster<float> Haar::toBwRaster()
{
    Raster<float> out(_ih, _iw);
    out.Zero();
    const float largest = LargestWeight();
    for (int k = 0; k < _numRects; ++k) {
        const HaarRect& r = _rects[k];
        // Each rectangle is drawn with weight / largest, a value in -1..1.
        out.DrawSolidRect(ulpa_Rect(r._left, r._top, r._right, r._bottom),
                          largest > 0 ? r.weight / largest : 0.0f);
    }
    return out;
}

// --- ellipse test ---

bool IsInsideEllipse(double x, double y, double a, double b, double cx, double cy)
{
    // A point is inside or on the ellipse when its distances to the two foci add up to at most
    // twice the major semi-axis. The foci lie on the major axis, sqrt(a^2 - b^2) from the centre.
    // For example, a 5 and b 3 about the origin put the foci at ±4, and (5, 0) gives 1 + 9 = 10,
    // on the boundary. When a equals b, both foci are the centre.
    double f1x = cx, f1y = cy, f2x = cx, f2y = cy, major;
    if (a > b) {
        const double f = std::sqrt(a * a - b * b);
        f1x = cx + f;
        f2x = cx - f;
        major = a;
    } else {
        const double f = std::sqrt(b * b - a * a);
        f1y = cy + f;
        f2y = cy - f;
        major = b;
    }
    const double d = std::hypot(x - f1x, y - f1y) + std::hypot(x - f2x, y - f2y);
    return d <= 2 * major;
}

// --- banks ---

void HaarFb::manyAspects(Bank& bank, int iw, int ih, float scale, int type, int count)
{
    // The base size is the type's minimum times scale, truncated to int. Step p also adds shapes
    // with one side grown by 2^p: type 3 at scale 2 with count 3 gives 4x8, then 4x16 and 8x8,
    // then 4x32 and 16x8. Sizes larger than the image are skipped.
    int mw = 0, mh = 0;
    Haar::minSize(type, mw, mh);
    const float sw = mw * scale;
    const float sh = mh * scale;
    auto add = [&](int w, int h) {
        if (w > iw || h > ih)
            return;
        auto plain = std::make_unique<Haar>();
        plain->create(type, iw, ih, w, h, 0, 0);
        std::unique_ptr<Haar> flipped;
        // Types 3 and above also get a copy flipped over the diagonal, appended right after the
        // plain one.
        if (type >= 3) {
            flipped = std::make_unique<Haar>(*plain);
            flipped->flipDiag();
        }
        // Both features stay owned by unique_ptrs until appended, so a failed allocation deletes
        // them.
        AppendFeature(bank, std::move(plain));
        if (flipped)
            AppendFeature(bank, std::move(flipped));
    };
    for (int p = 0; p < count; ++p) {
        const float growth = static_cast<float>(1 << p);
        add(static_cast<int>(sw), static_cast<int>(sh * growth));
        if (p > 0)
            add(static_cast<int>(sw * growth), static_cast<int>(sh));
    }
}

void HaarFb::manySizes(Bank& bank, float mulr)
{
    assert(mulr>1);
    Bank grown;
    for (Haar* feature : bank) {
        feature->moveTo(0, 0);
        // The largest scale at which the feature still fits on both axes: a 64 x 64 image and an 8
        // x 4 feature allow 8.
        const float largest =
            std::min(static_cast<float>(feature->ImageWidth()) / feature->width(),
                     static_cast<float>(feature->ImageHeight()) / feature->height());
        int lastW = -1, lastH = -1;
        // Scales run 1, mulr, mulr^2 and so on up to largest; mulr > 1 makes the loop end. A copy
        // that rounds to the same size as the previous one is dropped.
        for (float s = 1; s <= largest; s *= mulr) {
            auto copy = std::make_unique<Haar>(*feature);
            copy->resize(s, s);
            if (copy->width() == lastW && copy->height() == lastH)
                continue;
            lastW = copy->width();
            lastH = copy->height();
            AppendFeature(grown, std::move(copy));
        }
    }
    // The input features are deleted, and the resized copies take their place.
    free(bank);
    bank.swap(grown);
}

void HaarFb::manyLocs(Bank& bank, float overlap)
{
    assert(overlap>=0 && overlap < 1);
    Bank placed;
    for (Haar* feature : bank) {
        const int w = feature->width();
        const int h = feature->height();
        // The step is the feature size times (1 - overlap), at least 1 pixel. A 10-wide feature
        // with overlap 0.5 steps 5 columns, placed at 0, 5, 10 and so on while it still fits.
        const float stepX = std::max(1.0f, (1 - overlap) * w);
        const float stepY = std::max(1.0f, (1 - overlap) * h);
        for (float y = 0; y <= feature->ImageHeight() - h; y += stepY)
            for (float x = 0; x <= feature->ImageWidth() - w; x += stepX) {
                auto copy = std::make_unique<Haar>(*feature);
                copy->moveTo(RoundHalfUp(y), RoundHalfUp(x));
                AppendFeature(placed, std::move(copy));
            }
    }
    free(bank);
    bank.swap(placed);
}

void HaarFb::manyDiscard(Bank& bank, int iw, int ih, float frac)
{
    // The image centre in pixel coordinates, e.g. 31.5 for a width of 64.
    const double cx = iw / 2.0 - 0.5;
    const double cy = ih / 2.0 - 0.5;
    Bank kept;
    for (Haar* feature : bank) {
        const HaarRect& r = feature->Bound();
        // The semi-axes are frac times half the feature's size, capped at half the image. A
        // feature is kept only when all four corners of its bounding box lie within that ellipse
        // about the image centre.
        const double a =
            std::min(static_cast<double>(iw), static_cast<double>(frac * feature->width())) / 2;
        const double b =
            std::min(static_cast<double>(ih), static_cast<double>(frac * feature->height())) / 2;
        const bool inside = IsInsideEllipse(r._left, r._top, a, b, cx, cy) &&
                            IsInsideEllipse(r._left, r._bottom, a, b, cx, cy) &&
                            IsInsideEllipse(r._right, r._top, a, b, cx, cy) &&
                            IsInsideEllipse(r._right, r._bottom, a, b, cx, cy);
        if (inside)
            kept.push_back(feature);
        else
            delete feature;
    }
    bank.swap(kept);
}

void HaarFb::addType(Bank& bank, int iw, int ih, float overlap, float discard, int type,
                     float scale, int count, float mulr)
{
    // Features are built in a separate bank and appended at the end, so the four steps work on
    // this type's features alone.
    Bank fresh;
    manyAspects(fresh, iw, ih, scale, type, count);
    manySizes(fresh, mulr);
    manyLocs(fresh, overlap);
    if (discard > 0)
        manyDiscard(fresh, iw, ih, discard);
    bank.insert(bank.end(), fresh.begin(), fresh.end());
}

void HaarFb::makeSimple(Bank& bank, int size)
{
    // Covers types 0 to 8; type 9 is not included.
    for (int type = 0; type <= 8; ++type)
        makeSimple(bank, size, type);
}

void HaarFb::makeSimple(Bank& bank, int size, int type)
{
    // The scale is size / 8 in integer arithmetic, so size 20 gives 2, not 2.5.
    manyAspects(bank, size, size, static_cast<float>(size / 8), type, 1);
}

void HaarFb::free(Bank& bank)
{
    // Deletes every feature, so the bank must own them all; a pointer also held by another bank
    // would be deleted twice.
    for (Haar* feature : bank)
        delete feature;
    bank.clear();
}

void HaarFb::coverage(Raster<float>& out, Bank& bank, int size)
{
    out.SetDimension(size, size);
    out.Zero();
    for (Haar* feature : bank) {
        Raster<float> image = feature->toBwRaster();
        // Each feature's raster has its image's size, so size must match the image width and
        // height the features were built for.
        assert(image.rows() == size && image.cols() == size);
        // Adds element by element through the flat index, summing normalised weights wherever
        // rectangles lie.
        for (int32_t k = 0; k < out.size(); ++k)
            out(k) += image(k);
    }
}

bool HaarFb::saveImages(Bank&, const char* dir, bool)
{
    // A null or empty folder name returns false without touching the file system.
    if (dir == nullptr || *dir == '\0')
        return false;
    return MakeFolder(dir);
}

void HaarFb::computeAllResp(const char*, Bank& bank, ItgImage2D& image, int moment)
{
    // One raster is reused for every feature, so each call overwrites the previous feature's
    // responses.
    Raster<float> response;
    for (Haar* feature : bank)
        feature->computeAllResp(response, image, moment);
}

void HaarFb::computeAllHistDist(const char*, Bank& bank, ItgImage2D* images, int count, bool chi)
{
    Raster<float> response;
    for (Haar* feature : bank)
        feature->computeAllHistDist(response, images, count, chi);
}
