#include "quadrel/masking.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <type_traits>

#include "quadrel/Quadrel09.h"

namespace {

bool sameDimensions(const Vol3DBase& a, const Vol3DBase& b) {
    return a.dimX() == b.dimX() && a.dimY() == b.dimY() && a.dimZ() == b.dimZ();
}

// 16-bit value of an integer voxel; negative values give 0.
template <class T>
unsigned short toUint16(T value) {
    if (std::is_signed<T>::value && value < 0) return 0;
    return static_cast<unsigned short>(value);
}

void reportType(const Vol3DBase& in) {
    std::cout << "error: unable to process type " << duffTypeName(in.duffTypeID());
    if (!in.filename.empty()) std::cout << " (" << in.filename << ")";
    std::cout << std::endl;
}

template <class T>
Vol3D<T>& as(Vol3DBase* in) {
    return *static_cast<Vol3D<T>*>(in);
}

// Builds the mask from the input's non-zero voxels; false for a type that cannot be handled.
bool thresholdByType(Vol3D<unsigned char>& mask, Vol3DBase* in) {
    switch (in->duffTypeID()) {
        case 0: return threshold(mask, as<unsigned char>(in));
        case 1: return threshold(mask, as<signed char>(in));
        case 2: return threshold(mask, as<unsigned short>(in));
        case 3: return threshold(mask, as<short>(in));
        case 6: return threshold(mask, as<float>(in));
        case 7: return threshold(mask, as<double>(in));
        default: return false;
    }
}

}  // namespace

bool sizeLike(Vol3DBase& out, const Vol3DBase& like) {
    if (!out.setsize(like.dimX(), like.dimY(), like.dimZ())) return false;
    out.resx = like.resx;
    out.resy = like.resy;
    out.resz = like.resz;
    out.description = like.description;
    return true;
}

template <class T>
bool threshold(Vol3D<unsigned char>& mask, Vol3D<T>& in) {
    if (!sizeLike(mask, in)) return true;
    const int64_t n = in.voxelCount();
    const T* src = in.data();
    unsigned char* dst = mask.data();
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i] != 0 ? 255 : 0;
    return true;
}

template <class T>
bool maskDataT(Vol3D<unsigned short>& out, Vol3D<T>& in, Vol3D<unsigned char>& mask) {
    if (!sizeLike(out, in)) return false;
    const int64_t n = in.voxelCount();
    const T* src = in.data();
    const unsigned char* m = mask.data();
    unsigned short* dst = out.data();
    for (int64_t i = 0; i < n; ++i) dst[i] = m[i] != 0 ? toUint16(src[i]) : 0;
    return true;
}

template <class T>
bool scaleToUint16Masked(Vol3D<unsigned short>& out, const Vol3D<T>& in,
                         const Vol3D<unsigned char>& mask) {
    if (!sizeLike(out, in)) {
        std::cout << "unable to create output volume" << std::endl;
        return false;
    }
    const int64_t n = in.voxelCount();
    const T* src = in.data();
    const unsigned char* m = mask.data();
    unsigned short* dst = out.data();
    for (int64_t i = 0; i < n; ++i) {
        const T x = src[i];
        if (m[i] == 0 || !(x >= 0))  // outside, negative or NaN
            dst[i] = 0;
        else if (x >= T(65535.0))
            dst[i] = 65535;
        else
            dst[i] = static_cast<unsigned short>(x);
    }
    return true;
}

template <class T>
bool applyMask(Vol3D<T>& vol, Vol3D<unsigned char>& mask) {
    if (!sameDimensions(vol, mask)) return false;
    const int64_t n = vol.voxelCount();
    T* v = vol.data();
    const unsigned char* m = mask.data();
    for (int64_t i = 0; i < n; ++i)
        if (m[i] == 0) v[i] = T();
    return true;
}

void selectCerebrum(Vol3D<unsigned char>& out, Vol3D<unsigned char>& labels) {
    static const unsigned char kCerebrum[] = {1, 2, 5, 6, 15, 16};
    unsigned char table[256] = {};
    for (unsigned char label : kCerebrum) table[label] = 255;
    if (!sizeLike(out, labels)) return;
    const int64_t n = labels.voxelCount();
    const unsigned char* src = labels.data();
    unsigned char* dst = out.data();
    for (int64_t i = 0; i < n; ++i) dst[i] = table[src[i]];
}

bool maskData(Vol3D<unsigned short>& out, Vol3DBase* in, Vol3D<unsigned char>& mask,
              int verbosity) {
    if (mask.voxelCount() == 0) {
        if (verbosity > 1) std::cout << "producing mask from volume." << std::endl;
        if (!thresholdByType(mask, in)) {
            reportType(*in);
            return false;
        }
    }
    if (!sameDimensions(mask, *in)) {
        std::cerr << "error: mask is incompatible with data volume." << std::endl;
        return false;
    }
    switch (in->duffTypeID()) {
        case 0: return maskDataT(out, as<unsigned char>(in), mask);
        case 1: return maskDataT(out, as<signed char>(in), mask);
        case 2: return maskDataT(out, as<unsigned short>(in), mask);
        case 3: return maskDataT(out, as<short>(in), mask);
        case 6: return scaleToUint16Masked(out, as<float>(in), mask);
        case 7: return scaleToUint16Masked(out, as<double>(in), mask);
        default: reportType(*in); return false;
    }
}

bool Quadrel09::extractBrain(Vol3DBase* subject, Vol3D<unsigned char>& mask) {
    if (verbosity > 0) std::cout << "Initializing brain volume" << std::endl;
    if (subject == nullptr) return false;
    if (!maskData(brainVolume, subject, mask, verbosity)) return false;
    if (!brainVolume.write(brainFile)) {
        std::cerr << "error: unable to write to " << brainFile << std::endl;
        return false;
    }
    currentStep = 1;
    return true;
}

template bool threshold(Vol3D<unsigned char>&, Vol3D<unsigned char>&);
template bool threshold(Vol3D<unsigned char>&, Vol3D<signed char>&);
template bool threshold(Vol3D<unsigned char>&, Vol3D<unsigned short>&);
template bool threshold(Vol3D<unsigned char>&, Vol3D<short>&);
template bool threshold(Vol3D<unsigned char>&, Vol3D<float>&);
template bool threshold(Vol3D<unsigned char>&, Vol3D<double>&);
template bool maskDataT(Vol3D<unsigned short>&, Vol3D<unsigned char>&, Vol3D<unsigned char>&);
template bool maskDataT(Vol3D<unsigned short>&, Vol3D<signed char>&, Vol3D<unsigned char>&);
template bool maskDataT(Vol3D<unsigned short>&, Vol3D<unsigned short>&, Vol3D<unsigned char>&);
template bool maskDataT(Vol3D<unsigned short>&, Vol3D<short>&, Vol3D<unsigned char>&);
template bool scaleToUint16Masked(Vol3D<unsigned short>&, const Vol3D<float>&,
                                  const Vol3D<unsigned char>&);
template bool scaleToUint16Masked(Vol3D<unsigned short>&, const Vol3D<double>&,
                                  const Vol3D<unsigned char>&);
template bool applyMask(Vol3D<unsigned char>&, Vol3D<unsigned char>&);
