// The one intensity scale on which quadrel registers the atlas brain and the subject brain.
//
// The registration library compares the two 16-bit volumes voxel by voxel (least squares by
// default), so both must be on one scale whatever their files store. Each brain is mapped
// linearly, zero kept at zero and negative values at zero, so that a high percentile of its
// brain voxels (robust against a few bright voxels, unlike the maximum) lands on one fixed
// level of the library's 16-bit range.
#ifndef QUADREL_INTENSITY_SCALE_H
#define QUADREL_INTENSITY_SCALE_H

#include <string>

#include "vol3d/vol3d.h"

// Percentile of the brain voxels above 0 that sets a brain's scale: the top of white matter in
// a T1 brain, which up to 1 % of bright voxels (vessels, remnants of the skull) cannot move.
constexpr double kBrainPercentile = 99.0;
// The 16-bit level that this percentile lands on: the middle of the range, so voxels up to
// twice as bright still fit. The registration's convergence thresholds are absolute in these
// units: at a level of 20000 or more a warp that the polynomial model holds is recovered
// exactly, at lower levels the fit stops early (and at a few hundred it degrades).
constexpr double kBrainLevel = 32768.0;
// Intensity threshold of the ratio-image-uniformity cost on that scale: a tenth of the level.
constexpr int kRatioCostThreshold = 3277;

// The brain level of a volume: the kBrainPercentile-th percentile (the value of that rank
// among the sorted values) of its finite values above 0 where the mask (same dimensions) is
// not 0; 0 when there is no such voxel.
template <class T>
double brainLevel(const Vol3D<T>& in, const Vol3D<unsigned char>& mask);

// Why a volume of numbers cannot be registered: every voxel 0, every voxel the same value, or
// no finite voxel above 0 (negative values count as background); empty when it can be.
std::string unusableBrainReason(const Vol3DBase& in);

#endif
