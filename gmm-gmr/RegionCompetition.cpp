// Region competition: construction, the inputs and their cropping, the intensity histograms,
// the mixtures, the curvature and edge inputs, and the written result.
#include "gmm-gmr/RegionCompetition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Public/Allocation.h"
#include "features/Edg3DSample.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "Public/mcPublic.h"
#include "img/ImgIO.h"

namespace {

// States per label for the CBrainGMM that Calculate builds.
const int kStatesPerLabel = 3;

std::string FormatOf(const char* path)
{
    // The key is compared against "3dm" and "img" for labels and output.
    return HeapMatrixFile::FormatKeyOfPath(path);
}

}  // namespace

int region_competition::MixtureSamplingStep(int numLabels)
{
    // Without any structure nothing is fitted; log(0) must not reach the integer conversion.
    if (numLabels < 1)
        return 1;
    // ceil(log2(numLabels) + 2) capped at 8; example: 1 label gives 2, 5 labels give ceil(4.32) =
    // 5, 64 or more labels give 8.
    return std::min(8, static_cast<int>(std::ceil(std::log(numLabels) / std::log(2) + 2)));
}

// The parameter order is edge, intensity, size, unlike the member order.
CRegionCompetition::CRegionCompetition(double edgeWeight, double intensityWeight, double sizeWeight)
    : _intensityWeight(intensityWeight), _sizeWeight(sizeWeight), _edgeWeight(edgeWeight)
{}

CRegionCompetition::CRegionCompetition() : CRegionCompetition(1.0, 1.0, 1.0) {}

CRegionCompetition::~CRegionCompetition()
{
    // Only a sample that InitializeCurvature created is cleared, before its owner releases it.
    if (_curvatureSample) {
        _curvatureSample->Get3DCurvature().Empty();
        _curvatureSample->ClearAutoContextProb();
        _curvatureSample->ClearSample();
    }
}

// The steps depend on their order: InitializeHist needs the loaded image and labels and fills
// _scaledImage, which the Canny edge step reads; returns -1 when loading or histogram set-up
// fails, 0 otherwise.
int CRegionCompetition::Calculate(const char* imagePath, const char* labelPath, int iterations,
                                  const char* outputPath, Rect3D<int>* box)
{
    std::printf("Initializing Region Competition...\n");
    if (LoadInputFiles(imagePath, labelPath, box) == -1)
        return -1;
    if (InitializeHist() == -1)
        return -1;
    if (Plan().mixtures) {
        _gmm = std::make_unique<CBrainGMM>(kStatesPerLabel, _numLabels);
        FitMixtures();
    }
    InitializeCurvature();

    std::printf("Calculating Canny Edge...\n");
    OVQ_InputPreparation::Compute3DCanny(_edgeMap, _scaledImage);

    // A count of 0 or less keeps the current _maxIterations.
    if (iterations > 0)
        _maxIterations = iterations;
    std::printf("#ite = %d,  edge = %.2f, intensity = %.2f, size = %.2f\n", _maxIterations,
                _edgeWeight, _intensityWeight, _sizeWeight);
    std::printf("Region Competition...\n");
    RC_Computation();
    // The mixtures and their table are released after the competition, so each Calculate fits them
    // again.
    _gmm.reset();
    _mixtureTable.clear();

    if (outputPath == nullptr)
        return 0;
    const std::string format = FormatOf(outputPath);
    // A format key other than "3dm" or "img" writes nothing and still returns 0.
    bool written = true;
    if (format == "3dm")
        written = _labels.SaveToFile(outputPath);
    else if (format == "img")
        written = SaveMatrix3DToImg(outputPath, _labels) == 1;
    if (!written) {
        std::printf("Cannot write %s!\n", outputPath);
        return -1;
    }
    return 0;
}

int CRegionCompetition::LoadInputFiles(const char* imagePath, const char* labelPath,
                                       Rect3D<int>* box)
{
    HeapMatrix3D<short> image;
    if (!Load3dDataFile(imagePath, image)) {
        std::printf("Cannot read the image %s!\n", imagePath ? imagePath : "");
        return -1;
    }
    Rect3D<int> b;
    b.Set(0, 0, 0, image.Width() - 1, image.Height() - 1, image.Depth() - 1);
    // A given box replaces the whole-image default and must lie inside the image.
    if (box != nullptr)
        b = *box;
    if (!intensity_fit::BoxInside(b, image)) {
        std::printf("The box does not lie inside the image %s!\n", imagePath);
        return -1;
    }
    const int depth = b.depth(), height = b.height(), width = b.width();
    _image.SetDimension(depth, height, width);
    // Crops the image: voxel (z, y, x) of _image is voxel (z + front, y + top, x + left) of the
    // file.
    intensity_fit::ForEachVoxel(_image, [&](int z, int y, int x) {
        _image(z, y, x) = image(z + b.front(), y + b.top(), x + b.left());
    });

    _labels.Empty();
    if (labelPath != nullptr && FormatOf(labelPath) == "img") {
        HeapMatrix3D<short> file;
        if (Load3dDataFile(labelPath, file)) {
            // A label volume of the box's size is read from its origin; a larger one is cropped at
            // the box's offset and must reach past the box's far corner.
            const bool boxSized = intensity_fit::HasBoxSize(file, b);
            const int dz = boxSized ? 0 : b.front(), dy = boxSized ? 0 : b.top(),
                      dx = boxSized ? 0 : b.left();
            if (!boxSized && (b.back() >= file.Depth() || b.bottom() >= file.Height() ||
                              b.right() >= file.Width())) {
                std::printf("The label volume %s does not cover the image!\n", labelPath);
                return -1;
            }
            _labels.SetDimension(depth, height, width);
            intensity_fit::ForEachVoxel(_labels, [&](int z, int y, int x) {
                // Only the low byte of each label is kept; example: 257 becomes 1.
                _labels(z, y, x) = static_cast<unsigned char>(file(z + dz, y + dy, x + dx) & 0xFF);
            });
        }
    } else if (labelPath != nullptr) {
        _labels.LoadFromFile(labelPath);
    }
    if (_labels.size() <= 0) {
        _labels.Empty();
        // An empty result is reported as a missing file when the path is absent or no file exists,
        // otherwise as bad dimensions.
        if (labelPath == nullptr || !DoesFileExist(labelPath))
            std::printf("File %s does not exist!\n", labelPath ? labelPath : "");
        else
            std::printf(
                "The label volume %s holds no voxels: its dimensions (depth, height, width) must "
                "be above 0 and the file must hold exactly their voxels\n",
                labelPath);
        return -1;
    }
    // Other formats are loaded whole, so their size must already match the box.
    if (!intensity_fit::HasBoxSize(_labels, b)) {
        std::printf("The label volume %s does not have the image's dimensions!\n", labelPath);
        _labels.Empty();
        return -1;
    }
    return 0;
}

void CRegionCompetition::SetUpHistogram(RF& histogram) const
{
    // Example: intensities 0 to 99 over 100 bins give a bin width of 0.995.
    histogram.Set(_minIntensity, _maxIntensity, (_maxIntensity - _minIntensity + 0.5) / _numBins);
}

int CRegionCompetition::InitializeHist()
{
    // The highest label value, so the n arrays can be indexed directly by label value, 0 included.
    _numLabels = _labels.size() > 0 ? _labels.GetMax() : 0;
    const int n = _numLabels + 1;
    _initialHist.reset(allocation::NewArray<RF>(n));
    _currentHist.reset(allocation::NewArray<RF>(n));
    _labelledHist.reset(allocation::NewObject<RF>());
    _sizeFactors.SetRowVector(n);
    _scaledImage.SetDimension(_image.Depth(), _image.Height(), _image.Width());

    short low = 0, high = 0;
    _image.GetMinMax(low, high);
    _minIntensity = low;
    _maxIntensity = high;
    const double range = _maxIntensity - _minIntensity + 1;
    for (int l = 0; l < n; ++l) {
        SetUpHistogram(_initialHist[l]);
        SetUpHistogram(_currentHist[l]);
        // Every bin starts at 1.0, so a label's bin sum exceeds the bin count only once a voxel
        // has been added.
        _initialHist[l].InitValue(1.0);
        _currentHist[l].InitValue(1.0);
    }
    SetUpHistogram(*_labelledHist);
    _labelledHist->InitValue(1.0);

    intensity_fit::ForEachVoxel(_image, [&](int z, int y, int x) {
        const short v = _image(z, y, x);
        unsigned char& label = _labels(z, y, x);
        // Maps intensities to 0 to 255 over a range of max - min + 1; example: min 0 and max 255
        // map 255 to 254.
        _scaledImage(z, y, x) = static_cast<unsigned char>(
            static_cast<unsigned>((v - _minIntensity) * 255 / range + 0.5));
        // Zero-intensity voxels go into no histogram; the labelled histogram counts only non-zero
        // labels.
        if (v != 0) {
            _initialHist[label].AddOneBin(v, 1.0);
            _currentHist[label].AddOneBin(v, 1.0);
            if (label != 0)
                _labelledHist->AddOneBin(v, 1.0);
        } else if (label != 0) {
            label = 0;  // zero intensity leaves every structure for good
        }
    });

    _numPresentLabels = 0;
    for (int l = 0; l < _numLabels; ++l)
        if (intensity_fit::BinSum(_initialHist[l]) > _initialHist[l].GetCount())
            ++_numPresentLabels;

    _labelledMean = _labelledHist->GetMean() / intensity_fit::BinSum(*_labelledHist);
    _intensityUnit = (_labelledMean - _minIntensity) / 3;
    // The negated test also rejects a NaN unit, a third of the distance from the minimum to the
    // labelled mean.
    if (!(_intensityUnit > 0)) {
        std::printf("The image has no intensity range above its minimum: nothing to compete on!\n");
        return -1;
    }

    // Every label shares one size factor and label 0 gets its own.
    for (int l = 0; l < n; ++l)
        _sizeFactors(l) = -0.3 * std::exp(-0.3);
    _sizeFactors(0) = -0.1 * std::exp(0.1);
    return 0;
}

int CRegionCompetition::InitializeCurvature()
{
    // Built after InitializeHist, so it sees the labels with zero-intensity voxels already set to
    // 0.
    _curvatureSample.reset(allocation::NewObject<Edg3DSample>());
    _curvatureSample->setImgs(_labels);
    _curvatureSample->Get3DCurvature().SetMatrix(_labels, true);
    return 0;
}

void CRegionCompetition::FitMixtures()
{
    _gmm->Direct_Structure_GMM(_image, _labels,
                               region_competition::MixtureSamplingStep(_numLabels));
    // Every histogram shares the bins of the label histograms: tabulate each structure's
    // mixture likelihood at their centres once per fit instead of once per cube.
    const RF& grid = _currentHist[0];
    // Indexed by label and bin; row 0 stays empty, and each entry is the prior-weighted sum of the
    // label's state densities at that bin's value.
    _mixtureTable.assign(_numLabels + 1, std::vector<double>());
    for (int l = 1; l <= _numLabels; ++l) {
        GaussianMixture& mixture = _gmm->_models[l];
        _mixtureTable[l].resize(grid.GetCount());
        for (int i = 0; i < grid.GetCount(); ++i) {
            // A one-dimensional input holding the bin value.
            Vector2 x(1, true);
            x(0) = grid.GetValue(i);
            double g = 0.0;
            for (int s = 0; s < _gmm->_numStates; ++s)
                g += mixture.pdfState(x, s) * mixture._priors[s];
            _mixtureTable[l][i] = g;
        }
    }
}
