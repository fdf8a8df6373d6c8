/*
 * Builds a sample subject from atlas data in a fixed order. makeDeformation turns a recipe into an
 * affine part and a smooth displacement, makeSampleSubject carries the brain and labels through
 * it, and applyScannerEffects then applies a bias field and noise. Each random step builds its own
 * generator from seed, seed + 1 or seed + 2, so no stream depends on another or on call order.
 */
#include "tools/sample_atlas/sample_subject.h"

#include "tools/sample_atlas/downsample.h"
#include "tools/sample_atlas/intensity_model.h"

SampleDeformation makeDeformation(const Grid& grid, const SubjectRecipe& recipe)
{
    SampleDeformation deformation;
    deformation.affine.linear = rotationScaleMatrix(recipe.rotationDegrees, recipe.scale);
    deformation.affine.shift = recipe.shiftMm;
    SampleRandom random(recipe.seed);
    deformation.displacement =
        smoothRandomDisplacement(grid, recipe.displacementLatticeMm, recipe.displacementSigmaMm,
                                 recipe.displacementLongestMm, random);
    return deformation;
}

SampleSubject makeSampleSubject(const Grid& fineGrid, const std::vector<float>& atlasBrain,
                                const Grid& grid, const std::vector<uint8_t>& atlasLabels,
                                const SubjectRecipe& recipe)
{
    const SampleDeformation deformation = makeDeformation(fineGrid, recipe);
    SampleSubject subject;
    subject.grid = grid;
    subject.brain = carryTrilinear(fineGrid, atlasBrain, deformation);
    // The brain is carried at the fine resolution and halved afterwards, while the labels are
    // carried on `grid` directly, so both end up sized for `grid`.
    if (!grid.sameShape(fineGrid))
        subject.brain = halveBrain(fineGrid, subject.brain);
    subject.labels = carryNearest(grid, atlasLabels, deformation);
    applyScannerEffects(subject, recipe);
    return subject;
}

void applyScannerEffects(SampleSubject& subject, const SubjectRecipe& recipe)
{
    SampleRandom biasRandom(recipe.seed + 1);
    applyBias(subject.grid, subject.brain,
              smoothBiasField(subject.grid, recipe.biasLatticeMm, recipe.biasSigmaMm,
                              recipe.biasAmplitude, biasRandom));
    SampleRandom noiseRandom(recipe.seed + 2);
    addNoise(subject.brain, recipe.noiseFraction * meanAboveZero(subject.brain), noiseRandom);
    // This runs after the noise, so any voxel whose brain value ends at 0, below 0 or NaN loses
    // its label; labels must be the brain's size.
    for (size_t i = 0; i < subject.labels.size(); ++i)
        if (!(subject.brain[i] > 0.0f))
            subject.labels[i] = 0;
}
