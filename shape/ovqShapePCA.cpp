/*
 * Implements a PCA model of fixed-length shape vectors and its binary shape record. Samples
 * gathered by AddTraingSample give a mean and leading components, by eigen-decomposing the
 * covariance or, in OVQ_ShapePCASvd, by an SVD of the centred samples; both end in
 * TakeLeadingComponents. ComputeAllProjections analyses one vector into projections, per-component
 * energies, a residual and its gradient through a sparse operator, and ComputeEnergy, PdeAt and
 * TestSteepestDescent read that state. _p_current points at the vector in use and is reset
 * wherever it could dangle. Records are read into a scratch model adopted only after every check
 * passes.
 */
#include "shape/ovqShapePCA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Public/OutputFiles.h"
#include "Public/RF.h"
#include "Public/mcDecompose.h"
#include "Public/mcHeap.h"

namespace {

// Only the first this many eigen- or singular values compete for the components.
const int kComponentHeapCapacity = 1000;
// Entries of C C^T - I at or below this magnitude are left out of the residual operator.
const double kResidualOperatorThreshold = 0.001;

// Why the four sizes of a shape record do not fit together, or null when they do.
const char* ShapeRecordProblem(const Matrix<double>& mean, const Matrix<double>& components,
                               const Matrix<double>& sigma, int32_t dim)
{
    if (dim < 0)
        return "negative vector length";
    // The mean must be dim × 1; with dim 0 any empty shape passes.
    if (int64_t(mean.rows()) * mean.cols() != dim || (dim > 0 && mean.cols() != 1))
        return "the mean is not a column of the vector length";
    const int n = components.cols();
    if (n > 0 && components.rows() != dim)
        return "the components do not have the vector length";
    // A model without components may carry either zero rows or dim rows.
    if (n == 0 && components.rows() != 0 && components.rows() != dim)
        return "the components do not have the vector length";
    // Spreads are n × 1 when there are components and empty when there are none.
    if (n > 0 ? (sigma.rows() != n || sigma.cols() != 1)
              : int64_t(sigma.rows()) * sigma.cols() != 0)
        return "the spreads do not match the components";
    return nullptr;
}

// The shape record of pca written to out; false when a write failed.
bool WriteShapeRecord(OVQ_ShapePCA& pca, std::ostream& out)
{
    // The record is assembled in memory before anything reaches out.
    ovq_record::RecordWriter w;
    pca.WriteRecord(w);
    return ovq_record::WriteAll(out, w.Bytes());
}

}  // namespace

// ---- OVQ_SparseOperator ----

void OVQ_SparseOperator::Clear()
{
    _rows.clear();
    _cols.clear();
    _values.clear();
}

// Entries are kept as three parallel arrays, one triple per entry, in the order appended;
// duplicates are kept and both count in Multiply.
void OVQ_SparseOperator::Append(int row, int col, float value)
{
    _rows.push_back(row);
    _cols.push_back(col);
    _values.push_back(value);
}

// out takes in's length; entries whose row or column lies beyond it are skipped, so an operator
// built for another length contributes only its overlap.
void OVQ_SparseOperator::Multiply(VectorZo<float>& out, const VectorZo<float>& in) const
{
    const int d = in.size();
    out.SetDimension(d, 1);
    out.InitValue(0.0f);
    for (size_t k = 0; k < _values.size(); ++k)
        if (_rows[k] < d && _cols[k] < d)
            out(_rows[k]) += static_cast<float>(in.Data(_cols[k]) * _values[k]);
}

// The count, then all rows, then all columns, then all values; Read expects this grouping.
void OVQ_SparseOperator::Write(ovq_record::RecordWriter& w) const
{
    const int32_t count = NumSparse();
    w.Int32(count);
    for (int32_t r : _rows)
        w.Int32(r);
    for (int32_t c : _cols)
        w.Int32(c);
    for (float v : _values)
        w.Float32(v);
}

const char* OVQ_SparseOperator::Read(ovq_record::RecordReader& r, int dim)
{
    int32_t count = 0;
    if (!r.Int32(count))
        return "the residual operator is cut short";
    // A count of 0 or below means an empty operator and consumes no further bytes.
    if (count <= 0) {
        Clear();
        return nullptr;
    }
    // Each entry takes 12 bytes, so the count is checked against the bytes left before anything is
    // allocated (count 100 needs 1200); this is also why the reads below go unchecked.
    if (uint64_t(count) * (2 * sizeof(int32_t) + sizeof(float)) > r.Left())
        return "the residual operator holds more entries than the file";
    const size_t n = static_cast<size_t>(count);
    std::vector<int32_t> rows(n), cols(n);
    std::vector<float> values(n);
    for (int32_t& v : rows)
        r.Int32(v);
    for (int32_t& v : cols)
        r.Int32(v);
    for (float& v : values)
        r.Float32(v);
    // Entries are swapped in only when all fit the vector length, so a refused operator leaves the
    // current one.
    for (size_t k = 0; k < n; ++k)
        if (rows[k] < 0 || rows[k] >= dim || cols[k] < 0 || cols[k] >= dim)
            return "a residual operator entry lies outside the vector length";
    _rows.swap(rows);
    _cols.swap(cols);
    _values.swap(values);
    return nullptr;
}

// ---- OVQ_ShapePCA ----

OVQ_ShapePCA::OVQ_ShapePCA() = default;

OVQ_ShapePCA::~OVQ_ShapePCA() = default;

OVQ_ShapePCASvd::~OVQ_ShapePCASvd() = default;

void OVQ_ShapePCA::ClearAllTrainingSamples()
{
    _v_samples.clear();
    // _p_current may point into the samples being removed.
    _p_current.p = nullptr;
}

int OVQ_ShapePCA::NumTrainingSamples() const
{
    return static_cast<int>(_v_samples.size());
}

bool OVQ_ShapePCA::AddTraingSample(const VectorZo<double>& v)
{
    // The first sample fixes the length; a vector of another length is refused.
    if (!_v_samples.empty() && v.size() != _v_samples.front().size())
        return false;
    _p_current.p = nullptr;  // the samples may move
    _v_samples.push_back(v);
    return true;
}

// Sets _dim to the sample length; with no samples the mean and _dim keep their values.
void OVQ_ShapePCA::ComputeMeanMeasure()
{
    if (_v_samples.empty())
        return;
    const int d = _v_samples.front().size();
    _dim = d;
    _mean.SetDimension(d, 1);
    _mean.InitValue(0.0);
    for (const VectorZo<double>& s : _v_samples)
        for (int j = 0; j < d; ++j)
            _mean(j) += s.Data(j);
    const double count = static_cast<double>(_v_samples.size());
    for (int j = 0; j < d; ++j)
        _mean(j) /= count;
}

// An index of 0 or more selects that sample as current (none when out of range); -1 keeps the
// vector ComputeAllProjections set. out is empty without a current vector or when its length
// differs from the mean's.
void OVQ_ShapePCA::SubtractMean(VectorZo<double>& out, int index)
{
    if (index >= 0)
        _p_current.p =
            index < NumTrainingSamples() ? &_v_samples[static_cast<size_t>(index)] : nullptr;
    const VectorZo<double>* current = _p_current.p;
    if (current == nullptr || current->size() != _mean.size()) {
        out.SetDimension(0, 0);
        return;
    }
    const int d = current->size();
    out.SetDimension(d, 1);
    for (int j = 0; j < d; ++j)
        out(j) = current->Data(j) - _mean.Data(j);
}

// Pops the n largest values: component column i copies the decomposition column of that value and
// sigma(i) is its spread. Callers cap n by what the heap holds; the old analysis is cleared
// because it used the old components.
template <class Heap, class Columns, class Spread>
void OVQ_ShapePCA::TakeLeadingComponents(Heap& heap, int n, int rows, Columns column, Spread spread)
{
    _sigma.SetDimension(n, 1);
    _components.SetDimension(rows, n);
    for (int i = 0; i < n; ++i) {
        DiscriminativeIndex best;
        heap.DeleteMax(best);
        for (int j = 0; j < rows; ++j)
            _components(j, i) = column(j, best.index);
        _sigma(i) = spread(best.value);
    }
    ClearAnalysis();
}

// The covariance is d × d in float, costs count × d² products and is divided by count; each
// eigenvalue enters the heap with its column index and the spread is its square root.
void OVQ_ShapePCA::EstimatePCAComponents(int n)
{
    if (_v_samples.empty())
        return;
    ComputeMeanMeasure();
    const int d = _dim;
    Matrix<float> covariance(d, d);
    covariance.InitValue(0.0f);
    VectorZo<double> v;
    for (int s = 0; s < NumTrainingSamples(); ++s) {
        SubtractMean(v, s);
        for (int p = 0; p < d; ++p)
            for (int q = 0; q < d; ++q)
                covariance(p, q) += static_cast<float>(v(q) * v(p));
    }
    const float count = static_cast<float>(NumTrainingSamples());
    for (int k = 0; k < covariance.size(); ++k)
        covariance(k) /= count;

    Matrix<float> values, vectors;
    Eigen<float>(covariance, values, vectors);
    MaxHeap<DiscriminativeIndex> heap(kComponentHeapCapacity);
    for (int k = 0; k < values.rows(); ++k)
        heap.Insert(DiscriminativeIndex(values(k, 0), k));
    const int competing = std::min(values.rows(), kComponentHeapCapacity);
    n = std::max(0, std::min(n, competing));
    TakeLeadingComponents(
        heap, n, d, [&](int j, int k) { return static_cast<double>(vectors(j, k)); },
        [](double value) { return static_cast<double>(std::sqrt(static_cast<float>(value))); });
}

// The centred samples form a d × count matrix; only singular values of magnitude above 1 compete,
// and a component's spread is the square root of its singular value.
void OVQ_ShapePCASvd::EstimatePCAComponents(int n)
{
    if (_v_samples.empty())
        return;
    ComputeMeanMeasure();
    const int d = _dim;
    const int count = NumTrainingSamples();
    Matrix<double> centred(d, count);
    VectorZo<double> v;
    for (int s = 0; s < count; ++s) {
        SubtractMean(v, s);
        for (int j = 0; j < d; ++j)
            centred(j, s) = v(j);
    }
    Matrix<double> U, V;
    VectorZo<double> W;
    ComputeSVD(U, W, V, centred);

    MaxHeap<DiscriminativeIndex> heap(kComponentHeapCapacity);
    int k = 0;
    for (int l = 0; l < W.size(); ++l) {
        if (std::fabs(W(l)) > 1.0) {
            heap.Insert(DiscriminativeIndex(std::fabs(W(l)), l));
            ++k;
        }
    }
    // n is capped by how many values passed the test and by the heap capacity.
    n = std::max(0, std::min(std::min(n, k), kComponentHeapCapacity));
    TakeLeadingComponents(
        heap, n, U.rows(), [&](int j, int l) { return U(j, l); },
        [](double value) { return std::sqrt(value); });
}

// Dot product of component column i with the centred vector; 0 for an unknown component or vectors
// shorter than _dim.
double OVQ_ShapePCA::ProjectToComponent(const VectorZo<double>& centred, int i)
{
    double sum = 0.0;
    if (i < 0 || i >= NumPCAComponents() || centred.size() < _dim || _components.rows() < _dim)
        return sum;
    for (int j = 0; j < _dim; ++j)
        sum += _components(j, i) * centred.Data(j);
    return sum;
}

void OVQ_ShapePCA::ClearAnalysis()
{
    _p_current.p = nullptr;
    _projections.SetDimension(0, 0);
    _proj_energy.SetDimension(0, 0);
    _centred.SetDimension(0, 0);
    _residual.SetDimension(0, 0);
    _residual_grad.SetDimension(0, 0);
    _residual_energy = 0.0;
}

// x is held by pointer in _p_current, so it must outlive later PdeAt and SubtractMean(-1) calls.
// The residual is C Cᵀ(x - mean) minus (x - mean), its energy the squared length times
// _residual_weight, and each component adds (p / sigma)²: p = 6, sigma = 3 gives 4.
bool OVQ_ShapePCA::ComputeAllProjections(const VectorZo<double>& x)
{
    const int d = _dim;
    const int n = NumPCAComponents();
    if (x.size() != d || _mean.size() != d || (n > 0 && _components.rows() != d) ||
        _sigma.size() != n) {
        ClearAnalysis();
        return false;
    }
    _p_current.p = &x;
    SubtractMean(_centred, -1);
    _projections.SetDimension(n, 1);
    _proj_energy.SetDimension(n, 1);
    _residual.SetDimension(d, 1);
    _residual.InitValue(0.0f);
    for (int i = 0; i < n; ++i) {
        const double p = ProjectToComponent(_centred, i);
        _projections(i) = p;
        _proj_energy(i) = (p / _sigma(i)) * (p / _sigma(i));
        for (int j = 0; j < d; ++j)
            _residual(j) += static_cast<float>(p * _components(j, i));
    }
    _residual_energy = 0.0;
    for (int j = 0; j < d; ++j) {
        _residual(j) -= static_cast<float>(_centred(j));
        _residual_energy += _residual(j) * _residual(j);
    }
    _residual_energy *= _residual_weight;
    // The gradient is the residual times the stored C Cᵀ - I, which holds only entries above the
    // threshold.
    _residual_op.Multiply(_residual_grad, _residual);
    return true;
}

double OVQ_ShapePCA::ComputeEnergy(const VectorZo<double>& x)
{
    // A failed analysis has been cleared, so the energy then comes out 0.
    ComputeAllProjections(x);
    double energy = _residual_energy;
    for (int i = 0; i < _proj_energy.size(); ++i)
        energy += _proj_energy(i);
    return energy;
}

// Minus five times the derivative, along entry j, of the energy ComputeEnergy sums: 2 p_i c_ji /
// sigma_i² per component plus 2 × weight × gradient from the residual. 0 for j outside the
// analysis, or when projections do not match the component count, as after ClearAnalysis.
double OVQ_ShapePCA::PdeAt(int j)
{
    const int n = NumPCAComponents();
    if (j < 0 || j >= _residual_grad.size() || _projections.size() != n)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += 2 * _projections(i) * _components(j, i) / (_sigma(i) * _sigma(i));
    return -5 *
           (static_cast<double>(_residual_grad(j)) * 2 * static_cast<double>(_residual_weight) +
            sum);
}

// Mode 0 gives the mean, -1 the mean plus a random mix of all components, 1 and 2 the mean plus or
// minus ten spreads of component i (sigma 2 adds ±20 times its column). Other modes, or i out of
// range in modes 1 and 2, give an empty vector.
void OVQ_ShapePCA::Synthesize(VectorZo<double>& out, int mode, int i)
{
    const int d = _mean.size();
    const int n = NumPCAComponents();
    const bool oneComponent = (mode == 1 || mode == 2) && i >= 0 && i < n;
    if (mode != -1 && mode != 0 && !oneComponent) {
        out.SetDimension(0, 0);
        return;
    }
    out.SetDimension(d, 1);
    for (int j = 0; j < d; ++j)
        out(j) = _mean.Data(j);
    if (mode == -1) {
        // One distribution per coefficient, each drawn once. A component without a positive
        // spread has no distribution to draw from and keeps coefficient 0.
        std::vector<double> b(static_cast<size_t>(n), 0.0);
        for (int k = 0; k < n; ++k) {
            const double s = _sigma(k);
            if (!(s > 0.0) || !std::isfinite(s))
                continue;
            RF_gaussian coefficient;
            coefficient.Set(0.0, 3 * s, 0.3 * s);
            b[static_cast<size_t>(k)] = coefficient.SamplingOnce();
        }
        for (int j = 0; j < d; ++j) {
            double deviation = 0.0;
            for (int k = 0; k < n; ++k)
                deviation += _components(j, k) * b[static_cast<size_t>(k)];
            out(j) += deviation;
        }
    } else if (oneComponent) {
        const double step = (mode == 1 ? 10 : -10) * _sigma(i);
        for (int j = 0; j < d; ++j)
            out(j) += step * _components(j, i);
    }
}

// Up to 100 steps, each re-analysing y and subtracting the projection gradient and 0.1 times the
// residual gradient; the loop stops once an analysis fails.
VectorZo<double> OVQ_ShapePCA::TestSteepestDescent(const VectorZo<double>& start)
{
    VectorZo<double> y(start);
    const int n = NumPCAComponents();
    for (int step = 0; step < 100; ++step) {
        if (!ComputeAllProjections(y))
            break;
        for (int k = 0; k < _dim; ++k) {
            double g = 0.0;
            for (int i = 0; i < n; ++i)
                g += 2 * _projections(i) * _components(k, i) / (_sigma(i) * _sigma(i));
            y(k) = y(k) - g - 0.1 * _residual_grad(k);
        }
    }
    _p_current.p = nullptr;  // y is about to go
    return y;
}

void OVQ_ShapePCA::RebuildResidualOperator()
{
    _residual_op.Clear();
    const int d = _dim;
    const int n = _components.rows() == d ? NumPCAComponents() : 0;
    for (int j = 0; j < d; ++j) {
        for (int k = 0; k < d; ++k) {
            double sum = 0.0;
            for (int l = 0; l < n; ++l)
                sum += _components(k, l) * _components(j, l);
            const double value = sum - (j == k ? 1.0 : 0.0);
            if (std::fabs(value) > kResidualOperatorThreshold)
                _residual_op.Append(j, k, static_cast<float>(value));
        }
    }
}

// Fields in the order ReadRecord expects; the operator is rebuilt first so the stored one matches
// the stored components, which is why writing changes the model.
void OVQ_ShapePCA::WriteRecord(ovq_record::RecordWriter& w)
{
    w.MatrixRecord(_mean);
    w.MatrixRecord(_components);
    w.MatrixRecord(_sigma);
    w.Int32(_dim);
    RebuildResidualOperator();
    _residual_op.Write(w);
}

// Sizes are cross-checked before the operator is read so its entries can be tested against dim;
// only a complete record is adopted, so any refusal leaves this model as it was. With wholeInput,
// trailing bytes are refused.
const char* OVQ_ShapePCA::ReadRecord(ovq_record::RecordReader& r, bool wholeInput)
{
    OVQ_ShapePCA read;
    if (!r.MatrixRecord(read._mean) || !r.MatrixRecord(read._components) ||
        !r.MatrixRecord(read._sigma) || !r.Int32(read._dim))
        return "the shape record is cut short or announces more than the file holds";
    if (const char* problem =
            ShapeRecordProblem(read._mean, read._components, read._sigma, read._dim))
        return problem;
    if (const char* problem = read._residual_op.Read(r, read._dim))
        return problem;
    if (wholeInput && r.Left() != 0)
        return "bytes follow the shape record";
    AdoptRecordOf(read);
    return nullptr;
}

// Takes the record part only: training samples stay and the old analysis is cleared.
void OVQ_ShapePCA::AdoptRecordOf(const OVQ_ShapePCA& other)
{
    _mean = other._mean;
    _components = other._components;
    _sigma = other._sigma;
    _dim = other._dim;
    _residual_op = other._residual_op;
    ClearAnalysis();
}

std::ofstream& OVQ_ShapePCA::operator>>(std::ofstream& out)
{
    WriteShapeRecord(*this, out);
    return out;
}

// On success the stream is placed just past the record so data after it can still be read; clear()
// drops the end-of-input state left by reading the rest. On refusal a message is printed and
// failbit set.
std::ifstream& OVQ_ShapePCA::operator<<(std::ifstream& in)
{
    const std::istream::pos_type start = in.tellg();
    std::vector<char> bytes;
    const char* problem = "the stream cannot be read";
    if (ovq_record::ReadRest(in, bytes)) {
        ovq_record::RecordReader r(bytes.data(), bytes.size());
        problem = ReadRecord(r);
        if (problem == nullptr) {
            in.clear();
            in.seekg(start + static_cast<std::streamoff>(r.Position()));
            return in;
        }
    }
    std::printf("Shape record refused: %s\n", problem);
    in.setstate(std::ios::failbit);
    return in;
}

bool OVQ_ShapePCA::SaveToFile(const char* path)
{
    return path != nullptr && WriteFileFromStream(path, [this](std::ostream& out) {
               return WriteShapeRecord(*this, out);
           });
}

// The whole file must be exactly one record, and a file not read whole is refused without a
// message.
bool OVQ_ShapePCA::LoadFromFile(const char* path)
{
    std::vector<char> bytes;
    bool opened = false;
    if (!ovq_record::ReadWholeFile(path, bytes, opened))
        return false;
    ovq_record::RecordReader r(bytes.data(), bytes.size());
    if (const char* problem = ReadRecord(r, true)) {
        std::printf("Shape record refused: %s: %s\n", path, problem);
        return false;
    }
    return true;
}
