// 2-D Haar-like features: weighted rectangles inside an image of known size, evaluated on
// integral images, with the filter-bank builders that enumerate them.
//
//   HaarRect : a weighted rectangle with inclusive bounds.
//   Haar     : one feature of one of ten rectangle layouts; responses, moves, scaling, a
//              diagonal flip, rendering and a byte record.
//   HaarFb   : static builders of feature banks (vectors of owned Haar pointers).
//
// Record of a feature (little-endian, no header): fp (1 byte), type, image width, image
// height, rectangle count n (int32 each), then n rectangles of left, right, top, bottom
// (int32) and weight (float32): 17 + 20 n bytes.
#ifndef PUBLIC_HAARFEATURES2D_H
#define PUBLIC_HAARFEATURES2D_H

#include <cstdint>
#include <fstream>
#include <vector>

#include "Public/mcItgImage.h"
#include "Public/mcRaster.h"

// A weighted rectangle: columns _left.._right, rows _top.._bottom.
class HaarRect
{
public:
    HaarRect() = default;
    HaarRect(const HaarRect&) = default;
    virtual ~HaarRect() = default;

    virtual void setPos(int left, int right, int top, int bottom);
    // The 20-byte record; load refuses (false, rectangle unchanged) a short read.
    virtual void save(std::ofstream& out);
    virtual bool load(std::ifstream& in);

    HaarRect& operator=(const HaarRect&) = default;
    // The four bounds of r; the weight stays.
    HaarRect& operator=(const ulpa_Rect& r);
    void shift(int dy, int dx);
    // Intersection in place.
    HaarRect& operator&(const HaarRect& other);
    // The bounding rectangle of n rectangles (out's weight stays).
    static void getBoundingRect(HaarRect& out, HaarRect* rects, int n);

    int width() const { return _right - _left + 1; }
    int height() const { return _bottom - _top + 1; }
    int area() const { return width() * height(); }

    int _left = 0;
    int _right = 0;
    int _top = 0;
    int _bottom = 0;
    float weight = 0.0f;
};

// One Haar feature living in an image of _iw x _ih pixels.
class Haar
{
public:
    Haar() = default;
    Haar(const Haar& other) { *this = other; }
    virtual ~Haar() { freeRects(); }

    // Lays out rectangle layout type (0..9) in an fw x fh window with its corner at (row, col).
    virtual void create(int layoutType, int iw, int ih, int fw, int fh, int row, int col);
    virtual int height() const { return _boundRect.height(); }
    virtual int width() const { return _boundRect.width(); }
    virtual int getType() const { return type; }
    virtual const char* getDescription() const { return description; }
    virtual void save(std::ofstream& out);
    // Reads a record; a short record, a rectangle count that is not positive or beyond the
    // record, or rectangles outside the image are refused (false, the feature unchanged).
    virtual bool load(std::ifstream& in);
    // The outlines in an _ih x _iw colour image: green for positive weights, red otherwise.
    virtual Raster_Color<unsigned char> toColorRaster();
    // The rectangles filled with weight / largest |weight| in an _ih x _iw image.
    virtual Raster<float> toBwRaster();
    // The response at every position of the feature's window over the image.
    virtual void computeAllResp(Raster<float>& out, ItgImage2D& image, int moment);
    virtual void computeAllHistDist(Raster<float>& out, ItgImage2D* images, int count, bool chi);
    // Weighted rectangle means.
    virtual double computeResp1(ItgImage2D& image, int row, int col);
    // Deviation of the positive part minus that of the negative part.
    virtual double computeResp2(ItgImage2D& image, int row, int col);
    // Signed cube root of the third central moment, positive part minus negative part.
    virtual double computeResp3(ItgImage2D& image, int row, int col);
    // computeResp1 over the deviation of all rectangles' pixels.
    virtual double computeResp1Normalized(ItgImage2D& image, int row, int col);
    // Distance of the positive and negative parts' channel histograms.
    virtual double computeHistDist(ItgImage2D* images, int count, int row, int col, bool chi);
    // Puts the bounding rectangle's top-left corner on (row, col).
    virtual void moveTo(int row, int col);
    // Scales by sy down and sx across (along the feature's own axes when flipped).
    virtual void resize(float sy, float sx);
    // Exchanges rows and columns of every rectangle.
    virtual void flipDiag();
    virtual void createRects(int n);
    virtual void freeRects();
    // Bounding rectangle inside the image, then the description.
    virtual void validate();

    Haar& operator=(const Haar& other);

    // Smallest window of a layout.
    static void minSize(int type, int& min_fw, int& min_fh);

    int NumRects() const { return _numRects; }
    const HaarRect& Rect(int k) const { return _rects[k]; }
    bool Flipped() const { return fp; }
    int ImageWidth() const { return _iw; }
    int ImageHeight() const { return _ih; }
    const HaarRect& Bound() const { return _boundRect; }

private:
    // Statistics of the rectangles of one sign at a position.
    struct Part
    {
        float area = 0.0f;
        float sum = 0.0f;
        float sumSq = 0.0f;
        float sumCb = 0.0f;
    };
    Part SumPart(ItgImage2D& image, int row, int col, bool positive, bool cubes);
    // statistic of the positive part minus that of the negative part (when it has area).
    template <class Statistic>
    double PartContrast(ItgImage2D& image, int row, int col, bool cubes, Statistic statistic);
    // The rectangle k's column and row range at a window position.
    void Place(int k, int row, int col, int& x1, int& y1, int& x2, int& y2) const;
    float LargestWeight() const;

    HaarRect _boundRect;
    HaarRect* _rects = nullptr;
    int _numRects = 0;
    int _iw = 0;
    int _ih = 0;
    int type = -1;
    bool fp = false;
    char description[131] = {0};
};

// Builders of feature banks; a bank owns its features.
class HaarFb
{
public:
    using Bank = std::vector<Haar*>;

    static void makeSimple(Bank& bank, int size);
    static void makeSimple(Bank& bank, int size, int type);
    static void addType(Bank& bank, int iw, int ih, float overlap, float discard, int type,
                        float scale, int count, float mulr);
    static void manyAspects(Bank& bank, int iw, int ih, float scale, int type, int count);
    static void manySizes(Bank& bank, float mulr);
    static void manyLocs(Bank& bank, float overlap);
    static void manyDiscard(Bank& bank, int iw, int ih, float frac);
    static void free(Bank& bank);
    // The sum of every feature's toBwRaster in a size x size image.
    static void coverage(Raster<float>& out, Bank& bank, int size);
    // Makes the directory for the bank's images (no shell); false when it can't be made.
    static bool saveImages(Bank& bank, const char* dir, bool flag);
    static void computeAllResp(const char* dir, Bank& bank, ItgImage2D& image, int moment);
    static void computeAllHistDist(const char* dir, Bank& bank, ItgImage2D* images, int count,
                                   bool chi);
};

// (x, y) inside or on the ellipse of semi-axes a (along x) and b (along y) about (cx, cy).
bool IsInsideEllipse(double x, double y, double a, double b, double cx, double cy);

#endif
