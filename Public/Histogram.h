// Plain histogram over equal bins that keeps the mass below and above its range and indexes
// by the lower bin edge (MCMC_Histogram), and the Gibbs energy histogram built on it.
#ifndef PUBLIC_HISTOGRAM_H
#define PUBLIC_HISTOGRAM_H

#include <cstdio>

#include "Public/Matrix.h"

// Bin i covers x1 + i * d up to, not including, x1 + (i + 1) * d.
class MCMC_Histogram
{
public:
    MCMC_Histogram() = default;
    MCMC_Histogram(const MCMC_Histogram& a) { *this = a; }
    virtual ~MCMC_Histogram() { Free(); }

    // Text layout: count, x1, d, below, above, then the bins, one number a line. Both return
    // false (with a message) when a value can't be written or read; a failed read leaves
    // the histogram unchanged.
    virtual bool WriteToTxtFile(FILE& file);
    virtual bool ReadFromTxtFile(FILE& file);
    virtual void Set(double first, double x2, double step);
    virtual void Normalize();
    virtual void Init(double v);
    virtual int TotalCodingBits();
    // Signed k-th root of the k-th central moment of the bin values (k = 1: the mean).
    virtual double GetStat(short k);

    int GetIndex(double x);
    double GetValueIndex(int i);
    // Sets (not adds) the bin of x, or the below/above mass for values outside the range.
    void SetBin(double x, double v);
    // New bins of n doubles (all 0) unless n equals count or is not positive.
    void AllocateSpace(int n);
    void Free();

    MCMC_Histogram& operator=(const MCMC_Histogram& a);
    MCMC_Histogram& operator+(MCMC_Histogram& a);  // adds a into this histogram
    double operator*(MCMC_Histogram& a);

    double Entropy();  // natural logarithm
    double DistTV(MCMC_Histogram& a);
    double DistKL(MCMC_Histogram& a);
    double DistToGaussian();
    double ComputeMean();  // in bin-index units
    VectorZo<double> BinDifference(MCMC_Histogram& a);

    // Byte record: int32 count, float64 x1, d, mean, below, above, then the bins. A failed
    // write or a short record is reported on the standard error stream; a short record
    // leaves the histogram unchanged.
    FILE& operator>>(FILE& file);
    FILE& operator<<(FILE& file);

    int GetCount() const { return count; }
    double GetBin(int i) const { return bins[i]; }
    double Below() const { return below; }
    double Above() const { return above; }
    double GetMean() const { return mean; }

protected:
    double* bins = nullptr;
    int count = 0;
    double x1 = 0.0;
    double d = 0.0;
    double below = 0.0;
    double above = 0.0;
    double mean = 0.0;
    bool excludeOutside = false;  // never set by the system

    friend class Gibbs_B;
};

// Histogram whose bins are the negated exponents of a Gibbs distribution.
class Gibbs_B : public MCMC_Histogram
{
public:
    Gibbs_B& operator=(Gibbs_B& a)
    {
        MCMC_Histogram::operator=(a);
        return *this;
    }
    double Projection(MCMC_Histogram& hist);
    double ComputeZ();
};

#endif
