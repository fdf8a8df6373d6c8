/*
 * Builds the feature pool of the structure sample. The constructor sets the window and class count
 * and then calls this class's CreateFeatures. That call clears the fids and, by the value of
 * gb_vesk_features, appends the atlas, intensity, gradient, location and derivative features and
 * one Haar bank, then the context features. Both banks enumerate candidates through
 * BuildStructureBank and differ only in what they append through HaarBankBuilder.
 */
#include "features/Object3DSample.h"

#include <memory>
#include <utility>

#include "features/HaarBankBuilder.h"
#include "pbt/PbtSwitches.h"

namespace {

// The frame shared by both banks: centred candidates of every size and type, and for the
// types 3 to 9 shifted copies. A too-small centred candidate ends the types of its size; a
// too-small shifted one ends its row of positions. take(candidate, type) appends what the bank
// keeps of a candidate that is not too small and owns the candidate from then on.
template <class Take>
void BuildStructureBank(int D, int H, int W, Take take)
{
    // Each size steps down by 2 while above 1; e.g. D = 7 gives depths 7, 5 and 3.
    for (int d = D; d > 1; d -= 2)
        for (int h = H; h > 1; h -= 2)
            for (int w = W; w > 1; w -= 2)
                for (int type = 0; type <= 9; ++type) {
                    auto centred = std::make_unique<HaarFilter3D>(
                        static_cast<char>(type), (D - d) / 2, (H - h) / 2, (W - w) / 2, d, h, w);
                    if (centred->IsTooSmall())
                        break;
                    take(std::move(centred), type);
                    // Types 0 to 2 are only taken centred.
                    if (type < 3)
                        continue;
                    // Example: D = 7, d = 3 gives fronts 0, 2, 4, while H = 7, h = 3 gives tops 0,
                    // 2, since top stops before H - h.
                    for (int front = 0; front <= D - d; front += 2)
                        for (int top = 0; top < H - h; top += 2)
                            for (int left = 0; left < W - w; left += 2) {
                                auto shifted = std::make_unique<HaarFilter3D>(
                                    static_cast<char>(type), front, top, left, d, h, w);
                                if (shifted->IsTooSmall())
                                    break;
                                take(std::move(shifted), type);
                            }
                }
}

}  // namespace

Object3DSample::Object3DSample(int numClasses, int radius)
{
    SetWindow(radius);
    _numClasses = numClasses;
    Object3DSample::CreateFeatures();
}

Object3DSample::~Object3DSample() = default;

void Object3DSample::CreateFeatures()
{
    // Cleared first, so a repeated call does not append the pool twice.
    _fids.clear();
    if (gb_vesk_features == 0) {
        CreateIntensityAndGradFeatures();
        CreateLocationFeatures();
        CreateDerivativeFeatures();
        CreateHaarFiltersVesk(_haarFilters, _windowDepth, _windowHeight, _windowWidth);
    } else if (gb_vesk_features == 1) {
        CreateAtlasFeature();
        CreateIntensityAndGradFeatures();
        CreateLocationFeatures();
        CreateDerivativeFeatures();
        CreateHaarFiltersOVQ40(_haarFilters, _windowDepth, _windowHeight, _windowWidth);
    }
    // The context features are appended in every case, including when neither branch ran.
    Edg3DSample::CreateContextFeatures();
}

void Object3DSample::CreateAtlasFeature()
{
    PbtFid fid;
    fid._kind = 't';
    fid._types[0] = 0;
    fid.setName("atlas");
    _fids.push_back(fid);
}

void Object3DSample::CreateHaarFiltersVesk(std::vector<HaarFilter3D*>& filters, int D, int H, int W)
{
    HaarBankBuilder bank(filters, _fids);
    BuildStructureBank(D, H, W, [&bank](std::unique_ptr<HaarFilter3D> candidate, int) {
        bank.Append(std::move(candidate), 1);
    });
}

void Object3DSample::CreateHaarFiltersOVQ40(std::vector<HaarFilter3D*>& filters, int D, int H,
                                            int W)
{
    HaarBankBuilder bank(filters, _fids);
    static const int kBoxModes[4] = {1, 4, 5, 6};
    BuildStructureBank(D, H, W, [&bank](std::unique_ptr<HaarFilter3D> candidate, int type) {
        // A type 9 candidate becomes four copies with modes 1, 4, 5 and 6. Every other type
        // becomes one copy with mode 1, and the candidate itself is released when the lambda
        // returns.
        const int modes = type == 9 ? 4 : 1;
        for (int i = 0; i < modes; ++i)
            bank.Append(std::make_unique<HaarFilter3D>(
                            static_cast<char>(type), candidate->front, candidate->top,
                            candidate->left, candidate->depth, candidate->height, candidate->width),
                        kBoxModes[i]);
    });
}

HeapMatrix3D<unsigned char>& Object3DSample::GetAtlasMx()
{
    return _atlas;
}
