// Auto-context features of Edg3DSample: the offset list and its fids, the probability of a
// class of the previous stage at an offset, and the sulcus variant with its mean forms.
#include "features/Edg3DSample.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Public/mcGeometry.h"
#include "pbt/PbtSwitches.h"

namespace {

// Radii from first in steps of step while <= last, appended to radii.
void AppendRadii(std::vector<double>& radii, double first, double step, double last)
{
    // Builds the auto-context offsets and fids and computes those features from the previous
    // stage's per-class probability volumes. The ordinary layout keeps offsets in _contextOffsets
    // and each fid holds an offset's index and a class, so fids only fit offsets rebuilt in the
    // same order; the sulcus layout writes the offset itself into the fid. ContextFeature picks
    // the layout by gb_context_sulci at evaluation time, so it must match the switch the pool was
    // built under. Probabilities come through ProbabilityAt, which gives -1 for an unknown class
    // or a position Valid rejects.
    for (double r = first; r <= last; r += step)
        radii.push_back(r);
}

// Kind 'O' routes the fid to the context computation; the caller sets the rest.
PbtFid ContextFid(const char* name)
{
    PbtFid fid;
    fid._kind = 'O';
    fid.setName(name);
    return fid;
}

// An extent above that of any volume: coordinates clamped to it stay outside every volume.
constexpr int kAnyExtent = INT32_MAX - 3;

}  // namespace

void Edg3DSample::AppendSphereOffsets(const std::vector<double>& radii, double thetaStep,
                                      double phiStep)
{
    // Each radius gives ceil(180 / thetaStep) × ceil(360 / phiStep) offsets, 6 × 12 = 72 for 30
    // and 30; theta 0 yields the same point for every phi, and these duplicates are kept because
    // positions are indices.
    for (double rho : radii)
        for (double theta = 0; theta < 180; theta += thetaStep)
            for (double phi = 0; phi < 360; phi += phiStep) {
                const double t = DegToRad(theta), p = DegToRad(phi);
                // Trained models name offsets by position: keep IntClose's rounding (x + 0.5
                // truncated toward zero, so -9.53 gives -9).
                _contextOffsets.emplace_back(IntClose((rho * std::cos(p)) * std::sin(t)),
                                             IntClose((rho * std::sin(p)) * std::sin(t)),
                                             IntClose(rho * std::cos(t)));
            }
}

void Edg3DSample::CreateContextFeatures()
{
    if (gb_use_context_features == 0)
        return;
    if (gb_context_sulci == 1) {
        CreateContextFeaturesSulci();
        return;
    }
    _contextOffsets.clear();
    std::vector<double> radii;
    // With 10 or more classes, radii 1, 11, 21, 31, 41 at 3 × 4 angles give 60 offsets; otherwise
    // 8 + 5 + 4 = 17 radii at 72 each give 1224.
    if (_numClasses >= 10) {
        AppendRadii(radii, 1, 10, 50);
        AppendSphereOffsets(radii, 60, 90);
    } else {
        AppendRadii(radii, 1, 2, 15);
        AppendRadii(radii, 16, 3, 30);
        AppendRadii(radii, 31, 5, 50);
        AppendSphereOffsets(radii, 30, 30);
    }
    // Then the centre and the 25 offsets of the plane y = -2 with x and z in -2..2, 1250 offsets
    // in all for fewer than 10 classes.
    _contextOffsets.emplace_back(0, 0, 0);
    for (int z = -2; z <= 2; ++z)
        for (int x = -2; x <= 2; ++x)
            _contextOffsets.emplace_back(x, -2, z);

    // Fids run offset by offset with classes inside, e.g. 1250 offsets and 4 classes give 5000
    // fids.
    for (size_t i = 0; i < _contextOffsets.size(); ++i)
        for (int c = 0; c < _numClasses; ++c) {
            const Point3D<int>& o = _contextOffsets[i];
            char name[PbtFid::kNameSize];
            std::snprintf(name, sizeof name, "context probability %d, %d, %d", o.x(), o.y(), o.z());
            PbtFid fid = ContextFid(name);
            fid._types[0] = static_cast<int32_t>(i);
            fid._types[1] = c;
            fid._types[5] = 4;
            _fids.push_back(fid);
        }
}

void Edg3DSample::CreateContextFeaturesSulci()
{
    _contextOffsets.clear();
    std::vector<double> radii;
    AppendRadii(radii, 3, 3, 15);
    AppendSphereOffsets(radii, 30, 30);
    _contextOffsets.emplace_back(0, 0, 0);
    // 5 radii × 72 plus the centre give n = 361 offsets with probability fids.
    const size_t n = _contextOffsets.size();

    // kind: 4 probability at the offset, 3 mean probability around it, 2 mean image around it.
    auto append = [this](const Point3D<int>& o, const char* name, int kind, int parameter) {
        PbtFid fid = ContextFid(name);
        fid._types[1] = parameter;
        fid._types[2] = o.z();
        fid._types[3] = o.y();
        fid._types[4] = o.x();
        fid._types[5] = kind;
        _fids.push_back(fid);
    };
    char name[PbtFid::kNameSize];
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < _numClasses; ++c) {
            const Point3D<int>& o = _contextOffsets[i];
            std::snprintf(name, sizeof name, "context probability %d, %d, %d", o.x(), o.y(), o.z());
            append(o, name, 4, c);
        }

    // Radii 20, 25, 30 append 216 offsets after position n; they get only mean-probability fids
    // per class and image-mean fids for box radii 1 to 7.
    radii.clear();
    AppendRadii(radii, 20, 5, 30);
    AppendSphereOffsets(radii, 30, 30);
    for (size_t i = n; i < _contextOffsets.size(); ++i)
        for (int c = 0; c < _numClasses; ++c) {
            const Point3D<int>& o = _contextOffsets[i];
            std::snprintf(name, sizeof name, "context probability mean value at %d, %d, %d", o.x(),
                          o.y(), o.z());
            append(o, name, 3, c);
        }
    for (size_t i = n; i < _contextOffsets.size(); ++i)
        for (int h = 1; h <= 7; ++h) {
            const Point3D<int>& o = _contextOffsets[i];
            std::snprintf(name, sizeof name,
                          "mean value of raw image at (%d, %d, %d) with radius %d", o.x(), o.y(),
                          o.z(), h);
            append(o, name, 2, h);
        }
}

float Edg3DSample::ProbabilityAt(int cls, int z, int y, int x) const
{
    if (cls < 0 || static_cast<size_t>(cls) >= _contextProbs.size())
        return -1.0f;
    const HeapMatrix3D<unsigned char>& prob = _contextProbs[static_cast<size_t>(cls)];
    return prob.Valid(z, y, x) ? float(prob.Data(z, y, x)) : -1.0f;
}

float Edg3DSample::ContextFeature(const PbtFid& fid)
{
    if (gb_context_sulci == 1)
        return CalculateContextFeatureSulic(fid);
    // Only kind 4 is computed in this layout.
    if (fid._types[5] != 4)
        return 0.0f;
    const int i = fid._types[0];
    if (i < 0 || static_cast<size_t>(i) >= _contextOffsets.size())
        return -1.0f;
    const Point3D<int>& o = _contextOffsets[static_cast<size_t>(i)];
    const float p = ProbabilityAt(fid._types[1], _z + o.z(), _y + o.y(), _x + o.x());
    // Shifted by one, so values run -1..254 and a stored 0 and an outside voxel both give -1.
    return p < 0.0f ? -1.0f : p - 1.0f;
}

float Edg3DSample::CalculateContextFeatureSulic(const PbtFid& fid)
{
    // Offsets and radius come from a model file: positions are formed in 64 bits and, beyond
    // a volume, kept just outside it, which changes no lookup.
    const int64_t z = int64_t(_z) + fid._types[2], y = int64_t(_y) + fid._types[3],
                  x = int64_t(_x) + fid._types[4];
    const int pz = OutsideClampedCoordinate(z, kAnyExtent),
              py = OutsideClampedCoordinate(y, kAnyExtent),
              px = OutsideClampedCoordinate(x, kAnyExtent);
    switch (fid._types[5]) {
    case 2: {
        const int64_t a = fid._types[1];
        const int depth = _itg.Depth(), height = _itg.Height(), width = _itg.Width();
        // Box mean of half-size _types[1] (1..7 as built) around the offset, each bound clamped to
        // the integral volume's extent; a mean below 0.5, e.g. 0.2, is raised to 0.5.
        const float m = static_cast<float>(_itg.RectMean(
            OutsideClampedCoordinate(x - a, width), OutsideClampedCoordinate(y - a, height),
            OutsideClampedCoordinate(z - a, depth), OutsideClampedCoordinate(x + a, width),
            OutsideClampedCoordinate(y + a, height), OutsideClampedCoordinate(z + a, depth)));
        return m >= 0.5f ? m : 0.5f;
    }
    // Unlike the ordinary layout, the raw 0..255 value, or -1 outside.
    case 4: return ProbabilityAt(fid._types[1], pz, py, px);
    case 3: {
        float sum = 0.0f;
        int count = 0;
        // Mean of the valid probabilities in the 3 × 3 × 3 block, e.g. 12 valid voxels summing 600
        // give 50; a block wholly outside gives 1.
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const float p = ProbabilityAt(fid._types[1], pz + dz, py + dy, px + dx);
                    if (p >= 0.0f) {
                        sum += p;
                        ++count;
                    }
                }
        return count > 0 ? sum / static_cast<float>(count) : 1.0f;
    }
    default: return 0.0f;
    }
}
