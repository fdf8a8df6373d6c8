// The subjects of the segmentation sample data: per-subject recipes, the size and kind of
// their deformations, and subjects made from a small synthetic template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "SegSampleTestSupport.h"
#include "tools/sample_atlas/lattice_field.h"
#include "tools/seg_sample/sample_set.h"
#include "tools/seg_sample/seg_subject.h"

using namespace seg_sample_test;

namespace {

// Solves the square system a x = b by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (size_t r = n; r-- > 0;) {
        double sum = b[r];
        for (size_t k = r + 1; k < n; ++k)
            sum -= a[r][k] * x[k];
        x[r] = sum / a[r][r];
    }
    return x;
}

// The terms of a full third-order polynomial in three variables (20 terms).
std::vector<double> cubicTerms(const PointMm& p)
{
    std::vector<double> t;
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 3 - i; ++j)
            for (int k = 0; k <= 3 - i - j; ++k)
                t.push_back(std::pow(p[0], i) * std::pow(p[1], j) * std::pow(p[2], k));
    return t;
}

// Least-squares fits by a third-order polynomial over a fixed set of points.
class CubicFit
{
public:
    explicit CubicFit(const std::vector<PointMm>& points)
    {
        for (const PointMm& p : points)
            terms_.push_back(cubicTerms(p));
        const size_t n = terms_[0].size();
        normal_.assign(n, std::vector<double>(n, 0.0));
        for (const std::vector<double>& t : terms_)
            for (size_t r = 0; r < n; ++r)
                for (size_t c = 0; c < n; ++c)
                    normal_[r][c] += t[r] * t[c];
    }

    // The part of `values` that the best fit leaves unexplained: residual RMS over the RMS
    // about the mean.
    double unexplained(const std::vector<double>& values) const
    {
        const size_t n = normal_.size();
        std::vector<double> rhs(n, 0.0);
        double mean = 0.0;
        for (size_t i = 0; i < values.size(); ++i) {
            for (size_t r = 0; r < n; ++r)
                rhs[r] += terms_[i][r] * values[i];
            mean += values[i];
        }
        mean /= double(values.size());
        const std::vector<double> coefficients = solve(normal_, rhs);
        double residual = 0.0, spread = 0.0;
        for (size_t i = 0; i < values.size(); ++i) {
            double fit = 0.0;
            for (size_t r = 0; r < n; ++r)
                fit += coefficients[r] * terms_[i][r];
            residual += (values[i] - fit) * (values[i] - fit);
            spread += (values[i] - mean) * (values[i] - mean);
        }
        return std::sqrt(residual / spread);
    }

private:
    std::vector<std::vector<double>> terms_;
    std::vector<std::vector<double>> normal_;
};

// A synthetic template on a 1 mm grid: brain everywhere (so a sample from outside the
// generation box would show as 0), two structures near the centre with values 37 and 200.
LabelledTemplate blobTemplate()
{
    LabelledTemplate t;
    t.grid = makeGrid(81, 75, 71, 1.0);
    t.brain.assign(t.grid.count(), 0.0f);
    t.labels.assign(t.grid.count(), 0);
    for (int z = 0; z < t.grid.nz; ++z)
        for (int y = 0; y < t.grid.ny; ++y)
            for (int x = 0; x < t.grid.nx; ++x) {
                const PointMm p = voxelToMm(t.grid, x, y, z);
                const int64_t i = t.grid.index(x, y, z);
                t.brain[i] = static_cast<float>(1500.0 + 10.0 * p[0] + 5.0 * p[1]);
                const double left = std::hypot(std::hypot(p[0] + 6.0, p[1]), p[2]);
                const double right = std::hypot(std::hypot(p[0] - 7.0, p[1] - 2.0), p[2] + 1.0);
                if (left < 5.0) {
                    t.labels[i] = 37;
                    t.brain[i] = 800.0f;
                } else if (right < 4.0) {
                    t.labels[i] = 200;
                    t.brain[i] = 2600.0f;
                }
            }
    t.structures = {{37, "Left_blob"}, {200, "Right_blob"}};
    return t;
}

std::set<int> valueSet(const std::vector<uint8_t>& labels)
{
    return std::set<int>(labels.begin(), labels.end());
}

}  // namespace

TEST(SegRecipe, EverySubjectHasItsOwnRepeatableRecipeWithinTheResidualBounds)
{
    std::set<uint64_t> seeds;
    for (int k = 0; k < 40; ++k) {
        const SubjectRecipe r = segRecipe(20240612, k), again = segRecipe(20240612, k);
        EXPECT_EQ(r.seed, again.seed);
        EXPECT_EQ(r.rotationDegrees, again.rotationDegrees);
        EXPECT_EQ(r.shiftMm, again.shiftMm);
        for (uint64_t s = r.seed; s < r.seed + 4; ++s)
            seeds.insert(s);
        for (int a = 0; a < 3; ++a) {
            EXPECT_LE(std::fabs(r.rotationDegrees[a]), kResidualRotationDegrees);
            EXPECT_LE(std::fabs(r.scale[a] - 1.0), kResidualScale);
            EXPECT_LE(std::fabs(r.shiftMm[a]), kResidualShiftMm);
        }
        EXPECT_EQ(r.displacementLongestMm, kSegDeformationMm);
    }
    // No two subjects share a random stream (displacement, bias, noise or affine).
    EXPECT_EQ(seeds.size(), 160u);
    EXPECT_NE(segRecipe(1, 0).seed, segRecipe(2, 0).seed);
    EXPECT_NE(segRecipe(1, 0).rotationDegrees, segRecipe(1, 1).rotationDegrees);
}

// Over a box the size of the cropped sample data, each subject's smoothed-noise field reaches
// close to its stated longest vector and never beyond, moves the typical voxel by a few
// millimetres, and is far from any third-order polynomial; the whole map from subject to
// template stays within the reach bound the generation box is made for. Measured on the
// first twelve subjects: longest 3.87 to 4.00 mm, RMS 1.48 to 2.00 mm, the best cubic leaves
// 42 % to 74 % of a component unexplained, the map reaches at most 5.4 mm (bound 11.1).
TEST(SegDeformation, AFewMillimetresOfSmoothedNoiseNotAPolynomial)
{
    const Grid box = makeGrid(107, 95, 81, 1.0);
    std::vector<PointMm> points;
    for (int z = 0; z < box.nz; z += 4)
        for (int y = 0; y < box.ny; y += 4)
            for (int x = 0; x < box.nx; x += 4)
                points.push_back(voxelToMm(box, x, y, z));
    PointMm low, high;
    gridBoxMm(box, low, high);
    const double radius = std::sqrt(high[0] * high[0] + high[1] * high[1] + high[2] * high[2]);
    const CubicFit cubic(points);
    for (int k = 0; k < 4; ++k) {
        const SubjectRecipe recipe = segRecipe(20240612, k);
        const SampleDeformation d = makeDeformation(box, recipe);
        double longest = 0.0, squares = 0.0, reach = 0.0;
        std::vector<double> component[3];
        for (const PointMm& p : points) {
            const PointMm v = d.displacement.at(p);
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            longest = std::max(longest, length);
            squares += length * length;
            for (int a = 0; a < 3; ++a)
                component[a].push_back(v[a]);
            const PointMm source = d.atlasPointOf(p);
            reach = std::max(reach, std::hypot(std::hypot(source[0] - p[0], source[1] - p[1]),
                                               source[2] - p[2]));
        }
        const double rms = std::sqrt(squares / double(points.size()));
        EXPECT_LE(longest, kSegDeformationMm + 1e-9) << k;
        EXPECT_GE(longest, 0.75 * kSegDeformationMm) << k;
        EXPECT_GE(rms, 1.0) << k;
        EXPECT_LE(rms, 3.0) << k;
        EXPECT_LE(reach, reachBoundMm(radius)) << k;
        for (int a = 0; a < 3; ++a)
            EXPECT_GE(cubic.unexplained(component[a]), 0.3) << k << " axis " << a;
    }
}

// Every template point that a voxel of the output box (or of its halving ring) comes from lies
// within the generation box, or beyond a side of it that is the template's edge: in the middle
// of the template, and at its low x and high z edges; the whole grid needs nothing more.
TEST(SegGenerationBox, HoldsEverySourceOrReachesTheTemplateEdge)
{
    const Grid grid = makeGrid(121, 111, 101, 1.0);
    std::vector<VoxelBox> outputs(4);
    outputs[0].low = {40, 35, 30};
    outputs[0].high = {80, 70, 60};
    outputs[1].low = {0, 35, 30};
    outputs[1].high = {50, 80, 60};
    outputs[2].low = {20, 10, 55};
    outputs[2].high = {90, 60, 100};
    outputs[3] = wholeBox(grid);
    EXPECT_TRUE(generationBox(outputs[3], grid) == wholeBox(grid));  // every side an edge
    for (size_t b = 0; b < outputs.size(); ++b) {
        const VoxelBox& out = outputs[b];
        const VoxelBox gen = generationBox(out, grid);
        const Grid genGrid = gen.grid(1.0);
        const int n[3] = {grid.nx, grid.ny, grid.nz};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(gen.size(a) % 2, 1) << b;
            EXPECT_LE(gen.low[a], out.low[a]);
            EXPECT_GE(gen.high[a], out.high[a]);
            EXPECT_GE(gen.low[a], 0);
            EXPECT_LT(gen.high[a], n[a]);
        }
        for (int k = 0; k < 3 && b < 3; ++k) {
            const SampleDeformation d = makeDeformation(genGrid, segRecipe(3, k));
            double outside = 0.0;  // farthest source beyond a side that is not an edge
            for (int z = out.low[2] - kHalvingRing; z <= out.high[2] + kHalvingRing; z += 3)
                for (int y = out.low[1] - kHalvingRing; y <= out.high[1] + kHalvingRing; y += 3)
                    for (int x = out.low[0] - kHalvingRing; x <= out.high[0] + kHalvingRing;
                         x += 3) {
                        const PointMm p =
                            voxelToMm(genGrid, x - gen.low[0], y - gen.low[1], z - gen.low[2]);
                        const PointMm v = mmToVoxel(genGrid, d.atlasPointOf(p));
                        for (int a = 0; a < 3; ++a) {
                            const double at = v[a] + gen.low[a];
                            if (gen.low[a] > 0)
                                outside = std::max(outside, gen.low[a] - at);
                            if (gen.high[a] < n[a] - 1)
                                outside = std::max(outside, at - gen.high[a]);
                        }
                    }
            EXPECT_LE(outside, 0.0) << "box " << b << " subject " << k;
        }
    }
}

TEST(SegSubjectMaker, CroppedSubjectsKeepTheStructuresAndNeverSampleBeyondTheBox)
{
    const LabelledTemplate atlas = blobTemplate();
    for (int voxel : {1, 2}) {
        SegSampleLayout layout;
        layout.voxel = voxel;
        layout.crop = true;
        layout.marginMm = 6.0;
        SegSubjectMaker maker;
        ASSERT_TRUE(maker.prepare(atlas, layout));
        const Grid& out = maker.outputGrid();
        EXPECT_EQ(out.voxel, double(voxel));
        // The structures span 21 x 10 x 9 voxels; with the margin the box holds at least
        // 33 x 22 x 21 mm (exactly that at 1 mm), and much less than the template.
        EXPECT_GE(out.nx * voxel, 33);
        EXPECT_GE(out.ny * voxel, 22);
        EXPECT_GE(out.nz * voxel, 21);
        if (voxel == 1) {
            EXPECT_EQ(out.count(), 33 * 22 * 21);
        }
        EXPECT_LT(out.nx * voxel, 50);
        const SampleSubject a = maker.make(7, 0), again = maker.make(7, 0), b = maker.make(7, 1);
        ASSERT_EQ(int64_t(a.brain.size()), out.count());
        EXPECT_EQ(a.brain, again.brain);
        EXPECT_EQ(a.labels, again.labels);
        EXPECT_NE(a.brain, b.brain);
        EXPECT_NE(a.labels, b.labels);
        for (const SampleSubject* s : {&a, &b}) {
            EXPECT_EQ(valueSet(s->labels), (std::set<int>{0, 37, 200})) << voxel;
            EXPECT_EQ(missingStructure(s->labels, atlas.structures), 0);
            // The template's brain fills its grid, so a zero would be a sample from beyond the
            // generation box.
            EXPECT_EQ(std::count(s->brain.begin(), s->brain.end(), 0.0f), 0) << voxel;
        }
    }
}

TEST(SegSubjectMaker, WholeGridAndUnusableLayouts)
{
    const LabelledTemplate atlas = blobTemplate();
    SegSampleLayout layout;
    layout.voxel = 2;
    SegSubjectMaker maker;
    ASSERT_TRUE(maker.prepare(atlas, layout));
    EXPECT_EQ(maker.outputGrid().nx, 41);
    EXPECT_EQ(maker.outputGrid().ny, 38);
    EXPECT_EQ(maker.outputGrid().nz, 36);
    EXPECT_EQ(maker.make(3, 2).labels.size(), size_t(41 * 38 * 36));
    layout.voxel = 3;
    EXPECT_FALSE(maker.prepare(atlas, layout));
    layout.voxel = 1;
    layout.crop = true;
    LabelledTemplate empty = atlas;
    std::fill(empty.labels.begin(), empty.labels.end(), 0);
    EXPECT_FALSE(maker.prepare(empty, layout));
    LabelledTemplate coarse = atlas;
    coarse.grid.voxel = 2.0;
    EXPECT_FALSE(maker.prepare(coarse, layout));
}

// Every encoding the tool offers is read by the segmentation program's own reader, with the
// values the volume library reads (halved where 16-bit data exceed 32767, as that reader
// does), and the labels keep their values.
TEST(SegSamplePairs, EveryOfferedEncodingIsReadBySegmentation)
{
    TempDir dir;
    const LabelledTemplate atlas = blobTemplate();
    SegSampleLayout layout;
    layout.crop = true;
    SegSubjectMaker maker;
    ASSERT_TRUE(maker.prepare(atlas, layout));
    const SampleSubject subject = maker.make(5, 0);
    std::vector<std::string> files;
    std::vector<ReaderSummary> expected;
    for (const Encoding& e : sampleEncodings()) {
        if (!readableBySegmentation(e))
            continue;
        const std::string name = std::string("s_") + e.name;
        ASSERT_TRUE(writeSubjectPair(dir.path(), name, subject, e));
        for (const char* part : {".brain.img", ".label.hdr"}) {
            const std::string file = dir.path() + "/" + name + part;
            Grid g;
            std::vector<double> values;
            ASSERT_TRUE(loadAsDoubles(file, g, values));
            files.push_back(file);
            expected.push_back(summaryOf(g, values, e.kind == VoxelKind::Uint16 && part[1] == 'b'));
        }
    }
    EXPECT_EQ(files.size(), 8u);  // uint8, two signed 16-bit ranges, unsigned 16-bit
    std::vector<ReaderSummary> read;
    ASSERT_TRUE(readWithSegmentationReader(files, dir.path(), read));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(read[i] == expected[i]) << files[i];
        EXPECT_GT(read[i].high, 0) << files[i];
    }
    EXPECT_EQ(read[1].high, 200);  // the labels' largest value
}
