// What the plain program segmira changes on the shared segmentation road: region competition
// without Gaussian mixtures and with its own weights, and no "-g" output. Included through
// segmentation/ovqBuildVariant.h when SEGMIRA_PLAIN_BUILD is defined.
#ifndef SEGMENTATION_PLAIN_OVQPLAINBUILD_H
#define SEGMENTATION_PLAIN_OVQPLAINBUILD_H

// Internal header: segmentation_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SEGMENTATION_INTERNALS
#error "internal header of the segmentation library: use its public headers instead"
#endif

#include "segmentation/plain/ovqPlainRegionCompetition.h"

namespace build_variant {

// The competition that fits the atlas to the subject, and its edge, intensity and size weights.
using AtlasCompetition = plain_build::CRegionCompetition;
constexpr double kEdgeWeight = 2.0, kIntensityWeight = 0.9, kSizeWeight = 1.4;
// "-g" is not an option: its value is consumed and ignored like any unknown letter's.
constexpr bool kTakesGenName = false;
// The program's name in its warnings and last-resort messages.
constexpr const char* kProgramName = "segmira";

}  // namespace build_variant

#endif
