// Small pieces shared by the voxel sample sets: locations, volume shapes and their parameters.
#ifndef FEATURES_VOLUMESETSUPPORT_H
#define FEATURES_VOLUMESETSUPPORT_H

#include <cassert>
#include <cstdint>

#include "Public/HeapMatrix.h"
#include "features/EdgSampleLoc.h"
#include "features/EdgSampleSetParams.h"

inline EdgSampleLoc MakeSampleLoc(int volume, int z, int y, int x)
{
    EdgSampleLoc loc;
    loc.volume = static_cast<int16_t>(volume);
    loc.z = static_cast<int16_t>(z);
    loc.y = static_cast<int16_t>(y);
    loc.x = static_cast<int16_t>(x);
    return loc;
}

template <class A, class B>
bool SameShape(const HeapMatrix3D<A>& a, const HeapMatrix3D<B>& b)
{
    return a.Depth() == b.Depth() && a.Height() == b.Height() && a.Width() == b.Width();
}

// Calls f(z, y, x) for the voxels at least `margin` inside each face (a negative margin counts
// as 0), every `step`-th along each axis from the margin.
template <class T, class F>
void ForEachInterior(const HeapMatrix3D<T>& volume, int margin, int step, F f)
{
    const int m = margin > 0 ? margin : 0;
    for (int z = m; z < volume.Depth() - m; z += step)
        for (int y = m; y < volume.Height() - m; y += step)
            for (int x = m; x < volume.Width() - m; x += step)
                f(z, y, x);
}

// The parameters of a voxel sample set, which are EdgSampleSetParams wherever the signature
// says PbtSampleSetParams (assertion).
inline EdgSampleSetParams& VolumeSetParams(PbtSampleSetParams& params)
{
    EdgSampleSetParams* volumeParams = dynamic_cast<EdgSampleSetParams*>(&params);
    assert(volumeParams!=0);
    return *volumeParams;
}

#endif
