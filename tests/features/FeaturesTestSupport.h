// Shared pieces of the feature tests: analytic volumes, a private temporary directory and a
// fixture that puts the process-wide switches back after each test.
#ifndef TESTS_FEATURES_FEATURESTESTSUPPORT_H
#define TESTS_FEATURES_FEATURESTESTSUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Public/HeapMatrix.h"
#include "features/Object3DSample.h"
#include "pbt/PbtFid.h"
#include "pbt/PbtSwitches.h"
#include "tests/support/ScratchDir.h"

namespace featuretest {

// A d x h x w byte volume with voxel (z, y, x) = value(z, y, x).
inline HeapMatrix3D<unsigned char> MakeVolume(int d, int h, int w,
                                              const std::function<int(int, int, int)>& value)
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(d, h, w);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v(z, y, x) = static_cast<unsigned char>(value(z, y, x));
    return v;
}

inline HeapMatrix3D<unsigned char> Constant(int d, int h, int w, int c)
{
    return MakeVolume(d, h, w, [c](int, int, int) { return c; });
}

// Reproducible noise in 0..255.
inline HeapMatrix3D<unsigned char> Noise(int d, int h, int w, uint32_t seed)
{
    return MakeVolume(d, h, w, [&seed](int, int, int) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 24);
    });
}

// A sample location: training volume index (-1: the image handed to the sample) and voxel.
inline EdgSampleLoc Loc(int volume, int z, int y, int x)
{
    EdgSampleLoc loc;
    loc.volume = static_cast<int16_t>(volume);
    loc.z = static_cast<int16_t>(z);
    loc.y = static_cast<int16_t>(y);
    loc.x = static_cast<int16_t>(x);
    return loc;
}

inline EdgSampleLoc At(int z, int y, int x)
{
    return Loc(-1, z, y, x);
}

inline PbtFid Fid(char kind, int type0 = 0, int index = 0)
{
    PbtFid fid;
    fid._kind = kind;
    fid._types[0] = type0;
    fid._index = index;
    return fid;
}

// A structure sample built under the given pool switches (bank and atlas by vesk).
inline std::unique_ptr<Object3DSample> StructureSample(int vesk, bool context, int classes,
                                                       int radius)
{
    gb_vesk_features = vesk;
    gb_use_context_features = context ? 1 : 0;
    return std::make_unique<Object3DSample>(classes, radius);
}

// Switches and random generator at their start values before and after every test.
class SwitchesTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

// SwitchesTest with a private temporary directory removed afterwards.
using TempDirTest = testsupport::ScratchDirFixture<SwitchesTest>;

}  // namespace featuretest

#endif
