// Subjects of the segmentation sample data: the labelled template carried through a smooth
// random deformation of a few millimetres (smoothed noise) after a small affine residual, as
// left by registering a subject to the template's space, with a bias field and noise; each
// subject drawn from its own seed, made on the template's grid or a box of it.
#ifndef TOOLS_SEG_SAMPLE_SEG_SUBJECT_H
#define TOOLS_SEG_SAMPLE_SEG_SUBJECT_H

#include <cstdint>
#include <vector>

#include "tools/sample_atlas/sample_subject.h"
#include "tools/seg_sample/labelled_template.h"
#include "tools/seg_sample/voxel_box.h"

// Longest displacement of a subject's smoothed-noise field (millimetres).
constexpr double kSegDeformationMm = 4.0;
// Bounds of the affine residual, drawn per subject and axis uniformly within +/- these.
constexpr double kResidualRotationDegrees = 1.0;
constexpr double kResidualScale = 0.01;
constexpr double kResidualShiftMm = 1.0;

// Where and how finely the subjects are made.
struct SegSampleLayout
{
    int voxel = 2;           // millimetres: 1 (the template's grid) or 2 (halved)
    bool crop = false;       // a box around the structures instead of the whole grid
    double marginMm = 10.0;  // room around the structures in the box
};

// The recipe of subject `subject` of the set drawn from `setSeed`: its own seed (a hash of the
// two, so neighbouring subjects share no stream), the affine residual (drawn from the seed's
// fourth stream, seed + 3), the smoothed-noise field of longest vector kSegDeformationMm, a
// bias field of up to 10 % and noise of 3 % of the mean brain value.
SubjectRecipe segRecipe(uint64_t setSeed, int subject);

// A bound on how far a subject point within `radiusMm` of the grid centre lies from the
// template point it comes from, for any recipe of segRecipe.
double reachBoundMm(double radiusMm);

// Fine voxels beyond the output box that a 2 mm subject is halved from (its box is widened to
// whole halved voxels, and their neighbourhoods reach one voxel further).
constexpr int kHalvingRing = 3;

// The box of the 1 mm template (on `grid`) that the subjects of an output box are made from:
// the output box with room on every side for the farthest template point that a voxel of the
// output box or of its halving ring can come from under any recipe of segRecipe (a side at the
// template's edge needs none: nothing lies beyond it); odd along every axis where the grid
// allows.
VoxelBox generationBox(const VoxelBox& output, const Grid& grid);

// Makes the subjects of one set on one output grid.
class SegSubjectMaker
{
public:
    // Crops the template to the generation box (the output box and room for the deformation)
    // and, for 2 mm, halves its labels. False after a message when the layout is unusable.
    bool prepare(const LabelledTemplate& atlas, const SegSampleLayout& layout);

    // Subject `subject` of the set drawn from `setSeed`, on the output grid: the brain carried
    // through the recipe's deformation at 1 mm (trilinear; then halved for 2 mm), the labels
    // by nearest neighbour on the subject's grid; then the bias field and the noise on the
    // output grid, and label 0 wherever the brain is 0.
    SampleSubject make(uint64_t setSeed, int subject) const;

    // The grid of the output volumes.
    const Grid& outputGrid() const { return output_; }
    // The 1 mm grid the anatomy is carried on (the deformation's frame), and the grid the
    // subject is made on before cropping (the same, or its halved grid).
    const Grid& fineGrid() const { return fine_; }
    const Grid& subjectGrid() const { return subject_; }
    // The output box within the subject grid.
    const VoxelBox& outputBox() const { return outputBox_; }

private:
    // The brain carried through the deformation onto the output box (made at 1 mm and halved
    // for 2 mm).
    std::vector<float> carriedBrain(const SampleDeformation& deformation) const;

    Grid fine_;
    std::vector<float> fineBrain_;
    Grid subject_;
    std::vector<uint8_t> subjectLabels_;
    VoxelBox outputBox_;
    Grid output_;
};

#endif
