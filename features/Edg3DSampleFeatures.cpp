// Feature dispatch of Edg3DSample and the Haar, intensity, gradient, location and atlas
// features.
#include "features/Edg3DSample.h"

#include <cmath>

#include "features/HaarResponse.h"
#include "pbt/PbtSwitches.h"

// Dispatches on the fid's kind letter, and an unknown kind gives 0. 'S' and 'V' only read stored
// volumes, so they give 0 at voxels those volumes do not cover.
float Edg3DSample::calculateFeature(const PbtFid& fid)
{
    switch (fid._kind) {
    case 'H': return HaarFeature(fid);
    case 'I': return IntensityFeature(fid);
    case 'L': return GetLocationFeature(fid._types[0]);
    case 'O': return ContextFeature(fid);
    case 't': return AtlasFeature();
    case 'S': return _shapeIndex.Valid(_z, _y, _x) ? _shapeIndex.Data(_z, _y, _x) : 0.0f;
    case 'V': return _curvedness.Valid(_z, _y, _x) ? _curvedness.Data(_z, _y, _x) : 0.0f;
    case 'D': return CalculateDerivative(fid, _z, _y, _x);
    case '1': return Compute1DFeature(fid);
    case 'C': return GetCurvatureFeature(fid._index, _z, _y, _x);
    default: return 0.0f;
    }
}

// _index picks the filter in _haarFilters (out of range gives 0) and _types[0] picks the
// normalisation. Mode 1 is the raw response, 2 the response over the overall deviation taken at
// least 1, and 3-6 the response over _intensityScale. _types[1] = 1 divides again by
// _typicalIntensity. Example for mode 2: response 12 with deviation 0.4 gives 12, and with
// deviation 4 gives 3.
float Edg3DSample::HaarFeature(const PbtFid& fid)
{
    if (fid._index < 0 || static_cast<size_t>(fid._index) >= _haarFilters.size())
        return 0.0f;
    HaarFilter3D& filter = *_haarFilters[static_cast<size_t>(fid._index)];
    const double response = Haar3DComputeRespSafe(filter, _itg, _cornerZ, _cornerY, _cornerX);
    float value = 0.0f;
    switch (fid._types[0]) {
    case 1: value = static_cast<float>(response); break;
    case 2: {
        double s =
            std::fabs(Haar3DComputeOverallStdSafe(filter, _itg, _cornerZ, _cornerY, _cornerX));
        if (!(s >= 1.0))  // a non-finite deviation (box without voxels) counts as below 1
            s = 1.0;
        value = static_cast<float>(response / double(static_cast<float>(s)));
        break;
    }
    case 3:  // made only by this class's own bank: the value of mode 4
    case 4:
    case 5:
    case 6: value = static_cast<float>(response) / _intensityScale; break;
    default: return 0.0f;
    }
    if (fid._types[1] == 1)
        value /= _typicalIntensity;
    return value;
}

float Edg3DSample::IntensityFeature(const PbtFid& fid)
{
    // Type 0 is the voxel's intensity shifted by _intensityOffset and scaled, or 0 outside the
    // volume. Type 1 is _grad's Grad() after the gradient is computed at the voxel, scaled the
    // same way. Any other type gives 0.
    if (fid._types[0] == 0) {
        if (!_image.Valid(_z, _y, _x))
            return 0.0f;
        return (static_cast<float>(_image.Data(_z, _y, _x)) - _intensityOffset) / _intensityScale;
    }
    if (fid._types[0] == 1) {
        _grad.ComputeGradAt_Int3(_z, _y, _x);
        return static_cast<float>(_grad.Grad()) / _intensityScale;
    }
    return 0.0f;
}

float Edg3DSample::GetLocationFeature(int formula)
{
    // An empty image would make the ratios divide by zero extents, so it gives 0. Example: x 32 in
    // width 128 gives 0.25. Formulas 0-9 follow the order of kLocationNames.
    if (_image.size() <= 0)
        return 0.0f;
    const float xr = static_cast<float>(_x) / static_cast<float>(_image.Width());
    const float yr = static_cast<float>(_y) / static_cast<float>(_image.Height());
    const float zr = static_cast<float>(_z) / static_cast<float>(_image.Depth());
    switch (formula) {
    case 0: return xr;
    case 1: return yr;
    case 2: return zr;
    case 3: return xr + yr;
    case 4: return xr + zr;
    case 5: return yr + zr;
    case 6: return xr - yr;
    case 7: return xr - zr;
    case 8: return yr - zr;
    case 9: return xr + yr + zr;
    default: return 0.0f;
    }
}

// The atlas is loaded only while it is empty, so once loaded it is never reread, even if
// gb_str_name_atlas changes.
float Edg3DSample::AtlasFeature()
{
    if (_atlas.size() <= 0 && _failedAtlasPath != gb_str_name_atlas) {
        // Tried once per path: a missing atlas is not reread for every voxel.
        if (!_atlas.LoadFromFile(gb_str_name_atlas) || _atlas.size() <= 0)
            _failedAtlasPath = gb_str_name_atlas;
    }
    return _atlas.Valid(_z, _y, _x) ? float(_atlas.Data(_z, _y, _x)) : 0.0f;
}
