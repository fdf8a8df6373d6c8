// Region competition: the sweeps that move boundary voxels between labels, and the intensity,
// edge, curvature and size energies that decide each move.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Public/Allocation.h"
#include "features/Edg3DSample.h"
#include "gmm-gmr/RegionCompetition.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"

namespace {

// Neighbour offsets (dx, dy, dz): six faces, twelve edges, eight corners. The faces' order
// decides which of two equally good neighbours wins.
const int kNeighbourOffsets[26][3] = {
    {1, 0, 0},   {-1, 0, 0}, {0, 1, 0},   {0, -1, 0},  {0, 0, 1},    {0, 0, -1}, {1, 1, 0},
    {1, -1, 0},  {-1, 1, 0}, {-1, -1, 0}, {0, 1, 1},   {0, 1, -1},   {0, -1, 1}, {0, -1, -1},
    {1, 0, 1},   {1, 0, -1}, {-1, 0, 1},  {-1, 0, -1}, {1, 1, 1},    {1, -1, 1}, {-1, 1, 1},
    {-1, -1, 1}, {1, 1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, -1},
};

// The normaliser √(2π) of a unit normal density; it divides the intensity prior of structures and
// the background's constant factor in BoxLikelihood.
const double kSqrtTwoPi = 2.5066282746310002;
// Mean curvature feature of the voxel sample.
const char kCurvatureKind = 'C';
// Together with kCurvatureKind this selects the feature that CurvatureAt reads from the curvature
// sample.
const int kMeanCurvatureIndex = 15;

// Pins an index into [0, size - 1], so reads past a face repeat the face voxel: Clamp(-1, 10) = 0
// and Clamp(10, 10) = 9.
int Clamp(int v, int size)
{
    return std::min(std::max(v, 0), size - 1);
}

// The number of leading kNeighbourOffsets entries to scan; any value other than 18 or 26 falls
// back to the six faces.
int NeighbourCount(CRegionCompetition::_3D_NEIGHBORHOOD_ n)
{
    return n == CRegionCompetition::NEIGHBOR_26   ? 26
           : n == CRegionCompetition::NEIGHBOR_18 ? 18
                                                  : 6;
}

// Two histograms share a bin grid when their count, lower bound and width agree; BoxLikelihood
// needs this before it indexes the tabulated mixture densities by the cube's bin.
bool SameBins(const RF& a, const RF& b)
{
    return a.GetCount() == b.GetCount() && a.Min() == b.Min() && a.Delta() == b.Delta();
}

}  // namespace

// Moves are logged in per-label change histograms and folded into _currentHist only after both
// sweeps, so every visit of an iteration scores against the same label histograms while the labels
// themselves change in place. Size factors and mixtures are refreshed only when another iteration
// follows.
int CRegionCompetition::RC_Computation()
{
    RF cube;
    // One change histogram per label 0.._numLabels, indexed by a moved voxel's old label and its
    // new one.
    std::unique_ptr<RF[]> changes(allocation::NewArray<RF>(_numLabels + 1));
    if (!changes || !_currentHist) {
        std::printf("error when computing neighboring voxel statistics!\n");
        return -1;
    }
    SetUpHistogram(cube);
    for (int l = 0; l <= _numLabels; ++l)
        SetUpHistogram(changes[l]);
    const SweepPlan plan = Plan();

    // The sweeps keep this margin from every face: with _boxSize 3, m = 4, so x runs from 4 to
    // width - 5.
    const int m = (3 * _boxSize) / 2;
    const int depth = _labels.Depth(), height = _labels.Height(), width = _labels.Width();
    double edge = 0.0;  // kept from voxel to voxel until a label is chosen
    int iterations = 0;
    for (;;) {
        int changeCount = 0;
        for (int l = 0; l <= _numLabels; ++l)
            changes[l].InitValue(0.0);
        for (int z = m; z <= depth - m - 1; ++z)
            for (int y = m; y <= height - m - 1; ++y)
                for (int x = m; x <= width - m - 1; ++x)
                    if (!VisitVoxel(z, y, x, iterations, cube, changes.get(), edge, changeCount))
                        return -1;
        // The backward sweep covers the same range in reverse, so a voxel can move twice in one
        // iteration and changeCount counts both moves.
        if (plan.backwardSweep)
            for (int z = depth - m - 1; z >= m; --z)
                for (int y = height - m - 1; y >= m; --y)
                    for (int x = width - m - 1; x >= m; --x)
                        if (!VisitVoxel(z, y, x, iterations, cube, changes.get(), edge,
                                        changeCount))
                            return -1;
        // The label histograms follow the moves only between sweeps.
        for (int l = 0; l <= _numLabels; ++l)
            for (int i = 0; i < changes[l].GetCount(); ++i)
                _currentHist[l].AddOneBin(changes[l].GetValue(i),
                                          intensity_fit::HistogramBin(changes[l], i));

        ++iterations;
        // With the default plan, the moves of iteration 2 fix the threshold (1234 moves give 123);
        // before that the test uses whatever _stopThreshold already holds.
        if (iterations == plan.thresholdIteration)
            _stopThreshold = static_cast<int>(0.1 * changeCount);
        std::printf("Complete iteration %d\n", iterations);
        std::printf("Change %d voxels\n", changeCount);
        if (changeCount <= _stopThreshold || iterations >= _maxIterations) {
            std::printf("Region Competition Complete!\n");
            break;
        }
        // Recomputed from the just-updated _currentHist, so the next iteration weighs each label's
        // growth so far.
        GetSizeChangeFactor();
        // Refitted only when the plan asks for it and a mixture model is held.
        if (plan.mixtures && _gmm)
            FitMixtures();
    }
    return iterations;
}

// A zero-intensity voxel is set to label 0 without being counted or entered in the change
// histograms. A voxel whose six face neighbours all share its label is skipped. Otherwise the full
// cube is scored, and a negative energy moves the voxel in place so that later visits of the same
// sweep see its new label.
bool CRegionCompetition::VisitVoxel(int z, int y, int x, int iteration, RF& cube, RF* changes,
                                    double& edge, int& changeCount)
{
    const short v = _image(z, y, x);
    unsigned char& label = _labels(z, y, x);
    if (v == 0) {
        label = 0;
        return true;
    }
    if (!Different_Neighbor(_labels, z, y, x, NEIGHBOR_6))
        return true;
    // The whole cube (label -1), every position: 27 intensities for _boxSize 3.
    if (NBox_Statistics(_image, z, y, x, static_cast<unsigned char>(_boxSize), 1, &cube, -1,
                        nullptr) == -1) {
        std::printf("error when computing neighboring voxel statistics!\n");
        return false;
    }
    // If the own label's score is too small, GetMaxlogPDiff returns before choosing, so chosen
    // stays 0 and a move then goes to label 0.
    short chosen = 0;
    const double r = GetMaxlogPDiff(&cube, z, y, x, label, NEIGHBOR_6, chosen, edge);
    Point3D<float> normal;
    const double k = VisitCurvature(normal, z, y, x);
    const double energy = GetMovingEnergy(normal, k, r, edge, label, iteration);
    if (energy >= 0)
        return true;  // a NaN energy moves, like a negative one
    // The intensity leaves the old label's change histogram and enters the new one's.
    changes[label].AddOneBin(v, -1.0);
    changes[chosen].AddOneBin(v, 1.0);
    label = static_cast<unsigned char>(chosen);
    ++changeCount;
    return true;
}

bool CRegionCompetition::Different_Neighbor(HeapMatrix3D<unsigned char>& labels, int z, int y,
                                            int x, _3D_NEIGHBORHOOD_ neighborhood)
{
    const unsigned char own = labels(z, y, x);
    // Faces; any larger neighbourhood adds the edges, and 26 the corners too.
    const int count = neighborhood == NEIGHBOR_26 ? 26 : neighborhood > 6 ? 18 : 6;
    for (int i = 0; i < count; ++i) {
        const int* o = kNeighbourOffsets[i];
        const int nz = Clamp(z + o[2], labels.Depth());
        const int ny = Clamp(y + o[1], labels.Height());
        const int nx = Clamp(x + o[0], labels.Width());
        if (labels(nz, ny, nx) != own)
            return true;
    }
    return false;
}

// Offsets run from -half to half by step: cubeSize 3 with step 1 gives 27 positions, and with step
// 2 it gives 8 (offsets -1 and 1). For the full cube, clamped reads count a face voxel again for
// each position outside the volume.
int CRegionCompetition::NBox_Statistics(HeapMatrix3D<short>& image, int z, int y, int x,
                                        unsigned char cubeSize, int step, RF* histogram, int label,
                                        HeapMatrix3D<unsigned char>* labelVolume) const
{
    if (histogram == nullptr || step < 1)
        return -1;
    histogram->InitValue(0.0);
    const int half = cubeSize / 2;
    if (label >= 0) {
        if (labelVolume == nullptr)
            return -1;
        // Starting every bin at 1 keeps each bin of a label's histogram positive, so a reference
        // ratio in BoxLikelihood is never zero.
        histogram->InitValue(1.0);
    }
    for (int dz = -half; dz <= half; dz += step)
        for (int dy = -half; dy <= half; dy += step)
            for (int dx = -half; dx <= half; dx += step) {
                const int iz = Clamp(z + dz, image.Depth());
                const int iy = Clamp(y + dy, image.Height());
                const int ix = Clamp(x + dx, image.Width());
                if (label >= 0) {
                    // The label is read at the unclamped position, which must lie in the volume.
                    if (!labelVolume->Valid(z + dz, y + dy, x + dx) ||
                        (*labelVolume)(z + dz, y + dy, x + dx) != label)
                        continue;
                }
                histogram->AddOneBin(image(iz, iy, ix), 1.0);
            }
    return 0;
}

// For each face neighbour with another label, d = log(own / other), and the smallest d wins. For
// example, own 0.02 against other 0.05 gives log 0.4 ≈ -0.92. Because the comparison is strict,
// the earlier kNeighbourOffsets entry wins a tie. A neighbour label with no likelihood scores 5,
// which is mapped to DBL_MAX at the end.
double CRegionCompetition::GetMaxlogPDiff(RF* cube, int z, int y, int x, short label,
                                          _3D_NEIGHBORHOOD_ neighborhood, short& chosen,
                                          double& edge)
{
    double r = DBL_MAX;
    const double own = ScoreBox(cube, label, nullptr);
    if (!(own > DBL_MIN))
        return -DBL_MAX;  // the cube is impossible under its own label
    const int count = NeighbourCount(neighborhood);
    for (int i = 0; i < count; ++i) {
        const int* o = kNeighbourOffsets[i];
        const int nz = Clamp(z + o[2], _labels.Depth());
        const int ny = Clamp(y + o[1], _labels.Height());
        const int nx = Clamp(x + o[0], _labels.Width());
        const short m = _labels(nz, ny, nx);
        if (m == label)
            continue;
        const double other = ScoreBox(cube, m, nullptr);
        const double d = other > DBL_MIN ? std::log(own / other) : 5;
        if (d < r) {
            r = d;
            chosen = m;
            edge = _edgeMap(nz, ny, nx);
        }
    }

    // Second opinion from the cube itself: how well each label's own voxels of the cube
    // describe all of it.
    RF ownVoxels;
    RF chosenVoxels;
    SetUpHistogram(ownVoxels);
    SetUpHistogram(chosenVoxels);
    // If no neighbour was chosen, chosen keeps the caller's value for this second look.
    NBox_Statistics(_image, z, y, x, static_cast<unsigned char>(_boxSize), 1, &ownVoxels, label,
                    &_labels);
    NBox_Statistics(_image, z, y, x, static_cast<unsigned char>(_boxSize), 1, &chosenVoxels, chosen,
                    &_labels);
    const double own2 = ScoreBox(cube, label, &ownVoxels);
    const double chosen2 = ScoreBox(cube, chosen, &chosenVoxels);
    // Same form as d, but each label is judged by the histogram of its own voxels in the cube.
    const double d2 = chosen2 > DBL_MIN ? std::log(own2 / chosen2) : 5;

    // Only a ratio of moderate size is blended with the second opinion; any r of 5 or more,
    // including the no-likelihood placeholder, becomes DBL_MAX.
    if (abs(r) < 2.5)
        r = SecondOpinion(r, d2, label, chosen);
    return r >= 5 ? DBL_MAX : r;
}

CRegionCompetition::SweepPlan CRegionCompetition::Plan() const
{
    return SweepPlan{true, 2, true};  // both sweeps, threshold from the second iteration, mixtures
}

double CRegionCompetition::ScoreBox(RF* cube, short label, RF* reference) const
{
    return BoxLikelihood(cube, label, reference, reference == nullptr ? 1 : 0);
}

double CRegionCompetition::SecondOpinion(double r, double d2, short label, short chosen) const
{
    if (chosen != 0 && label != 0)
        return 0.4 * d2 * (2.5 - abs(r)) + 0.4 * r * abs(r);
    r = 0.4 * d2 * (2.5 - 0.125 * abs(r)) + 0.05 * r * abs(r);
    return chosen != 0 ? r - 0.2 : r + 0.4;
}

double CRegionCompetition::VisitCurvature(Point3D<float>& normal, int z, int y, int x) const
{
    (void)normal;  // nothing reads it: the mean curvature alone
    return CurvatureAt(z, y, x);
}

double CRegionCompetition::MixtureLikelihoodAtBin(int label, int bin) const
{
    // An absent label row or an out-of-range bin yields density 0.
    if (label < static_cast<int>(_mixtureTable.size()) && bin >= 0 &&
        bin < static_cast<int>(_mixtureTable[label].size()))
        return _mixtureTable[label][bin];
    return 0.0;
}

// Each non-empty bin with count b multiplies P by p^b, and the result is P^(1/T) for T voxels. For
// structures, p is the mixture density (tabulated when the grids match, else evaluated at the bin
// value) or the reference frequency, times a prior that is flat for u ≥ -1.6; u = -2.6 gives a
// penalty of 1/1.6 + 1 = 1.625. The background uses the reference frequency times f: 0.2 below six
// present labels, and for 16 present labels t = 7 and f ≈ 0.137.
double CRegionCompetition::BoxLikelihood(RF* cube, short label, RF* reference, int mode) const
{
    // Labels beyond the histograms and mixtures have no likelihood.
    if (cube == nullptr || label < 0 || label > _numLabels || !_currentHist)
        return 0.0;
    RF* ref = reference != nullptr ? reference : &_currentHist[label];
    // The reference's bin sum, needed unless a structure is scored by its mixture.
    const bool byMixture = label > 0 && mode == 1;
    const double S = byMixture ? 0.0 : intensity_fit::BinSum(*ref);
    const bool mixtureGrid = SameBins(*cube, _currentHist[0]);
    double P = 1.0;
    double T = 0.0;
    for (int i = 0; i < cube->GetCount(); ++i) {
        const double b = intensity_fit::HistogramBin(*cube, i);
        if (!(b > 0))
            continue;
        const double x = cube->GetValue(i);
        if (label > 0) {
            if (byMixture) {
                double g = 0.0;
                if (mixtureGrid) {
                    g = MixtureLikelihoodAtBin(label, i);
                } else if (_gmm) {
                    GaussianMixture& mixture = _gmm->_models[label];
                    Vector2 sample(1, true);
                    sample(0) = x;
                    for (int s = 0; s < _gmm->_numStates; ++s)
                        g += mixture.pdfState(sample, s) * mixture._priors[s];
                }
                P = P * std::pow(g, b);
            } else {
                P = P * std::pow(intensity_fit::HistogramBin(*ref, i) / S, b);
            }
            const double u = (x - _labelledMean) / _intensityUnit;
            const double penalty = u >= -1.6 ? 0.0 : (u + 1.6) * (u + 1.6) / 1.6 + 1;
            P = P * std::pow(std::exp(-penalty) / kSqrtTwoPi, b);
        } else {
            P = P * std::pow(intensity_fit::HistogramBin(*ref, i) / S, b);
            double f = 0.2;
            if (_numPresentLabels >= 6) {
                const double t = std::max(3.0, 4 * std::log2(_numPresentLabels) - 9);
                f = 2.4000000000000004 / (t * kSqrtTwoPi);
            }
            P = P * std::pow(f, b);
        }
        T = T + b;
    }
    return std::exp(std::log(P) / T);
}

// On a face or without a sample, normal is left untouched and 0 is returned.
double CRegionCompetition::GetCurvature(Point3D<float>& normal, int z, int y, int x) const
{
    if (z == 0 || y == 0 || x == 0 || z >= _labels.Depth() - 1 || y >= _labels.Height() - 1 ||
        x >= _labels.Width() - 1 || !_curvatureSample)
        return 0.0;
    _curvatureSample->Get3DCurvature().GetAverageNormalAt(normal, z, y, x);
    return CurvatureAt(z, y, x);
}

double CRegionCompetition::CurvatureAt(int z, int y, int x) const
{
    if (z == 0 || y == 0 || x == 0 || z >= _labels.Depth() - 1 || y >= _labels.Height() - 1 ||
        x >= _labels.Width() - 1 || !_curvatureSample)
        return 0.0;
    EdgSampleLoc location;
    location.volume = -1;
    location.z = static_cast<short>(z);
    location.y = static_cast<short>(y);
    location.x = static_cast<short>(x);
    // getFeature reads at the location last set on the sample, so setSampleLoc must come first;
    // the feature is narrowed to float before it is returned.
    _curvatureSample->setSampleLoc(location);
    PbtFid fid;
    fid._kind = kCurvatureKind;
    fid._index = kMeanCurvatureIndex;
    return static_cast<float>(_curvatureSample->getFeature(fid));
}

// q is the label's relative growth since the start. Structures are shifted by -0.7, and
// c·exp(-|c|) keeps every factor within ±1/e. A structure grown 20% gets c = -0.5 and a factor of
// about -0.303; an unchanged background gets 0 - 0.09 = -0.09.
int CRegionCompetition::GetSizeChangeFactor()
{
    for (int l = 0; l <= _numLabels; ++l) {
        const double start = intensity_fit::BinSum(_initialHist[l]);
        const double q = (intensity_fit::BinSum(_currentHist[l]) - start) / start;
        const double c = l == 0 ? q : q - 0.7;
        _sizeFactors(l) = c * std::exp(-abs(c));
        if (l == 0)
            _sizeFactors(l) = _sizeFactors(l) - 0.09;
    }
    return 0;
}

// The first iteration weighs the intensity term by 0.002·L + 0.2 for largest label L (0.23 for L =
// 15) instead of _intensityWeight. h = min(|L - 8| + 1, 12) gives 8 for L = 15, 1 for L = 8 and 12
// from L = 19 on. The size factor is the current label's; a label outside _sizeFactors contributes
// 0, and a higher curvature lowers the energy.
double CRegionCompetition::GetMovingEnergy(Point3D<float>& normal, double curvature,
                                           double intensityTerm, double edge, int label,
                                           int iteration)
{
    (void)normal;
    const double w = iteration == 0 ? _numLabels * 0.002 + 0.2 : _intensityWeight;
    const int h = std::min(std::abs(_numLabels - 8) + 1, 12);
    const double size = (label >= 0 && label < _sizeFactors.size()) ? _sizeFactors(label) : 0.0;
    return edge * _edgeWeight + w * intensityTerm - abs(curvature) - h * 0.5 * size * _sizeWeight;
}
