// The scaling of stored voxel values by a NIfTI-1 header.
#include "headercheck/Scaling.h"

#include <cmath>
#include <cstdio>

namespace headercheck {

// A slope of 0 means no scaling in NIfTI-1, and an Analyze header carries none, so both keep the
// default identity map with changes_ false.
Scaling::Scaling(const PairLayout& layout)
{
    if (!layout.nifti || layout.sclSlope == 0.0f)
        return;
    // The identity pair is left unmarked as well, so Changes() is true only when Apply can alter a
    // value.
    if (layout.sclSlope == 1.0f && layout.sclInter == 0.0f)
        return;
    slope_ = double(layout.sclSlope);
    inter_ = double(layout.sclInter);
    changes_ = true;
}

std::string Scaling::Describe() const
{
    char text[96];
    std::snprintf(text, sizeof text, "scl_slope %.9g, scl_inter %.9g", slope_, inter_);
    return text;
}

bool IsWholeWithin(double value, double lowest, double highest)
{
    // Written negated so that NaN fails too; 5.3 with highest 5 passes here but fails below, since
    // nearbyint gives 5 and 5 differs from 5.3.
    if (!(value >= lowest - 0.5 && value <= highest + 0.5))
        return false;
    const double nearest = std::nearbyint(value);
    return value == nearest && nearest >= lowest && nearest <= highest;
}

long long WholeValue(double value)
{
    // Meant for values IsWholeWithin accepted, which are already whole, so the rounding leaves
    // them unchanged.
    return std::llrint(value);
}

std::string NotWholeRefusal(const Scaling& scaling, double stored, double lowest, double highest)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "its scaling (%s) turns the stored value %.9g into %.9g, which is not a whole "
                  "number from %.9g to %.9g as this program holds the volume",
                  scaling.Describe().c_str(), stored, scaling.Apply(stored), lowest, highest);
    return text;
}

}  // namespace headercheck
