// The points in which the two builds of the segmentation program differ, chosen at compile
// time: with SEGMIRA_PLAIN_BUILD defined the plain program segmira (segmentation/plain/),
// otherwise segmira-gmm. Only the sources compiled once per build include this header.
#ifndef SEGMENTATION_OVQBUILDVARIANT_H
#define SEGMENTATION_OVQBUILDVARIANT_H

// Internal header: segmentation_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SEGMENTATION_INTERNALS
#error "internal header of the segmentation library: use its public headers instead"
#endif

#ifdef SEGMIRA_PLAIN_BUILD
#include "segmentation/plain/ovqPlainBuild.h"
#else
#include "gmm-gmr/RegionCompetition.h"

namespace build_variant {

// The competition that fits the atlas to the subject, with Gaussian mixtures, and its edge,
// intensity and size weights.
using AtlasCompetition = ::CRegionCompetition;
constexpr double kEdgeWeight = 4.0, kIntensityWeight = 0.3, kSizeWeight = 1.4;
// "-g" names the extra output of the region-competition labels.
constexpr bool kTakesGenName = true;
// The program's name in its warnings and last-resort messages.
constexpr const char* kProgramName = "segmira-gmm";

}  // namespace build_variant
#endif

#endif
