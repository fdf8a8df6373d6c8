// The pieces of the sample-data tool: nearest labelled voxel, structure table, halving, and
// the known transform's warp file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "tools/sample_atlas/aal_classes.h"
#include "tools/sample_atlas/downsample.h"
#include "tools/sample_atlas/known_transform.h"
#include "tests/support/ScratchDir.h"
#include "tools/sample_atlas/nearest_label.h"

namespace fs = std::filesystem;

namespace {

// The linear index has x varying fastest, so with nx = 9 and ny = 7, index 70 gives x = 70 % 9 =
// 7, y = (70 / 9) % 7 = 0 and z = 70 / 63 = 1; the whole-voxel squared distance is exact in a
// double.
double squaredDistance(const Grid& g, int64_t a, int64_t b)
{
    const int64_t ax = a % g.nx, ay = (a / g.nx) % g.ny, az = a / (int64_t(g.nx) * g.ny);
    const int64_t bx = b % g.nx, by = (b / g.nx) % g.ny, bz = b / (int64_t(g.nx) * g.ny);
    return double((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

// Against a brute-force search on grids with sparse and dense sources.
TEST(SampleAtlas, NearestSourceIsExact)
{
    Grid g;
    g.nx = 9;
    g.ny = 7;
    g.nz = 6;
    // A fixed-seed generator makes the source masks the same on every run; its state carries over
    // from one density to the next.
    uint32_t state = 12345;
    for (int density : {3, 40, 90}) {
        std::vector<uint8_t> isSource(g.count(), 0);
        for (auto& s : isSource) {
            state = state * 1664525u + 1013904223u;
            // The top eight bits taken mod 100 and compared with density mark roughly that
            // percentage of voxels as sources.
            s = (state >> 24) % 100 < uint32_t(density) ? 1 : 0;
        }
        // At least one source is forced in, so every voxel has a nearest one even at density 3.
        isSource[5] = 1;
        const std::vector<int64_t> nearest = nearestSource(g, isSource);
        for (int64_t i = 0; i < g.count(); ++i) {
            double best = 1e30;
            for (int64_t j = 0; j < g.count(); ++j)
                if (isSource[j])
                    best = std::min(best, squaredDistance(g, i, j));
            ASSERT_GE(nearest[i], 0);
            ASSERT_TRUE(isSource[nearest[i]]);
            // Distances are compared rather than indices, because several sources can be equally
            // near.
            EXPECT_EQ(squaredDistance(g, i, nearest[i]), best) << "voxel " << i;
            if (isSource[i]) {
                EXPECT_EQ(nearest[i], i);
            }
        }
    }
    // With no source at all, every entry is -1.
    const std::vector<int64_t> none = nearestSource(g, std::vector<uint8_t>(g.count(), 0));
    for (int64_t n : none)
        EXPECT_EQ(n, -1);
}

TEST(SampleAtlas, StructureTableAndRegions)
{
    testsupport::ScratchDir dir;
    const std::string file = dir.Path() + "/names.txt";
    std::ofstream(file) << "1 Precentral_L 2001\n2 Precentral_R 2002\n\n"
                           "91 Cerebelum_Crus1_L 9001\n92 Cerebelum_Crus1_R 9002\n"
                           "109 Vermis_1_2 9100\n";
    StructureTable table;
    ASSERT_TRUE(readStructureTable(file, table));
    // Value 3 is absent from the file, so its entry stays unknown.
    EXPECT_FALSE(table[3].known);
    struct Case
    {
        int value;
        bool voxelIsLeft;
        RegionLabel expected;
    };
    // For 1 and 2 the side in the name wins over the voxel's side, while value 109, whose name
    // carries no side, takes the side of the voxel.
    for (const Case& c : {Case{1, false, kLeftCerebrum}, Case{2, true, kRightCerebrum},
                          Case{91, false, kLeftCerebellum}, Case{92, true, kRightCerebellum},
                          Case{109, true, kLeftCerebellum}, Case{109, false, kRightCerebellum}})
        EXPECT_EQ(regionOf(table[c.value], c.voxelIsLeft), c.expected) << c.value;

    // Each of these one-line files must make the whole read fail: a name the reader rejects, the
    // values 0 and 300, a non-numeric value, and a line with missing fields.
    for (const char* bad : {"5 Nameless 1\n", "0 Precentral_L 1\n", "300 Precentral_L 1\n",
                            "x Precentral_L\n", "7\n"}) {
        std::ofstream(file) << bad;
        EXPECT_FALSE(readStructureTable(file, table)) << bad;
    }
    // A file that does not exist also makes the read fail.
    EXPECT_FALSE(readStructureTable(dir.Path() + "/missing.txt", table));
}

TEST(SampleAtlas, HalvingKeepsTheCentreAndVotesLabels)
{
    Grid fine;
    fine.nx = 5;
    fine.ny = 5;
    fine.nz = 3;
    // Sizes round up when halved, 5 to 3 and 3 to 2, and the voxel size doubles.
    const Grid coarse = halvedGrid(fine);
    EXPECT_EQ(coarse.nx, 3);
    EXPECT_EQ(coarse.nz, 2);
    EXPECT_EQ(coarse.voxel, 2.0);
    // Brain 1000 where x >= 2; label 1 at x == 2, label 2 beyond. The voxel centred on x == 2
    // averages 0, 1000, 1000 with weights 1/4, 1/2, 1/4 and votes label 1 (1/2) over 2 (1/4).
    std::vector<uint16_t> brain(fine.count(), 0);
    std::vector<uint8_t> labels(fine.count(), 0);
    for (int z = 0; z < fine.nz; ++z)
        for (int y = 0; y < fine.ny; ++y)
            for (int x = 2; x < fine.nx; ++x) {
                brain[fine.index(x, y, z)] = 1000;
                labels[fine.index(x, y, z)] = x == 2 ? 1 : 2;
            }
    const std::vector<uint16_t> halvedBrain = halveBrain(fine, brain);
    const std::vector<uint8_t> halvedLabels = halveLabels(fine, labels, halvedBrain);
    EXPECT_EQ(halvedBrain[coarse.index(0, 1, 0)], 0);
    EXPECT_EQ(halvedBrain[coarse.index(1, 1, 0)], 750);
    // Coarse x == 2 is centred on fine x == 4, the last column; its outer neighbour lies outside
    // the grid, so the weights 1/2 and 1/4 on x == 4 and x == 3 are renormalised, and both hold
    // 1000.
    EXPECT_EQ(halvedBrain[coarse.index(2, 1, 1)], 1000);  // edge: renormalised weights
    // The labels are halved against the halved brain, so a coarse voxel with brain 0 gets label 0.
    EXPECT_EQ(halvedLabels[coarse.index(0, 1, 0)], 0);
    EXPECT_EQ(halvedLabels[coarse.index(1, 1, 0)], 1);
    // Fine x == 3 and 4 both carry label 2, so it wins the vote.
    EXPECT_EQ(halvedLabels[coarse.index(2, 1, 1)], 2);
}

// The ".warp" file reads back through the library as a second-order warp that moves voxels by
// a few millimetres, as the definition in millimetres says.
TEST(SampleAtlas, KnownWarpFileMatchesItsDefinition)
{
    testsupport::ScratchDir dir;
    Grid g;
    g.nx = 91;
    g.ny = 109;
    g.nz = 91;
    g.voxel = 2.0;
    const std::string file = dir.Path() + "/known.warp";
    ASSERT_TRUE(writeKnownWarp(file, g, "subject_brain.img", "atlas_brain.img"));
    RGL_Warp header;
    RGL_Error error = 0;
    // The call returns coefficient rows that must be released with RGL_free_2; a null return means
    // the read failed.
    double** rows = RGL_read_rglw(file.c_str(), &header, &error);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(header.order, 2u);
    // A second-order polynomial in three variables has 1 + 3 + 6 = 10 coefficients.
    EXPECT_EQ(header.coeffp, 10u);
    EXPECT_STREQ(header.r_file, "atlas_brain.img");
    EXPECT_EQ(header.s.x_dim, 91u);
    double dx[10];
    double maxShift = 0.0;
    // The three bits of corner pick the ends of a box from 20 to 70 voxels in x and z and from 25
    // to 85 in y.
    for (int corner = 0; corner < 8; ++corner) {
        const double v[3] = {(corner & 1) ? 70.0 : 20.0, (corner & 2) ? 85.0 : 25.0,
                             (corner & 4) ? 70.0 : 20.0};
        double got[3];
        RGL_warp3D(rows, v[0], v[1], v[2], &got[0], &got[1], &got[2], 2, dx);
        // 2 mm voxels centred on voxel (45, 54, 45): voxel 20 in x is 2 * 20 - 90 = -50 mm.
        const std::array<double, 3> mm = {2 * v[0] - 90, 2 * v[1] - 108, 2 * v[2] - 90};
        const std::array<double, 3> atlas = atlasPointOf(mm);
        double shift = 0.0;
        for (int m = 0; m < 3; ++m) {
            const double centre = m == 1 ? 108 : 90;
            // The warp gives atlas voxels, that is atlas millimetres plus the centre, halved, and
            // it must match atlasPointOf at every corner within 1e-9.
            EXPECT_NEAR(got[m], (atlas[m] + centre) / 2.0, 1e-9);
            shift += (atlas[m] - mm[m]) * (atlas[m] - mm[m]);
        }
        maxShift = std::max(maxShift, std::sqrt(shift));
    }
    RGL_free_2(rows);
    EXPECT_GT(maxShift, 3.0);
    EXPECT_LT(maxShift, 15.0);

    const std::string longName(130, 'a');
    // A 130-character subject name must make the write fail.
    EXPECT_FALSE(writeKnownWarp(dir.Path() + "/long.warp", g, longName, "atlas_brain.img"));
}

}  // namespace
