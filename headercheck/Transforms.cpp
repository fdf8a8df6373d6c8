// Whether a NIfTI-1 header's coded transforms can place its voxel grid.
#include "headercheck/Transforms.h"

#include <cmath>
#include <sstream>

namespace headercheck {

namespace {

// Affine rows whose axes are this close to lying in a plane (the determinant relative to the
// product of the axes' lengths) cannot place voxels: they would collapse onto that plane.
constexpr double kSingularRatio = 1e-6;

// Indexed by srow row, to name the field in a defect message.
const char* const kRowNames[3] = {"srow_x", "srow_y", "srow_z"};

// A header value as a reader names it.
std::string ValueText(float value)
{
    // Uses the stream's default float formatting, so non-finite values are printed as the stream
    // prints them.
    std::ostringstream text;
    text << value;
    return text.str();
}

double Determinant(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// "sform_code C, but FIELD ...", or "" when the transform is not coded or can place the grid.
std::string CodedDefect(const char* codeName, int16_t code, const std::string& defect)
{
    // A transform with code 0 or below is never reported, even when its fields are broken, so
    // CheckTransforms weighs coded transforms only.
    if (code <= 0 || defect.empty())
        return "";
    return std::string(codeName) + " " + std::to_string(code) + ", but " + defect;
}

}  // namespace

std::string SformDefect(const float srow[3][4])
{
    // Finiteness is checked before any arithmetic, so the determinant and lengths below never meet
    // NaN or infinity.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            if (!std::isfinite(srow[row][col]))
                return std::string(kRowNames[row]) + "[" + std::to_string(col) + "] is " +
                       ValueText(srow[row][col]);
    for (int row = 0; row < 3; ++row)
        if (srow[row][0] == 0.0f && srow[row][1] == 0.0f && srow[row][2] == 0.0f)
            return std::string(kRowNames[row]) + "[0..2] are all 0";
    // Only columns 0 to 2, the axes, decide placement; column 3 is the offset and is checked only
    // for finiteness.
    double m[3][3];
    double lengths = 1.0;
    for (int col = 0; col < 3; ++col) {
        double squares = 0.0;
        for (int row = 0; row < 3; ++row) {
            m[row][col] = srow[row][col];
            squares += m[row][col] * m[row][col];
        }
        lengths *= std::sqrt(squares);
    }
    // Dividing out the axes' lengths makes the test independent of voxel size: axes (2,0,0),
    // (0,2,0) and (0,0,2) give determinant 8 against lengths 8, a ratio of 1, far above 1e-6.
    if (std::fabs(Determinant(m)) > kSingularRatio * lengths)
        return "";
    return "srow_x, srow_y and srow_z are singular";
}

std::string QformDefect(const Transforms& t)
{
    const char* const quaternNames[3] = {"quatern_b", "quatern_c", "quatern_d"};
    const char* const offsetNames[3] = {"qoffset_x", "qoffset_y", "qoffset_z"};
    // Each quaternion value is checked before the offset of the same index, so quatern_b is named
    // before qoffset_x, and qoffset_x before quatern_c.
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(t.quatern[i]))
            return std::string(quaternNames[i]) + " is " + ValueText(t.quatern[i]);
        if (!std::isfinite(t.qoffset[i]))
            return std::string(offsetNames[i]) + " is " + ValueText(t.qoffset[i]);
    }
    return "";
}

TransformCheck CheckTransforms(const Transforms& t)
{
    TransformCheck check;
    // Both defects are always computed; CodedDefect blanks the one whose code is not above 0.
    const std::string sform = CodedDefect("sform_code", t.sformCode, SformDefect(t.srow));
    const std::string qform = CodedDefect("qform_code", t.qformCode, QformDefect(t));
    const bool sformPlaces = t.sformCode > 0 && sform.empty();
    const bool qformPlaces = t.qformCode > 0 && qform.empty();
    // For example, sform_code 2 with a zero srow_y and qform_code 1 with finite values gives a
    // warning, while a broken sform with qform_code 0 falls to the fourth branch and is refused.
    if (!sform.empty() && qformPlaces)
        check.warning = sform + ": the sform cannot place the voxels; the qform (qform_code " +
                        std::to_string(t.qformCode) + ") places them";
    else if (!qform.empty() && sformPlaces)
        check.warning = qform + ": the qform cannot place the voxels; the sform (sform_code " +
                        std::to_string(t.sformCode) + ") places them";
    else if (!sform.empty() && !qform.empty())
        check.refusal = sform + "; " + qform + ": neither transform can place the voxels";
    else if (!sform.empty())
        check.refusal = sform + ": the sform cannot place the voxels and qform_code is " +
                        std::to_string(t.qformCode);
    else if (!qform.empty())
        check.refusal = qform + ": the qform cannot place the voxels and sform_code is " +
                        std::to_string(t.sformCode);
    // Both texts stay empty when no coded transform is defective, including a header with neither
    // coded.
    return check;
}

}  // namespace headercheck
