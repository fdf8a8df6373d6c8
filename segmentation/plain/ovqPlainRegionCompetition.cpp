// Region competition of the plain build: the refinement, its forward sweeps and the histogram
// likelihoods and energies that decide each move.
#include "segmentation/plain/ovqPlainRegionCompetition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"
#include "img/ImgIO.h"

namespace plain_build {

namespace {

// Neighbour offsets (dx, dy, dz): six faces, twelve edges, eight corners. The order decides
// which of two equally good neighbours wins.
const int kNeighbourOffsets[26][3] = {
    {1, 0, 0},  {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}, {0, 0, 1},   {0, 0, -1},  {1, 1, 0},  {1, -1, 0},  {-1, 1, 0},
    {-1, -1, 0}, {0, 1, 1},  {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 0, 1},   {1, 0, -1}, {-1, 0, 1},  {-1, 0, -1},
    {1, 1, 1},  {1, -1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, 1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, -1},
};

const double kSqrtTwoPi = 2.5066282746310002;
// Weight of the intensity term in the first iteration, whatever the constructor received.
const double kFirstIntensityWeight = 0.35;

int Clamp(int v, int size) { return std::max(std::min(v, size - 1), 0); }

int NeighbourCount(CRegionCompetition::_3D_NEIGHBORHOOD_ n)
{
    return n == CRegionCompetition::NEIGHBOR_26 ? 26 : n > CRegionCompetition::NEIGHBOR_6 ? 18 : 6;
}

// Writes the labels by the text after the last '.' of the path: "3dm" or "img"; another
// ending writes nothing. False when a write failed.
bool SaveResult(const char* path, HeapMatrix3D<unsigned char>& labels)
{
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path);
    bool written = true;
    if (format == "3dm")
        written = labels.SaveToFile(path);
    else if (format == "img")
        written = SaveMatrix3DToImg(path, labels) == 1;
    if (!written)
        std::printf("Cannot write %s!\n", path);
    return written;
}

}  // namespace

CRegionCompetition::CRegionCompetition(double edgeWeight, double intensityWeight, double sizeWeight)
    : Base(edgeWeight, intensityWeight, sizeWeight)
{
}

CRegionCompetition::CRegionCompetition() : Base() {}

int CRegionCompetition::Calculate(const char* imagePath, const char* labelPath, int iterations,
                                  const char* outputPath, Rect3D<int>* box)
{
    std::printf("Initializing Region Competition...\n");
    if (LoadInputFiles(imagePath, labelPath, box) != 0)
        return -1;
    if (InitializeHist() != 0)
        return -1;
    InitializeCurvature();

    std::printf("Calculating Canny Edge...\n");
    OVQ_InputPreparation::Compute3DCanny(_edgeMap, _scaledImage);

    if (iterations > 0)
        _maxIterations = iterations;
    std::printf("#ite = %d,  edge = %.2f, intensity = %.2f, size = %.2f\n", _maxIterations, _edgeWeight,
                _intensityWeight, _sizeWeight);
    std::printf("Region Competition...\n");
    RC_Computation();

    if (outputPath != nullptr && !SaveResult(outputPath, _labels))
        return -1;
    return 0;
}

void CRegionCompetition::SetUpEmptyHistogram(RF& histogram) const
{
    histogram.Set(_minIntensity, _maxIntensity, (_maxIntensity - _minIntensity + 0.5) / _numBins);
    histogram.InitValue(0.0);
}

int CRegionCompetition::RC_Computation()
{
    RF box;
    std::unique_ptr<RF[]> changes(new (std::nothrow) RF[_numLabels + 1]);
    if (!changes || !_currentHist) {
        std::printf("error when computing neighboring voxel statistics!\n");
        return -1;
    }
    SetUpEmptyHistogram(box);
    for (int l = 0; l <= _numLabels; ++l)
        SetUpEmptyHistogram(changes[l]);

    const int m = (_boxSize * 3) / 2;
    const int depth = _labels.Depth(), height = _labels.Height(), width = _labels.Width();
    double edge = 0.0;  // kept from voxel to voxel until a neighbour is chosen
    int iterations = 0;
    for (;;) {
        int changeCount = 0;
        for (int l = 0; l <= _numLabels; ++l)
            changes[l].InitValue(0.0);
        for (int z = m; z <= depth - m - 1; ++z)
            for (int y = m; y <= height - m - 1; ++y)
                for (int x = m; x <= width - m - 1; ++x)
                    if (!VisitVoxel(z, y, x, iterations, box, changes.get(), edge, changeCount))
                        return -1;
        // The label histograms follow the moves only between sweeps.
        for (int l = 0; l <= _numLabels; ++l)
            for (int i = 0; i < changes[l].GetCount(); ++i)
                _currentHist[l].AddOneBin(changes[l].GetValue(i), intensity_fit::HistogramBin(changes[l], i));

        ++iterations;
        if (iterations == 1)
            _stopThreshold = static_cast<int>(changeCount * 0.1);
        std::printf("Complete iteration %d\n", iterations);
        std::printf("Change %d voxels\n", changeCount);
        if (changeCount <= _stopThreshold || iterations >= _maxIterations) {
            std::printf("Region Competition Complete!\n");
            break;
        }
        GetSizeChangeFactor();
    }
    return iterations;
}

bool CRegionCompetition::VisitVoxel(int z, int y, int x, int iteration, RF& box, RF* changes, double& edge,
                                    int& changeCount)
{
    const short v = _image(z, y, x);
    unsigned char& label = _labels(z, y, x);
    if (v == 0) {
        label = 0;
        return true;
    }
    if (!Different_Neighbor(_labels, z, y, x, NEIGHBOR_6))
        return true;
    if (NBox_Statistics(_image, z, y, x, static_cast<unsigned char>(_boxSize), 1, &box, -1, nullptr) != 0) {
        std::printf("error when computing neighboring voxel statistics!\n");
        return false;
    }
    const short old = label;
    short chosen = 0;
    const double logRatio = GetMaxlogPDiff(&box, z, y, x, old, NEIGHBOR_6, chosen, edge);
    Point3D<float> normal;
    const double curvature = GetCurvature(normal, z, y, x);
    const double energy = GetMovingEnergy(normal, curvature, logRatio, edge, old, iteration);
    if (energy >= 0)
        return true;  // a NaN energy moves, like a negative one
    label = static_cast<unsigned char>(chosen);
    changes[old].AddOneBin(v, -1.0);
    changes[chosen].AddOneBin(v, 1.0);
    ++changeCount;
    return true;
}

double CRegionCompetition::GetMaxlogPDiff(RF* box, int z, int y, int x, short label, _3D_NEIGHBORHOOD_ neighborhood,
                                          short& chosen, double& edge)
{
    const double own = BoxLikelihood(box, label, nullptr);
    if (!(own > DBL_MIN))
        return -DBL_MAX;  // the box is impossible under its own label
    double best = DBL_MAX;
    const int count = NeighbourCount(neighborhood);
    for (int i = 0; i < count; ++i) {
        const int* o = kNeighbourOffsets[i];
        const int nz = Clamp(z + o[2], _labels.Depth());
        const int ny = Clamp(y + o[1], _labels.Height());
        const int nx = Clamp(x + o[0], _labels.Width());
        const short t = _labels(nz, ny, nx);
        if (t == label)
            continue;
        const double other = BoxLikelihood(box, t, nullptr);
        const double v = other > DBL_MIN ? std::log(own / other) : 5.0;
        if (v < best) {
            chosen = t;
            best = v;
            edge = _edgeMap(nz, ny, nx);
        }
    }

    // Second opinion from the box itself: how well each label's own voxels of the box explain
    // all of it.
    RF ownVoxels;
    RF chosenVoxels;
    SetUpEmptyHistogram(ownVoxels);
    SetUpEmptyHistogram(chosenVoxels);
    NBox_Statistics(_image, z, y, x, static_cast<unsigned char>(_boxSize), 1, &ownVoxels, label, &_labels);
    NBox_Statistics(_image, z, y, x, static_cast<unsigned char>(_boxSize), 1, &chosenVoxels, chosen, &_labels);
    const double lc = BoxLikelihood(box, label, &ownVoxels);
    const double ln = BoxLikelihood(box, chosen, &chosenVoxels);
    const double g = ln > DBL_MIN ? std::log(lc / ln) : 5.0;

    const double a = std::fabs(best);
    if (a < 2.5) {
        if (chosen != 0 && label != 0) {
            best = 0.4 * g * (2.5 - a) + 0.4 * best * a;
        } else {
            best = (2.5 - 0.125 * a) * 0.4 * g + 0.05 * best * a;
            best = chosen == 0 ? best + 0.4 : best - 0.2;
        }
    }
    return best >= 5 ? DBL_MAX : best;
}

double CRegionCompetition::BoxLikelihood(RF* box, short label, RF* model) const
{
    // Labels beyond the histograms have no likelihood.
    if (box == nullptr || label < 0 || label > _numLabels || !_currentHist)
        return 0.0;
    RF& reference = model != nullptr ? *model : _currentHist[label];
    const double S = intensity_fit::BinSum(reference);
    double p = 1.0;
    double total = 0.0;
    for (int i = 0; i < box->GetCount(); ++i) {
        const double c = intensity_fit::HistogramBin(*box, i);
        if (!(c > 0))
            continue;
        p = p * std::pow(intensity_fit::HistogramBin(reference, i) / S, c);
        if (label <= 0) {
            p = p * std::pow(0.88 / kSqrtTwoPi, c);
        } else {
            const double l = (box->GetValue(i) - _labelledMean) / _intensityUnit;
            const double penalty = l >= -1.6 ? 0.0 : std::fabs((l + 1.6) * (l + 1.6) / -1.6) + 1;
            p = p * std::pow(std::exp(-penalty) / kSqrtTwoPi, c);
        }
        total = total + c;
    }
    return std::exp(std::log(p) / total);
}

double CRegionCompetition::GetMovingEnergy(Point3D<float>& normal, double curvature, double logRatio, double edge,
                                           int label, int iteration)
{
    (void)normal;
    const double w = iteration == 0 ? kFirstIntensityWeight : _intensityWeight;
    const double size = (label >= 0 && label < _sizeFactors.size()) ? _sizeFactors(label) : 0.0;
    return edge * _edgeWeight + (w * logRatio - std::fabs(curvature) - size * _sizeWeight);
}

}  // namespace plain_build
