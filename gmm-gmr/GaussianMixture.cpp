// Start values, expectation maximisation and state densities of GaussianMixture.
#include "gmm-gmr/GaussianMixture.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace {

// Constants the fits were tuned with, kept at their single-precision values.
double PriorOf(int numStates)
{
    // 1/K is rounded through float, so K=3 gives 0.3333333432674408.
    return static_cast<double>(static_cast<float>(1.0 / numStates));
}
// This is added to each covariance diagonal after every estimate, so a state whose samples are all
// equal still gets a positive variance.
const double kCovarianceFloor = static_cast<double>(1e-5f);
// This value is returned instead of any density below 1e-10.
const double kDensityFloor = static_cast<double>(1e-10f);
// doEM stops once the relative change in mean log-likelihood falls below this.
const double kConvergence = static_cast<double>(1e-8f);
const int kMaxPasses = 200;

// Sample t of a data set as D values (Vector2::undef beyond the data's columns).
const double* SampleRow(const Matrix2& data, unsigned t, unsigned dimension,
                        std::vector<double>& scratch)
{
    // Data that is wide enough is read in place. Narrower data is copied into scratch, so the
    // returned pointer stays valid only until the next call that uses the same scratch.
    if (data.ColumnSize() >= dimension)
        return data.RowArray(t);
    scratch.resize(dimension);
    for (unsigned i = 0; i < dimension; ++i)
        scratch[i] = data(t, i);
    return scratch.data();
}

// This prints the value and exits with status 1. It never returns, so callers need no fallback
// value.
[[noreturn]] void AbortOnNullProbability(double p)
{
    std::cout << p << std::endl;
    std::cout << "Error: Null probability. Abort." << std::flush;
    std::exit(1);
}

}  // namespace

namespace gmr_detail {

StateDensity::StateDensity(const GaussianMixture& gmm, int state)
    : m_state(state), m_dimension(gmm._dimension > 0 ? static_cast<unsigned>(gmm._dimension) : 0u)
{
    // For a state outside the mixture, m_ok stays false and the mean is not filled.
    if (state < 0 || static_cast<size_t>(state) >= gmm._covariances.size())
        return;
    m_mean.resize(m_dimension);
    for (unsigned i = 0; i < m_dimension; ++i)
        m_mean[i] = gmm._means(static_cast<unsigned>(state), i);
    double det = 0.0;
    gmm._covariances[state].Inverse(m_inverse, &det);
    // Success is read from a static flag, so it must be checked right after Inverse, before any
    // other inversion.
    if (!Matrix2::IsInverseOk())
        return;
    const double det_sigma = det;
    assert(det_sigma != 0);
    // Example: D=1 with variance 4 gives det 4 and m_norm = sqrt(4 * 6.28318) ≈ 5.013, so the
    // density at the mean is about 0.1995.
    m_norm = std::sqrt(std::fabs(det_sigma) * std::pow(6.28318, static_cast<double>(m_dimension)));
    m_ok = true;
}

void StateDensity::ReportFailure() const
{
    std::cout << "fail invert sigma matrix" << m_state << std::endl;
}

double StateDensity::Evaluate(const double* x) const
{
    // Up to 8 dimensions use this stack buffer; more than 8 allocate a vector.
    double small[8];
    std::vector<double> large;
    double* diff = small;
    if (m_dimension > 8) {
        large.resize(m_dimension);
        diff = large.data();
    }
    for (unsigned i = 0; i < m_dimension; ++i)
        diff[i] = x[i] - m_mean[i];
    // d = diff^T (inverse diff), summed as Matrix2 and Vector2 sum.
    double d = 0.0;
    // Example: D=1, inverse 0.25 and diff 2 give d = 2 * 0.25 * 2 = 1, so p = exp(-0.5) / 5.013 ≈
    // 0.121.
    for (unsigned i = 0; i < m_dimension; ++i) {
        const double* row = m_inverse.RowArray(i);
        double w = 0.0;
        for (unsigned j = 0; j < m_dimension; ++j)
            w += row[j] * diff[j];
        d += diff[i] * w;
    }
    const double p = std::exp(-0.5 * d) / m_norm;
    // A NaN also fails this comparison, so it too yields the floor.
    return p >= 1e-10 ? p : kDensityFloor;
}

}  // namespace gmr_detail

void GaussianMixture::Initializer(int numStates, int dimension)
{
    _numStates = numStates > 0 ? numStates : 0;
    _dimension = dimension > 0 ? dimension : 0;
    _priors.assign(_numStates, PriorOf(numStates));
    _means.Resize(_numStates, _dimension, false);
    _means.Zero();
    // Every covariance is D x D, and the loop below sets each one to the identity.
    _covariances.assign(_numStates, Matrix2(_dimension, _dimension, true));
    for (Matrix2& c : _covariances)
        c.Identity();
}

void GaussianMixture::initEM_TimeSplit(int numStates, Matrix2& data)
{
    const int K = numStates > 0 ? numStates : 0;
    const unsigned D = data.ColumnSize();
    const unsigned n = data.RowSize();
    // The range starts at [65535, 0], so it always reaches 0 and never passes 65535.
    double max = 0.0;
    double min = 65535.0;
    for (unsigned t = 0; t < n; ++t) {
        const double v = data(t, 0);
        if (v > max)
            max = v;
        if (v < min)
            min = v;
    }
    _numStates = K;
    _dimension = static_cast<int>(D);
    _priors.assign(K, 0.0);
    _covariances.assign(K, Matrix2(D, D, true));
    _means.Resize(K, D, false);
    // Example: K=3 with data from 100 to 400 gives spread 300/18 ≈ 16.67 and means 175, 250 and
    // 325, so the two ends of the range are never used as means.
    const double spread = (max - min) / (6 * K);
    for (int k = 0; k < K; ++k) {
        const double mean = (k + 1) * (max - min) / (K + 1) + min;
        for (unsigned i = 0; i < D; ++i) {
            _means(k, i) = mean;
            // Every entry of the covariance, not only the diagonal, starts at spread², and the
            // floor is then added to the diagonal.
            for (unsigned j = 0; j < D; ++j)
                _covariances[k](i, j) = spread * spread;
            _covariances[k](i, i) += kCovarianceFloor;
        }
        _priors[k] = PriorOf(K);
    }
}

double GaussianMixture::pdfState(Vector2 x, int state)
{
    const gmr_detail::StateDensity density(*this, state);
    if (!density.Invertible()) {
        // An out-of-range state returns 0 without a message; an in-range state that can't be
        // inverted prints a message first.
        if (state >= 0 && state < static_cast<int>(_covariances.size()))
            density.ReportFailure();
        return 0.0;
    }
    std::vector<double> sample(_dimension > 0 ? _dimension : 0);
    for (unsigned i = 0; i < sample.size(); ++i)
        sample[i] = x(i);
    return density.Evaluate(sample.data());
}

int GaussianMixture::doEM(Matrix2& data)
{
    const int nData = static_cast<int>(data.RowSize());
    const unsigned n = data.RowSize();
    const int K = _numStates;
    const unsigned D = _dimension > 0 ? static_cast<unsigned>(_dimension) : 0u;
    // Row i holds sample i's K densities, which are overwritten in place by its posteriors.
    std::vector<double> p(static_cast<size_t>(n) * K);  // densities, then posteriors
    std::vector<double> sum_p(n);
    std::vector<double> scratch;
    // With Lprev starting at -1e10, the first change is close to 1, so the first pass never stops
    // the loop.
    double Lprev = -1e10;
    int iteration = 0;
    for (;;) {
        ++iteration;
        // This check comes before the pass, so 200 E-steps run before 201 is returned.
        if (iteration > kMaxPasses)
            return iteration;
        assert(nData > 0);

        // E-step. A state whose covariance can't be inverted has density 0 at the first
        // sample, which ends the process there.
        std::vector<gmr_detail::StateDensity> states;
        states.reserve(K);
        for (int k = 0; k < K; ++k) {
            states.emplace_back(*this, k);
            if (!states.back().Invertible()) {
                states.back().ReportFailure();
                AbortOnNullProbability(0.0);
            }
        }
        double logLikelihood = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            const double* x = SampleRow(data, i, D, scratch);
            double* pi = &p[static_cast<size_t>(i) * K];
            sum_p[i] = 0.0;
            for (int k = 0; k < K; ++k) {
                pi[k] = states[k].Evaluate(x);
                if (pi[k] == 0.0 || std::isnan(pi[k]))
                    AbortOnNullProbability(pi[k]);
                // sum_p[i] is the mixture density of sample i, the sum of prior times density over
                // all states.
                sum_p[i] += pi[k] * _priors[k];
            }
            assert(sum_p[i]>0);
            logLikelihood += std::log(sum_p[i]);
        }
        for (unsigned i = 0; i < n; ++i)
            for (int k = 0; k < K; ++k) {
                double& h = p[static_cast<size_t>(i) * K + k];
                // Each posterior is prior × density / mixture density, so each sample's posteriors
                // sum to 1.
                h = _priors[k] * h / sum_p[i];
            }

        // The log-likelihood is averaged per sample, so the stopping test does not depend on the
        // number of samples.
        const double L = logLikelihood / n;
        // Example: Lprev -5 and L -4.99999999 give a change of 2e-9, so the fit stops. The stop
        // comes before the M-step, so the parameters from the previous pass are kept.
        const double change = std::fabs(L / Lprev - 1);
        if (change < kConvergence || std::isnan(change))
            return iteration;
        Lprev = L;

        // M-step; each state's new mean is used in its own covariance.
        for (int k = 0; k < K; ++k) {
            double E = 0.0;
            Vector2 weighted(D, true);
            for (unsigned i = 0; i < n; ++i) {
                const double h = p[static_cast<size_t>(i) * K + k];
                const double* x = SampleRow(data, i, D, scratch);
                E += h;
                for (unsigned j = 0; j < D; ++j)
                    weighted(j) += h * x[j];
            }
            // E is the state's total posterior weight over all samples, and the new prior is its
            // share E/n.
            _priors[k] = E / n;
            const Vector2 mean = weighted / E;
            _means.SetRow(mean, k);
            Matrix2 covariance(D, D, true);
            std::vector<double> diff(D);
            for (unsigned i = 0; i < n; ++i) {
                const double h = p[static_cast<size_t>(i) * K + k];
                const double* x = SampleRow(data, i, D, scratch);
                for (unsigned j = 0; j < D; ++j)
                    diff[j] = x[j] - mean(j);
                for (unsigned a = 0; a < D; ++a)
                    for (unsigned b = 0; b < D; ++b)
                        covariance(a, b) += h * (diff[a] * diff[b]);
            }
            // The covariance is the weighted scatter about the new mean divided by E, and the
            // floor is then added to its diagonal.
            _covariances[k] = covariance / E;
            for (unsigned j = 0; j < D; ++j)
                _covariances[k](j, j) += kCovarianceFloor;
        }
    }
}
