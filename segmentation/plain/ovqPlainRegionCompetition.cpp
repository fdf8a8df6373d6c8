// Region competition of the plain build: its sweep plan, and the histogram likelihoods and
// energies that decide each move.
#include "segmentation/plain/ovqPlainRegionCompetition.h"

#include <cmath>

#include "gmm-gmr/intensity/IntensityFitTools.h"

namespace plain_build {

namespace {

const double kSqrtTwoPi = 2.5066282746310002;
// Weight of the intensity term in the first iteration, whatever the constructor received.
const double kFirstIntensityWeight = 0.35;

}  // namespace

CRegionCompetition::CRegionCompetition(double edgeWeight, double intensityWeight, double sizeWeight)
    : Base(edgeWeight, intensityWeight, sizeWeight)
{}

CRegionCompetition::CRegionCompetition() : Base() {}

CRegionCompetition::SweepPlan CRegionCompetition::Plan() const
{
    return SweepPlan{false, 1, false};  // forward sweeps only, threshold from the first iteration
}

double CRegionCompetition::ScoreBox(RF* box, short label, RF* model) const
{
    return BoxLikelihood(box, label, model);
}

// Both labels non-zero weigh the two terms alike (0.4); otherwise the squared term shrinks as |r|
// grows, and a chosen background adds 0.4 while a chosen structure subtracts 0.2. With r = 2, d2 =
// 1 and chosen 0: 2.25 · 0.4 + 0.05 · 4 = 1.1, plus 0.4 gives 1.5.
double CRegionCompetition::SecondOpinion(double r, double d2, short label, short chosen) const
{
    const double a = std::fabs(r);
    if (chosen != 0 && label != 0)
        return 0.4 * d2 * (2.5 - a) + 0.4 * r * a;
    const double v = (2.5 - 0.125 * a) * 0.4 * d2 + 0.05 * r * a;
    return chosen == 0 ? v + 0.4 : v - 0.2;
}

double CRegionCompetition::VisitCurvature(Point3D<float>& normal, int z, int y, int x) const
{
    return GetCurvature(normal, z, y, x);
}

double CRegionCompetition::BoxLikelihood(RF* box, short label, RF* model) const
{
    // Labels beyond the histograms have no likelihood.
    if (box == nullptr || label < 0 || label > _numLabels || !_currentHist)
        return 0.0;
    // A given model replaces the label's current histogram, and its bins are normalised by their
    // sum S.
    RF& reference = model != nullptr ? *model : _currentHist[label];
    const double S = intensity_fit::BinSum(reference);
    double p = 1.0;
    double total = 0.0;
    for (int i = 0; i < box->GetCount(); ++i) {
        const double c = intensity_fit::HistogramBin(*box, i);
        // Empty bins of the box add nothing to the product or to the count.
        if (!(c > 0))
            continue;
        p = p * std::pow(intensity_fit::HistogramBin(reference, i) / S, c);
        if (label <= 0) {
            p = p * std::pow(0.88 / kSqrtTwoPi, c);
        } else {
            const double l = (box->GetValue(i) - _labelledMean) / _intensityUnit;
            // Intensities more than 1.6 units below the labelled mean are penalised quadratically:
            // l = −2.6 gives 1 / 1.6 + 1 = 1.625, a factor exp(−1.625) per count.
            const double penalty = l >= -1.6 ? 0.0 : std::fabs((l + 1.6) * (l + 1.6) / -1.6) + 1;
            p = p * std::pow(std::exp(-penalty) / kSqrtTwoPi, c);
        }
        total = total + c;
    }
    // The log of the product divided by the voxel count gives the per-voxel geometric mean, so
    // boxes with different counts compare.
    return std::exp(std::log(p) / total);
}

double CRegionCompetition::GetMovingEnergy(Point3D<float>& normal, double curvature,
                                           double logRatio, double edge, int label, int iteration)
{
    (void)normal;
    const double w = iteration == 0 ? kFirstIntensityWeight : _intensityWeight;
    // A label outside _sizeFactors has no size term.
    const double size = (label >= 0 && label < _sizeFactors.size()) ? _sizeFactors(label) : 0.0;
    // With weights 2.0, 0.9 and 1.4 and edge 0.5, logRatio −2, curvature 0.3, size 0.1 at
    // iteration 1: 1.0 − 1.8 − 0.3 − 0.14 = −1.24.
    return edge * _edgeWeight + (w * logRatio - std::fabs(curvature) - size * _sizeWeight);
}

}  // namespace plain_build
