// A realistic sample subject made from an atlas: the atlas's anatomy carried through an affine
// map and a smooth random displacement field, then a bias field and noise, all drawn from one
// seed (the same subject, byte for byte, on every run).
#ifndef TOOLS_SAMPLE_ATLAS_SAMPLE_SUBJECT_H
#define TOOLS_SAMPLE_ATLAS_SAMPLE_SUBJECT_H

#include <array>
#include <cstdint>
#include <vector>

#include "tools/sample_atlas/deformation.h"
#include "tools/sample_atlas/sample_grid.h"

// How one subject differs from the atlas. The seed chooses the displacement field, the bias
// field and the noise (three streams: seed, seed + 1, seed + 2).
struct SubjectRecipe
{
    uint64_t seed = 20240611;
    std::array<double, 3> rotationDegrees{{3.0, -2.0, 4.0}};  // about x, then y, then z
    std::array<double, 3> scale{{1.04, 0.97, 1.02}};
    std::array<double, 3> shiftMm{{3.0, -2.0, 2.5}};
    double displacementLatticeMm = 4.0;
    double displacementSigmaMm = 16.0;  // Gaussian kernel of the smoothed noise
    double displacementLongestMm = 4.0;
    double biasLatticeMm = 8.0;
    double biasSigmaMm = 40.0;
    double biasAmplitude = 0.06;  // gain between 0.94 and 1.06
    double noiseFraction = 0.03;  // noise sigma over the mean brain value
};

// The deformation of a recipe on a grid's box (draws the displacement stream).
SampleDeformation makeDeformation(const Grid& grid, const SubjectRecipe& recipe);

struct SampleSubject
{
    Grid grid;
    std::vector<float> brain;     // background 0
    std::vector<uint8_t> labels;  // the atlas labels carried, 0 wherever the brain is 0
};

// The scanner's share of a subject whose brain and labels have been carried: the recipe's
// bias field and noise on the brain, and labels cleared where the brain is 0.
void applyScannerEffects(SampleSubject& subject, const SubjectRecipe& recipe);

// The subject on `grid`, which is the atlas brain's grid `fineGrid` or its halved grid. The
// brain is carried through the recipe's deformation at the fine resolution (trilinear) and
// halved as the 2 mm atlas is, then multiplied by the bias field and given noise on `grid`.
// The labels are `atlasLabels` (on `grid`) carried by nearest neighbour through the same
// deformation: a registration that found the deformation exactly would reslice the atlas
// labels into exactly these.
SampleSubject makeSampleSubject(const Grid& fineGrid, const std::vector<float>& atlasBrain,
                                const Grid& grid, const std::vector<uint8_t>& atlasLabels,
                                const SubjectRecipe& recipe);

#endif
