/*
 * Draws uniform numbers from one process-wide shuffled congruential sequence and turns pairs of
 * them into normal deviates. ran1 fills the 32-entry shuffle table when the seed is not positive
 * or the table is empty. Each later draw steps the state and swaps it into the slot chosen by the
 * previous output. Rand objects only keep their last draw, Gauss takes its uniforms through its
 * own Rand, and all Gauss objects share the cached second deviate. ResetRandomGeneratorForTests
 * clears all of this shared state.
 */
#include "Public/mcRandom.h"

#include "Public/Matrix.h"

#include <cassert>
#include <cmath>

namespace {

// kIQ and kIR are kIM / kIA and kIM % kIA (127773 x 16807 + 2836 = kIM), which Schrage's step
// needs.
constexpr int32_t kIA = 16807;
constexpr int32_t kIM = 2147483647;
constexpr int32_t kIQ = 127773;
constexpr int32_t kIR = 2836;
constexpr int kTableSize = 32;
// Any state in 1..kIM-1 divided by kNDIV (67108864) gives a slot from 0 to 31.
constexpr int32_t kNDIV = 1 + (kIM - 1) / kTableSize;
constexpr double kAM = 1.0 / kIM;
constexpr double kRNMX = 1.0 - 1.2e-7;

// Shuffle table and the table value of the previous draw (0: table not filled yet).
int32_t g_iy = 0;
int32_t g_iv[kTableSize] = {};

// Second normal deviate of the last accepted Box-Muller pair.
int g_useLast = 0;
double g_y2 = 0.0;

// One step of the congruential generator, by Schrage's factorisation (no overflow).
void StepCongruential(int32_t& s)
{
    const int32_t k = s / kIQ;
    s = kIA * (s - k * kIQ) - kIR * k;
    if (s < 0)
        s += kIM;
}

void FillShuffleTable(int32_t* seed)
{
    *seed = (-(*seed) < 1) ? 1 : -(*seed);
    for (int j = kTableSize + 7; j >= 0; --j) {
        StepCongruential(*seed);
        if (j < kTableSize)
            g_iv[j] = *seed;
    }
    g_iy = g_iv[0];
}

}  // namespace

int32_t Rand::num = 999;

float Rand::ran1(int32_t* seed)
{
    if (*seed <= 0 || g_iy == 0)
        FillShuffleTable(seed);
    StepCongruential(*seed);
    const int j = static_cast<int>(static_cast<double>(g_iy) / static_cast<double>(kNDIV));
    g_iy = g_iv[j];
    g_iv[j] = *seed;
    const float temp = static_cast<float>(kAM * static_cast<double>(g_iy));
    // Keeps every result strictly below 1.0.
    if (static_cast<double>(temp) > kRNMX)
        return static_cast<float>(kRNMX);
    return temp;
}

Rand::Rand() : m_value(static_cast<double>(ran1(&Rand::num))) {}

double Rand::NewRand()
{
    m_value = static_cast<double>(ran1(&Rand::num));
    return m_value;
}

Gauss::Gauss(double mean, double sigma) : m_rand(), m_last(0.0), m_mean(mean), m_sigma(sigma)
{
    m_last = box_muller(m_mean, m_sigma);
}

double Gauss::GetOne()
{
    m_last = box_muller(m_mean, m_sigma);
    return m_last;
}

double Gauss::GetOne(double mean, double sigma)
{
    m_mean = mean;
    m_sigma = sigma;
    return GetOne();
}

double Gauss::box_muller(double mean, double sigma)
{
    double z;
    if (g_useLast) {
        g_useLast = 0;
        // The cached deviate uses no uniform draw and is scaled by this call's mean and sigma.
        z = g_y2;
    } else {
        double x1, x2, w;
        do {
            const double u1 = m_rand.NewRand();
            const double u2 = m_rand.NewRand();
            x1 = 2.0 * u1 - 1.0;
            x2 = 2.0 * u2 - 1.0;
            w = x1 * x1 + x2 * x2;
        } while (w >= 1.0);
        const double f = std::sqrt(-2.0 * std::log(w) / w);
        g_y2 = x2 * f;
        g_useLast = 1;
        z = x1 * f;
    }
    return z * sigma + mean;
}

Matrix<double> Gauss::GetMatrix(int m, int n)
{
    assert(m>0 && n>0);
    Matrix<double> result(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            result(i, j) = GetOne();
    return result;
}

void ResetRandomGeneratorForTests()
{
    Rand::num = 999;
    g_iy = 0;
    for (int32_t& entry : g_iv)
        entry = 0;
    g_useLast = 0;
    g_y2 = 0.0;
}
