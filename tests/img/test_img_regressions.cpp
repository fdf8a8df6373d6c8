// Inputs that exposed faults of the volume readers (data/regressions/<fuzz target>/, written by
// data/make_regressions.py), replayed the way fuzz_img_load3d feeds them: the same bytes as a
// ".3dm" file and as an Analyze pair whose header is the first 348 bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "img/ImgIO.h"
#include "tests/img/ImgTestSupport.h"
#include "tests/support/RegressionFixtures.h"

namespace {

using ::testing::HasSubstr;
using namespace imgtest;

const std::string kRegressions = std::string(NEURAKIT_SOURCE_DIR) + "/tests/img/data/regressions";

struct Expected
{
    const char* target;
    const char* name;
    const char* asDm3;     // what reading the bytes as a ".3dm" file prints
    RGL_Error headerCode;  // RGL_open_header's outcome for the pair's header
    const char* asPair;    // what reading the pair prints, when its header is read on
};

const char* const kNotADm3 = "refused: dimensions 348 x 0 x 0 are not all positive";

const Expected kExpected[] = {
    {"fuzz_img_load3d", "datatype4_bitpix8", kNotADm3, RGL_INFO_BITS_ERROR, ""},
    {"fuzz_img_load3d", "datatype16_bitpix16", kNotADm3, RGL_INFO_BITS_ERROR, ""},
    {"fuzz_img_load3d", "negative_dimension", kNotADm3, RGL_INFO_DIM_ERROR, ""},
    {"fuzz_img_load3d", "vox_offset_nan", kNotADm3, RGL_INFO_OFFSET_ERROR, ""},
    {"fuzz_img_load3d", "dim4_32767", kNotADm3, RGL_INFO_DIM_ERROR, ""},
    {"fuzz_img_load3d", "image_trailing_byte", kNotADm3, 0,
     "refused: it holds 49 bytes, its header describes 48 (vox_offset 0 and 4 x 3 x 2 voxels of "
     "2 bytes)\n"},
    {"fuzz_img_load3d", "dm3_trailing_byte",
     "refused: 2 x 3 x 4 elements of 2 bytes need 48 bytes, the file holds 49 after its "
     "dimensions\n",
     RGL_READ_HEADER_FILE_ERROR, ""},
    {"fuzz_img_load3d", "dm3_height_halved",
     "refused: 2 x 2 x 4 elements of 2 bytes need 32 bytes, the file holds 48 after its "
     "dimensions\n",
     RGL_READ_HEADER_FILE_ERROR, ""},
    {"fuzz_img_load3d", "pixdim_nan", kNotADm3, RGL_READ_HEADER_FILE_ERROR, ""},
    {"fuzz_img_load3d", "pixdim_inf", kNotADm3, RGL_READ_HEADER_FILE_ERROR, ""},
    {"fuzz_img_load3d", "pixdim_1e30", kNotADm3, RGL_READ_HEADER_FILE_ERROR, ""},
    {"fuzz_img_load3d", "dim0_5", kNotADm3, RGL_INFO_DIM_ERROR, ""},
    {"fuzz_img_load3d", "dim0_0", kNotADm3, RGL_INFO_DIM_ERROR, ""},
    {"fuzz_img_load3d", "nifti_pair_scl_inter_nan", kNotADm3, RGL_READ_HEADER_FILE_ERROR, ""},
    {"fuzz_img_load3d", "nifti_pair_slope_half", kNotADm3, 0,
     "refused: its scaling (scl_slope 0.5, scl_inter 0) turns the stored value 7 into 3.5, which "
     "is "
     "not a whole number from -32768 to 32767 as this program holds the volume\n"},
};

class ImgRegressions : public TempDirTest
{
protected:
    // Loads path through Load3dDataFile into a volume filled before; false, and the one line
    // of standard error.
    std::string ExpectRefused(const std::string& path)
    {
        HeapMatrix3D<short> v;
        v.SetDimension(1, 1, 2);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Load3dDataFile(path.c_str(), v)) << path;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        return said;
    }
};

TEST_F(ImgRegressions, EveryInputIsRefusedWithItsMessage)
{
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        const Bytes input = ReadBytes(kRegressions + "/" + e.target + "/" + e.name);
        ASSERT_FALSE(input.empty());

        WriteBytes(Path("in.3dm"), input);
        EXPECT_THAT(ExpectRefused(Path("in.3dm")),
                    HasSubstr("Volume file " + Path("in.3dm") + " " + e.asDm3));

        const size_t headerBytes = std::min<size_t>(input.size(), RGL_HEADER_BYTES);
        WriteBytes(Path("pair.hdr"), Bytes(input.begin(), input.begin() + headerBytes));
        WriteBytes(Path("pair.img"), Bytes(input.begin() + headerBytes, input.end()));
        RGL_Fptrs pair;
        RGL_Key_info key;
        int flag[3] = {0, 0, 0};
        ::testing::internal::CaptureStderr();
        RGL_open_header(Path("pair.hdr").c_str(), &pair, &key, flag);
        const std::string headerOutput = ::testing::internal::GetCapturedStderr();
        const RGL_Error code = pair.errcode;
        RGL_close_header(&pair);
        EXPECT_EQ(code, e.headerCode) << headerOutput;
        if (code != 0) {
            EXPECT_THAT(headerOutput, HasSubstr(Path("pair.hdr")));
            continue;
        }
        EXPECT_EQ(ExpectRefused(Path("pair.img")),
                  "image file " + Path("pair.img") + " " + e.asPair);
        HeapMatrix3D<short> labels;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadLabelImgToMatrix3D(Path("pair.img").c_str(), labels));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(labels.size(), 0);
    }
}

// An input added to data/regressions needs its entry in the table above.
TEST_F(ImgRegressions, EveryFixtureHasAnExpectation)
{
    testsupport::ExpectEveryFixtureListed(kRegressions, kExpected);
}

}  // namespace
