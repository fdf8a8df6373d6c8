// The linear map a NIfTI-1 header's scl_slope and scl_inter put on stored voxel values, and
// whether a scaled value fits an integer type: the one place both halves' readers take it from.
#ifndef HEADERCHECK_SCALING_H
#define HEADERCHECK_SCALING_H

#include <string>

#include "headercheck/PairHeader.h"

namespace headercheck {

// value = slope * stored + inter. A slope of 0 (no scaling, as NIfTI-1 says), slope 1 with
// inter 0, and every Analyze header leave the stored values as they are.
class Scaling
{
public:
    Scaling() = default;
    explicit Scaling(const PairLayout& layout);

    // True when the values read differ from those stored.
    bool Changes() const { return changes_; }
    // Computed in double from the header's float fields.
    double Apply(double stored) const { return slope_ * stored + inter_; }
    // "scl_slope 0.5, scl_inter 10"
    std::string Describe() const;

private:
    double slope_ = 1.0;
    double inter_ = 0.0;
    bool changes_ = false;
};

// True when `value` is a whole number from lowest to highest, judged in double precision (the
// precision Apply computes in), so the same header keeps or widens a type whatever the values'
// magnitude: 16777217.5 is no whole number, although it rounds to one in single precision.
bool IsWholeWithin(double value, double lowest, double highest);

// The whole number IsWholeWithin accepted, as the integer it stands for.
long long WholeValue(double value);

// Why a scaled value can't be held in an integer type from lowest to highest: names the
// scaling, the stored value and what it became.
std::string NotWholeRefusal(const Scaling& scaling, double stored, double lowest, double highest);

}  // namespace headercheck

#endif
