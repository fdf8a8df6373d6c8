// A synthetic training-data folder: head-sized cubes holding three structures ("blobs") of
// distinct intensity and texture in a textured background, each volume with its own
// placement, size, smooth intensity bias and noise. Labels: 0 background, 1 .. 3 the blobs.
#ifndef TESTS_FEATURES_SYNTHETICTRAININGFOLDER_H
#define TESTS_FEATURES_SYNTHETICTRAININGFOLDER_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Public/HeapMatrix.h"

namespace synthetic {

constexpr int kSide = 48;
constexpr int kClasses = 4;  // background and three blobs

// One blob: centre, radii, intensity and its texture (0 smooth, 1 stripes, 2 checkers).
struct Blob
{
    double cz, cy, cx, rz, ry, rx, intensity;
    int texture;
};

// Reproducible uniform numbers in [0, 1).
class Lcg
{
public:
    explicit Lcg(uint32_t seed) : m_state(seed) {}
    double Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) / double(1 << 24);
    }
    // Roughly normal with unit variance (sum of four uniforms).
    double Normal()
    {
        double sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += Next();
        return (sum - 2.0) * std::sqrt(3.0);
    }

private:
    uint32_t m_state;
};

inline double Texture(int kind, int z, int y, int x)
{
    switch (kind) {
    case 1: return 18 * std::sin(1.6 * x + 0.4 * z);
    case 2: return ((x / 2 + y / 2 + z / 2) % 2 == 0) ? 14 : -14;
    default: return 0;
    }
}

// Volume `index` of a family: the blobs move by a few voxels and change size by up to 15 %,
// the bias tilts differently and the noise differs.
inline void Render(int index, HeapMatrix3D<unsigned char>& image,
                   HeapMatrix3D<unsigned char>& label)
{
    Lcg random(1000u + 77u * static_cast<uint32_t>(index));
    auto jitter = [&random](double spread) { return (2 * random.Next() - 1) * spread; };
    const Blob base[3] = {{15, 15, 14, 7, 8, 9, 118, 0},
                          {33, 17, 32, 8, 7, 8, 165, 1},
                          {24, 34, 22, 7, 8, 7, 208, 2}};
    Blob blobs[3];
    for (int b = 0; b < 3; ++b) {
        const double scale = 1 + jitter(0.15);
        blobs[b] = base[b];
        blobs[b].cz += jitter(3);
        blobs[b].cy += jitter(3);
        blobs[b].cx += jitter(3);
        blobs[b].rz *= scale;
        blobs[b].ry *= scale;
        blobs[b].rx *= scale;
    }
    const double tiltX = jitter(0.15), tiltZ = jitter(0.12), curve = jitter(0.1);
    image.SetDimension(kSide, kSide, kSide);
    label.SetDimension(kSide, kSide, kSide);
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                int cls = 0;
                for (int b = 0; b < 3 && cls == 0; ++b) {
                    const double dz = (z - blobs[b].cz) / blobs[b].rz,
                                 dy = (y - blobs[b].cy) / blobs[b].ry,
                                 dx = (x - blobs[b].cx) / blobs[b].rx;
                    if (dz * dz + dy * dy + dx * dx <= 1.0)
                        cls = b + 1;
                }
                const double tissue =
                    cls == 0 ? 70 + 6 * std::sin(0.35 * y) * std::cos(0.3 * x + 0.2 * z)
                             : blobs[cls - 1].intensity + Texture(blobs[cls - 1].texture, z, y, x);
                const double u = (x - kSide / 2.0) / kSide, w = (z - kSide / 2.0) / kSide;
                const double bias = 1 + tiltX * u + tiltZ * w + curve * (u * u + w * w);
                const double value = tissue * bias + 7 * random.Normal();
                image(z, y, x) = static_cast<unsigned char>(std::max(0.0, std::min(255.0, value)));
                label(z, y, x) = static_cast<unsigned char>(cls);
            }
}

// Writes volumes first .. first + count - 1 of the family as "I%05i.3dm" and
// "I%05i_label.3dm" numbered from 0 into a folder; false when a file cannot be written.
inline bool WriteFolder(const std::string& folder, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        HeapMatrix3D<unsigned char> image, label;
        Render(first + i, image, label);
        char name[32];
        std::snprintf(name, sizeof name, "/I%05i", i);
        if (!image.SaveToFile((folder + name + ".3dm").c_str()) ||
            !label.SaveToFile((folder + name + "_label.3dm").c_str()))
            return false;
    }
    return true;
}

}  // namespace synthetic

#endif
