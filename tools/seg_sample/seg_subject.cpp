#include "tools/seg_sample/seg_subject.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tools/sample_atlas/downsample.h"
#include "tools/sample_atlas/intensity_model.h"
#include "tools/sample_atlas/sample_random.h"

namespace {

// The 64-bit finaliser of splitmix64: neighbouring inputs give unrelated outputs.
uint64_t mixBits(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double within(SampleRandom& random, double bound)
{
    return bound * (2.0 * random.uniform() - 1.0);
}

}  // namespace

SubjectRecipe segRecipe(uint64_t setSeed, int subject)
{
    SubjectRecipe recipe;
    recipe.seed = mixBits(mixBits(setSeed) + static_cast<uint64_t>(subject));
    SampleRandom random(recipe.seed + 3);
    for (double& r : recipe.rotationDegrees)
        r = within(random, kResidualRotationDegrees);
    for (double& s : recipe.scale)
        s = 1.0 + within(random, kResidualScale);
    for (double& t : recipe.shiftMm)
        t = within(random, kResidualShiftMm);
    recipe.displacementLongestMm = kSegDeformationMm;
    recipe.biasAmplitude = 0.10;
    recipe.noiseFraction = 0.03;
    return recipe;
}

double reachBoundMm(double radiusMm)
{
    // source - p = (L - I)(p + d) + d + s with |d| <= D; |L - I| <= |R - I| + |S - I|, and each
    // of the three rotations moves a unit vector by at most 2 sin(angle / 2).
    const double pi = std::acos(-1.0);
    const double linear =
        6.0 * std::sin(0.5 * kResidualRotationDegrees * pi / 180.0) + kResidualScale;
    return linear * (radiusMm + kSegDeformationMm) + kSegDeformationMm +
           std::sqrt(3.0) * kResidualShiftMm;
}

VoxelBox generationBox(const VoxelBox& out, const Grid& grid)
{
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    int pad = 0;
    for (;;) {
        const VoxelBox gen = oddBox(grownBox(out, pad, grid), grid);
        double squared = 0.0;  // farthest point of the ring from the deformation's centre
        for (int a = 0; a < 3; ++a) {
            const double centre = 0.5 * (gen.low[a] + gen.high[a]);
            const double far = std::max(centre - (out.low[a] - kHalvingRing),
                                        (out.high[a] + kHalvingRing) - centre);
            squared += far * far;
        }
        const int need =
            static_cast<int>(std::ceil(reachBoundMm(std::sqrt(squared)))) + kHalvingRing + 1;
        bool roomy = true;
        for (int a = 0; a < 3; ++a)
            roomy = roomy && (out.low[a] - gen.low[a] >= need || gen.low[a] == 0) &&
                    (gen.high[a] - out.high[a] >= need || gen.high[a] == n[a] - 1);
        if (roomy || pad > std::max({n[0], n[1], n[2]}))
            return gen;
        pad = std::max(pad + 1, need);
    }
}

bool SegSubjectMaker::prepare(const LabelledTemplate& atlas, const SegSampleLayout& layout)
{
    if (layout.voxel != 1 && layout.voxel != 2) {
        std::cerr << "the voxel size must be 1 or 2 mm" << std::endl;
        return false;
    }
    if (std::fabs(atlas.grid.voxel - 1.0) > 1e-4) {
        std::cerr << "the template must have 1 mm voxels" << std::endl;
        return false;
    }
    // Boxes on the template's 1 mm grid: the output box, and the generation box that also
    // holds every template point an output voxel can come from.
    VoxelBox outBox = wholeBox(atlas.grid), genBox = outBox;
    if (layout.crop) {
        const VoxelBox structures = labelledBox(atlas.grid, atlas.labels);
        if (structures.empty()) {
            std::cerr << "the template holds none of the chosen structures" << std::endl;
            return false;
        }
        outBox = grownBox(structures, static_cast<int>(std::ceil(layout.marginMm)), atlas.grid);
        genBox = generationBox(outBox, atlas.grid);
    } else {
        genBox = oddBox(genBox, atlas.grid);
        outBox = genBox;
    }
    fine_ = genBox.grid(1.0);
    fineBrain_ = cropValues(atlas.grid, atlas.brain, genBox);
    const std::vector<uint8_t> fineLabels = cropValues(atlas.grid, atlas.labels, genBox);
    // The output box within the generation box, on the subject's grid (fine voxel 2i is the
    // centre of halved voxel i; the box is widened to whole halved voxels).
    const int step = layout.voxel;
    subject_ = step == 1 ? fine_ : halvedGrid(fine_);
    subjectLabels_ = step == 1 ? fineLabels : halveLabelsByVote(fine_, fineLabels);
    const int n[3] = {subject_.nx, subject_.ny, subject_.nz};
    for (int a = 0; a < 3; ++a) {
        const int low = outBox.low[a] - genBox.low[a], high = outBox.high[a] - genBox.low[a];
        outputBox_.low[a] = low / step;
        outputBox_.high[a] = std::min((high + step - 1) / step, n[a] - 1);
    }
    output_ = outputBox_.grid(subject_.voxel);
    return true;
}

SampleSubject SegSubjectMaker::make(uint64_t setSeed, int subject) const
{
    const SubjectRecipe recipe = segRecipe(setSeed, subject);
    const SampleDeformation deformation = makeDeformation(fine_, recipe);
    SampleSubject out;
    out.grid = output_;
    out.brain = carriedBrain(deformation);
    out.labels =
        carryNearestInBox(subject_, subjectLabels_, deformation, outputBox_.low, outputBox_.high);
    applyScannerEffects(out, recipe);
    return out;
}

std::vector<float> SegSubjectMaker::carriedBrain(const SampleDeformation& deformation) const
{
    if (subject_.sameShape(fine_))
        return carryTrilinearInBox(fine_, fineBrain_, deformation, outputBox_.low, outputBox_.high);
    // Halved voxel i is centred on fine voxel 2i: carry the fine voxels under the output box
    // and one halved voxel around it (so its border voxels average whole neighbourhoods),
    // halve, and keep the output box.
    const int n[3] = {fine_.nx, fine_.ny, fine_.nz};
    VoxelBox fineBox, kept;
    for (int a = 0; a < 3; ++a) {
        fineBox.low[a] = std::max(2 * outputBox_.low[a] - 2, 0);
        fineBox.high[a] = std::min(2 * outputBox_.high[a] + 2, n[a] - 1);
        kept.low[a] = outputBox_.low[a] - fineBox.low[a] / 2;
        kept.high[a] = outputBox_.high[a] - fineBox.low[a] / 2;
    }
    const Grid carried = fineBox.grid(fine_.voxel);
    const std::vector<float> brain =
        carryTrilinearInBox(fine_, fineBrain_, deformation, fineBox.low, fineBox.high);
    return cropValues(halvedGrid(carried), halveBrain(carried, brain), kept);
}
