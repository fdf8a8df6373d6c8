// Region competition: refines a label volume (as a rule an atlas labelling registered to the
// subject) so that its boundaries follow the subject image. Boundary voxels move to a
// neighbouring label when that label explains the intensities of their 3 x 3 x 3 cube better,
// held back by the edge strength between them, the curvature of the starting labelling and
// each label's growth against its starting size.
#ifndef GMMGMR_REGIONCOMPETITION_H
#define GMMGMR_REGIONCOMPETITION_H

#include <memory>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/RF.h"
#include "Public/mcPoint.h"
#include "gmm-gmr/BrainGMM.h"

class Edg3DSample;

namespace region_competition {
// Step with which the mixtures sample each label: min(8, ceil(log2(L) + 2)) for the largest
// label L (2 for L = 1, 6 for L = 15, 8 from L = 33 on); 1 when there is no structure.
int MixtureSamplingStep(int numLabels);
}  // namespace region_competition

// One competition over an image and its labelling; construct, Calculate once, read _labels.
// A build that scores boxes and moves otherwise derives from it and overrides the protected
// hooks; the inputs, the sweeps and the choice of a neighbour's label stay here.
class CRegionCompetition
{
public:
    enum _3D_NEIGHBORHOOD_ { NEIGHBOR_6 = 6, NEIGHBOR_18 = 18, NEIGHBOR_26 = 26 };

    CRegionCompetition(double edgeWeight, double intensityWeight, double sizeWeight);
    CRegionCompetition();
    virtual ~CRegionCompetition();
    CRegionCompetition(const CRegionCompetition&) = delete;
    CRegionCompetition& operator=(const CRegionCompetition&) = delete;

    // The whole refinement of the image and label files, cropped to the box when one is given;
    // iterations > 0 replaces the limit of 15. With an output path ending in "3dm" or "img"
    // the result is written there. 0 on success; -1 when the inputs can't be used or the
    // result can't be written.
    int Calculate(const char* imagePath, const char* labelPath, int iterations,
                  const char* outputPath, Rect3D<int>* box);
    // Reads the image and the labelling (cropped to the box); 0, or -1 with a message.
    int LoadInputFiles(const char* imagePath, const char* labelPath, Rect3D<int>* box);
    // Intensity range, histograms, size factors and the byte-scaled image; 0 or -1.
    int InitializeHist();
    // The curvature sample on the starting labelling; 0 or -1.
    int InitializeCurvature();

    // Forward and backward sweeps until the changes fall to the stop threshold or the
    // iteration limit is reached; the number of iterations, or -1 when the cube statistics fail.
    int RC_Computation();
    // True when a neighbour (faces; with 18 also edges; with 26 also corners) has another label.
    bool Different_Neighbor(HeapMatrix3D<unsigned char>& labels, int z, int y, int x,
                            _3D_NEIGHBORHOOD_ neighborhood);
    // Histogram of the cube of the given size around (z, y, x), every step-th position: all of
    // it for a negative label, else only the voxels of that label in labelVolume (then every bin
    // starts at 1). 0, or -1 when the histogram or the needed label volume is missing.
    int NBox_Statistics(HeapMatrix3D<short>& image, int z, int y, int x, unsigned char cubeSize,
                        int step, RF* histogram, int label,
                        HeapMatrix3D<unsigned char>* labelVolume) const;
    // Intensity term of moving the voxel to its best face neighbour's label (negative: the
    // neighbour explains the cube better); sets the chosen label and the edge strength there.
    double GetMaxlogPDiff(RF* cube, int z, int y, int x, short label,
                          _3D_NEIGHBORHOOD_ neighborhood, short& chosen, double& edge);
    // Geometric mean over the cube's voxels of the label's likelihood: the label's mixture
    // (mode 1) or a reference histogram (mode 0), with the intensity prior for structures.
    double BoxLikelihood(RF* cube, short label, RF* reference, int mode) const;
    // Mean curvature of the starting labelling at (z, y, x) (0 on the volume's faces); normal
    // gets the averaged surface normal there.
    double GetCurvature(Point3D<float>& normal, int z, int y, int x) const;
    // Size factors from each label's growth against its starting histogram; 0.
    int GetSizeChangeFactor();
    // Energy of moving a voxel of the given label; negative moves it.
    virtual double GetMovingEnergy(Point3D<float>& normal, double curvature, double intensityTerm,
                                   double edge, int label, int iteration);
    static double abs(double v) { return v < 0 ? -v : v; }

    HeapMatrix3D<unsigned char> _labels;  // the labelling being refined; the result
    HeapMatrix3D<short> _image;           // the subject image, cropped to the box
    double _intensityWeight;
    double _sizeWeight;
    double _edgeWeight;
    double _numBins = 32.0;           // the intensity range divided by it gives the bin width
    int _boxSize = 3;                 // edge of the cube whose intensities are compared
    std::unique_ptr<CBrainGMM> _gmm;  // held only inside Calculate
    int _maxIterations = 15;
    std::unique_ptr<RF[]> _initialHist;  // per label, at the start
    std::unique_ptr<RF[]> _currentHist;  // per label, updated after every iteration
    std::unique_ptr<RF> _labelledHist;   // every labelled voxel at the start
    VectorZo<double> _sizeFactors;
    int _numLabels = 0;  // the largest label at the start
    HeapMatrix3D<unsigned char> _edgeMap;
    HeapMatrix3D<unsigned char> _scaledImage;
    std::unique_ptr<Edg3DSample> _curvatureSample;
    double _labelledMean = 0.0;
    double _intensityUnit = 0.0;
    double _minIntensity = 0.0;
    double _maxIntensity = 0.0;
    int _stopThreshold = 0;
    int _numPresentLabels = 0;

protected:
    // How the sweeps of an iteration run and what happens between iterations.
    struct SweepPlan
    {
        bool backwardSweep;      // a backward sweep follows every forward one
        int thresholdIteration;  // the iteration whose changes, a tenth of them, stop the competition
        bool mixtures;  // the mixtures are fitted before the first sweep and refitted after each
    };
    // Forward and backward sweeps, the threshold from the second iteration, mixtures.
    virtual SweepPlan Plan() const;
    // Likelihood of the cube under the label: by the label's own model when reference is null,
    // else by the reference histogram (the cube's own voxels of that label).
    virtual double ScoreBox(RF* cube, short label, RF* reference) const;
    // The log ratio r (|r| < 2.5) corrected by d2, the log ratio the cube's own voxels of the
    // two labels give.
    virtual double SecondOpinion(double r, double d2, short label, short chosen) const;
    // The curvature a visit of (z, y, x) weighs; normal may receive the surface normal there.
    virtual double VisitCurvature(Point3D<float>& normal, int z, int y, int x) const;

private:
    // Every histogram of the competition: the intensity range in _numBins parts.
    void SetUpHistogram(RF& histogram) const;
    // Refits the mixtures from the current labelling and tabulates their densities.
    void FitMixtures();
    // Σ over states of prior × density of label's mixture at bin i of the standard histogram.
    double MixtureLikelihoodAtBin(int label, int bin) const;
    // The mean curvature alone (GetCurvature without its normal, which nothing reads).
    double CurvatureAt(int z, int y, int x) const;
    // One visit of a sweep; false when the cube statistics failed.
    bool VisitVoxel(int z, int y, int x, int iteration, RF& cube, RF* changes, double& edge,
                    int& changeCount);

    std::vector<std::vector<double>> _mixtureTable;  // [label][bin], refreshed with every fit
};

#endif
