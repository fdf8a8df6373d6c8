// Inputs that exposed faults of the readers (kept in data/regressions/<fuzz target>/), replayed
// the way their fuzz target feeds them: each ends in a clear result, and no reader holds more
// memory than the file gives plus the fixed buffers of its streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "AllocationPeak.h"
#include "VolumeTestSupport.h"
#include "vol3d/volumeloader.h"

using namespace voltest;

namespace {

const std::string kRegressions =
    std::string(NEURAKIT_SOURCE_DIR) + "/tests/volume/data/regressions";

// zlib's stream state and buffers and the reader's own small records: what reading any file
// costs whatever its header claims.
constexpr int64_t kStreamOverhead = 256 * 1024;

struct Outcome
{
    bool loaded = false;
    int typeId = -2;  // duffTypeID of the loaded volume
    bool bitVolume = false;
    int dims[3] = {0, 0, 0};
    std::string messages;  // standard output and standard error
    int64_t peak = -1;
};

bool isGzip(const Bytes& b)
{
    return b.size() >= 2 && b[0] == 0x1f && b[1] == 0x8b;
}

// The file name a fuzz target gives an input.
std::string nameFor(const std::string& target, const Bytes& input)
{
    if (target == "fuzz_volume_nifti")
        return isGzip(input) ? "in.nii.gz" : "in.nii";
    if (target == "fuzz_volume_duff")
        return "in.duff";
    if (target == "fuzz_volume_analyze")
        return "in.img";
    return "in.uif";
}

Outcome load(const TempDir& dir, const std::string& name)
{
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<Vol3DBase> volume;
    outcome.peak = alloctest::AllocationPeak::Measure(
        [&] { volume.reset(VolumeLoader::load(dir.file(name))); });
    outcome.messages =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (volume) {
        outcome.loaded = true;
        outcome.typeId = volume->duffTypeID();
        outcome.bitVolume = dynamic_cast<Vol3D<VBit>*>(volume.get()) != nullptr;
        outcome.dims[0] = volume->dimX();
        outcome.dims[1] = volume->dimY();
        outcome.dims[2] = volume->dimZ();
    }
    return outcome;
}

struct Expectation
{
    const char* target;
    const char* name;
    const char* message;  // for a refusal; empty when the file must load
    int dims[3];          // of a loaded volume
};

const Expectation kExpected[] = {
    {"fuzz_volume_duff",
     "product_wraps_to_29386_voxels",
     "too many voxels (122183 x 74297 x 2032065302)",
     {}},
    {"fuzz_volume_duff",
     "product_wraps_to_no_voxel",
     "too many voxels (4194304 x 2097152 x 2097152)",
     {}},
    {"fuzz_volume_duff", "bit_volume_as_written", "", {40, 3, 2}},
    {"fuzz_volume_nifti",
     "gzip_claims_4mib_holds_4kib",
     "refused: it holds 4752 bytes, its header describes 4194656",
     {}},
    {"fuzz_volume_nifti", "datatype_complex64_le", "unsupported datatype 32 (complex64)", {}},
    {"fuzz_volume_nifti", "datatype_complex64_be", "unsupported datatype 32 (complex64)", {}},
    {"fuzz_volume_nifti", "datatype_int64_le", "unsupported datatype 1024 (int64)", {}},
    {"fuzz_volume_nifti", "datatype_int64_be", "unsupported datatype 1024 (int64)", {}},
    {"fuzz_volume_nifti", "datatype_uint64_le", "unsupported datatype 1280 (uint64)", {}},
    {"fuzz_volume_nifti", "datatype_uint64_be", "unsupported datatype 1280 (uint64)", {}},
    {"fuzz_volume_nifti", "nifti2", "NIfTI-2 is not supported", {}},
    {"fuzz_volume_nifti", "two_dimensional_5x4", "dim[0] 2 is not 3 or 4", {}},
    {"fuzz_volume_nifti", "vox_offset_348", "vox_offset 348 lies inside the header", {}},
    {"fuzz_volume_nifti",
     "bitpix_disagrees",
     "datatype 2 (unsigned 8-bit integer) and bitpix 16 disagree",
     {}},
    {"fuzz_volume_nifti", "pixdim_nan", "pixdim[1] nan is not a voxel size along x", {}},
    {"fuzz_volume_nifti",
     "data_past_image",
     "refused: it holds 401 bytes, its header describes 400",
     {}},
    {"fuzz_volume_nifti", "scl_slope_nan", "scl_slope nan is not a finite number", {}},
    {"fuzz_volume_nifti",
     "gzip_one_byte_long",
     "refused: it holds 401 bytes, its header describes 400",
     {}},
    // Read as unsigned: glmax was taken unswapped (65536) and decided a NIfTI-1 file's sign.
    {"fuzz_volume_nifti", "int16_be_glmax_256", "", {4, 3, 2}},
    // Read and used without the trailer's CRC and length, or with bytes after the stream.
    {"fuzz_volume_nifti", "gzip_trailer_cut", "refused: its gzip data are damaged or cut", {}},
    {"fuzz_volume_nifti", "gzip_zeros_after", "refused: its gzip data are damaged or cut", {}},
    // Refused as "datatype 1024 and bitpix 4096 disagree", not naming sizeof_hdr.
    {"fuzz_volume_analyze",
     "sizeof_hdr_swapped_alone",
     "sizeof_hdr is 348 only in the other byte order than the rest of the header",
     {}},
    {"fuzz_volume_analyze", "nifti_pair_offset_352", "", {4, 3, 2}},
    {"fuzz_volume_analyze", "nifti_pair_scl_inter_inf", "scl_inter inf is not a finite number", {}},
    {"fuzz_volume_analyze", "nifti_pair_slope_half", "", {4, 3, 2}},
    {"fuzz_volume_analyze", "stale_dim4", "", {4, 3, 2}},
    {"fuzz_volume_analyze",
     "datatype2_over_16bit",
     "datatype 2 (unsigned 8-bit integer) and bitpix 16 disagree",
     {}},
    {"fuzz_volume_analyze",
     "datatype4_bitpix64",
     "datatype 4 (signed 16-bit integer) and bitpix 64 disagree",
     {}},
    {"fuzz_volume_analyze", "dim0_0", "dim[0] 0 is not 3 or 4", {}},
    {"fuzz_volume_analyze", "dim0_5", "dim[0] 5 is not 3 or 4", {}},
    {"fuzz_volume_analyze", "dim4_2_in_4d", "dim[4] 2 is not 0 or 1", {}},
    {"fuzz_volume_analyze", "vox_offset_nan", "vox_offset nan is not a whole number", {}},
    {"fuzz_volume_analyze", "vox_offset_minus_4", "vox_offset -4 is not a whole number", {}},
    {"fuzz_volume_analyze", "pixdim_nan", "pixdim[1] nan is not a voxel size along x", {}},
    {"fuzz_volume_analyze", "pixdim_inf", "pixdim[2] inf is not a voxel size along y", {}},
    {"fuzz_volume_analyze",
     "one_byte_image",
     "refused: it holds 1 bytes, its header describes 48",
     {}},
};

TEST(ReaderRegressions, EveryFixtureEndsInItsResult)
{
    for (const Expectation& e : kExpected) {
        SCOPED_TRACE(std::string(e.target) + "/" + e.name);
        const Bytes input = readBytes(kRegressions + "/" + e.target + "/" + e.name);
        ASSERT_FALSE(input.empty());
        TempDir dir;
        const std::string name = nameFor(e.target, input);
        if (name == "in.img") {
            // fuzz_volume_analyze: the first 348 bytes are the header, the rest the image.
            const size_t header = std::min<size_t>(input.size(), 348);
            writeBytes(dir.file("in.hdr"), Bytes(input.begin(), input.begin() + long(header)));
            writeBytes(dir.file(name), Bytes(input.begin() + long(header), input.end()));
        } else {
            writeBytes(dir.file(name), input);
        }
        const Outcome outcome = load(dir, name);
        if (*e.message != '\0') {
            EXPECT_FALSE(outcome.loaded);
            EXPECT_NE(outcome.messages.find(e.message), std::string::npos) << outcome.messages;
            EXPECT_EQ(outcome.messages.find("is unknown.  Assuming"), std::string::npos)
                << outcome.messages;
        } else {
            ASSERT_TRUE(outcome.loaded) << outcome.messages;
            EXPECT_EQ(outcome.bitVolume, std::string(e.target) == "fuzz_volume_duff");
            EXPECT_EQ(outcome.dims[0], e.dims[0]);
            EXPECT_EQ(outcome.dims[1], e.dims[1]);
            EXPECT_EQ(outcome.dims[2], e.dims[2]);
        }
        if (outcome.peak >= 0) {
            const int64_t content =
                int64_t(isGzip(input) ? readGzipBytes(dir.file(name)).size() : input.size());
            EXPECT_LE(outcome.peak, content + kStreamOverhead) << "content " << content;
        }
    }
}

// An input added to data/regressions needs its expected result in the table above.
TEST(ReaderRegressions, EveryFixtureHasAnExpectation)
{
    std::set<std::string> listed;
    for (const Expectation& e : kExpected)
        listed.insert(std::string(e.target) + "/" + e.name);
    for (const auto& target : std::filesystem::directory_iterator(kRegressions)) {
        if (!target.is_directory())
            continue;
        for (const auto& file : std::filesystem::directory_iterator(target.path()))
            EXPECT_TRUE(listed.count(target.path().filename().string() + "/" +
                                     file.path().filename().string()))
                << file.path();
    }
}

// Builds that cannot count allocations still run the measured code, so its checks hold there too.
TEST(ReaderRegressions, MeasuredCodeRunsInEveryBuild)
{
    int runs = 0;
    const int64_t peak = alloctest::AllocationPeak::Measure([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(peak >= 0, alloctest::AllocationPeak::Available());
}

TEST(ReaderRegressions, PeakIsMeasuredInSanitizerBuilds)
{
    if (!alloctest::AllocationPeak::Available())
        GTEST_SKIP() << "this build has no sanitizer allocator to count allocations";
    const int64_t peak = alloctest::AllocationPeak::Measure(
        [] { std::unique_ptr<char[]> block(new char[1 << 20]); });
    EXPECT_GE(peak, 1 << 20);
    EXPECT_LT(peak, 2 << 20);
}

}  // namespace
