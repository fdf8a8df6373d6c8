// Gaussian-mixture regression and the cubic Hermite resampler of GaussianMixture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "gmm-gmr/GaussianMixture.h"

// Takes the state's mean over the chosen components and the matching covariance block, inverts the
// block and returns the Gaussian density exp(-d/2) / sqrt(|det| * 6.28318^size); a state outside
// the covariance list gives 0, and a failed inversion ends the process with status 1.
double GaussianMixture::pdfState(Vector2 x, Vector2 components, int state)
{
    if (state < 0 || static_cast<size_t>(state) >= _covariances.size())
        return 0.0;
    Vector2 mean;
    _means.GetRow(static_cast<unsigned>(state)).GetSubVector(components, mean);
    Matrix2 covariance;
    _covariances[state].GetMatrix2Space(components, components, covariance);
    Matrix2 inverse;
    double det = 0.0;
    covariance.Inverse(inverse, &det);
    if (!Matrix2::IsInverseOk()) {
        std::cout << "Error in the inversion of sigma" << std::endl;
        std::exit(1);
    }
    const Vector2 diff = x - mean;
    // d is the quadratic form diff^T * inverse * diff, the squared Mahalanobis distance of x from
    // the state's mean.
    const double d = diff * (inverse * diff);
    // The factor is raised in float, so it carries only float precision into the double result.
    const float power = std::pow(6.28318f, static_cast<float>(components.Size()));
    return std::exp(-0.5 * d) / std::sqrt(std::fabs(det) * power);
}

// Works in three passes: each row's state responsibilities, then each state's regression gain and
// conditional covariance, then the responsibility-weighted blend per row; the result has one row
// per input row and one column per output component.
Matrix2 GaussianMixture::doRegression(Matrix2 in, Matrix2* outCovariances, Vector2 inComponents,
                                      Vector2 outComponents)
{
    const unsigned n = in.RowSize();
    const unsigned o = outComponents.Size();
    const int K = _numStates;

    // Responsibility of every state for every input row.
    Matrix2 responsibility(n, K, true);
    for (unsigned t = 0; t < n; ++t) {
        const Vector2 x = in.GetRow(t);
        double sum = 0.0;
        for (int k = 0; k < K; ++k) {
            responsibility(t, k) = pdfState(x, inComponents, k) * _priors[k];
            sum += responsibility(t, k);
        }
        // A row where every state gives zero density has a zero sum, so its responsibilities
        // become NaN.
        for (int k = 0; k < K; ++k)
            responsibility(t, k) /= sum;
    }

    Matrix2 meanIn;
    Matrix2 meanOut;
    // Rows are states and columns the selected components, so meanIn.GetRow(k) is state k's input
    // mean.
    _means.GetColumnSpace(inComponents, meanIn);
    _means.GetColumnSpace(outComponents, meanOut);

    // Per state: the regression matrix and the conditional covariance of the outputs.
    std::vector<Matrix2> gain(K);
    std::vector<Matrix2> conditional(K);
    for (int k = 0; k < K; ++k) {
        Matrix2 inIn, outIn, outOut, inOut, inInInverse;
        _covariances[k].GetMatrix2Space(inComponents, inComponents, inIn);
        _covariances[k].GetMatrix2Space(outComponents, inComponents, outIn);
        _covariances[k].GetMatrix2Space(outComponents, outComponents, outOut);
        _covariances[k].GetMatrix2Space(inComponents, outComponents, inOut);
        inIn.Inverse(inInInverse);
        // gain = Sigma_out,in * Sigma_in,in^-1 and conditional = Sigma_out,out - gain *
        // Sigma_in,out, the Gaussian conditioning formulas.
        gain[k] = outIn * inInInverse;
        conditional[k] = outOut - gain[k] * inOut;
    }

    Matrix2 out(n, o, true);
    for (unsigned t = 0; t < n; ++t) {
        const Vector2 x = in.GetRow(t);
        Vector2 row(o, true);
        Matrix2 covariance(o, o, true);
        for (int k = 0; k < K; ++k) {
            const double r = responsibility(t, k);
            // State k's conditional mean of the outputs given x.
            const Vector2 local = meanOut.GetRow(k) + gain[k] * (x - meanIn.GetRow(k));
            row += local * r;
            // Covariances are weighted by the squared responsibility, while the means take the
            // plain responsibility.
            covariance += conditional[k] * (r * r);
        }
        out.SetRow(row, t);
        // When given, outCovariances must hold at least n matrices; entry t receives row t's o x o
        // covariance.
        if (outCovariances != nullptr)
            outCovariances[t] = covariance;
    }
    return out;
}

// Resamples the sequence to steps rows with cubic Hermite segments whose tangents are half the
// difference of the neighbouring rows; result is resized, filled and returned by value as well.
Matrix2 GaussianMixture::HermitteSplineFit(Matrix2& sequence, int steps, Matrix2& result)
{
    const int N = static_cast<int>(sequence.RowSize());
    if (steps <= 0 || N == 0)
        return result;
    const unsigned V = sequence.ColumnSize();
    result.Resize(steps, V, false);
    auto row = [N](int j) { return static_cast<unsigned>(std::clamp(j, 0, N - 1)); };
    for (int i = 0; i < steps; ++i) {
        // One step stands at the start of the sequence (the span divides by steps - 1).
        const double x = steps > 1 ? static_cast<double>(N - 1) * i / (steps - 1) : 0.0;
        // Example: N = 5 and steps = 9 give x = 1.5 at i = 3, so j = 1 and t = 0.5, blending rows
        // 0, 1, 2 and 3.
        const int j = static_cast<int>(std::floor(x));
        const double t = x - j;
        // Column 0 receives the step index and is never interpolated; only columns 1 and up are.
        result(i, 0) = i;
        // At either end the missing neighbour is replaced by the end row itself; at the last step
        // x = N - 1, t = 0, and every row clamps to N - 1.
        const unsigned r0 = row(j == 0 ? j : j - 1);
        const unsigned r1 = row(j);
        const unsigned r2 = row(j + 1);
        const unsigned r3 = row(j + 1 >= N - 1 ? j + 1 : j + 2);
        const double t2 = t * t;
        const double t3 = t2 * t;
        for (unsigned c = 1; c < V; ++c) {
            const double p0 = sequence(r0, c);
            const double p1 = sequence(r1, c);
            const double p2 = sequence(r2, c);
            const double p3 = sequence(r3, c);
            // At t = 0 this gives p1 and at t = 1 it gives p2, so consecutive segments meet at the
            // sequence rows.
            result(i, c) = (2 * t3 - 3 * t2 + 1) * p1 + (-2 * t3 + 3 * t2) * p2 +
                           0.5 * (t3 - 2 * t2 + t) * (p2 - p0) + 0.5 * (t3 - t2) * (p3 - p1);
        }
    }
    return result;
}
