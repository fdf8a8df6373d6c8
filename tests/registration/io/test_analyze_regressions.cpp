// Analyze input against images that hold less (or more) than their header describes: inputs
// that exposed faults (data/regressions/<fuzz target>/, replayed the way the fuzz target feeds
// them) and compressed images whose length is known only once read. Nothing is allocated for a
// volume before its image has shown that it holds it.
#include "tests/registration/RglTestSupport.h"

#include "tests/volume/AllocationPeak.h"

#include <set>

namespace {

using rgltest::Bytes;
using rgltest::HeaderFields;
using rgltest::Loaded;
using rgltest::TempDir;

const std::string kRegressions =
    std::string(NEURAKIT_SOURCE_DIR) + "/tests/registration/data/regressions";

// Stream buffers, the decompressor's state and the reader's records: what any load costs.
constexpr int64_t kStreamOverhead = 256 * 1024;

bool is_gzip(const Bytes& b)
{
    return b.size() >= 2 && b[0] == 0x1f && b[1] == 0x8b;
}

// Loads `base` (1-bit files allowed) and measures the peak of what the load held allocated;
// -1 after loading unmeasured in a build without the sanitizer allocator.
int64_t measured_load(Loaded& loaded, const std::string& base)
{
    return alloctest::AllocationPeak::Measure([&] { rgltest::load_into(loaded, base, 1); });
}

struct Expectation
{
    const char* name;
    RGL_Error code;
    const char* unit;     // the reporting unit, or nullptr for a refusal of the header
    const char* message;  // followed by the base name and `ending`
    const char* ending;
};

const Expectation kExpected[] = {
    {"header_claims_2gib_image_holds_4kib", RGL_READ_IMAGE_FILE_ERROR, "load",
     "failed to read plane 1 in image file ", ".img\n"},
    // Its datatype 2 disagrees with its bitpix 1: refused before the image is looked at.
    {"one_bit_claims_4gb_image_holds_16_bytes", RGL_INFO_BITS_ERROR, nullptr, "Analyze header ",
     ".hdr refused: datatype 2 (unsigned 8-bit integer) and bitpix 1 disagree: that datatype "
     "has bitpix 8\n"},
};

TEST(AnalyzeRegressions, EveryFixtureIsRefusedWithoutAllocatingTheClaim)
{
    for (const Expectation& e : kExpected) {
        SCOPED_TRACE(e.name);
        const Bytes input = rgltest::read_file(kRegressions + "/fuzz_rgl_load/" + e.name);
        ASSERT_GT(input.size(), 348u);
        TempDir dir;
        const std::string base = dir.file("in");
        const Bytes image(input.begin() + 348, input.end());
        rgltest::write_file(base + ".hdr", Bytes(input.begin(), input.begin() + 348));
        rgltest::write_file(base + (is_gzip(image) ? ".img.gz" : ".img"), image);
        Loaded loaded;
        const int64_t peak = measured_load(loaded, base);
        EXPECT_EQ(loaded.code, e.code) << loaded.output;
        EXPECT_EQ(loaded.volume, nullptr);
        const std::string report = e.message + base + e.ending;
        if (e.unit != nullptr)
            EXPECT_TRUE(rgltest::has_report(loaded.output, e.unit, report)) << loaded.output;
        else
            EXPECT_EQ(loaded.output, report);
        if (peak >= 0) {
            EXPECT_LE(peak, int64_t(input.size()) + kStreamOverhead);
        }
    }
}

// An input added to data/regressions needs its expected result in the table above.
TEST(AnalyzeRegressions, EveryFixtureHasAnExpectation)
{
    std::set<std::string> listed;
    for (const Expectation& e : kExpected)
        listed.insert(std::string("fuzz_rgl_load/") + e.name);
    for (const auto& target : std::filesystem::directory_iterator(kRegressions))
        for (const auto& file : std::filesystem::directory_iterator(target.path()))
            EXPECT_TRUE(listed.count(target.path().filename().string() + "/" +
                                     file.path().filename().string()))
                << file.path();
}

// 8- and 16-bit images and packed 1-bit planes, plain and compressed, one byte short of the
// header, exact, and one byte long: the short ones are refused before the volume is allocated
// (a plain file by its size, a compressed one once its data have ended), the long 1-bit ones too,
// the rest load.
TEST(AnalyzeRegressions, ImageLengthIsKnownBeforeTheVolumeIsAllocated)
{
    const uint32_t x = 256, y = 256, z = 4;
    const int64_t volume_bytes = int64_t(x) * y * z * 2;
    struct Form
    {
        const char* what;
        int16_t bits;
        size_t stored;
    } forms[] = {
        {"8 bits", 8, x * y * z}, {"16 bits", 16, x * y * z * 2}, {"1 bit", 1, x * y / 8 * z}};
    for (const Form& form : forms) {
        for (bool gz : {false, true}) {
            for (int extra : {-1, 0, 1}) {
                SCOPED_TRACE(std::string(form.what) + (gz ? " compressed" : " plain") + " " +
                             std::to_string(extra));
                TempDir dir;
                const std::string base = dir.file("brain");
                HeaderFields f;
                f.x_dim = x;
                f.y_dim = y;
                f.z_dim = z;
                f.bits = form.bits;
                Bytes image(form.stored + size_t(extra));
                for (size_t i = 0; i < image.size(); ++i)
                    image[i] = static_cast<unsigned char>(i * 131 >> 3);
                rgltest::write_pair(base, rgltest::analyze_header(f), image, false, gz);
                Loaded loaded;
                const int64_t peak = measured_load(loaded, base);
                const bool refused = extra < 0 || (extra > 0 && form.bits == 1);
                if (refused) {
                    EXPECT_EQ(loaded.code, RGL_READ_IMAGE_FILE_ERROR) << loaded.output;
                    EXPECT_EQ(loaded.volume, nullptr);
                    // A compressed image's data are held once read; the volume is never allocated.
                    if (peak >= 0) {
                        EXPECT_LT(peak, (gz ? int64_t(image.size()) : 0) + volume_bytes);
                    }
                } else {
                    ASSERT_EQ(loaded.code, 0) << loaded.output;
                    const std::vector<RGL_Pixels> voxels = loaded.voxels();
                    ASSERT_EQ(voxels.size(), size_t(x) * y * z);
                    const size_t v = 70001;
                    if (form.bits == 8) {
                        EXPECT_EQ(voxels[v], image[v] << 8);
                    } else if (form.bits == 1) {
                        EXPECT_EQ(voxels[v], (image[v / 8] >> (v % 8)) & 1);
                    }
                }
                if (form.bits == 16 && extra < 0) {
                    EXPECT_TRUE(rgltest::has_report(
                        loaded.output, "load",
                        "failed to read plane 4 in image file " + base + ".img\n"))
                        << loaded.output;
                }
            }
        }
    }
}

// The gzip trailer holds the length of the last member only: a compressed image of two members
// loads all the same, with memory that grows as the data arrive.
TEST(AnalyzeRegressions, CompressedImageOfTwoMembers)
{
    TempDir dir;
    const std::string base = dir.file("brain");
    HeaderFields f;
    f.x_dim = 64;
    f.y_dim = 48;
    f.z_dim = 10;
    const std::vector<int32_t> values = rgltest::hashed_values(64 * 48 * 10, 17);
    const Bytes image = rgltest::words16(values);
    const size_t cut = 1000;
    Bytes members = rgltest::gzip_bytes(Bytes(image.begin(), image.begin() + cut));
    const Bytes second = rgltest::gzip_bytes(Bytes(image.begin() + cut, image.end()));
    members.insert(members.end(), second.begin(), second.end());
    rgltest::write_file(base + ".hdr", rgltest::analyze_header(f));
    rgltest::write_file(base + ".img.gz", members);
    Loaded loaded;
    rgltest::load_into(loaded, base);
    ASSERT_EQ(loaded.code, 0) << loaded.output;
    const std::vector<RGL_Pixels> voxels = loaded.voxels();
    for (size_t i : {size_t(0), size_t(499), size_t(500), values.size() - 1})
        EXPECT_EQ(voxels[i], static_cast<RGL_Pixels>(values[i])) << i;
}

}  // namespace
