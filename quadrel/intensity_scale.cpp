/*
 * Computes the level that sets a brain's intensity scale and explains why a volume cannot serve as
 * a brain. brainLevel works on a typed volume and its byte mask and is explicitly instantiated
 * below for eight scalar voxel types. unusableBrainReason takes an untyped volume and reaches its
 * data through visitScalar.
 */
#include "quadrel/intensity_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "quadrel/scalar_volume.h"

template <class T>
double brainLevel(const Vol3D<T>& in, const Vol3D<unsigned char>& mask)
{
    const int64_t n = in.voxelCount();
    const T* src = in.data();
    const unsigned char* m = mask.data();
    // A voxel counts only inside the mask, above 0 and finite: NaN fails x > 0.0 and infinity
    // fails isfinite, so neither can become the level.
    auto usable = [&](int64_t i) {
        const double x = static_cast<double>(src[i]);
        return m[i] != 0 && x > 0.0 && std::isfinite(x);
    };
    // Counting first lets the vector be reserved once. A volume with no usable voxel returns 0,
    // which maskData refuses as a brain with no voxel above 0.
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i)
        count += usable(i);
    if (count == 0)
        return 0.0;
    std::vector<double> values;
    values.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < n; ++i)
        if (usable(i))
            values.push_back(static_cast<double>(src[i]));
    // The rank is floor(0.99 × (count − 1)). With 1001 usable voxels it is 990, so 10 values lie
    // above the one returned; with a single voxel it is 0.
    const auto rank = static_cast<size_t>(std::floor(kBrainPercentile / 100.0 * double(count - 1)));
    // nth_element puts the rank-th smallest value at that position without sorting the rest, which
    // is all the percentile needs.
    std::nth_element(values.begin(), values.begin() + rank, values.end());
    return values[rank];
}

std::string unusableBrainReason(const Vol3DBase& in)
{
    std::ostringstream reason;
    visitScalar(in, [&](const auto& volume) {
        const int64_t n = volume.voxelCount();
        const auto* src = volume.data();
        bool varies = false, aboveZero = false;
        for (int64_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(src[i]);
            // A NaN anywhere, including in the first voxel, makes the volume count as varying,
            // since NaN never compares equal to itself.
            varies = varies || !(src[i] == src[0]);
            aboveZero = aboveZero || (x > 0.0 && std::isfinite(x));
        }
        // An all-zero volume is reported as such before the more general constant-value case is
        // tried.
        if (n <= 0 || (!varies && src[0] == 0))
            reason << "has no voxel other than 0";
        else if (!varies)
            reason << "holds the value " << +src[0] << " in every voxel";
        else if (!aboveZero)
            reason << "has no voxel above 0";
        // The lambda always returns true; the outcome travels only in the stream, which stays
        // empty for a usable volume.
        return true;
    });
    return reason.str();
}

// The template is defined only here, so each voxel type used elsewhere needs an explicit
// instantiation.
#define QUADREL_BRAIN_LEVEL(T) \
    template double brainLevel(const Vol3D<T>&, const Vol3D<unsigned char>&);
QUADREL_BRAIN_LEVEL(unsigned char)
QUADREL_BRAIN_LEVEL(signed char)
QUADREL_BRAIN_LEVEL(unsigned short)
QUADREL_BRAIN_LEVEL(short)
QUADREL_BRAIN_LEVEL(unsigned int)
QUADREL_BRAIN_LEVEL(int)
QUADREL_BRAIN_LEVEL(float)
QUADREL_BRAIN_LEVEL(double)
#undef QUADREL_BRAIN_LEVEL
