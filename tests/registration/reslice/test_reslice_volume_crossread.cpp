// The labelling tool's label reslicing end to end across both libraries: atlas labels written
// by the volume library, resliced by RGL_do_warp_reslice as the tool calls it (nearest
// neighbour, alternate reslice file, overwrite), read back by the volume library.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "registration/rgl_reslice.h"
#include "registration/rgl_transform.h"
#include "tests/registration/RglTestSupport.h"
#include "vol3d/vol3d.h"

namespace {

using rgltest::TempDir;

int label_at(int x, int y, int z)
{
    return (3 * x + y + 5 * z) % 11 + 1;
}

TEST(WarpResliceCrossRead, AtlasLabelsReachTheSubjectGridThroughTheVolumeLibrary)
{
    TempDir dir;
    Vol3D<unsigned char> labels;
    ASSERT_TRUE(labels.setsize(9, 8, 5));
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                labels.data()[(z * 8 + y) * 9 + x] = static_cast<unsigned char>(label_at(x, y, z));
    labels.resx = labels.resy = labels.resz = 1.0f;
    const std::string atlas_labels = dir.file("atlas_labels.img");
    ASSERT_TRUE(labels.write(atlas_labels));

    // Atlas-to-subject warp of order 2: the subject grid is 10 x 7 x 5 voxels of 0.9375 mm.
    RGL_Warp header;
    std::memset(&header, 0, sizeof header);
    header.order = 2;
    header.coeffp = 10;
    header.coord = 3;
    std::strcpy(header.s_file, "masked.brain.img");
    std::strcpy(header.r_file, "atlas_brain.img");
    header.s = RGL_Key_info{16, 10, 7, 5, 0.9375, 0.9375, 0.9375};
    header.r = RGL_Key_info{16, 9, 8, 5, 1.0, 1.0, 1.0};
    double rows[3][10] = {{0.5, 0.8125, 0.0625, 0, 0.0078125, 0, 0, 0, 0, 0},
                          {-0.25, 0, 1.0625, 0, 0, 0.015625, 0, 0, 0, 0},
                          {0.125, 0, 0, 0.9375, 0, 0, 0, 0, 0, 0}};
    double* e[3] = {rows[0], rows[1], rows[2]};
    const std::string warp = dir.file("atlas_to_brain.warp");
    ASSERT_EQ(RGL_write_rglw(warp.c_str(), 1, e, &header), 0);

    const std::string out = dir.file("warped.labels.img");
    const unsigned window[3] = {0, 0, 0};
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_do_warp_reslice("warp_reslice", out.c_str(), atlas_labels.c_str(),
                                               warp.c_str(), 0, window, 1.0, nullptr, nullptr, 1);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << output;

    Vol3D<unsigned short> warped;
    ASSERT_TRUE(warped.read(out, KERV::Analyze75));
    ASSERT_EQ(warped.dimX(), 10);
    ASSERT_EQ(warped.dimY(), 7);
    ASSERT_EQ(warped.dimZ(), 5);
    EXPECT_EQ(warped.resx, 0.9375f);
    EXPECT_EQ(warped.resz, 0.9375f);
    unsigned labelled = 0;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 10; ++i) {
                const double x = 0.5 + 0.8125 * i + 0.0625 * j + 0.0078125 * i * i;
                const double y = -0.25 + 1.0625 * j + 0.015625 * i * j;
                const double z = 0.125 + 0.9375 * k;
                int want = 0;
                if (x >= 0 && x <= 8 && y >= 0 && y <= 7 && z >= 0 && z <= 4) {
                    // 8-bit labels load as label * 256 and pass nearest-neighbour unchanged.
                    want = 256 * label_at(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)),
                                          int(std::floor(z + 0.5)));
                    ++labelled;
                }
                ASSERT_EQ(warped.data()[(k * 7 + j) * 10 + i], want) << i << "," << j << "," << k;
            }
    EXPECT_GT(labelled, 200u);
}

}  // namespace
