// RGL_do_reslice with the scanline models (6, 7, 10-13): a stored identity ".rgl" transform
// reproduces the reslice volume with every one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registration/rgl_reslice.h"
#include "registration/rgl_transform.h"
#include "tests/registration/RglTestSupport.h"

namespace {

const unsigned kDim = 6;

// Values run from 3000 to 42880 (3000 + 997 * 40), so each fits an unsigned 16-bit voxel. A step
// of one in x, y or z changes the residue by 7, 3 or 5 (mod 41), never 0, so neighbours differ by
// at least 997 and a shifted voxel could never pass the tolerance of 1.
unsigned voxel_value(unsigned x, unsigned y, unsigned z)
{
    return 3000 + 997 * ((x * 7 + y * 3 + z * 5) % 41);
}

// A 6 x 6 x 6 16-bit Analyze pair at `base`.
void write_volume(const std::string& base)
{
    rgltest::HeaderFields f;
    f.x_dim = f.y_dim = f.z_dim = kDim;
    f.x_size = f.y_size = f.z_size = 1.0f;
    rgltest::Bytes image;
    for (unsigned z = 0; z < kDim; ++z)
        for (unsigned y = 0; y < kDim; ++y)
            for (unsigned x = 0; x < kDim; ++x) {
                const unsigned v = voxel_value(x, y, z);
                // Each voxel is stored low byte first, then high byte, with x varying fastest,
                // then y, then z.
                image.push_back(static_cast<unsigned char>(v & 0xFF));
                image.push_back(static_cast<unsigned char>(v >> 8));
            }
    rgltest::write_pair(base, rgltest::analyze_header(f), image);
}

// An identity ".rgl" record between two grids of the volume's geometry.
void write_identity_rgl(const std::string& path, const std::string& r_file)
{
    RGL_Rgl16 record;
    // Zeroing first leaves every field not set below, and the tail of each name, at zero.
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.s_file, "standard.img");
    // Copying at most size - 1 bytes keeps the last byte of r_file at the zero set above, so a
    // long path is cut but stays terminated.
    std::strncpy(record.r_file, r_file.c_str(), sizeof record.r_file - 1);
    record.s = RGL_Key_info{16, kDim, kDim, kDim, 1.0, 1.0, 1.0};
    record.r = record.s;
    double rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double* e[4] = {rows[0], rows[1], rows[2], rows[3]};
    // With every voxel size 1.0 the writer has no row to rescale, so the stored matrix is the
    // identity exactly.
    ASSERT_EQ(RGL_write_rgl16(path.c_str(), 1, e, 0, &record), 0);
}

}  // namespace

TEST(RglScanlineDriver, EveryScanlineModelReproducesTheVolumeThroughAnIdentity)
{
    rgltest::TempDir dir;
    write_volume(dir.file("vol"));
    write_identity_rgl(dir.file("t.rgl"), dir.file("vol.img"));
    // Each model writes its own output file, so a later model never meets an earlier model's file
    // at its output path.
    for (unsigned model : {6u, 7u, 10u, 11u, 12u, 13u}) {
        SCOPED_TRACE(model);
        const std::string out = dir.file("out" + std::to_string(model));
        const std::vector<unsigned> window = {2, 2, 2};
        // The driver's printed messages are captured and shown only when its code is non-zero.
        testing::internal::CaptureStdout();
        const RGL_Error code =
            RGL_do_reslice("scanline", dir.file("t.rgl").c_str(), out.c_str(), nullptr, model,
                           window.data(), 0, 1.0, nullptr, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(code, 0) << printed;
        rgltest::Loaded back;
        rgltest::load_into(back, out);
        ASSERT_NE(back.volume, nullptr) << back.output;
        for (unsigned z = 0; z < kDim; ++z)
            for (unsigned y = 0; y < kDim; ++y)
                for (unsigned x = 0; x < kDim; ++x)
                    EXPECT_NEAR(back.volume[z][y][x], voxel_value(x, y, z), 1) << x << y << z;
    }
}
