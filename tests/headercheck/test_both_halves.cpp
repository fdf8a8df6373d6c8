// One table of hand-built pairs read by both halves' readers: the segmentation program's
// Analyze reader (img) and the labelling tool's volume library (volume). Every damaged header
// is refused by both with a message naming the field; every valid variant reads to the same
// voxels in both.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include "img/ImgIO.h"
#include "tests/headercheck/PairFixtures.h"
#include "tests/support/ScratchDir.h"
#include "vol3d/vol3d.h"
#include "vol3d/volumeloader.h"

namespace {

using pairfixtures::HeaderFields;
using ::testing::HasSubstr;

// The voxels of the 4 x 3 x 2 test volume, x fastest: distinct, positive, some above 255 for
// 16-bit data.
std::vector<int> Voxels(int bitpix)
{
    std::vector<int> values;
    for (int i = 0; i < 24; ++i)
        values.push_back(bitpix == 8 ? 10 * i + 3 : 1000 * i + 7);
    return values;
}

// Writes name.hdr and name.img: the header, then `offset` filler bytes, the voxels and
// `extraBytes` zeros (the image cut to `imageBytes` when that is not -1).
void WritePair(const std::string& base, const HeaderFields& fields, bool bigEndian, size_t offset,
               size_t extraBytes = 0, long imageBytes = -1)
{
    const std::vector<uint8_t> header = pairfixtures::HeaderBytes(fields, bigEndian);
    std::ofstream(base + ".hdr", std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<uint8_t> image(offset, 0xEE);
    for (int v : Voxels(fields.bitpix)) {
        if (fields.bitpix == 8) {
            image.push_back(uint8_t(v));
            continue;
        }
        const uint8_t low = uint8_t(v & 0xFF), high = uint8_t(v >> 8);
        image.push_back(bigEndian ? high : low);
        image.push_back(bigEndian ? low : high);
    }
    image.insert(image.end(), extraBytes, 0);
    if (imageBytes >= 0)
        image.resize(size_t(imageBytes));
    std::ofstream(base + ".img", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

// What the segmentation program's reader makes of a pair, run in a child process because a
// refused header ends the process: the exit status (0 read), its output, and the voxels.
struct ImgOutcome
{
    int status = -1;
    std::string output;
    std::vector<int> voxels;
};

ImgOutcome ReadWithImg(const std::string& base)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        HeapMatrix3D<short> volume;
        const bool read = Load3dDataFile((base + ".img").c_str(), volume);
        std::printf("\n");
        for (int i = 0; read && i < volume.size(); ++i)
            std::printf("%d ", (&volume(0, 0, 0))[i]);
        std::fflush(stdout);
        _exit(read ? 0 : 2);
    }
    close(pipeEnds[1]);
    ImgOutcome outcome;
    char block[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], block, sizeof block)) > 0)
        outcome.output.append(block, size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (outcome.status == 0) {
        const std::string values = outcome.output.substr(outcome.output.rfind('\n') + 1);
        size_t at = 0;
        while (at < values.size()) {
            size_t used = 0;
            outcome.voxels.push_back(std::stoi(values.substr(at), &used));
            at += used + 1;
        }
    }
    return outcome;
}

// The voxels the labelling tool's volume library reads, as ints; the messages in `errors`.
std::vector<int> ReadWithVolume(const std::string& base, std::string& errors)
{
    testing::internal::CaptureStderr();
    std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(base + ".img"));
    errors = testing::internal::GetCapturedStderr();
    std::vector<int> values;
    if (!volume)
        return values;
    auto copy = [&values](const auto* typed) {
        if (typed == nullptr)
            return;
        const int64_t count = int64_t(typed->dimX()) * typed->dimY() * typed->dimZ();
        for (int64_t i = 0; i < count; ++i)
            values.push_back(int(typed->data()[i]));
    };
    copy(dynamic_cast<const Vol3D<unsigned char>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<signed char>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<short>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<unsigned short>*>(volume.get()));
    return values;
}

struct Variant
{
    const char* what;
    std::function<void(HeaderFields&, bool bigEndian)> vary;
    size_t offset;
};

TEST(BothHalves, ReadEveryValidVariantToTheSameVoxels)
{
    const std::vector<Variant> variants = {
        {"16-bit at offset 0", [](HeaderFields&, bool) {}, 0},
        {"8-bit",
         [](HeaderFields& f, bool) {
             f.datatype = 2;
             f.bitpix = 8;
             f.glmax = 255;
         },
         0},
        {"unsigned 16-bit (datatype 512)", [](HeaderFields& f, bool) { f.datatype = 512; }, 0},
        {"a NIfTI pair at offset 352",
         [](HeaderFields& f, bool) {
             f.magic = "ni1";
             f.voxOffset = 352;
         },
         352},
        {"an Analyze pair at offset 352", [](HeaderFields& f, bool) { f.voxOffset = 352; }, 352},
        {"the extender (352-byte header)",
         [](HeaderFields& f, bool) {
             f.magic = "ni1";
             f.tail = pairfixtures::Extender(false);
         },
         0},
        {"an extension (384-byte header)",
         [](HeaderFields& f, bool big) {
             f.magic = "ni1";
             f.tail = pairfixtures::OneExtension(32, big);
         },
         0},
        {"a stale dim[4] 2 past dim[0] 3", [](HeaderFields& f, bool) { f.dim[4] = 2; }, 0},
        {"4-D with one volume",
         [](HeaderFields& f, bool) {
             f.dim[0] = 4;
             f.dim[4] = 1;
         },
         0},
    };
    testsupport::ScratchDir dir("headercheck-halves");
    for (bool bigEndian : {false, true})
        for (const Variant& v : variants) {
            HeaderFields fields;
            v.vary(fields, bigEndian);
            const std::string base = dir.File("pair");
            WritePair(base, fields, bigEndian, v.offset);
            const std::string label = std::string(v.what) + (bigEndian ? " (big-endian)" : "");
            const ImgOutcome img = ReadWithImg(base);
            EXPECT_EQ(img.status, 0) << label << ": " << img.output;
            EXPECT_EQ(img.voxels, Voxels(fields.bitpix)) << label;
            std::string errors;
            EXPECT_EQ(ReadWithVolume(base, errors), Voxels(fields.bitpix))
                << label << ": " << errors;
        }
}

struct Damage
{
    const char* what;
    std::function<void(HeaderFields&, bool bigEndian)> damage;
    const char* field;  // named in both readers' messages
    size_t offset;
    size_t extraBytes;
    long imageBytes = -1;  // the image file cut to this size when not -1
};

TEST(BothHalves, RefuseEveryDamagedHeaderNamingTheField)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Damage> damages = {
        {"datatype 2 over 16-bit data", [](HeaderFields& f, bool) { f.datatype = 2; }, "bitpix", 0,
         0},
        {"datatype 4 with bitpix 64", [](HeaderFields& f, bool) { f.bitpix = 64; }, "bitpix", 0, 0},
        {"dim[0] 0", [](HeaderFields& f, bool) { f.dim[0] = 0; }, "dim[0]", 0, 0},
        {"dim[0] 2", [](HeaderFields& f, bool) { f.dim[0] = 2; }, "dim[0]", 0, 0},
        {"dim[0] 5", [](HeaderFields& f, bool) { f.dim[0] = 5; }, "dim[0]", 0, 0},
        {"dim[0] -1", [](HeaderFields& f, bool) { f.dim[0] = -1; }, "dim[0]", 0, 0},
        {"4-D with dim[4] 2",
         [](HeaderFields& f, bool) {
             f.dim[0] = 4;
             f.dim[4] = 2;
         },
         "dim[4]", 0, 48},
        {"vox_offset NaN", [nan](HeaderFields& f, bool) { f.voxOffset = nan; }, "vox_offset", 0, 0},
        {"vox_offset -4", [](HeaderFields& f, bool) { f.voxOffset = -4; }, "vox_offset", 0, 0},
        {"pixdim[1] NaN", [nan](HeaderFields& f, bool) { f.pixdim[1] = nan; }, "pixdim[1]", 0, 0},
        {"pixdim[3] inf", [inf](HeaderFields& f, bool) { f.pixdim[3] = inf; }, "pixdim[3]", 0, 0},
        {"pixdim[2] 1e30", [](HeaderFields& f, bool) { f.pixdim[2] = 1e30f; }, "pixdim[2]", 0, 0},
        {"a 349-byte header", [](HeaderFields& f, bool) { f.tail = {0}; }, "349 bytes", 0, 0},
        {"a one-byte image", [](HeaderFields&, bool) {}, "holds 1 bytes, its header describes 48",
         0, 0, 1},
        {"a trailing byte in the image", [](HeaderFields&, bool) {},
         "holds 49 bytes, its header describes 48", 0, 1},
        {"voxels at 352 under a header saying 0", [](HeaderFields& f, bool) { f.magic = "ni1"; },
         "holds 400 bytes, its header describes 48", 352, 0},
    };
    testsupport::ScratchDir dir("headercheck-damaged");
    for (bool bigEndian : {false, true})
        for (const Damage& d : damages) {
            HeaderFields fields;
            d.damage(fields, bigEndian);
            const std::string base = dir.File("pair");
            WritePair(base, fields, bigEndian, d.offset, d.extraBytes, d.imageBytes);
            const std::string label = std::string(d.what) + (bigEndian ? " (big-endian)" : "");
            const ImgOutcome img = ReadWithImg(base);
            EXPECT_NE(img.status, 0) << label;
            EXPECT_THAT(img.output, HasSubstr(d.field)) << label;
            EXPECT_THAT(img.output, HasSubstr("pair.")) << label;  // the file is named
            EXPECT_THAT(img.output, ::testing::Not(HasSubstr("img/open_header"))) << label;
            std::string errors;
            EXPECT_TRUE(ReadWithVolume(base, errors).empty()) << label;
            EXPECT_THAT(errors, HasSubstr(d.field)) << label;
            EXPECT_THAT(errors, HasSubstr("pair.")) << label;
        }
}

}  // namespace
