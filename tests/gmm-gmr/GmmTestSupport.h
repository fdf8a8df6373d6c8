// Shared pieces of the gmm-gmr tests: a private temporary directory, whole-file reads,
// reproducible normal deviates and volumes built from a function.
#ifndef TESTS_GMMGMR_GMMTESTSUPPORT_H
#define TESTS_GMMGMR_GMMTESTSUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace gmmtest {

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::ScratchDir;

inline void WriteText(const std::string& path, const std::string& text)
{
    testsupport::WriteBytes(path, text);
}

// Normal deviates by Box-Muller over a fixed-seed Mersenne twister: the same numbers on every
// platform, independent of the process-wide generator the code under test draws from.
class Normal
{
public:
    explicit Normal(uint32_t seed) : m_engine(seed) {}
    double Next(double mean, double sigma)
    {
        const double u1 = (m_engine() + 1.0) / 4294967297.0;
        const double u2 = (m_engine() + 1.0) / 4294967297.0;
        return mean + sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    uint32_t Raw() { return m_engine(); }

private:
    std::mt19937 m_engine;
};

template <class T>
HeapMatrix3D<T> MakeVolume(int d, int h, int w, const std::function<double(int, int, int)>& value)
{
    HeapMatrix3D<T> v;
    v.SetDimension(d, h, w);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v(z, y, x) = static_cast<T>(value(z, y, x));
    return v;
}

// A head-like phantom: an ellipsoid on a zero background with an outer shell (label 1), a
// middle shell (2), a core (3), a nucleus inside the core (4) and a small bright spot (5).
// Intensities are levels[label] plus a fixed triangular texture of +-16, so every structure's
// histogram rises and falls monotonically. Background voxels are 0 with label 0.
// The continuous intensity behind each voxel is kept too, so that a second acquisition of the
// same head can be quantised on its own (rounding, not a rescaled copy of the first's integers).
struct Phantom
{
    HeapMatrix3D<short> image;
    HeapMatrix3D<short> labels;
    HeapMatrix3D<double> truth;
};

inline int PhantomLabel(int z, int y, int x)
{
    const double a = (z - 11.5) / 10, b = (y - 15.5) / 14, c = (x - 15.5) / 14;
    const double r = std::sqrt(a * a + b * b + c * c);
    if (r > 1)
        return 0;
    if ((z - 11) * (z - 11) + (y - 20) * (y - 20) + (x - 20) * (x - 20) <= 4)
        return 5;
    if ((z - 11) * (z - 11) + (y - 12) * (y - 12) + (x - 12) * (x - 12) <= 9)
        return 4;
    return r > 0.85 ? 1 : r > 0.65 ? 2 : 3;
}

// Triangular distribution over -16 .. 16 (offset k taken 17 - |k| times; a spread of about 7
// levels, like tissue in a T1 image), spread over the voxels.
inline int PhantomTexture(int z, int y, int x)
{
    static const std::vector<int> offsets = [] {
        std::vector<int> v;
        for (int k = -16; k <= 16; ++k)
            v.insert(v.end(), 17 - (k < 0 ? -k : k), k);
        return v;
    }();
    return offsets[(z * 7 + y * 13 + x * 29) % offsets.size()];
}

// A fraction in [-0.5, 0.5) that varies from voxel to voxel.
inline double PhantomJitter(int z, int y, int x)
{
    return ((z * 37 + y * 61 + x * 97) % 100) / 100.0 - 0.5;
}

inline Phantom MakePhantom(const double levels[6])
{
    Phantom p;
    p.labels =
        MakeVolume<short>(24, 32, 32, [](int z, int y, int x) { return PhantomLabel(z, y, x); });
    p.truth = MakeVolume<double>(24, 32, 32, [&](int z, int y, int x) {
        const int l = PhantomLabel(z, y, x);
        return l == 0 ? 0.0 : levels[l] + PhantomTexture(z, y, x) + PhantomJitter(z, y, x);
    });
    p.image = MakeVolume<short>(24, 32, 32,
                                [&](int z, int y, int x) { return std::round(p.truth(z, y, x)); });
    return p;
}

// The phantom acquired again with intensity mapping f: f of the continuous intensity, rounded;
// the background stays 0.
inline HeapMatrix3D<short> Acquire(const Phantom& p, const std::function<double(double)>& f)
{
    HeapMatrix3D<double>& truth = const_cast<HeapMatrix3D<double>&>(p.truth);
    return MakeVolume<short>(truth.Depth(), truth.Height(), truth.Width(),
                             [&](int z, int y, int x) {
                                 const double t = truth(z, y, x);
                                 return t == 0.0 ? 0.0 : std::round(f(t));
                             });
}

// Little-endian reads from a byte buffer.
inline int16_t Int16At(const std::vector<unsigned char>& b, size_t offset)
{
    return static_cast<int16_t>(b.at(offset) | (b.at(offset + 1) << 8));
}

}  // namespace gmmtest

#endif
