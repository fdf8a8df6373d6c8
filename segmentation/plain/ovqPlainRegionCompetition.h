// Region competition of the plain build (segmira): the atlas labels refined to the subject by
// intensity histograms alone, without Gaussian mixtures. Boundary voxels move to a face
// neighbour's label when that label's histogram explains their 3 x 3 x 3 box better, held back
// by the edge strength there, the curvature of the labelling and each label's growth.
#ifndef SEGMENTATION_PLAIN_OVQPLAINREGIONCOMPETITION_H
#define SEGMENTATION_PLAIN_OVQPLAINREGIONCOMPETITION_H

#include "gmm-gmr/RegionCompetition.h"

namespace plain_build {

// One competition over an image and its labelling; construct, Calculate once, read _labels.
// The inputs, histograms, curvature, neighbour tests, box statistics and size factors are those
// of the mixture build's competition; the sweep, the likelihood of a box and the energy of a
// move are this build's own.
class CRegionCompetition : private ::CRegionCompetition
{
public:
    using Base = ::CRegionCompetition;
    using Base::_3D_NEIGHBORHOOD_;
    using Base::NEIGHBOR_6;
    using Base::NEIGHBOR_18;
    using Base::NEIGHBOR_26;

    // Weights of the edge, intensity (from the second iteration on) and size terms.
    CRegionCompetition(double edgeWeight, double intensityWeight, double sizeWeight);
    // All three weights 1.0.
    CRegionCompetition();

    // The whole refinement of the image and label files, the image cropped to the box when
    // one is given; iterations > 0 replaces the limit of 15. With an output path ending in
    // "3dm" or "img" the result is written there. 0 on success; -1 when the inputs cannot be
    // used or the result cannot be written.
    int Calculate(const char* imagePath, const char* labelPath, int iterations, const char* outputPath,
                  Rect3D<int>* box);
    // One forward sweep per iteration until the changes fall to a tenth of the first
    // iteration's or the iteration limit is reached; the number of iterations, or -1 when the
    // box statistics fail.
    int RC_Computation();
    // Log ratio of the box's likelihood under its own label against the best face neighbour's
    // label, corrected by the box's own voxels of both labels; sets that label and the edge
    // strength at that neighbour. -DBL_MAX when the box is impossible under its own label,
    // DBL_MAX from 5 on.
    double GetMaxlogPDiff(RF* box, int z, int y, int x, short label, _3D_NEIGHBORHOOD_ neighborhood, short& chosen,
                          double& edge);
    // Geometric mean over the box's voxels of their likelihood under the model histogram (the
    // label's current histogram when none is given) times a fixed prior: 0.88 / sqrt(2 pi)
    // for the background, a penalty on intensities far below the labelled mean for structures.
    double BoxLikelihood(RF* box, short label, RF* model) const;
    // Energy of moving a voxel of the label; negative moves it. The first iteration weighs the
    // intensity term with 0.35.
    double GetMovingEnergy(Point3D<float>& normal, double curvature, double logRatio, double edge, int label,
                           int iteration);

    using Base::LoadInputFiles;
    using Base::InitializeHist;
    using Base::InitializeCurvature;
    using Base::Different_Neighbor;
    using Base::NBox_Statistics;
    using Base::GetCurvature;
    using Base::GetSizeChangeFactor;

    using Base::_labels;
    using Base::_image;
    using Base::_intensityWeight;
    using Base::_sizeWeight;
    using Base::_edgeWeight;
    using Base::_maxIterations;
    using Base::_initialHist;
    using Base::_currentHist;
    using Base::_sizeFactors;
    using Base::_numLabels;
    using Base::_edgeMap;
    using Base::_labelledMean;
    using Base::_intensityUnit;
    using Base::_minIntensity;
    using Base::_maxIntensity;
    using Base::_stopThreshold;

private:
    // A histogram over the intensity range in the competition's bins, every bin 0.
    void SetUpEmptyHistogram(RF& histogram) const;
    // One visit of a sweep; false when the box statistics failed.
    bool VisitVoxel(int z, int y, int x, int iteration, RF& box, RF* changes, double& edge, int& changeCount);
};

}  // namespace plain_build

#endif
