// Response function of one active class over the bins of a feature, the building block of the
// multi-class GentleBoost weak learner.
#ifndef PBT_PBTMFFUNCION_H
#define PBT_PBTMFFUNCION_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <iosfwd>

#include "Public/Matrix.h"
#include "Public/RF.h"

// Response of one active class over the feature bins, with its training data while trained.
class PbtMfFuncion
{
public:
    static constexpr int kMinRecordSize = 2 + 2 + 8 + 20;  // an empty response

    PbtMfFuncion() = default;
    // A copy takes every field; an assignment only the class numbers and the response.
    PbtMfFuncion(const PbtMfFuncion& other) = default;
    PbtMfFuncion& operator=(const PbtMfFuncion& other);
    virtual ~PbtMfFuncion() = default;

    // Response from the class histogram a and the rest histogram b.
    virtual void Learn(const RF& a, const RF& b);

    double h(double x);
    double h_index(int bin);
    void SetNumSamples(int n);
    int NumSamples() const { return _numSamples; }
    int IdActiveClass() const { return _activeClass; }
    void ClearTrainingData();

    void save(std::ostream& out);
    void load(std::istream& in);

    int16_t _activeClass = 0;
    int16_t _classId = 0;
    RF _response;
    const float* _featureValues = nullptr;       // training only; owned by the sample set
    const VectorZo<double>* _weights = nullptr;  // training only; owned by the sample set
    int32_t _numSamples = 0;
    VectorZo<int> _binIndices;
};

#endif
