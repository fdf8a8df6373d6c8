// Spatial transformation models: exact derivatives against central differences, arrays fully
// overwritten, the in-plane structure, and the geometric conventions of the rigid family.
#include "LinearTestSupport.h"

#include <cstring>
#include <string>
#include <tuple>

using lineartest::ModelArrays;
using lineartest::ModelCase;
using lineartest::WorstError;

namespace {

// Default descriptions for evaluate: the two grids differ in every dimension and every voxel size,
// so mixing up the reslice and standard spaces, or two axes, changes the results.
const RGL_Key_info kStandard = lineartest::description(40, 36, 30, 1.0, 1.2, 1.5);
const RGL_Key_info kReslice = lineartest::description(44, 38, 26, 1.1, 0.9, 2.0);

// The model takes the reslice description before the standard one; evaluate keeps that order in
// one place, so each test passes only parameters, arrays and the zooming flag.
void evaluate(const ModelCase& c, const std::vector<double>& p, ModelArrays& a, bool zooming,
              const RGL_Key_info& reslice = kReslice, const RGL_Key_info& standard = kStandard)
{
    c.model(p.data(), a.e, a.de, a.ee, &reslice, &standard, zooming);
}

// Each parameter is a pair (index into lineartest::model_cases(), zooming).
class ModelDerivatives : public ::testing::TestWithParam<std::tuple<size_t, bool>>
{};

TEST_P(ModelDerivatives, MatchCentralDifferencesAtRandomParameters)
{
    const ModelCase c = lineartest::model_cases()[std::get<0>(GetParam())];
    const bool zooming = std::get<1>(GetParam());
    const unsigned int n = c.parameters;
    // Seeding from the parameter count keeps every run reproducible while giving models of
    // different sizes different draws.
    std::mt19937 rng(1234 + n);
    // With h = 1e-6 the central difference has truncation error of order h*h and rounding error of
    // order 1e-16/h, about 1e-10, both far below the 1e-6 tolerance.
    const double h = 1e-6;
    for (int draw = 0; draw < 5; ++draw) {
        const std::vector<double> p = lineartest::random_parameters(c, rng);
        ModelArrays at(n), plus(n), minus(n);
        evaluate(c, p, at, zooming);
        WorstError first, second;
        // For parameter k, (e(p+h) - e(p-h)) / 2h estimates de[..][k], and the same difference of
        // de[..][l] estimates ee[..][k][l]; only l <= k is compared.
        for (unsigned int k = 0; k < n; ++k) {
            std::vector<double> pp = p, pm = p;
            pp[k] += h;
            pm[k] -= h;
            evaluate(c, pp, plus, zooming);
            evaluate(c, pm, minus, zooming);
            for (int m = 0; m < 4; ++m)
                for (int q = 0; q < 4; ++q) {
                    first.add(at.de[m][q][k], (plus.e[m][q] - minus.e[m][q]) / (2 * h));
                    for (unsigned int l = 0; l <= k; ++l)
                        second.add(at.ee[m][q][k][l],
                                   (plus.de[m][q][l] - minus.de[m][q][l]) / (2 * h));
                }
        }
        // The worst discrepancy over all 16 entries and all parameters must stay below 1e-6 on
        // each of the five draws.
        EXPECT_LT(first.worst, 1e-6) << c.name << " draw " << draw;
        EXPECT_LT(second.worst, 1e-6) << c.name << " draw " << draw;
    }
}

TEST_P(ModelDerivatives, OverwriteEveryEntryWhateverTheArraysHeld)
{
    const ModelCase c = lineartest::model_cases()[std::get<0>(GetParam())];
    const bool zooming = std::get<1>(GetParam());
    const unsigned int n = c.parameters;
    // from_nan is used as constructed and from_sevens is filled with 7, so an entry the model does
    // not write either differs between the two or shows up as NaN.
    ModelArrays from_nan(n), from_sevens(n);
    from_sevens.fill(7.0);
    evaluate(c, c.typical, from_nan, zooming);
    evaluate(c, c.typical, from_sevens, zooming);
    for (int m = 0; m < 4; ++m)
        for (int q = 0; q < 4; ++q) {
            ASSERT_FALSE(std::isnan(from_nan.e[m][q])) << c.name;
            // memcmp compares the bit patterns of e, so even 0.0 against -0.0 counts as a
            // difference.
            EXPECT_EQ(0, std::memcmp(&from_nan.e[m][q], &from_sevens.e[m][q], sizeof(double)));
            for (unsigned int k = 0; k < n; ++k) {
                ASSERT_FALSE(std::isnan(from_nan.de[m][q][k])) << c.name;
                EXPECT_EQ(from_nan.de[m][q][k], from_sevens.de[m][q][k]);
                for (unsigned int l = 0; l <= k; ++l) {
                    ASSERT_FALSE(std::isnan(from_nan.ee[m][q][k][l])) << c.name;
                    EXPECT_EQ(from_nan.ee[m][q][k][l], from_sevens.ee[m][q][k][l]);
                }
            }
        }
    // At the typical parameters the weight corner is 1 for every model in both zooming modes.
    EXPECT_EQ(from_nan.e[3][3], 1.0);
}

// Test names join the model's name with _zooming or _stored, so a failure names both the model and
// the mode.
std::string model_case_name(const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info)
{
    return std::string(lineartest::model_cases()[std::get<0>(info.param)].name) +
           (std::get<1>(info.param) ? "_zooming" : "_stored");
}

// Range(0, 10) times Bool gives twenty instances: indexes 0 to 9 of model_cases(), each with and
// without zooming.
INSTANTIATE_TEST_SUITE_P(AllModels, ModelDerivatives,
                         ::testing::Combine(::testing::Range<size_t>(0, 10), ::testing::Bool()),
                         model_case_name);

// In-plane models: z' = z, and (but for the perspective model) w' = 1, for any parameters.
TEST(InPlaneModels, KeepZAndTheWeightRow)
{
    std::mt19937 rng(99);
    for (const ModelCase& c : lineartest::model_cases()) {
        if (!c.in_plane)
            continue;
        // Among the in-plane cases, the one with 8 parameters is treated as the perspective model,
        // and its weight column is not checked.
        const bool perspective = c.parameters == 8;
        for (int zooming = 0; zooming < 2; ++zooming) {
            ModelArrays a(c.parameters);
            evaluate(c, lineartest::random_parameters(c, rng), a, zooming);
            for (int m = 0; m < 4; ++m)
                for (int q = 0; q < 4; ++q) {
                    // z_entry covers the z row and the z column; w_entry covers the weight column
                    // above the corner. For example, e[2][2] must be 1, e[0][2] must be 0, and
                    // every derivative of these entries must be 0.
                    const bool z_entry = m == 2 || q == 2;
                    const bool w_entry = q == 3 && m != 3;
                    if (!z_entry && !(w_entry && !perspective))
                        continue;
                    EXPECT_EQ(a.e[m][q], m == q ? 1.0 : 0.0) << c.name << " " << m << "," << q;
                    for (unsigned int k = 0; k < c.parameters; ++k) {
                        EXPECT_EQ(a.de[m][q][k], 0.0) << c.name;
                        for (unsigned int l = 0; l <= k; ++l)
                            EXPECT_EQ(a.ee[m][q][k][l], 0.0) << c.name;
                    }
                }
        }
    }
}

// Rigid family at rest: identical descriptions give the identity; with zooming a cubic-grid
// index goes to the stored index of the same place.
TEST(RigidModels, RestPositionIsIdentityOrCubicScaling)
{
    // Voxel sizes 1, 1.25 and 2 make x the smallest, so with zooming the expected diagonal is 1,
    // 1/1.25 = 0.8 and 1/2 = 0.5.
    const RGL_Key_info same = lineartest::description(20, 18, 16, 1.0, 1.25, 2.0);
    struct Case
    {
        RGL_SpatialModel* model;
        std::vector<double> rest;
        bool in_plane;
    };
    // Rest vectors are zeros, with trailing ones for the 7-, 9- and 4-parameter models; each entry
    // also records whether the model is in-plane.
    const std::vector<Case> cases = {
        {RGL_uv3D6, {0, 0, 0, 0, 0, 0}, false},
        {RGL_uv3D7, {0, 0, 0, 0, 0, 0, 1}, false},
        {RGL_uv3D9, {0, 0, 0, 0, 0, 0, 1, 1, 1}, false},
        {RGL_uv2D3, {0, 0, 0}, true},
        {RGL_uv2D4, {0, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        for (int zooming = 0; zooming < 2; ++zooming) {
            ModelArrays a(static_cast<unsigned int>(c.rest.size()));
            c.model(c.rest.data(), a.e, a.de, a.ee, &same, &same, zooming);
            // Without zooming the diagonal is all ones; in-plane models keep z at 1 even with
            // zooming.
            const double diag[3] = {zooming ? 1.0 : 1.0, zooming ? 1.0 / 1.25 : 1.0,
                                    zooming && !c.in_plane ? 1.0 / 2.0 : 1.0};
            for (int m = 0; m < 4; ++m)
                for (int q = 0; q < 4; ++q) {
                    // Off-diagonal entries, the translation row included, must be 0, and the
                    // weight corner must be 1.
                    const double expected = m == q ? (m < 3 ? diag[m] : 1.0) : 0.0;
                    EXPECT_NEAR(a.e[m][q], expected, 1e-12) << m << "," << q << " zoom " << zooming;
                }
        }
    }
}

// The standard centre goes to the reslice centre, and one unit of p moves every image by
// 1/(2 xoom2) of a reslice x voxel even when the reslice x size is not the smallest.
TEST(RigidModels, CentresMeetAndTranslationUnitIsHalfTheSmallestVoxel)
{
    const std::vector<double> rest = {0, 0, 0, 0, 0, 0};
    ModelArrays a(6);
    // RGL_uv3D6 is called directly with this file's descriptions, reslice first, at zero
    // parameters and without zooming.
    RGL_uv3D6(rest.data(), a.e, a.de, a.ee, &kReslice, &kStandard, 0);
    const double centre[4] = {(kStandard.x_dim - 1) / 2.0, (kStandard.y_dim - 1) / 2.0,
                              (kStandard.z_dim - 1) / 2.0, 1.0};
    const double expected[3] = {(kReslice.x_dim - 1) / 2.0, (kReslice.y_dim - 1) / 2.0,
                                (kReslice.z_dim - 1) / 2.0};
    // Row-vector convention: mapped coordinate q is the sum over m of centre[m] * e[m][q], so row
    // 3 holds the translation. The standard centre (19.5, 17.5, 14.5) must land on the reslice
    // centre (21.5, 18.5, 12.5).
    for (int q = 0; q < 3; ++q) {
        double mapped = 0.0;
        for (int m = 0; m < 4; ++m)
            mapped += centre[m] * a.e[m][q];
        EXPECT_NEAR(mapped, expected[q], 1e-10);
    }
    // xoom2 is the reslice x size over the smallest reslice size, 1.1 / 0.9 ≈ 1.222, giving about
    // -0.409 for x. y is the smallest, so its derivative is exactly -0.5. z gives -1 / (2 *
    // 2.222), about -0.225.
    const double xoom2 = kReslice.x_size / 0.9;
    EXPECT_NEAR(a.de[3][0][3], -1.0 / (2.0 * xoom2), 1e-15);
    EXPECT_NEAR(a.de[3][1][4], -0.5, 1e-15);
    EXPECT_NEAR(a.de[3][2][5], -1.0 / (2.0 * (2.0 / 0.9)), 1e-15);
    // Millimetre distances are kept: the x axis step of 1 mm in the standard volume moves
    // 1/1.1 reslice x voxels.
    EXPECT_NEAR(a.e[0][0], kStandard.x_size / kReslice.x_size, 1e-12);
}

TEST(FixedDeterminantModel, KeepsTheVoxelAreaRatio)
{
    // Standard voxel area is 1 * 2 = 2 and reslice area is 2 * 2 = 4, so the stored determinant is
    // 2 / 4 = 0.5. In cubic units the areas become 0.5 * 0.5 = 0.25 and 2 * 2 = 4, giving 0.0625.
    const RGL_Key_info standard = lineartest::description(10, 10, 10, 1.0, 2.0, 0.5);
    const RGL_Key_info reslice = lineartest::description(10, 10, 10, 2.0, 2.0, 3.0);
    const std::vector<double> p = {1.3, 0.2, 4.0, -0.1, 2.5};
    for (int zooming = 0; zooming < 2; ++zooming) {
        ModelArrays a(5);
        RGL_uv2D5(p.data(), a.e, a.de, a.ee, &reslice, &standard, zooming);
        const double determinant = a.e[0][0] * a.e[1][1] - a.e[1][0] * a.e[0][1];
        EXPECT_NEAR(determinant, zooming ? 0.0625 : 0.5, 1e-14);
        // p[2] and p[4] land unchanged in the translation row in both modes.
        EXPECT_EQ(a.e[3][0], 4.0);
        EXPECT_EQ(a.e[3][1], 2.5);
    }
}

}  // namespace
