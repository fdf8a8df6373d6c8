// Process-wide uniform random generator and the normal deviates drawn from it.
//
// Every draw of the process comes from one sequence that starts from the same state in
// every run and is never reseeded: the order of draws decides trained models, so each
// construction and call below states how many uniform numbers it takes.
#ifndef PUBLIC_MCRANDOM_H
#define PUBLIC_MCRANDOM_H

#include <cstdint>

template <class T>
class Matrix;

// A handle on the process-wide sequence that remembers the last number it drew.
class Rand
{
public:
    Rand();  // draws one number

    double NewRand();  // draws one number, stores and returns it
    double GetRand() const { return m_value; }

    // One draw of the shuffled minimal-standard generator on state *seed.
    static float ran1(int32_t* seed);

    // The generator's seed; after the first draw, its current congruential state.
    static int32_t num;

private:
    double m_value;
};

// Normal deviates by the polar Box-Muller method; the second deviate of each accepted pair
// is cached process-wide and taken by the next call on any Gauss object.
class Gauss
{
public:
    Gauss(double mean, double sigma);  // one draw for its Rand, then one normal deviate

    double GetOne();
    double GetOne(double mean, double sigma);
    Matrix<double> GetMatrix(int m, int n);  // m x n deviates, row after row
    double box_muller(double mean, double sigma);

private:
    Rand m_rand;  // declared first: its draw precedes the first normal deviate
    double m_last;
    double m_mean;
    double m_sigma;
};

// Tests only: puts the generator and the normal cache back to their process-start state.
void ResetRandomGeneratorForTests();

#endif
