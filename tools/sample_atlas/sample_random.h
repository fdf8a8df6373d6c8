// The seeded random source of the sample data: the same numbers on every run and every
// machine, independent of any process-wide generator.
#ifndef TOOLS_SAMPLE_ATLAS_SAMPLE_RANDOM_H
#define TOOLS_SAMPLE_ATLAS_SAMPLE_RANDOM_H

#include <cstdint>
#include <random>

// Uniform and normal deviates from a 64-bit Mersenne twister (its output sequence is fixed by
// the C++ standard); normal deviates by the polar Box-Muller method, which draws pairs.
class SampleRandom
{
public:
    explicit SampleRandom(uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1) with 53 random bits.
    double uniform();
    // Standard normal deviate.
    double normal();

private:
    std::mt19937_64 engine_;
    bool haveSpare_ = false;
    double spare_ = 0.0;
};

#endif
