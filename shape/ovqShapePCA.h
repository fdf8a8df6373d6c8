// Principal-component model of fixed-length shape vectors.
//
//   OVQ_SparseOperator : copyable coordinate list (row, column, float value) with the
//                        sparse-matrix record layout; holds the residual operator of a model.
//   OVQ_ShapePCA       : mean, leading components and their spreads of a set of training
//                        vectors (covariance eigen-decomposition); shape energy, shape force,
//                        synthesis, and the shape record.
//   OVQ_ShapePCASvd    : the same model estimated by a singular-value decomposition of the
//                        centred training vectors; the variant of the per-structure models.
//
// Shape record (little-endian, no header): mean as a matrix record (d x 1 float64),
// components (d x n, row-major), spreads (n x 1), int32 d, then the residual operator:
// int32 count and, when count > 0, count int32 rows, count int32 columns, count float32
// values. The reader checks every size against the others and against the bytes it holds.
#ifndef SHAPE_OVQSHAPEPCA_H
#define SHAPE_OVQSHAPEPCA_H

#include <cstdint>
#include <fstream>
#include <vector>

#include "Public/Matrix.h"
#include "shape/ovqRecordIO.h"

// Sparse operator as a list of entries in the order they were appended.
class OVQ_SparseOperator
{
public:
    void Clear();
    void Append(int row, int col, float value);
    int NumSparse() const { return static_cast<int>(_values.size()); }
    int Row(int k) const { return _rows[static_cast<size_t>(k)]; }
    int Col(int k) const { return _cols[static_cast<size_t>(k)]; }
    float Value(int k) const { return _values[static_cast<size_t>(k)]; }

    // out (a column of in's length) = this x in, entries in order, in float.
    void Multiply(VectorZo<float>& out, const VectorZo<float>& in) const;

    void Write(ovq_record::RecordWriter& w) const;
    // Reads the record; null on success, else why it was refused (this operator unchanged).
    // Every row and column must lie in 0..dim-1.
    const char* Read(ovq_record::RecordReader& r, int dim);

private:
    std::vector<int32_t> _rows;
    std::vector<int32_t> _cols;
    std::vector<float> _values;
};

// Principal components of training vectors, estimated from their covariance matrix.
class OVQ_ShapePCA
{
public:
    OVQ_ShapePCA();
    OVQ_ShapePCA(const OVQ_ShapePCA&) = default;
    OVQ_ShapePCA& operator=(const OVQ_ShapePCA&) = default;
    virtual ~OVQ_ShapePCA();

    // Writes the shape record (rebuilding the residual operator first); the stream's state
    // tells whether it was written.
    virtual std::ofstream& operator>>(std::ofstream& out);
    // Reads a shape record from the read position; a refused record leaves the model
    // unchanged, prints why and fails the stream.
    virtual std::ifstream& operator<<(std::ifstream& in);
    virtual void ClearAllTrainingSamples();
    // Mean of the training vectors (nothing without samples); sets the vector length.
    virtual void ComputeMeanMeasure();
    // The record alone in a file. False when the file cannot be opened or written (save) or
    // cannot be opened or holds anything but one acceptable record (load; model unchanged).
    virtual bool SaveToFile(const char* path);
    virtual bool LoadFromFile(const char* path);
    virtual int NumTrainingSamples() const;
    // Appends a copy; false (nothing added) for a vector whose length differs from the first
    // sample's.
    virtual bool AddTraingSample(const VectorZo<double>& v);
    // Mean, then the n leading components and spreads. Nothing without samples; n is limited
    // to the eigenvalues available (at most the first 1000 compete).
    virtual void EstimatePCAComponents(int n);
    // Sum over j < d of component i (element j) times centred[j].
    virtual double ProjectToComponent(const VectorZo<double>& centred, int i);
    // Analyses x (referenced, not copied: it must outlive the analysis). False, with the
    // analysis emptied, when x or the model do not have the model's vector length.
    virtual bool ComputeAllProjections(const VectorZo<double>& x);
    // Analyses x; residual energy plus the projection energies.
    virtual double ComputeEnergy(const VectorZo<double>& x);
    // out = mean + a deviation: mode -1 a random draw along every component, 0 none, 1 and 2
    // +10 and -10 spreads along component i; any other mode (or a component i that does not
    // exist) leaves out without elements.
    virtual void Synthesize(VectorZo<double>& out, int mode, int i);
    // Shape force on element j of the vector last analysed; 0 without an analysis of that
    // element.
    virtual double PdeAt(int j);
    // 100 steps of steepest descent on the shape energy from start.
    virtual VectorZo<double> TestSteepestDescent(const VectorZo<double>& start);
    // out = current vector - mean, as a column; index >= 0 makes sample `index` the current
    // vector first. out is empty when there is no current vector or the lengths differ.
    virtual void SubtractMean(VectorZo<double>& out, int index);

    int NumPCAComponents() const { return _components.cols(); }
    int VectorSize() const { return _dim; }

    const VectorZo<double>& Mean() const { return _mean; }
    const Matrix<double>& Components() const { return _components; }
    const VectorZo<double>& Sigma() const { return _sigma; }
    const VectorZo<double>& Projections() const { return _projections; }
    const VectorZo<double>& ProjectionEnergies() const { return _proj_energy; }
    const VectorZo<float>& Residual() const { return _residual; }
    const VectorZo<float>& ResidualGradient() const { return _residual_grad; }
    double ResidualEnergy() const { return _residual_energy; }
    const OVQ_SparseOperator& ResidualOperator() const { return _residual_op; }
    float ResidualWeight() const { return _residual_weight; }

    // The shape record into / from bytes. ReadRecord returns null on success, else why the
    // record was refused (the model then unchanged); with wholeInput the record must end the
    // bytes. A read model has no analysis.
    void WriteRecord(ovq_record::RecordWriter& w);
    const char* ReadRecord(ovq_record::RecordReader& r, bool wholeInput = false);
    // Takes over the stored model (mean, components, spreads, length, residual operator) of
    // another model; the training vectors stay and the analysis is cleared.
    void AdoptRecordOf(const OVQ_ShapePCA& other);

protected:
    // Rebuilds the residual operator C C^T - I from its entries above 0.001 in magnitude.
    void RebuildResidualOperator();
    void ClearAnalysis();
    // Takes the n largest entries of the heap as components (columns of `vectors`) with
    // spreads from `spread`.
    template <class Heap, class Columns, class Spread>
    void TakeLeadingComponents(Heap& heap, int n, int rows, Columns column, Spread spread);

    // A pointer that a copy of the model does not take over: the copy does not analyse the
    // vector its source was analysing.
    struct CurrentVector
    {
        CurrentVector() = default;
        CurrentVector(const CurrentVector&) {}
        CurrentVector& operator=(const CurrentVector&)
        {
            p = nullptr;
            return *this;
        }
        const VectorZo<double>* p = nullptr;
    };

    VectorZo<double> _mean;
    Matrix<double> _components;
    VectorZo<double> _sigma;
    int _dim = 0;
    std::vector<VectorZo<double>> _v_samples;
    CurrentVector _p_current;
    VectorZo<double> _projections;
    VectorZo<double> _proj_energy;
    VectorZo<double> _centred;
    OVQ_SparseOperator _residual_op;
    VectorZo<float> _residual;
    VectorZo<float> _residual_grad;
    double _residual_energy = 0.0;
    float _residual_weight = 0.1f;
};

// The model with components from a singular-value decomposition of the centred vectors.
class OVQ_ShapePCASvd : public OVQ_ShapePCA
{
public:
    OVQ_ShapePCASvd() = default;
    ~OVQ_ShapePCASvd() override;

    // At most n components, only those whose singular value exceeds 1.0; none when the
    // vectors are shorter than the number of samples. Spreads are square roots of the
    // singular values.
    void EstimatePCAComponents(int n) override;
};

#endif
