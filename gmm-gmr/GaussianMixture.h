// Gaussian mixture models fitted by expectation maximisation, with Gaussian-mixture
// regression, cubic Hermite resampling and plain-text files of data and parameters.
//
// A data set is a Matrix2 with one sample per row. The segmentation program uses
// one-dimensional intensity mixtures: loadStructRawData gathers each label's intensities,
// initEM_TimeSplit and doEM fit them, pdfState evaluates a state.
#ifndef GMMGMR_GAUSSIANMIXTURE_H
#define GMMGMR_GAUSSIANMIXTURE_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "gmm-gmr/Matrix2.h"

// K Gaussian states of dimension D with mixing weights.
class GaussianMixture
{
public:
    GaussianMixture() = default;
    virtual ~GaussianMixture() = default;

    // K states of dimension D: priors (float)1/K, means 0, identity covariances.
    void Initializer(int numStates, int dimension);
    // Start values from the range of the data's first column (states spread evenly over it).
    void initEM_TimeSplit(int numStates, Matrix2& data);
    // Fits by expectation maximisation from the current parameters; returns the iteration at
    // which it stopped (201 when 200 passes did not converge). A null state density ends the
    // process.
    int doEM(Matrix2& data);

    // Density of state k at x, floored at (float)1e-10; 0 when its covariance can't be inverted.
    double pdfState(Vector2 x, int state);
    // Density of state k's marginal over the listed components (regression).
    double pdfState(Vector2 x, Vector2 components, int state);

    // Outputs regressed from inputs (one row each); outCovariances, when not null, receives one
    // output covariance per input row.
    Matrix2 doRegression(Matrix2 in, Matrix2* outCovariances, Vector2 inComponents,
                         Vector2 outComponents);
    // Cubic Hermite resampling of a sequence to steps rows; column 0 becomes the step index.
    Matrix2 HermitteSplineFit(Matrix2& sequence, int steps, Matrix2& result);

    // Every step-th non-zero voxel of a volume file as an n x 1 data set.
    Matrix2 loadImgRawData(const char* path, int step);
    // Text files: one sample per line / dimension, count, priors, means, covariances.
    // A data file that can't be opened ends the process.
    Matrix2 loadDataFile(const char* path);
    // Written through temporary names put in place only whole (the regression's two files
    // together); false after a message, with earlier files kept.
    bool saveDataFile(const char* path, Matrix2 data);
    bool saveRegressionResult(const char* meanPath, const char* covariancePath, Matrix2 in,
                              Matrix2 out, Matrix2* outCovariances);
    // False, with the mixture unchanged, when the file can't be opened or read.
    bool loadParams(const char* path);
    void saveParams(const char* path);

    // The parameters on standard output.
    void debug();

    int _numStates = 0;
    int _dimension = 0;
    Matrix2 _means;                     // K x D; row k is the mean of state k
    std::vector<Matrix2> _covariances;  // D x D per state
    std::vector<double> _priors;        // mixing weight per state
};

// Fills entry l of data (numLabels entries) with every step-th non-zero intensity of label l,
// one per row, scanning x outermost and z innermost. False, with nothing filled, when the label
// volume is smaller than the image, the array is missing or the step is below 1. Voxels whose
// label is numLabels or more are skipped with a message.
bool loadStructRawData(HeapMatrix3D<short>& image, HeapMatrix3D<unsigned char>& labels,
                       Matrix2* data, int numLabels, int step);

namespace gmr_detail {

// One state prepared for repeated evaluation: its inverted covariance and normalising term.
// Evaluate gives exactly what pdfState(x, k) gives.
class StateDensity
{
public:
    // A state outside the mixture, or one whose covariance can't be inverted, is not
    // invertible; ReportFailure prints the mixture's message for it.
    StateDensity(const GaussianMixture& gmm, int state);
    bool Invertible() const { return m_ok; }
    void ReportFailure() const;
    double Evaluate(const double* x) const;

private:
    int m_state;
    unsigned m_dimension;
    std::vector<double> m_mean;
    Matrix2 m_inverse;
    double m_norm = 0.0;  // sqrt(|det| * 6.28318^D)
    bool m_ok = false;
};

}  // namespace gmr_detail

#endif
