// Binned one-dimensional distributions (RF and its fixed-shape kinds) and the 3-D binned
// distribution RF3D.
//
// Bin i of an RF stands for the value x1 + i * delta. Every default or value construction of
// an RF, a kind or an RF3D draws one number from the process-wide generator (mcRandom.h);
// copies and assignments draw nothing. That is what makes training runs repeatable.
#ifndef PUBLIC_RF_H
#define PUBLIC_RF_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "Public/Matrix.h"
#include "Public/SimpleMatrix.h"
#include "Public/mcRandom.h"

// Equally wide bins over a range: histogram, density, cumulative distribution and sampler.
class RF
{
public:
    RF();  // empty; one draw
    RF(const RF& o);
    RF& operator=(const RF& o);
    virtual ~RF();

    virtual void Set(double first, double x2, double step);
    virtual void Set(VectorZo<float>& v);
    virtual void Set(VectorZo<int32_t>& v);
    // The range widened by one step (last - first) / n on each side, bin width
    // (last - first) / (n + 2).
    virtual void SetConservative(double first, double last, int n);
    virtual void SetOneBin(double x, double value);
    virtual void AddOneBin(double x, double value);
    virtual double cdf(double x);
    // Looks up bin (x - x1) / delta without the half-bin offset of GetIndex; -1e99 when the
    // bin is outside or empty.
    virtual double log_pdf(double x);
    virtual double pdf_T(double x, double T);
    virtual double d1_log_pdf(double x);
    // Text file: x1, delta, count, then the bins, one number a line.
    virtual bool Read(const char* path);
    virtual bool Save(const char* path);
    // Normalises and builds the table that Sampling draws through.
    virtual void PrepareMultiSampling(bool precise);
    virtual double SamplingOnce();
    virtual int SamplingIntOnce();
    virtual bool normalize();
    virtual void InitValue(double v);
    virtual double GetMean();
    virtual void Smooth(const VectorZo<double>& kernel);
    // Keeps src's bins listed in fixedBins and spreads the remaining mass randomly over the
    // others (RFShapes.cpp). Indices outside the bins are ignored.
    virtual void SampleRfWithConstraints(const RF& src, const std::vector<int>& fixedBins);
    virtual void SetCdf2();
    virtual double cdf2(double x);
    virtual double InverseCdf(double p);
    virtual bool IsValid(double x);
    virtual double EntropyLog2() const;

    // (x - x1) / delta + 0.5 truncated toward zero.
    int GetIndex(double x) const;
    double pdf(double x);
    bool InRange(double x);
    int GetCount() const { return count; }
    double Min() const { return x1; }
    double Max() const { return x1 + count * delta; }
    double Delta() const { return delta; }
    double GetValue(int i) const { return x1 + i * delta; }
    // True when the first bin's value, the bin width and every bin are finite numbers.
    bool AllFinite() const;
    // One draw through the sampling table; -1 when the table has no entry for it.
    double Sampling();
    void ClearPrepareMulti();

    // Byte record: the bins' matrix record, int32 count, float64 x1, float64 delta.
    std::ostream& operator>>(std::ostream& out);
    // Reads the record; a short or inconsistent record leaves this RF unchanged and the
    // stream failed.
    std::istream& operator<<(std::istream& in);

protected:
    // Bins that both count and the bins vector cover (count itself in every consistent
    // state); 0 when count is not positive.
    int NumBins() const;
    // Index of the first bin whose running sum reaches u, limited to the last bin.
    int WalkToCumulative(double u) const;

    VectorZo<double> bins;
    int count;
    double x1;
    double delta;
    VectorZo<double> cumulative;      // running sums, filled only by SetCdf2
    VectorZo<int32_t> samplingTable;  // uniform deviate / tableStep -> bin index
    double tableStep;
    Rand rand;  // declared last: its draw is the construction's only one
};

// Every value x1, x1 + delta, ... up to x2 equally likely.
class RF_uniform : public RF
{
public:
    RF_uniform() = default;
    RF_uniform(double first, double last, double step);
    using RF::Set;
    void Set(double first, double last, double step) override;

protected:
    double mean = 0.0;
    double range = 0.0;
};

// Normal density sampled over about mean - 3 sigma .. mean + 3 sigma.
class RF_gaussian : public RF
{
public:
    RF_gaussian() = default;
    RF_gaussian(double centre, double width, double step);
    using RF::Set;
    void Set(double centre, double width, double step) override;

protected:
    double mean = 0.0;
    double sigma = 0.0;
};

// Poisson probabilities of the values 0 .. 2000 / lambda - 1.
class RF_possion : public RF
{
public:
    RF_possion() = default;
    explicit RF_possion(double rate);
    using RF::Set;
    virtual void Set(double rate);

protected:
    double lambda = 0.0;
};

// Unnormalised density of orientations with modes every quarter turn.
class RF_pose : public RF
{
public:
    RF_pose() = default;
    RF_pose(double width, double step);
    using RF::Set;
    virtual void Set(double width, double step);

protected:
    double sigma = 0.0;
};

// Three-dimensional binned distribution over cells indexed (x, y, z).
class RF3D
{
public:
    RF3D();  // empty; one draw
    RF3D(const RF3D& o) = default;
    RF3D& operator=(const RF3D& o);  // copies everything but the stored deviate
    virtual ~RF3D() = default;

    virtual void Set(double xFirst, double xLast, double xStep, double yFirst, double yLast,
                     double yStep, double zFirst, double zLast, double zStep);
    virtual double pdf(double x, double y, double z);
    virtual void SetCdf();
    virtual bool normalize();

    // The nearest cell along each axis, ties going to the lower one.
    void GetIndex(int& i, int& j, int& k, double x, double y, double z);

private:
    SimpleMatrix3D<double> cells;
    double x1 = 0.0, y1 = 0.0, z1 = 0.0;
    double dx = 1.0, dy = 1.0, dz = 1.0;
    VectorZo<int32_t> samplingTable;
    double tableStep = 1.0;
    Rand rand;
};

#endif
