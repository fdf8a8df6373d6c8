// One table of hand-built pairs read by both halves' readers: the segmentation program's
// Analyze reader (img) and the labelling tool's volume library (volume). Every damaged header
// is refused by both with a message naming the field; every valid variant reads to the same
// voxels in both.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include <zlib.h>

#include "img/ImgIO.h"
#include "tests/headercheck/PairFixtures.h"
#include "tests/support/RunProgram.h"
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

// Intensities unless `labels` (the label reader, which keeps values as they are).
ImgOutcome ReadWithImg(const std::string& base, bool labels = false)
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
        const std::string image = base + ".img";
        const bool read = labels ? ReadLabelImgToMatrix3D(image.c_str(), volume)
                                 : Load3dDataFile(image.c_str(), volume);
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
        {"sizeof_hdr alone in the other byte order",
         [](HeaderFields& f, bool) { f.sizeofHdr = int32_t(__builtin_bswap32(348u)); },
         "sizeof_hdr is 348 only in the other byte order than the rest of the header", 0, 0},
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

// ---- NIfTI-1 scaling ----

// Stored values of the datatype (2 uint8, 4 int16, 16 float), little-endian.
std::vector<uint8_t> StoredBytes(int datatype, const std::vector<double>& values)
{
    std::vector<uint8_t> bytes;
    for (double v : values) {
        if (datatype == 2) {
            bytes.push_back(uint8_t(v));
        } else if (datatype == 4) {
            const uint16_t word = uint16_t(int16_t(v));
            bytes.push_back(uint8_t(word & 0xFF));
            bytes.push_back(uint8_t(word >> 8));
        } else {
            const float f = float(v);
            uint8_t raw[4];
            std::memcpy(raw, &f, 4);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
    }
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 4 x 3 x 2 volume of `values` as a pair (base.hdr, base.img) or as one base.nii.
void WriteVolume(const std::string& base, HeaderFields fields, const std::vector<double>& values,
                 bool singleFile)
{
    static const int kBits[] = {0, 0, 8, 0, 16};
    fields.bitpix = short(fields.datatype == 16 ? 32 : kBits[fields.datatype]);
    fields.glmax = 32767;
    const std::vector<uint8_t> voxels = StoredBytes(fields.datatype, values);
    if (!singleFile) {
        WriteBytes(base + ".hdr", pairfixtures::HeaderBytes(fields, false));
        WriteBytes(base + ".img", voxels);
        return;
    }
    fields.magic = "n+1";
    fields.voxOffset = 352;
    fields.tail = pairfixtures::Extender(false);
    std::vector<uint8_t> file = pairfixtures::HeaderBytes(fields, false);
    file.insert(file.end(), voxels.begin(), voxels.end());
    WriteBytes(base + ".nii", file);
}

// The volume library's values as doubles, and the voxel type it chose (duffTypeID).
std::vector<double> VolumeValues(const std::string& path, int& type, std::string& errors)
{
    testing::internal::CaptureStderr();
    std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(path));
    errors = testing::internal::GetCapturedStderr();
    std::vector<double> values;
    type = volume ? volume->duffTypeID() : -1;
    auto copy = [&values](const auto* typed) {
        if (typed != nullptr)
            for (int64_t i = 0; i < typed->elementCount(); ++i)
                values.push_back(double(typed->data()[i]));
    };
    copy(dynamic_cast<const Vol3D<unsigned char>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<signed char>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<short>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<unsigned short>*>(volume.get()));
    copy(dynamic_cast<const Vol3D<float>*>(volume.get()));
    return values;
}

std::vector<double> Scaled(const std::vector<double>& stored, float slope, float inter)
{
    std::vector<double> out;
    for (double v : stored)
        out.push_back(double(float(double(slope) * v + double(inter))));
    return out;
}

constexpr int kUint8 = 0, kInt16 = 3, kFloat = 6;  // the volume library's type ids

struct ScalingCase
{
    const char* what;
    int datatype;
    float slope, inter;
    const char* magic;  // "ni1" a NIfTI-1 pair, "" Analyze
    std::vector<double> stored;
    // The segmentation half (pairs of 8- and 16-bit voxels): "" reads the scaled values,
    // otherwise the refusal it prints.
    const char* imgRefusal;
    // The volume library: the type it holds the scaled values in.
    int volumeType;
    bool scaled;  // false: the stored values are read as they are
};

std::vector<double> Ramp(double first, double step)
{
    std::vector<double> values;
    for (int i = 0; i < 24; ++i)
        values.push_back(first + step * i);
    return values;
}

// One table of scalings read by both halves: values as expected, or refused naming the file,
// the scaling and the first stored value that does not give a whole number of the type; pairs
// and single files; labels and intensities.
TEST(BothHalves, ReadNiftiScalingOrRefuseValuesTheirTypeCannotHold)
{
    const std::vector<ScalingCase> cases = {
        {"uint8, slope 2, inter 1", 2, 2.0f, 1.0f, "ni1", Ramp(3, 10), "", kFloat, true},
        {"uint8, slope 1, inter -3", 2, 1.0f, -3.0f, "ni1", Ramp(3, 10), "", kUint8, true},
        {"uint8, slope 0.5", 2, 0.5f, 0.0f, "ni1", Ramp(3, 10),
         "turns the stored value 3 into 1.5, which is not a whole number from -32768 to 32767",
         kFloat, true},
        {"uint8 labels 0..4 saved from float",
         2,
         4.0f / 255.0f,
         0.0f,
         "ni1",
         {0, 64, 128, 191, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "turns the stored value 64 into 1.00392",
         kFloat,
         true},
        {"int16, slope -1", 4, -1.0f, 0.0f, "ni1", Ramp(7, 1000), "", kInt16, true},
        {"int16, inter 10000", 4, 1.0f, 10000.0f, "ni1", Ramp(7, 1000),
         "turns the stored value 23007 into 33007", kFloat, true},
        {"int16, slope 3, inter 0.5", 4, 3.0f, 0.5f, "ni1", Ramp(7, 1000),
         "turns the stored value 7 into 21.5", kFloat, true},
        {"float, slope 2, inter 0.25", 16, 2.0f, 0.25f, "ni1", Ramp(0.5, 0.5),
         "datatype 16 (32-bit float) is not read", kFloat, true},
        {"slope 0: no scaling", 4, 0.0f, 500.0f, "ni1", Ramp(7, 1000), "", kInt16, false},
        {"slope 1, inter 0: no scaling", 2, 1.0f, 0.0f, "ni1", Ramp(3, 10), "", kUint8, false},
        {"an Analyze pair's bytes 112..119 are no scaling", 2, 2.0f, 1.0f, "", Ramp(3, 10), "",
         kUint8, false},
    };
    testsupport::ScratchDir dir("headercheck-scaling");
    for (const ScalingCase& c : cases)
        for (bool singleFile : {false, true}) {
            if (singleFile && *c.magic == '\0')
                continue;  // a single file is always NIfTI-1
            const std::string label = std::string(c.what) + (singleFile ? " (.nii)" : " (pair)");
            HeaderFields fields;
            fields.datatype = short(c.datatype);
            fields.sclSlope = c.slope;
            fields.sclInter = c.inter;
            fields.magic = c.magic;
            const std::string base = dir.File("v");
            WriteVolume(base, fields, c.stored, singleFile);
            const std::vector<double> expected =
                c.scaled ? Scaled(c.stored, c.slope, c.inter) : c.stored;

            int type = -1;
            std::string errors;
            const std::string path = base + (singleFile ? ".nii" : ".img");
            const std::vector<double> read = VolumeValues(path, type, errors);
            EXPECT_EQ(type, c.volumeType) << label << ": " << errors;
            EXPECT_EQ(read, expected) << label;

            if (singleFile)
                continue;  // the segmentation half reads pairs only
            for (bool labels : {true, false}) {
                const ImgOutcome img = ReadWithImg(base, labels);
                const std::string reader = label + (labels ? ", labels" : ", intensities");
                if (*c.imgRefusal != '\0') {
                    EXPECT_NE(img.status, 0) << reader;
                    EXPECT_THAT(img.output, HasSubstr(c.imgRefusal)) << reader;
                    EXPECT_THAT(img.output, HasSubstr(base)) << reader;
                    continue;
                }
                ASSERT_EQ(img.status, 0) << reader << ": " << img.output;
                std::vector<double> values(img.voxels.begin(), img.voxels.end());
                std::vector<double> want = expected;
                if (!labels) {  // intensities are moved up so that the lowest is 0
                    const double lowest =
                        std::min(0.0, *std::min_element(want.begin(), want.end()));
                    for (double& v : want)
                        v -= lowest;
                }
                EXPECT_EQ(values, want) << reader;
            }
        }
}

// A label pair saved with a scaling that keeps every label whole reads the labels the
// unscaled pair holds, in both halves.
TEST(BothHalves, ScaledLabelPairReadsTheLabelsOfTheUnscaledOne)
{
    const std::vector<double> labels = {70, 72, 74, 70, 72, 76, 72, 74, 70, 70, 72, 72,
                                        76, 76, 74, 72, 70, 70, 70, 72, 72, 74, 76, 70};
    struct Saving
    {
        float slope, inter;
    };
    testsupport::ScratchDir dir("headercheck-scaled-labels");
    HeaderFields plain;
    plain.datatype = 2;
    plain.magic = "ni1";
    WriteVolume(dir.File("plain"), plain, labels, false);
    const ImgOutcome unscaled = ReadWithImg(dir.File("plain"), true);
    ASSERT_EQ(unscaled.status, 0) << unscaled.output;
    int plainType = -1;
    std::string errors;
    const std::vector<double> plainValues = VolumeValues(dir.File("plain.img"), plainType, errors);
    for (const Saving& saving : {Saving{2.0f, 0.0f}, Saving{1.0f, 70.0f}, Saving{2.0f, 70.0f}}) {
        HeaderFields scaled = plain;
        scaled.sclSlope = saving.slope;
        scaled.sclInter = saving.inter;
        std::vector<double> stored;
        for (double v : labels)
            stored.push_back((v - saving.inter) / saving.slope);
        WriteVolume(dir.File("scaled"), scaled, stored, false);
        const ImgOutcome read = ReadWithImg(dir.File("scaled"), true);
        ASSERT_EQ(read.status, 0) << read.output;
        EXPECT_EQ(read.voxels, unscaled.voxels) << saving.slope << " " << saving.inter;
        int type = -1;
        EXPECT_EQ(VolumeValues(dir.File("scaled.img"), type, errors), plainValues) << errors;
        EXPECT_EQ(type, plainType);
    }
}

// ---- glmax, which only an Analyze header's 16-bit data take their sign from ----

// A 4 x 3 x 2 volume of signed 16-bit `values` in the byte order asked for, as base.nii,
// base.nii.gz or the pair base.hdr / base.img; the name to read it by.
std::string WriteInt16Volume(const std::string& base, HeaderFields fields,
                             const std::vector<int>& values, const std::string& form,
                             bool bigEndian)
{
    std::vector<uint8_t> voxels;
    for (int v : values) {
        const uint16_t word = uint16_t(int16_t(v));
        voxels.push_back(uint8_t(bigEndian ? word >> 8 : word & 0xFF));
        voxels.push_back(uint8_t(bigEndian ? word & 0xFF : word >> 8));
    }
    if (form == "pair") {
        WriteBytes(base + ".hdr", pairfixtures::HeaderBytes(fields, bigEndian));
        WriteBytes(base + ".img", voxels);
        return base + ".img";
    }
    fields.magic = "n+1";
    fields.voxOffset = 352;
    fields.tail = pairfixtures::Extender(false);
    std::vector<uint8_t> file = pairfixtures::HeaderBytes(fields, bigEndian);
    file.insert(file.end(), voxels.begin(), voxels.end());
    const std::string name = base + ".nii";
    WriteBytes(name, file);
    if (form == ".nii")
        return name;
    gzFile out = gzopen((name + ".gz").c_str(), "wb");
    EXPECT_EQ(gzwrite(out, file.data(), unsigned(file.size())), int(file.size()));
    EXPECT_EQ(gzclose(out), Z_OK);
    return name + ".gz";
}

// NIfTI-1 does not use glmax: its datatype 4 is signed 16-bit whatever glmax says (512 is its
// unsigned code), and a glmax below glmin refuses nothing there, in a ".nii", a ".nii.gz" and an "ni1" pair, in either byte order, for both
// halves. An Analyze pair keeps the rule this system's own files rely on: datatype 4 with glmax
// above 32767 is unsigned 16-bit.
TEST(BothHalves, Int16SignComesFromTheDatatypeInNiftiAndFromGlmaxInAnalyze)
{
    std::vector<int> values = Voxels(16);
    values[0] = -1000;  // a background below 0, as a CT-like subject has
    values[5] = -1;
    std::vector<int> asUnsigned = values;
    for (int& v : asUnsigned)
        v = int(uint16_t(int16_t(v)));
    struct Case
    {
        const char* form;   // ".nii", ".nii.gz" or "pair"
        const char* magic;  // of a pair: "ni1" or "" (Analyze)
        int32_t glmax;
        bool isSigned;
    };
    std::vector<Case> cases;
    for (int32_t glmax : {0, 256, 40000, -1}) {
        cases.push_back({".nii", "", glmax, true});
        cases.push_back({".nii.gz", "", glmax, true});
        cases.push_back({"pair", "ni1", glmax, true});
    }
    cases.push_back({"pair", "", 1000, true});
    cases.push_back({"pair", "", 40000, false});
    testsupport::ScratchDir dir("headercheck-glmax");
    for (bool bigEndian : {false, true})
        for (const Case& c : cases) {
            const std::string label = std::string(c.form) + " " + c.magic + " glmax " +
                                      std::to_string(c.glmax) + (bigEndian ? " big" : " little");
            HeaderFields fields;
            fields.glmax = c.glmax;
            fields.magic = c.magic;
            const std::string name =
                WriteInt16Volume(dir.File("v"), fields, values, c.form, bigEndian);
            int type = -1;
            std::string errors;
            const std::vector<double> read = VolumeValues(name, type, errors);
            EXPECT_EQ(type, c.isSigned ? kInt16 : 2) << label << ": " << errors;
            const std::vector<int>& expected = c.isSigned ? values : asUnsigned;
            EXPECT_EQ(read, std::vector<double>(expected.begin(), expected.end())) << label;
            if (std::string(c.form) != "pair")
                continue;  // the segmentation half reads pairs only
            const ImgOutcome img = ReadWithImg(dir.File("v"), true);
            if (c.isSigned) {
                EXPECT_EQ(img.status, 0) << label << ": " << img.output;
                EXPECT_EQ(img.voxels, values) << label;
            } else {
                EXPECT_NE(img.status, 0) << label;
                EXPECT_THAT(img.output, HasSubstr("holds the unsigned 16-bit value 65535"))
                    << label;
            }
        }
}

}  // namespace

namespace {

// ---- one reading of the sign and of glmin/glmax, in both halves ----

struct SignCase
{
    const char* what;
    const char* magic;  // "" Analyze, "ni1" a NIfTI-1 pair
    int16_t datatype;
    int16_t bitpix;
    int32_t glmin;
    int32_t glmax;
    enum { Signed, Unsigned, Refused } reading;
};

// One table of pair headers read by both halves' readers: each decides the voxels' sign by the
// same rule (datatype 0 read as its width's Analyze type, glmax above 32767 marking an Analyze
// header's 16-bit data unsigned, NIfTI-1 leaving glmin and glmax unused) and refuses the same
// glmin/glmax ranges, naming the field, in either byte order.
TEST(BothHalves, DecideTheSignAndRefuseGlmaxRangesByOneRule)
{
    const std::vector<SignCase> cases = {
        {"datatype 0, 16 bits, glmax 0", "", 0, 16, 0, 0, SignCase::Signed},
        {"datatype 0, 16 bits, glmax 32767", "", 0, 16, 0, 32767, SignCase::Signed},
        {"datatype 0, 16 bits, glmax 65535", "", 0, 16, 0, 65535, SignCase::Unsigned},
        {"datatype 0, 8 bits, glmin 0", "", 0, 8, 0, 255, SignCase::Unsigned},
        {"datatype 0, 8 bits, glmin -100", "", 0, 8, -100, 100, SignCase::Signed},
        {"datatype 4, glmax 1000", "", 4, 16, 0, 1000, SignCase::Signed},
        {"datatype 4, glmax 40000", "", 4, 16, 0, 40000, SignCase::Unsigned},
        {"datatype 512, glmax 1000", "", 512, 16, 0, 1000, SignCase::Unsigned},
        {"datatype 2, glmin -100", "", 2, 8, -100, 100, SignCase::Unsigned},
        {"datatype 256, glmin 0", "", 256, 8, 0, 100, SignCase::Signed},
        {"datatype 4, glmin 0, glmax -1", "", 4, 16, 0, -1, SignCase::Refused},
        {"datatype 0, glmin 0, glmax -1", "", 0, 16, 0, -1, SignCase::Refused},
        {"datatype 512, glmin 0, glmax -1", "", 512, 16, 0, -1, SignCase::Refused},
        {"datatype 4, glmin -5, glmax -40000", "", 4, 16, -5, -40000, SignCase::Refused},
        {"datatype 4, glmin -5, glmax -10", "", 4, 16, -5, -10, SignCase::Signed},
        {"8 bits, glmin 0, glmax -1", "", 2, 8, 0, -1, SignCase::Unsigned},
        {"ni1, datatype 0, 16 bits, glmax 65535", "ni1", 0, 16, 0, 65535, SignCase::Signed},
        {"ni1, datatype 0, 8 bits, glmin -100", "ni1", 0, 8, -100, 100, SignCase::Unsigned},
        {"ni1, datatype 4, glmin 0, glmax -1", "ni1", 4, 16, 0, -1, SignCase::Signed},
    };
    // Words with the top bit set, so that the sign shows: 65534 is -2 signed, 200 is -56.
    const std::vector<int> words = {7, 65534, 64536, 300, 0, 9};
    const std::vector<int> bytes = {7, 200, 128, 3, 0, 9};
    testsupport::ScratchDir dir("headercheck-sign");
    for (bool bigEndian : {false, true})
        for (const SignCase& c : cases) {
            const std::string label =
                std::string(c.what) + (bigEndian ? " (big-endian)" : " (little-endian)");
            HeaderFields fields;
            fields.magic = c.magic;
            fields.datatype = c.datatype;
            fields.bitpix = c.bitpix;
            fields.glmin = c.glmin;
            fields.glmax = c.glmax;
            fields.dim[1] = 6;
            fields.dim[2] = 1;
            fields.dim[3] = 1;
            const bool eightBit = c.bitpix == 8;
            const std::vector<int>& stored = eightBit ? bytes : words;
            std::vector<uint8_t> image;
            for (int v : stored) {
                if (eightBit) {
                    image.push_back(uint8_t(v));
                    continue;
                }
                image.push_back(uint8_t(bigEndian ? v >> 8 : v & 0xFF));
                image.push_back(uint8_t(bigEndian ? v & 0xFF : v >> 8));
            }
            const std::string base = dir.File("v");
            WriteBytes(base + ".hdr", pairfixtures::HeaderBytes(fields, bigEndian));
            WriteBytes(base + ".img", image);
            std::vector<int> signedValues;
            for (int v : stored)
                signedValues.push_back(eightBit ? int(int8_t(v)) : int(int16_t(v)));

            int type = -1;
            std::string errors;
            const std::vector<double> read = VolumeValues(base + ".img", type, errors);
            const ImgOutcome img = ReadWithImg(base, true);
            if (c.reading == SignCase::Refused) {
                EXPECT_EQ(type, -1) << label;
                EXPECT_THAT(errors, HasSubstr(base + ".hdr refused: glmax ")) << label;
                EXPECT_NE(img.status, 0) << label;
                EXPECT_THAT(img.output, HasSubstr(base + ".hdr refused: glmax ")) << label;
                continue;
            }
            const bool isSigned = c.reading == SignCase::Signed;
            EXPECT_EQ(type, eightBit ? (isSigned ? 1 : 0) : (isSigned ? 3 : 2)) << label << errors;
            const std::vector<int>& expected = isSigned ? signedValues : stored;
            EXPECT_EQ(read, std::vector<double>(expected.begin(), expected.end())) << label;
            if (!isSigned && !eightBit) {
                // Unsigned 16-bit labels above 32767 are refused, never changed.
                EXPECT_NE(img.status, 0) << label;
                EXPECT_THAT(img.output, HasSubstr("holds the unsigned 16-bit value 65534"))
                    << label;
                continue;
            }
            EXPECT_EQ(img.status, 0) << label << ": " << img.output;
            EXPECT_EQ(img.voxels, expected) << label;
        }
}

// A NIfTI-1 datatype 4 whose glmax lies above 32767 (or glmin below -32768) is read signed, as
// NIfTI-1 says, with one warning line naming the file and the field, by both halves; an Analyze
// header's datatype 4 (read unsigned by its glmax) and a NIfTI-1 glmax within range warn of
// nothing.
TEST(BothHalves, WarnOnceWhenANiftiSignedCodeMayHoldUnsignedValues)
{
    struct Case
    {
        const char* form;   // ".nii", ".nii.gz" or "pair"
        const char* magic;  // of a pair
        int32_t glmin, glmax;
        const char* warning;  // "" for none
    };
    const Case cases[] = {
        {".nii", "", 0, 60000, "glmax 60000 is above 32767"},
        {".nii.gz", "", 0, 60000, "glmax 60000 is above 32767"},
        {"pair", "ni1", 0, 60000, "glmax 60000 is above 32767"},
        {"pair", "ni1", -40000, 100, "glmin -40000 is below -32768"},
        {".nii", "", -40000, 100, "glmin -40000 is below -32768"},
        {".nii", "", 0, 32767, ""},
        {"pair", "", 0, 60000, ""},
    };
    std::vector<int> values = Voxels(16);
    values[3] = -2;  // 65534 when unsigned
    testsupport::ScratchDir dir("headercheck-sign-note");
    for (const Case& c : cases) {
        const std::string label = std::string(c.form) + " " + c.magic + " glmin " +
                                  std::to_string(c.glmin) + " glmax " + std::to_string(c.glmax);
        HeaderFields fields;
        fields.magic = c.magic;
        fields.glmin = c.glmin;
        fields.glmax = c.glmax;
        const std::string name = WriteInt16Volume(dir.File("v"), fields, values, c.form, false);
        const std::string named = std::string(c.form) == "pair" ? dir.File("v.hdr") : name;
        const bool nifti = *c.magic != '\0' || std::string(c.form) != "pair";
        int type = -1;
        std::string errors;
        const std::vector<double> read = VolumeValues(name, type, errors);
        EXPECT_EQ(type, nifti ? kInt16 : 2) << label << ": " << errors;
        if (nifti)
            EXPECT_EQ(read, std::vector<double>(values.begin(), values.end())) << label;
        const std::string line = std::string("warning: ") + named + ": " + c.warning;
        if (*c.warning == '\0') {
            EXPECT_THAT(errors, ::testing::Not(HasSubstr("warning: "))) << label;
        } else {
            EXPECT_THAT(errors, HasSubstr(line)) << label;
            EXPECT_THAT(errors, HasSubstr("may be unsigned values stored under the signed code"))
                << label;
            EXPECT_EQ(errors.find("warning: "), errors.rfind("warning: ")) << label;  // one line
        }
        if (std::string(c.form) != "pair" || !nifti)
            continue;  // the segmentation half reads pairs only, and warns of NIfTI-1 ones
        const ImgOutcome img = ReadWithImg(dir.File("v"), true);
        EXPECT_EQ(img.status, 0) << label << ": " << img.output;
        EXPECT_EQ(img.voxels, values) << label;
        EXPECT_THAT(img.output, HasSubstr(line)) << label;
        EXPECT_EQ(img.output.find("warning: "), img.output.rfind("warning: ")) << label;
        // A program that reads the pair again (its header for the voxel sizes, the labels as
        // intensities) still says it once.
        const testsupport::ChildEnd again = testsupport::RunInChild(
            [&dir] {
                HeapMatrix3D<short> labels, intensities;
                const std::string image = dir.File("v.img");
                return ReadLabelImgToMatrix3D(image.c_str(), labels) &&
                               Load3dDataFile(image.c_str(), intensities)
                           ? 0
                           : 1;
            },
            testsupport::kPatienceSeconds, true);
        EXPECT_EQ(again.status, 0) << label << ": " << again.output;
        EXPECT_THAT(again.output, HasSubstr(line)) << label;
        EXPECT_EQ(again.output.find("warning: "), again.output.rfind("warning: ")) << label;
    }
}

}  // namespace
