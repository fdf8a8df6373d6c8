// Feature pool of Edg3DSample: location, intensity and gradient fids and this class's own
// Haar bank.
#include "features/Edg3DSample.h"

#include <memory>
#include <utility>

#include "features/HaarBankBuilder.h"
#include "features/WQL_Size3D.h"

namespace {

// AppendNamedFids stores each name's position in _types[0], so this order is the formula numbering
// that GetLocationFeature switches on.
const char* const kLocationNames[10] = {
    "location feature: x location",   "location feature: y location",
    "location feature: z location",   "location feature: x+y location",
    "location feature: x+z location", "location feature: y+z location",
    "location feature: x-y location", "location feature: x-z location",
    "location feature: y-z location", "location feature: x+y+z location"};

// Tries one candidate shape with the modes 1, 2, 3, each on its own filter; a too-small shape
// is dropped with its remaining modes.
template <class MakeFilter>
void AppendWithModes123(HaarBankBuilder& bank, MakeFilter make)
{
    for (int mode = 1; mode <= 3; ++mode) {
        std::unique_ptr<HaarFilter3D> f = make();
        if (f->IsTooSmall())
            return;
        // The bank takes ownership of each filter through the moved unique_ptr.
        bank.Append(std::move(f), mode);
    }
}

// Appends one fid of the kind per name, with _types[0] = its position in the list.
void AppendNamedFids(std::vector<PbtFid>& pool, char kind, const char* const* names, int count)
{
    for (int t = 0; t < count; ++t) {
        PbtFid fid;
        fid._kind = kind;
        fid._types[0] = t;
        fid.setName(names[t]);
        pool.push_back(fid);
    }
}

void AppendShape(HaarBankBuilder& bank, int type, int front, int top, int left, int d, int h, int w)
{
    // The lambda copies its arguments, so each call builds an identical filter of the given type
    // at (front, top, left) with size (d, h, w).
    AppendWithModes123(bank, [=] {
        return std::make_unique<HaarFilter3D>(static_cast<char>(type), front, top, left, d, h, w);
    });
}

}  // namespace

// Clears _fids and refills it in a fixed order; the positions of the fids, and of the Haar filters
// appended last, follow this order. Curvature and shape-index fids are not created here.
void Edg3DSample::CreateFeatures()
{
    _fids.clear();
    CreateLocationFeatures();
    CreateIntensityAndGradFeatures();
    CreateDerivativeFeatures();
    Create1DFeatures();
    CreateHaarFilters(_haarFilters, _windowDepth, _windowHeight, _windowWidth);
}

void Edg3DSample::CreateIntensityAndGradFeatures()
{
    const char* const names[2] = {"intensity feature", "gradient feature"};
    AppendNamedFids(_fids, 'I', names, 2);
}

void Edg3DSample::CreateLocationFeatures()
{
    AppendNamedFids(_fids, 'L', kLocationNames, 10);
}

// Filters go into the bank in four groups. Example with D 7: centred depths 7, 5, 3 at fronts 0,
// 1, 2; shifted depths 6 and 2 at fronts stepping by 2 up to D - d; and one-plane filters at plane
// (7-1)/2 = 3, with the other two sizes running down to 1.
void Edg3DSample::CreateHaarFilters(std::vector<HaarFilter3D*>& filters, int D, int H, int W)
{
    HaarBankBuilder bank(filters, _fids);
    // Centred filters of every type and size.
    for (int d = D; d > 1; d -= 2)
        for (int h = H; h > 1; h -= 2)
            for (int w = W; w > 1; w -= 2)
                for (int type = 0; type <= 9; ++type)
                    AppendShape(bank, type, (D - d) / 2, (H - h) / 2, (W - w) / 2, d, h, w);
    // Shifted halves.
    for (int d = D - 1; d > 1; d -= 4)
        for (int h = H - 1; h > 1; h -= 4)
            for (int w = W - 1; w > 1; w -= 4)
                for (int type = 0; type <= 2; ++type)
                    for (int front = 0; front <= D - d; front += 2)
                        for (int top = 0; top <= H - h; top += 2)
                            for (int left = 0; left <= W - w; left += 2)
                                AppendShape(bank, type, front, top, left, d, h, w);
    // One-plane filters through the centre plane of each axis.
    const int planeTypesZ[4] = {0, 1, 3, 4}, planeTypesY[4] = {0, 2, 3, 5},
              planeTypesX[4] = {1, 2, 4, 5};
    // These loops run sizes down to 1, unlike the groups above, which stop at 2.
    for (int h = H; h >= 1; --h)
        for (int w = W; w >= 1; --w)
            for (int type : planeTypesZ)
                AppendShape(bank, type, (D - 1) / 2, (H - h) / 2, (W - w) / 2, 1, h, w);
    for (int d = D; d >= 1; --d)
        for (int w = W; w >= 1; --w)
            for (int type : planeTypesY)
                AppendShape(bank, type, (D - d) / 2, (H - 1) / 2, (W - w) / 2, d, 1, w);
    for (int d = D; d >= 1; --d)
        for (int h = H; h >= 1; --h)
            for (int type : planeTypesX)
                AppendShape(bank, type, (D - d) / 2, (H - h) / 2, (W - 1) / 2, d, h, 1);
    // Centre-surround filters of windows stepped down while they are large; they get no fid.
    WQL_Size3D s(W, H, D);
    // In each round, window s sits centred and every smaller inner size of the same parity is
    // tried. Then s is passed to Decrese(2) before the next round, and rounds stop once MinLen is
    // below 12.
    while (s.MinLen() >= 12) {
        for (int d = s.Depth(); d > 1; d -= 2)
            for (int h = s.Height(); h > 1; h -= 2)
                for (int w = s.Width(); w > 1; w -= 2) {
                    if (d == s.Depth() && h == s.Height() && w == s.Width())
                        continue;
                    for (int mode = 1; mode <= 3; ++mode) {
                        auto f = std::make_unique<HaarFilter3D>();
                        f->CreateSpecial((D - s.Depth()) / 2, (H - s.Height()) / 2,
                                         (W - s.Width()) / 2, s.Depth(), s.Height(), s.Width(), d,
                                         h, w);
                        // break leaves only the mode loop, so the next inner width is still tried.
                        if (f->IsTooSmall())
                            break;
                        bank.AppendWithoutFid(std::move(f));
                    }
                }
        s.Decrese(2);
    }
}
