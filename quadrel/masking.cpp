/*
 * Builds the 16-bit brain volumes the registration reads. maskData checks that the input holds
 * numbers and makes a mask from the non-zero voxels when the given mask is empty. It then finds
 * the brain level and scales the masked voxels so that this level lands on kBrainLevel.
 * extractBrain runs this for the subject, writes the result and moves the run to step 1. The typed
 * helpers are explicitly instantiated at the end for eight scalar types.
 */
#include "quadrel/masking.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

#include "quadrel/Quadrel09.h"
#include "quadrel/intensity_scale.h"
#include "quadrel/scalar_volume.h"

namespace {

bool sameDimensions(const Vol3DBase& a, const Vol3DBase& b)
{
    return a.dimX() == b.dimX() && a.dimY() == b.dimY() && a.dimZ() == b.dimZ();
}

void reportType(const Vol3DBase& in)
{
    std::cerr << "error: unable to process type " << duffTypeName(in.duffTypeID());
    if (!in.filename.empty())
        std::cerr << " (" << in.filename << ")";
    std::cerr << std::endl;
}

std::string nameOf(const Vol3DBase& in)
{
    // Messages name the file when the volume has one.
    return in.filename.empty() ? std::string("the volume") : in.filename;
}

}  // namespace

bool sizeLike(Vol3DBase& out, const Vol3DBase& like)
{
    // Voxel sizes, description and geometry are copied only after setsize succeeds, so a failed
    // resize leaves out's metadata as it was.
    if (!out.setsize(like.dimX(), like.dimY(), like.dimZ()))
        return false;
    out.resx = like.resx;
    out.resy = like.resy;
    out.resz = like.resz;
    out.description = like.description;
    out.geometry = like.geometry;
    return true;
}

bool holdsNumbers(const Vol3DBase& volume)
{
    if (isScalarType(volume.duffTypeID()))
        return true;
    reportType(volume);
    return false;
}

unsigned short scaledToUint16(double x, double factor)
{
    // Written as !(x > 0.0) so that NaN, zero and negative values all give 0.
    if (!(x > 0.0) || !std::isfinite(x))
        return 0;
    const double scaled = x * factor;
    // The clamp comes before the cast, because converting an out-of-range double to unsigned short
    // is undefined. With factor 2, a value of 20000 becomes 40000 and a value of 40000 clamps to
    // 65535.
    return scaled >= 65535.0 ? 65535 : static_cast<unsigned short>(std::lround(scaled));
}

template <class T>
bool threshold(Vol3D<unsigned char>& mask, Vol3D<T>& in)
{
    if (!sizeLike(mask, in))
        return true;
    const int64_t n = in.voxelCount();
    const T* src = in.data();
    unsigned char* dst = mask.data();
    for (int64_t i = 0; i < n; ++i)
        dst[i] = src[i] != 0 ? 255 : 0;
    return true;
}

template <class T>
bool scaleToUint16Masked(Vol3D<unsigned short>& out, const Vol3D<T>& in,
                         const Vol3D<unsigned char>& mask, double factor)
{
    if (!sizeLike(out, in)) {
        std::cout << "unable to create output volume" << std::endl;
        return false;
    }
    const int64_t n = in.voxelCount();
    const T* src = in.data();
    const unsigned char* m = mask.data();
    unsigned short* dst = out.data();
    for (int64_t i = 0; i < n; ++i)
        dst[i] = m[i] == 0 ? 0 : scaledToUint16(static_cast<double>(src[i]), factor);
    return true;
}

template <class T>
bool applyMask(Vol3D<T>& vol, Vol3D<unsigned char>& mask)
{
    if (!sameDimensions(vol, mask))
        return false;
    const int64_t n = vol.voxelCount();
    T* v = vol.data();
    const unsigned char* m = mask.data();
    for (int64_t i = 0; i < n; ++i)
        if (m[i] == 0)
            v[i] = T();
    return true;
}

void selectCerebrum(Vol3D<unsigned char>& out, Vol3D<unsigned char>& labels)
{
    static const unsigned char kCerebrum[] = {1, 2, 5, 6, 15, 16};
    // A 256-entry table covers every byte label, so each voxel costs one array read; labels not
    // listed stay 0.
    unsigned char table[256] = {};
    for (unsigned char label : kCerebrum)
        table[label] = 255;
    if (!sizeLike(out, labels))
        return;
    const int64_t n = labels.voxelCount();
    const unsigned char* src = labels.data();
    unsigned char* dst = out.data();
    for (int64_t i = 0; i < n; ++i)
        dst[i] = table[src[i]];
}

bool maskData(Vol3D<unsigned short>& out, Vol3DBase* in, Vol3D<unsigned char>& mask, int verbosity)
{
    if (!holdsNumbers(*in))
        return false;
    // An empty mask means none was given. One is made from the input's non-zero voxels, and it
    // then also limits which voxels set the brain level.
    if (mask.voxelCount() == 0) {
        if (verbosity > 1)
            std::cout << "producing mask from volume." << std::endl;
        visitScalar(*in, [&](auto& volume) { return threshold(mask, volume); });
    }
    // Checked after the mask is made, so a supplied mask of other dimensions is refused here.
    if (!sameDimensions(mask, *in)) {
        std::cerr << "error: mask is incompatible with data volume." << std::endl;
        return false;
    }
    return visitScalar(*in, [&](const auto& volume) {
        // The level comes from the same mask that limits the scaling. A level of 500 gives a
        // factor of 65.536, which puts 500 at 32768.
        const double level = brainLevel(volume, mask);
        // A level of 0 means no finite voxel above 0 inside the mask; scaling by 32768 / 0 is
        // never tried.
        if (!(level > 0.0)) {
            std::cerr << "error: " << nameOf(*in) << " has no voxel above 0 inside the brain"
                      << std::endl;
            return false;
        }
        const double factor = kBrainLevel / level;
        if (verbosity > 1)
            std::cout << "brain level of " << nameOf(*in) << " is " << level << ": scaled by "
                      << factor << std::endl;
        return scaleToUint16Masked(out, volume, mask, factor);
    });
}

bool Quadrel09::extractBrain(Vol3DBase* subject, Vol3D<unsigned char>& mask)
{
    if (verbosity > 0)
        std::cout << "Initializing brain volume" << std::endl;
    if (subject == nullptr)
        return false;
    // brainVolume and brainFile are Quadrel09 members used by later steps. currentStep becomes 1
    // only once the file is written.
    if (!maskData(brainVolume, subject, mask, verbosity))
        return false;
    if (!brainVolume.write(brainFile)) {
        std::cerr << "error: unable to write to " << brainFile << std::endl;
        return false;
    }
    currentStep = 1;
    return true;
}

#define QUADREL_MASKING(T)                                                     \
    template bool threshold(Vol3D<unsigned char>&, Vol3D<T>&);                 \
    template bool scaleToUint16Masked(Vol3D<unsigned short>&, const Vol3D<T>&, \
                                      const Vol3D<unsigned char>&, double);
QUADREL_MASKING(unsigned char)
QUADREL_MASKING(signed char)
QUADREL_MASKING(unsigned short)
QUADREL_MASKING(short)
QUADREL_MASKING(unsigned int)
QUADREL_MASKING(int)
QUADREL_MASKING(float)
QUADREL_MASKING(double)
#undef QUADREL_MASKING
template bool applyMask(Vol3D<unsigned char>&, Vol3D<unsigned char>&);
