// Region competition of the plain build (segmira): the atlas labels refined to the subject by
// intensity histograms alone, without Gaussian mixtures. Boundary voxels move to a face
// neighbour's label when that label's histogram explains their 3 x 3 x 3 box better, held back
// by the edge strength there, the curvature of the labelling and each label's growth.
#ifndef SEGMENTATION_PLAIN_OVQPLAINREGIONCOMPETITION_H
#define SEGMENTATION_PLAIN_OVQPLAINREGIONCOMPETITION_H

#include "gmm-gmr/RegionCompetition.h"

namespace plain_build {

// One competition over an image and its labelling; construct, Calculate once, read _labels.
// Everything but the likelihood of a box, its correction, the energy of a move and the sweep
// plan (one forward sweep per iteration, the threshold from the first, no mixtures) is the
// mixture build's competition.
class CRegionCompetition : private ::CRegionCompetition
{
public:
    using Base = ::CRegionCompetition;
    using Base::_3D_NEIGHBORHOOD_;
    using Base::NEIGHBOR_18;
    using Base::NEIGHBOR_26;
    using Base::NEIGHBOR_6;

    // Weights of the edge, intensity (from the second iteration on) and size terms.
    CRegionCompetition(double edgeWeight, double intensityWeight, double sizeWeight);
    // All three weights 1.0.
    CRegionCompetition();

    // Geometric mean over the box's voxels of their likelihood under the model histogram (the
    // label's current histogram when none is given) times a fixed prior: 0.88 / sqrt(2 pi)
    // for the background, a penalty on intensities far below the labelled mean for structures.
    double BoxLikelihood(RF* box, short label, RF* model) const;
    // Energy of moving a voxel of the label; negative moves it. The first iteration weighs the
    // intensity term with 0.35.
    double GetMovingEnergy(Point3D<float>& normal, double curvature, double logRatio, double edge,
                           int label, int iteration) override;

    using Base::Calculate;
    using Base::Different_Neighbor;
    using Base::GetCurvature;
    using Base::GetMaxlogPDiff;
    using Base::GetSizeChangeFactor;
    using Base::InitializeCurvature;
    using Base::InitializeHist;
    using Base::LoadInputFiles;
    using Base::NBox_Statistics;
    using Base::RC_Computation;

    using Base::_currentHist;
    using Base::_edgeMap;
    using Base::_edgeWeight;
    using Base::_image;
    using Base::_initialHist;
    using Base::_intensityUnit;
    using Base::_intensityWeight;
    using Base::_labelledMean;
    using Base::_labels;
    using Base::_maxIntensity;
    using Base::_maxIterations;
    using Base::_minIntensity;
    using Base::_numLabels;
    using Base::_sizeFactors;
    using Base::_sizeWeight;
    using Base::_stopThreshold;

private:
    SweepPlan Plan() const override;
    double ScoreBox(RF* box, short label, RF* model) const override;
    double SecondOpinion(double r, double d2, short label, short chosen) const override;
    // The curvature through GetCurvature, which also averages the surface normal.
    double VisitCurvature(Point3D<float>& normal, int z, int y, int x) const override;
};

}  // namespace plain_build

#endif
