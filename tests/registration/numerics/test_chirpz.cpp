// Chirp-z line interpolation against the direct Fourier sum and its sampling identities.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "registration/rgl_numerics.h"

namespace {

const double kTwoPi = 2.0 * M_PI;

// Smallest power of two strictly above v, so 8 gives 16 and 0 gives 1. For m = 32, k = 37 and
// oversamp 3 the default length needs 31 + 111 = 142 and gets 256.
unsigned power_of_two_above(unsigned v)
{
    unsigned p = 1;
    while (p <= v)
        p *= 2;
    return p;
}

// Owns every array RGL_chirpterp needs for one (m, k, oversamp) series.
struct ChirpSeries
{
    // Complex arrays hold interleaved real and imaginary parts, hence the factors of 2. work3 has
    // room for 2·(m/2) + 1 bins. A nonzero fft_length replaces the computed length so two series
    // can share one.
    ChirpSeries(unsigned points, unsigned outputs, unsigned over, unsigned fft_length = 0)
        : m(points),
          k(outputs),
          oversamp(over),
          nfft(fft_length ? fft_length : power_of_two_above(points - 1 + outputs * over)),
          work1(2 * nfft),
          work2(2 * nfft),
          work3(2 * (2 * (points / 2) + 1)),
          ch(2 * std::max(points, nfft)),
          wa2(2 * points),
          wa(2 * nfft),
          ifac2(20),
          ifac(20)
    {}

    // Complex samples in, complex samples out.
    std::vector<double> run(std::vector<double> in, double w, double a)
    {
        std::vector<double> out(2 * k);
        // The address of inited is passed, so the first call builds the kept tables and later
        // calls on the same series reuse them.
        RGL_chirpterp(m, in.data(), k, out.data(), nfft, work1.data(), work2.data(), work3.data(),
                      ch.data(), wa2.data(), wa.data(), ifac2.data(), ifac.data(), w, a, oversamp,
                      &inited);
        return out;
    }

    unsigned m, k, oversamp, nfft;
    std::vector<double> work1, work2, work3, ch, wa2, wa;
    std::vector<unsigned> ifac2, ifac;
    RGL_Boolean inited = 0;
};

std::vector<double> as_complex(const std::vector<double>& real)
{
    // Imaginary parts stay 0, so a real line becomes interleaved complex input.
    std::vector<double> c(2 * real.size(), 0.0);
    for (size_t i = 0; i < real.size(); ++i)
        c[2 * i] = real[i];
    return c;
}

std::vector<double> random_line(unsigned count, unsigned seed)
{
    // Seeded, so each line is the same on every run. Values lie in [0, 100).
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(0.0, 100.0);
    std::vector<double> v(count);
    for (double& x : v)
        x = dist(gen);
    return v;
}

// The stated result by direct sums: (1/m) sum_nu S(nu) exp(i nu w g).
std::vector<double> direct(const std::vector<double>& in, unsigned k, double w, double a,
                           unsigned oversamp)
{
    const unsigned m = static_cast<unsigned>(in.size() / 2);
    std::vector<long double> xr(m), xi(m);
    for (unsigned nu = 0; nu < m; ++nu)
        for (unsigned t = 0; t < m; ++t) {
            // Reducing nu·t modulo m before scaling keeps the angle within one turn and the
            // product small. With m = 32 and nu = t = 31, 961 % 32 = 1 gives -2π/32.
            const long double ang =
                -2.0L * M_PIl * ((static_cast<unsigned long long>(nu) * t) % m) / m;
            xr[nu] += in[2 * t] * std::cos(ang) - in[2 * t + 1] * std::sin(ang);
            xi[nu] += in[2 * t] * std::sin(ang) + in[2 * t + 1] * std::cos(ang);
        }
    std::vector<double> out(2 * k);
    for (unsigned q = 0; q < k; ++q) {
        // Output q sits at position q·oversamp, so its phase step is w·q·oversamp.
        const long double g = static_cast<long double>(q) * oversamp;
        long double re = 0, im = 0;
        auto add = [&](int nu, long double sr, long double si) {
            const long double ang = nu * (w * g);
            re += sr * std::cos(ang) - si * std::sin(ang);
            im += sr * std::sin(ang) + si * std::cos(ang);
        };
        const int h = static_cast<int>(m / 2);
        // Bins run symmetrically from -h to h. For odd m = 7 that is bins 4, 5, 6, 0, 1, 2, 3,
        // each once.
        for (int nu = -h; nu <= h; ++nu) {
            const unsigned bin =
                static_cast<unsigned>((nu + static_cast<int>(m)) % static_cast<int>(m));
            // For even m, nu = h and nu = -h are the same stored bin m/2 (bin 3 for m = 6). Each
            // takes half of it, scaled by the real factor cos(a·m/2) instead of rotated by the
            // phase.
            if (m % 2 == 0 && (nu == h || nu == -h)) {
                const long double c = 0.5L * std::cos(a * m / 2.0L);
                add(nu, xr[bin] * c, xi[bin] * c);
            } else {
                const long double cs = std::cos(nu * static_cast<long double>(a)),
                                  sn = std::sin(nu * static_cast<long double>(a));
                add(nu, xr[bin] * cs - xi[bin] * sn, xr[bin] * sn + xi[bin] * cs);
            }
        }
        out[2 * q] = static_cast<double>(re / m);
        out[2 * q + 1] = static_cast<double>(im / m);
    }
    return out;
}

}  // namespace

TEST(RglChirpterp, MatchesTheDirectFourierSum)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // m = 1 and 2 and both odd and even lengths exercise the single-bin and shared-highest-bin
    // paths. k = m + 5 asks for more outputs than inputs.
    for (unsigned m : {1u, 2u, 3u, 6u, 7u, 10u, 13u, 32u}) {
        for (unsigned oversamp : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << "m=" << m << " oversamp=" << oversamp);
            const unsigned k = m + 5;
            std::vector<double> in(2 * m);
            for (double& v : in)
                v = dist(gen);
            const double w = 0.37 / oversamp, a = -0.81;
            ChirpSeries series(m, k, oversamp);
            const std::vector<double> expected = direct(in, k, w, a, oversamp);
            const std::vector<double> got = series.run(in, w, a);
            for (unsigned i = 0; i < 2 * k; ++i)
                EXPECT_NEAR(got[i], expected[i], 1e-10) << i;
        }
    }
}

TEST(RglChirpterp, SingleSampleIsReturnedEverywhere)
{
    ChirpSeries series(1, 4, 2);
    // With m = 1, h is 0 and only bin 0 remains, so every output is the sample divided by 1,
    // whatever w and a are.
    const std::vector<double> out = series.run({7.25, 0.0}, 0.9, 3.1);
    for (unsigned q = 0; q < 4; ++q) {
        EXPECT_NEAR(out[2 * q], 7.25, 1e-12);
        EXPECT_NEAR(out[2 * q + 1], 0.0, 1e-12);
    }
}

TEST(RglChirpterp, WholeSampleSpacingReproducesAndShiftsTheLine)
{
    for (unsigned m : {5u, 8u, 9u, 16u, 17u}) {
        SCOPED_TRACE(m);
        const std::vector<double> line = random_line(m, m);
        const double w = kTwoPi / m;
        ChirpSeries series(m, m, 1);
        // With w = 2π/m and oversamp 1, output q lands on sample q. A phase of 2π/m moves every
        // output one sample on, so only the real part is compared to line[(q + 1) % m].
        const std::vector<double> same = series.run(as_complex(line), w, 0.0);
        const std::vector<double> shifted = series.run(as_complex(line), w, kTwoPi / m);
        for (unsigned q = 0; q < m; ++q) {
            EXPECT_NEAR(same[2 * q], line[q], 1e-9);
            EXPECT_NEAR(same[2 * q + 1], 0.0, 1e-9);
            EXPECT_NEAR(shifted[2 * q], line[(q + 1) % m], 1e-9);
        }
    }
}

TEST(RglChirpterp, HalfSpacingDoublesTheSampling)
{
    for (unsigned m : {6u, 7u}) {
        SCOPED_TRACE(m);
        const std::vector<double> line = random_line(m, 40 + m);
        ChirpSeries series(m, 2 * m, 1);
        const std::vector<double> out = series.run(as_complex(line), kTwoPi / (2 * m), 0.0);
        for (unsigned s = 0; s < m; ++s)
            EXPECT_NEAR(out[4 * s], line[s], 1e-9);
    }
}

TEST(RglChirpterp, KeptTablesServeLaterCallsWithAnotherPhase)
{
    const unsigned m = 12, k = 9;
    const std::vector<double> line = as_complex(random_line(m, 3));
    ChirpSeries reused(m, k, 2);
    reused.run(line, 0.2, 0.4);
    ASSERT_EQ(reused.inited, 1);
    // After inited is 1, a call with a new phase must give bit-for-bit the outputs of a fresh
    // series. The kept tables must not carry the earlier phase.
    const std::vector<double> second = reused.run(line, 0.2, -1.3);
    ChirpSeries fresh(m, k, 2);
    const std::vector<double> first = fresh.run(line, 0.2, -1.3);
    for (unsigned i = 0; i < 2 * k; ++i)
        EXPECT_EQ(second[i], first[i]);
}

TEST(RglChirpterp, OversamplingWithHalvedStepGivesTheSameOutputs)
{
    const unsigned m = 11, k = 8;
    const std::vector<double> line = as_complex(random_line(m, 9));
    const unsigned nfft = 64;  // covers both series
    // Oversampling 2 with w halved gives the same phase per output: 0.25·2q = 0.5·q. A shared nfft
    // of 64 removes any difference in transform length from the comparison.
    ChirpSeries plain(m, k, 1, nfft), oversampled(m, k, 2, nfft);
    const std::vector<double> a = plain.run(line, 0.5, 0.3);
    const std::vector<double> b = oversampled.run(line, 0.25, 0.3);
    for (unsigned i = 0; i < 2 * k; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-9);
}
