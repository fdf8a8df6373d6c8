// Reading volumes from hand-built Analyze 7.5, NIfTI-1, DUFF and UIF files, hostile ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "AllocationPeak.h"
#include "HeaderFixtures.h"
#include "VolumeTestSupport.h"
#include "vol3d/volumeloader.h"

using namespace voltest;

namespace {

// Turns values into raw bytes in the host's order; with `bigEndian` each value's bytes are
// reversed, so on a little-endian host an int16 300 (2C 01) becomes 01 2C. Tests pass the same
// flag to the header so that reader and data agree.
template <class V>
Bytes bytesOf(const std::vector<V>& values, bool bigEndian = false)
{
    // Size is count times the value's size: six int16 values give 12 bytes.
    Bytes out(values.size() * sizeof(V));
    std::memcpy(out.data(), values.data(), out.size());
    // Reversal steps by sizeof(V), so a float vector is swapped per 4-byte value; vector voxels
    // built from floats are thus swapped per component.
    if (bigEndian)
        for (size_t i = 0; i < out.size(); i += sizeof(V))
            std::reverse(out.begin() + long(i), out.begin() + long(i + sizeof(V)));
    return out;
}

template <class T>
std::vector<T> voxelsOf(const Vol3D<T>& v)
{
    // Copies elementCount() voxels into a vector so that whole volumes can be compared with
    // EXPECT_EQ.
    return std::vector<T>(v.data(), v.data() + v.elementCount());
}

// Fixture with one temporary directory per test; `out` and `err` hold what the last loadQuietly
// call printed.
class ReaderTest : public testing::Test
{
protected:
    // Writes an Analyze pair: `base.hdr` from the spec and `base.img` holding exactly `voxels`,
    // with no offset bytes before them.
    void writePair(const std::string& base, const HeaderSpec& spec, const Bytes& voxels)
    {
        writeBytes(dir.file(base + ".hdr"), analyzeHeader(spec));
        writeBytes(dir.file(base + ".img"), voxels);
    }
    // Loads with standard output and standard error captured into `out` and `err`.
    std::unique_ptr<Vol3DBase> loadQuietly(const std::string& name)
    {
        // Both streams are captured before loading, so every line the loader prints lands in `out`
        // or `err`; each call overwrites the previous ones.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The loader returns an owning raw pointer, or null when the file is refused; the
        // unique_ptr frees the volume at the end of the test.
        std::unique_ptr<Vol3DBase> v(VolumeLoader::load(name));
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return v;
    }
    TempDir dir;
    std::string out, err;
};

// The one line of a compressed image whose gzip data are damaged or cut.
std::string damagedGzipLine(const std::string& path)
{
    // The whole line, newline included: tests compare `err` with it by equality, so any other line
    // printed beside it fails them.
    return "image file " + path +
           " refused: its gzip data are damaged or cut, or followed by bytes that are no whole "
           "gzip member\n";
}

HeaderSpec spec3(int x, int y, int z, int datatype, int bitpix)
{
    // Only the first three dims, datatype and bitpix are set; every other HeaderSpec field keeps
    // its default.
    HeaderSpec s;
    s.dims[0] = x;
    s.dims[1] = y;
    s.dims[2] = z;
    s.datatype = datatype;
    s.bitpix = bitpix;
    return s;
}

TEST_F(ReaderTest, SignedShortWithLargeGlmaxLoadsAsUnsigned)
{
    HeaderSpec s = spec3(2, 2, 1, 4, 16);
    // glmax 40000 lies above the signed 16-bit maximum of 32767, which makes the reader treat
    // datatype 4 data as unsigned; 40000 and 65535 then read back unchanged instead of turning
    // negative.
    s.glmax = 40000;
    const std::vector<uint16_t> values = {0, 1, 40000, 65535};
    writePair("u16", s, bytesOf(values));
    auto v = loadQuietly(dir.file("u16.hdr"));
    ASSERT_NE(v, nullptr) << err;
    auto* typed = dynamic_cast<Vol3D<unsigned short>*>(v.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(voxelsOf(*typed), values);
    // The volume records the image file it read, not the .hdr name it was loaded by.
    EXPECT_EQ(typed->filename, dir.file("u16.img"));
}

TEST_F(ReaderTest, SwappedPairsReadLikeNativeOnes)
{
    // Values include each type's extremes and signs, so a missed or doubled swap shows up as a
    // wrong value.
    const std::vector<int16_t> shorts = {-2, 300, 32767, -32768, 5, 6};
    const std::vector<int32_t> ints = {-70000, 1, 2, 123456789, 0, -1};
    const std::vector<uint8_t> bytes = {1, 2, 3, 250, 251, 252};
    for (bool big : {false, true}) {
        // A fresh directory per byte order keeps the first pass's files from being read in the
        // second.
        TempDir local;
        HeaderSpec s16 = spec3(3, 2, 1, 4, 16);
        s16.bigEndian = big;
        writeBytes(local.file("s.hdr"), analyzeHeader(s16));
        writeBytes(local.file("s.img"), bytesOf(shorts, big));
        Vol3D<short> vs;
        ASSERT_TRUE(vs.read(local.file("s.img"), KERV::Undetermined));
        EXPECT_EQ(voxelsOf(vs), shorts);

        HeaderSpec s32 = spec3(3, 2, 1, 8, 32);
        s32.bigEndian = big;
        writeBytes(local.file("i.hdr"), analyzeHeader(s32));
        writeBytes(local.file("i.img"), bytesOf(ints, big));
        Vol3D<int> vi;
        // The three reads use the three names a pair answers to: the image name, the bare base
        // name and the header name.
        ASSERT_TRUE(vi.read(local.file("i"), KERV::Undetermined));
        EXPECT_EQ(voxelsOf(vi), ints);

        HeaderSpec s8 = spec3(3, 2, 1, 2, 8);
        s8.bigEndian = big;
        writeBytes(local.file("b.hdr"), analyzeHeader(s8));
        // Single bytes have no order, so the image is the same in both passes and only the
        // header's order changes.
        writeBytes(local.file("b.img"), bytesOf(bytes));
        Vol3D<unsigned char> vb;
        ASSERT_TRUE(vb.read(local.file("b.hdr"), KERV::Undetermined));
        EXPECT_EQ(voxelsOf(vb), bytes);
    }
}

TEST_F(ReaderTest, SwappedDoubleAndVectorVoxelsAreSwappedPerComponent)
{
    const std::vector<double> doubles = {1.5, -2.25, 1e300, 0.0};
    // Datatype 64 with bitpix 64 is read as a double volume.
    HeaderSpec sd = spec3(2, 2, 1, 64, 64);
    sd.bigEndian = true;
    writeBytes(dir.file("d.nii"), niftiFile(sd, bytesOf(doubles, true)));
    auto v = loadQuietly(dir.file("d.nii"));
    ASSERT_NE(v, nullptr) << err;
    auto* typed = dynamic_cast<Vol3D<double>*>(v.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(voxelsOf(*typed), doubles);

    // Six floats make two voxels of three components; each 4-byte component is swapped on its own.
    // Reversing a whole 12-byte voxel instead would move x into z and garble every value.
    const std::vector<float> components = {1, 2, 3, -4, 5.5f, 6};  // two DSPoint voxels
    // Datatype 0 with bitpix 96 (three 32-bit floats) is read as DSPoint voxels.
    HeaderSpec sp = spec3(2, 1, 1, 0, 96);
    sp.bigEndian = true;
    writeBytes(dir.file("p.nii"), niftiFile(sp, bytesOf(components, true)));
    auto p = loadQuietly(dir.file("p.nii"));
    ASSERT_NE(p, nullptr) << err;
    auto* points = dynamic_cast<Vol3D<DSPoint>*>(p.get());
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->data()[0].y, 2.0f);
    EXPECT_EQ(points->data()[1].x, -4.0f);
    EXPECT_EQ(points->data()[1].y, 5.5f);
}

TEST_F(ReaderTest, NegativePixdimMirrorsThatAxisOnly)
{
    HeaderSpec s = spec3(3, 2, 1, 2, 8);
    // HeaderSpec's pixdim[0] is the header's pixdim[1], the size along x. Only x is negative, so
    // each row is reversed: rows {1,2,3} and {4,5,6} become {3,2,1} and {6,5,4}.
    s.pixdim[0] = -1.0f;
    s.pixdim[1] = 2.0f;
    writePair("m", s, Bytes{1, 2, 3, 4, 5, 6});
    auto v = loadQuietly(dir.file("m"));
    ASSERT_NE(v, nullptr) << err;
    auto* typed = dynamic_cast<Vol3D<unsigned char>*>(v.get());
    EXPECT_EQ(voxelsOf(*typed), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    // The stored sizes are positive whatever sign the header gave, and a single-axis mirror prints
    // no "flipdim y".
    EXPECT_EQ(typed->resx, 1.0f);
    EXPECT_EQ(typed->resy, 2.0f);
    EXPECT_EQ(out.find("flipdim y"), std::string::npos);
}

TEST_F(ReaderTest, AllAxesNegativeFlipsThreeTimes)
{
    HeaderSpec s = spec3(2, 2, 2, 2, 8);
    // All three sizes negative: reversing x, y and z of a 2 x 2 x 2 volume reverses the whole
    // array, so bytes 0..7 read back as 7..0.
    s.pixdim[0] = s.pixdim[1] = s.pixdim[2] = -1.0f;
    writeBytes(dir.file("n.nii"), niftiFile(s, Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    auto v = loadQuietly(dir.file("n.nii"));
    ASSERT_NE(v, nullptr) << err;
    // Exact standard output: mirroring y and z each print one line, x prints nothing.
    EXPECT_EQ(out, "flipdim y\nflipZ\n");
    auto* typed = dynamic_cast<Vol3D<unsigned char>*>(v.get());
    EXPECT_EQ(voxelsOf(*typed), (std::vector<uint8_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(typed->resz, 1.0f);
}

// A single NIfTI-1 file's voxel sizes are checked as a pair's are: -0 and NaN are no sizes.
TEST_F(ReaderTest, NanAndNegativeZeroSizesAreRefusedAsInAPair)
{
    // Pass 0 puts -0 into pixdim[1], pass 1 puts NaN into pixdim[2]; the message must name header
    // index axis + 1.
    for (int axis : {0, 1}) {
        HeaderSpec s = spec3(2, 1, 1, 2, 8);
        s.pixdim[axis] = axis == 0 ? -0.0f : std::numeric_limits<float>::quiet_NaN();
        writeBytes(dir.file("z.nii"), niftiFile(s, Bytes{1, 2}));
        Vol3D<unsigned char> v;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(v.read(dir.file("z.nii"), KERV::Undetermined));
        // The refusal carries the NIfTI-1 prefix and the file name, as a pair's header check would
        // print them.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "NIfTI-1 header of " + dir.file("z.nii") + " refused: pixdim[" +
                      std::to_string(axis + 1) + "]"),
                  std::string::npos);
    }
}

TEST_F(ReaderTest, CompressedAnalyzeImage)
{
    // Datatype 16 with bitpix 32 is a float volume.
    HeaderSpec s = spec3(4, 1, 1, 16, 32);
    const std::vector<float> values = {0.5f, -1.0f, 3.25f, 1e-3f};
    writeBytes(dir.file("c.hdr"), analyzeHeader(s));
    // Only `c.img.gz` exists beside the header, so the reader has to find the compressed image
    // itself; `filename` then names the .gz file.
    writeGzipBytes(dir.file("c.img.gz"), bytesOf(values));
    Vol3D<float> v;
    ASSERT_TRUE(v.read(dir.file("c.hdr"), KERV::Undetermined));
    EXPECT_EQ(voxelsOf(v), values);
    EXPECT_EQ(v.filename, dir.file("c.img.gz"));
}

// A pair's voxels start at its header's vox_offset (an Analyze or a NIfTI-1 pair), plain or
// compressed; the plain image must hold exactly the offset and the voxels.
TEST_F(ReaderTest, PairVoxelsStartAtVoxOffset)
{
    HeaderSpec s = spec3(2, 1, 1, 2, 8);
    Bytes header = analyzeHeader(s);
    // Offset 108 of the header holds vox_offset; 3.0 means the three leading 7s are skipped, so
    // the voxels read are 9 and 8.
    putFloat(header, 108, 3.0f);
    Bytes image = {7, 7, 7, 9, 8};
    // The plain image is exactly 3 offset bytes plus 2 voxels, the one length the reader accepts.
    writeBytes(dir.file("o.hdr"), header);
    writeBytes(dir.file("o.img"), image);
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.read(dir.file("o.img"), KERV::Undetermined));
    EXPECT_EQ(v.data()[0], 9);
    EXPECT_EQ(v.data()[1], 8);

    writeBytes(dir.file("z.hdr"), header);
    // Same header over a compressed image: the offset is skipped inside the decompressed stream
    // too.
    writeGzipBytes(dir.file("z.img.gz"), image);
    Vol3D<unsigned char> compressed;
    ASSERT_TRUE(compressed.read(dir.file("z.hdr"), KERV::Undetermined));
    EXPECT_EQ(compressed.data()[0], 9);

    // Now only the 2 voxels are left, so the file holds 2 bytes against 3 + 2 = 5 described, and
    // the refusal names the offset.
    writeBytes(dir.file("o.img"), Bytes{9, 8});
    auto refused = loadQuietly(dir.file("o.img"));
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(err.find("image file " + dir.file("o.img") +
                       " refused: it holds 2 bytes, its header describes 5 (vox_offset 3"),
              std::string::npos)
        << err;
}

// A single NIfTI-1 file holds exactly vox_offset and the voxels, plain or compressed; the
// refusal names both lengths as for a pair's image.
TEST_F(ReaderTest, ShortNiftiDataIsRefusedNamingBothLengths)
{
    // 64 x 64 x 10 bytes = 40960 voxel bytes plus the 352-byte header give 41312 described; 100
    // voxel bytes are left out, so 41212 are held.
    HeaderSpec s = spec3(64, 64, 10, 2, 8);
    const std::string lengths = "refused: it holds 41212 bytes, its header describes 41312";
    // The size check sees the plain file is too short before any voxel is read.
    writeBytes(dir.file("short.nii"), niftiFile(s, Bytes(40960 - 100, 1)));
    // The plain file's size is known up front, so it is refused without reading voxels.
    Vol3D<unsigned char> plain;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plain.read(dir.file("short.nii"), KERV::Undetermined));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(lengths), std::string::npos);
    // A compressed file can only be found short while reading.
    writeGzipBytes(dir.file("short2.nii.gz"), niftiFile(s, Bytes(40960 - 100, 1)));
    // For .nii.gz the length comes only from decompressing, yet the refusal must read exactly as
    // the plain one does.
    Vol3D<unsigned char> packed;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(packed.read(dir.file("short2.nii.gz"), KERV::Undetermined));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(lengths), std::string::npos);
}

// Damaged fields of a single NIfTI-1 file are refused by the header check pairs go through,
// naming the field; lengths that disagree name both lengths.
TEST_F(ReaderTest, HostileNiftiHeadersAreRefused)
{
    // One hostile header; each case is tried plain and compressed and must fail, with the message
    // and the file's name printed.
    struct Case
    {
        const char* label;
        int dims[3];
        int datatype, bitpix;
        float voxOffset;
        size_t dataBytes;
        const char* message;
        // Whole compressed data that can't hold what the header describes even at deflate's
        // largest ratio are refused with this message.
        const char* beyondAnyGzip = nullptr;
    } cases[] = {
        {"zero dim", {0, 4, 4}, 2, 8, 352, 64, "dim[1] 0 is not a dimension above 0"},
        {"negative dim", {-4, 4, 4}, 2, 8, 352, 64, "dim[1] -4 is not a dimension above 0"},
        {"overflowing count",
         {32767, 32767, 32767},
         16,
         32,
         352,
         64,
         "refused: it holds 416 ",
         "too many voxels"},
        {"more than the file",
         {100, 100, 100},
         2,
         8,
         352,
         64,
         "refused: it holds 416 bytes",
         "is too short for 100 x 100 x 100 voxels"},
        {"negative vox_offset", {4, 4, 4}, 2, 8, -10, 64, "vox_offset -10 is not a whole"},
        {"vox_offset past end",
         {4, 4, 4},
         2,
         8,
         1e6f,
         64,
         "refused: it holds 416 bytes",
         "invalid voxel offset 1000000"},
        {"NaN vox_offset", {4, 4, 4}, 2, 8, std::nanf(""), 64, "vox_offset nan is not a whole"},
        {"huge vox_offset", {4, 4, 4}, 2, 8, 1e20f, 64, "vox_offset 1e+20 is not a whole"},
        {"vox_offset in the header", {4, 4, 4}, 2, 8, 348, 64, "vox_offset 348 lies inside"},
        {"bitpix of another type",
         {4, 4, 4},
         2,
         16,
         352,
         64,
         "datatype 2 (unsigned 8-bit "
         "integer) and bitpix 16 disagree"},
        {"data past the image", {4, 4, 4}, 2, 8, 352, 65, "refused: it holds 417 bytes"},
    };
    // Each case gets its own directory; a file of 352 header bytes plus 64 data bytes holds 416
    // bytes, the number several messages quote.
    for (const Case& c : cases) {
        TempDir local;
        HeaderSpec s = spec3(c.dims[0], c.dims[1], c.dims[2], c.datatype, c.bitpix);
        s.voxOffset = c.voxOffset;
        for (bool gz : {false, true}) {
            const std::string name = local.file(gz ? "h.nii.gz" : "h.nii");
            // Data bytes are 5s; their count, not their value, is what the header is checked
            // against.
            Bytes file = niftiFile(s, Bytes(c.dataBytes, 5));
            if (gz)
                writeGzipBytes(name, file);
            else
                writeBytes(name, file);
            auto v = loadQuietly(name);
            EXPECT_EQ(v, nullptr) << c.label;
            // Falls back to the plain message when the case gives no separate one for gzip.
            const char* message = gz && c.beyondAnyGzip != nullptr ? c.beyondAnyGzip : c.message;
            EXPECT_NE(err.find(message), std::string::npos) << c.label << ": " << err;
            // Every refusal must name the file it was printed for.
            EXPECT_NE(err.find(name), std::string::npos) << c.label << ": " << err;
        }
    }
}

// A compressed image (".img.gz" of a pair, ".nii.gz") holds exactly what its header describes,
// as a plain one must: one byte short or long, or one plane long, is refused naming both
// lengths; the exact length is read.
TEST_F(ReaderTest, CompressedImagesAreSizedExactly)
{
    // 4 x 3 x 2 voxels of datatype 4 (16-bit) give 48 bytes; one z plane is 4 x 3 x 2 = 24 bytes.
    const HeaderSpec spec = spec3(4, 3, 2, 4, 16);  // 48 voxel bytes, planes of 24
    struct Case
    {
        const char* what;
        int extra;  // bytes beyond the voxels (negative: fewer)
    } cases[] = {
        {"exact", 0}, {"one byte short", -1}, {"one byte long", 1}, {"one plane long", 24}};
    // Both compressed forms are run: a single .nii.gz with its header inside the stream, and an
    // .img.gz beside a plain .hdr.
    for (bool single : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (single ? " .nii.gz" : " .img.gz"));
            TempDir local;
            // 48 + extra bytes of 3s: 47, 48, 49 or 72.
            const Bytes voxels(size_t(48 + c.extra), 3);
            std::string name;
            if (single) {
                name = local.file("c.nii.gz");
                writeGzipBytes(name, niftiFile(spec, voxels));
            } else {
                name = local.file("c.img.gz");
                writeBytes(local.file("c.hdr"), analyzeHeader(spec));
                writeGzipBytes(name, voxels);
            }
            testing::internal::CaptureStderr();
            std::unique_ptr<Vol3DBase> v(VolumeLoader::load(name));
            const std::string errors = testing::internal::GetCapturedStderr();
            // Only the exact length loads; every other case must fail with both lengths.
            if (c.extra == 0) {
                EXPECT_NE(v, nullptr) << errors;
                continue;
            }
            EXPECT_EQ(v, nullptr);
            // The single file's 352 header bytes count in both lengths: one byte long gives 401
            // held and 400 described, while the pair's image gives 49 and 48.
            const int offset = single ? 352 : 0;
            EXPECT_NE(errors.find("image file " + name + " refused: it holds " +
                                  std::to_string(offset + 48 + c.extra) +
                                  " bytes, its header describes " + std::to_string(offset + 48)),
                      std::string::npos)
                << errors;
        }
}

TEST_F(ReaderTest, CorruptGzipStreamIsRefused)
{
    // 16 x 16 x 16 bytes = 4096 voxels, enough for the deflate data to reach past the trailer.
    HeaderSpec s = spec3(16, 16, 16, 2, 8);
    writeGzipBytes(dir.file("c.nii.gz"), niftiFile(s, Bytes(4096, 9)));
    Bytes file = readBytes(dir.file("c.nii.gz"));
    // Dropping 12 bytes removes the 8-byte gzip trailer and 4 bytes of deflate data.
    file.resize(file.size() - 12);  // cut the stream and its trailer
    writeBytes(dir.file("c.nii.gz"), file);
    auto v = loadQuietly(dir.file("c.nii.gz"));
    EXPECT_EQ(v, nullptr);
    // Compared by equality: the single damaged-gzip line and nothing else.
    EXPECT_EQ(err, "image file " + dir.file("c.nii.gz") +
                       " refused: its gzip data are damaged or cut, or followed by bytes that are "
                       "no whole gzip member\n");
}

// Gzip data cut inside the header, inside the extender or inside the voxels, or a ".nii.gz"
// holding nothing, are refused with the one message of damaged gzip data and nothing before it.
TEST_F(ReaderTest, GzipCutAnywhereIsRefusedWithOneMessage)
{
    HeaderSpec s = spec3(16, 16, 16, 2, 8);
    writeGzipBytes(dir.file("whole.nii.gz"), niftiFile(s, Bytes(4096, 9)));
    const Bytes whole = readBytes(dir.file("whole.nii.gz"));
    // The uncompressed file; prefixes of it are compressed below to cut a stream at chosen places.
    const Bytes data = niftiFile(s, Bytes(4096, 9));
    struct Case
    {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases = {{"empty", Bytes()}};
    // Gzip data of the first `uncompressed` bytes, cut before their trailer.
    for (size_t uncompressed : {size_t(10), size_t(200), size_t(350), size_t(2000)}) {
        writeGzipBytes(dir.file("part.nii.gz"),
                       Bytes(data.begin(), data.begin() + long(uncompressed)));
        Bytes cut = readBytes(dir.file("part.nii.gz"));
        // Removing 8 bytes takes off the gzip trailer of CRC and length, leaving a stream that
        // ends without one.
        cut.resize(cut.size() - 8);
        cases.push_back({"cut after byte", cut});
    }
    Bytes inData = whole;
    // Half the compressed file cuts the deflate data somewhere in the middle.
    inData.resize(whole.size() / 2);
    cases.push_back({"cut inside the compressed data", inData});
    Bytes inHeader = whole;
    inHeader.resize(20);
    cases.push_back({"cut inside the gzip header", inHeader});
    // All cases write the same file name, so each overwrites the last before loading.
    for (const Case& c : cases) {
        writeBytes(dir.file("c.nii.gz"), c.file);
        auto v = loadQuietly(dir.file("c.nii.gz"));
        EXPECT_EQ(v, nullptr) << c.what << " " << c.file.size();
        EXPECT_EQ(err, "image file " + dir.file("c.nii.gz") +
                           " refused: its gzip data are damaged or cut, or followed by bytes that "
                           "are no whole gzip member\n")
            << c.what << " " << c.file.size();
    }
}

// Where a compressed file is cut in the tests of cut gzip data: every 16th byte of its first
// 4 KB (0: empty), then `spread` places over the rest, never its whole length.
std::vector<size_t> cutPlaces(size_t length, size_t spread)
{
    // For length 10000 and spread 40: 0, 16, ..., 4080 (256 cuts), then 4096 + 5904 k / 41 for k =
    // 1..40 (first 4240), then 9999.
    std::vector<size_t> cuts;
    for (size_t at = 0; at < std::min<size_t>(length, 4096); at += 16)
        cuts.push_back(at);
    // Only files longer than 4 KB get the spread places beyond 4096.
    for (size_t k = 1; length > 4096 && k <= spread; ++k)
        cuts.push_back(4096 + (length - 4096) * k / (spread + 1));
    // The last cut keeps all but one byte, so the trailer itself is cut.
    cuts.push_back(length - 1);
    return cuts;
}

// A compressed image cut anywhere, or empty, is refused with the one line of damaged gzip data
// and nothing before it: a ".nii.gz" and the image of a pair (named by either half), also where
// the data that are left could never hold the voxels, whose length is then not told.
TEST_F(ReaderTest, GzipCutAtAnyPlaceGetsTheOneLine)
{
    // Smooth 16-bit voxels that compress well, as a brain does: a cut after a few hundred bytes
    // leaves far less than the voxels even at deflate's largest expansion. The NIfTI-1 header's
    // glmax would get a warning, which a refused file does not get.
    HeaderSpec spec = spec3(96, 96, 64, 4, 16);
    // glmax 40000 with datatype 4 makes the whole file load with a warning, checked below, which
    // no cut file may print.
    spec.glmax = 40000;
    // 96 x 96 x 64 int16 voxels; a plane is 9216 voxels.
    std::vector<int16_t> values(size_t(96) * 96 * 64);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t((i % 96) * (i / 9216) / 7 + (i / 96 % 96) / 5);
    const Bytes voxels = bytesOf(values);
    writeGzipBytes(dir.file("whole.nii.gz"), niftiFile(spec, voxels));
    writeGzipBytes(dir.file("whole.img.gz"), voxels);
    // One compressed form: the intact file, the name its cuts are written to, and the names a cut
    // volume is loaded by.
    struct Form
    {
        const char* whole;
        const char* cut;
        std::vector<std::string> names;  // the names the cut volume is loaded by
    } forms[] = {
        {"whole.nii.gz", "c.nii.gz", {"c.nii.gz"}},
        {"whole.img.gz", "p.img.gz", {"p.img.gz", "p.hdr", "p"}},
    };
    // The pair's header is written once; it is shared by every cut of the pair's image.
    writeBytes(dir.file("p.hdr"), analyzeHeader(spec));
    // The uncut file must load and warn, so the silence of refused cuts proves something.
    ASSERT_NE(loadQuietly(dir.file("whole.nii.gz")), nullptr);
    ASSERT_NE(err.find("warning: "), std::string::npos);
    for (const Form& form : forms) {
        const Bytes whole = readBytes(dir.file(form.whole));
        for (size_t at : cutPlaces(whole.size(), 40)) {
            // Keeps the first `at` bytes of the intact compressed file.
            writeBytes(dir.file(form.cut), Bytes(whole.begin(), whole.begin() + long(at)));
            for (const std::string& name : form.names) {
                SCOPED_TRACE(name + " cut after " + std::to_string(at) + " of " +
                             std::to_string(whole.size()) + " bytes");
                ASSERT_EQ(loadQuietly(dir.file(name)), nullptr);
                // Loaded by image, header or base name, the error names the cut image file and is
                // the only line printed.
                ASSERT_EQ(err, damagedGzipLine(dir.file(form.cut)));
            }
        }
    }
}

// A ".gz" file that holds plain data is no gzip data either.
TEST_F(ReaderTest, PlainDataUnderAGzipNameAreDamagedGzip)
{
    const HeaderSpec spec = spec3(4, 3, 2, 2, 8);
    // Files named .gz holding plain bytes with no gzip magic.
    writeBytes(dir.file("plain.nii.gz"), niftiFile(spec, Bytes(24, 7)));
    writeBytes(dir.file("plain.hdr"), analyzeHeader(spec));
    writeBytes(dir.file("plain.img.gz"), Bytes(24, 7));
    for (const char* name : {"plain.nii.gz", "plain.img.gz", "plain.hdr"}) {
        EXPECT_EQ(loadQuietly(dir.file(name)), nullptr) << name;
        // The line names the compressed image: the .nii.gz itself, or the .img.gz for both names
        // of the pair.
        const std::string image = std::string(name) == "plain.nii.gz" ? name : "plain.img.gz";
        EXPECT_EQ(err, damagedGzipLine(dir.file(image))) << name;
    }
}

TEST_F(ReaderTest, ShortAnalyzeImageIsRefused)
{
    // 4 x 4 x 4 voxels of 16 bits describe 128 bytes; the image holds 100.
    writePair("s", spec3(4, 4, 4, 4, 16), Bytes(100, 1));
    auto v = loadQuietly(dir.file("s"));
    EXPECT_EQ(v, nullptr);
    EXPECT_NE(err.find("refused: it holds 100 bytes, its header describes 128"), std::string::npos)
        << err;
}

TEST_F(ReaderTest, TruncatedHeadersAreRefused)
{
    // Each size lies below the 348-byte NIfTI-1 header, down to an empty file.
    for (size_t size : {size_t(0), size_t(40), size_t(347)}) {
        TempDir local;
        Bytes nii = niftiHeader(spec3(2, 2, 2, 2, 8));
        nii.resize(size);
        writeBytes(local.file("t.nii"), nii);
        auto v = loadQuietly(local.file("t.nii"));
        EXPECT_EQ(v, nullptr) << size;
        // One line: no type is guessed for a file whose header was cut.
        EXPECT_EQ(err, "NIfTI-1 header of " + local.file("t.nii") + " refused: the file holds " +
                           std::to_string(size) + " bytes, fewer than the 348 of a header\n");
    }
}

TEST_F(ReaderTest, UnrecognisedFileIsReportedAndRefused)
{
    // 1000 'x' bytes match none of the formats the loader tries.
    writeBytes(dir.file("junk.dat"), Bytes(1000, 'x'));
    auto v = loadQuietly(dir.file("junk.dat"));
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(err, "cannot read " + dir.file("junk.dat") +
                       ": it is no Analyze 7.5, NIfTI-1, DUFF or UIF volume\n");
}

TEST_F(ReaderTest, MissingTiffAndDicomGiveNull)
{
    // A name with no file behind it, with no extension to try.
    EXPECT_EQ(loadQuietly(dir.file("absent")), nullptr);
    EXPECT_EQ(err, "unable to find " + dir.file("absent") + "\n");

    writeBytes(dir.file("x.tiff"), Bytes(10, 0));
    EXPECT_EQ(loadQuietly(dir.file("x.tiff")), nullptr);
    EXPECT_EQ(err, "cannot read " + dir.file("x.tiff") + ": TIFF files are not read\n");

    Bytes dicom(200, 0);
    // "DICM" at offset 128 is the DICOM part 10 marker after its 128-byte preamble.
    std::memcpy(dicom.data() + 128, "DICM", 4);
    writeBytes(dir.file("scan"), dicom);
    EXPECT_EQ(loadQuietly(dir.file("scan")), nullptr);
    // The exact standard output the loader prints for this file is part of what is checked.
    EXPECT_EQ(out, "VQ: 4\nVQ: 0\n");
    EXPECT_EQ(err, "cannot read " + dir.file("scan") + ": DICOM files are not read\n");
}

TEST_F(ReaderTest, ExplicitFormats)
{
    writePair("p", spec3(2, 1, 1, 2, 8), Bytes{4, 5});
    Vol3D<unsigned char> v;
    testing::internal::CaptureStderr();
    // Explicit formats other than Analyze refuse a valid pair; HeaderType(7) is cast from a number
    // and reports an unknown format.
    EXPECT_FALSE(v.read(dir.file("p.img"), KERV::Tiff));
    EXPECT_FALSE(v.read(dir.file("p.img"), KERV::Dicom));
    EXPECT_FALSE(v.read(dir.file("p.img"), KERV::HeaderType(7)));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(
                  "error.  attempted to read tiff as non-rgb datatype.  not currently supported."),
              std::string::npos);
    EXPECT_NE(messages.find("Unknown format for " + dir.file("p.img")), std::string::npos);
    // The same file then reads when Analyze 7.5 is named explicitly.
    ASSERT_TRUE(v.read(dir.file("p.img"), KERV::Analyze75));
    EXPECT_EQ(v.data()[1], 5);
}

Bytes duffFile(uint8_t dataType, int x, int y, int z, const Bytes& voxels)
{
    // A 256-byte DUFF header: magic at 0, data type byte at 26, x, y, z as 32-bit values at 32, 36
    // and 40, and three floats at 188, 196 and 204.
    Bytes h(256, 0);
    std::memcpy(h.data(), "DUFFVOLM", 8);
    h[26] = dataType;
    put32(h, 32, uint32_t(x));
    put32(h, 36, uint32_t(y));
    put32(h, 40, uint32_t(z));
    // The floats read back as resolutions, and the tests check x as 1.5 and z as -2.0.
    putFloat(h, 188, 1.5f);
    putFloat(h, 196, 1.0f);
    putFloat(h, 204, -2.0f);
    // The voxels follow the 256 header bytes directly.
    h.insert(h.end(), voxels.begin(), voxels.end());
    return h;
}

TEST_F(ReaderTest, DuffFoundByBaseName)
{
    const std::vector<uint16_t> values = {1, 2, 3, 60000, 5, 6};
    // Data type 1 loads as an unsigned 16-bit volume; 60000 checks the values are not read signed.
    writeBytes(dir.file("vol.duff"), duffFile(1, 3, 2, 1, bytesOf(values)));
    // Only `vol.duff` exists, so loading by `vol` finds it from the base name.
    auto v = loadQuietly(dir.file("vol"));
    ASSERT_NE(v, nullptr) << err;
    auto* typed = dynamic_cast<Vol3D<unsigned short>*>(v.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(voxelsOf(*typed), values);
    EXPECT_EQ(typed->resx, 1.5f);
    EXPECT_EQ(typed->resz, -2.0f);  // DUFF voxels are never mirrored
    EXPECT_EQ(typed->filename,
              dir.file("vol"));  // load passes the format, so the name stays as given
}

TEST_F(ReaderTest, HostileDuffFilesAreRefused)
{
    // `a` has x = 0; `b` claims 100000^3 voxels against 4 bytes; `c` claims 1000 voxels against 10
    // bytes.
    writeBytes(dir.file("a.duff"), duffFile(0, 0, 2, 2, Bytes(4, 0)));
    writeBytes(dir.file("b.duff"), duffFile(0, 100000, 100000, 100000, Bytes(4, 0)));
    writeBytes(dir.file("c.duff"), duffFile(0, 10, 10, 10, Bytes(10, 0)));
    for (const char* name : {"a.duff", "b.duff", "c.duff"}) {
        EXPECT_EQ(loadQuietly(dir.file(name)), nullptr) << name;
        // Each refusal must print something, whatever its wording.
        EXPECT_FALSE(err.empty()) << name;
    }
}

std::string uifFile(int width, int height, int depth, const Bytes& voxels)
{
    // A text header of `<key=> value` fields, padded with spaces to 512 bytes, followed by the raw
    // voxels.
    std::string text = "<width=> " + std::to_string(width) + " <height=> " +
                       std::to_string(height) + " <depth=> " + std::to_string(depth) + " ";
    text.resize(512, ' ');
    text.append(voxels.begin(), voxels.end());
    return text;
}

TEST_F(ReaderTest, UifColourAndGrey)
{
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Depth 24 means 24-bit colour voxels: 2 x 2 voxels of 3 bytes use all 12 bytes in one plane.
    writeText(dir.file("c.uif"), uifFile(2, 2, 24, rgb));
    auto v = loadQuietly(dir.file("c.uif"));
    ASSERT_NE(v, nullptr) << out;
    auto* colour = dynamic_cast<Vol3D<rgb8>*>(v.get());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->dimZ(), 1);
    EXPECT_EQ(colour->resx, 1.0f);
    // The last voxel's blue byte is the file's last byte, 12, so the colour bytes are read in
    // order.
    EXPECT_EQ(colour->data()[3].b, 12);
    EXPECT_NE(out.find("loading UIF"), std::string::npos);

    // A 16-bit volume cannot take 24-bit UIF voxels and is refused by name.
    Vol3D<unsigned short> wrong;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wrong.read(dir.file("c.uif"), KERV::Undetermined));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "bits not recognized: the UIF file " + dir.file("c.uif") +
                  " holds 24-bit voxels, which are not read\n");

    // Depth 8 gives one byte per voxel, read as grey values.
    writeText(dir.file("g.uif"), uifFile(3, 1, 8, Bytes{7, 8, 9}));
    Vol3D<unsigned char> grey;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(grey.read(dir.file("g.uif"), KERV::Undetermined));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(voxelsOf(grey), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(ReaderTest, UifSixteenBitAndShortFilesAreRefused)
{
    // Depth 16 has no voxel type here, so the loader reports type id -1.
    writeText(dir.file("d.uif"), uifFile(2, 2, 16, Bytes(8, 0)));
    EXPECT_EQ(loadQuietly(dir.file("d.uif")), nullptr);
    EXPECT_EQ(err, "cannot read " + dir.file("d.uif") +
                       ": its voxel type is none this library holds (type id -1)\n");

    // 100 x 100 bytes are described against 10 present.
    writeText(dir.file("s.uif"), uifFile(100, 100, 8, Bytes(10, 0)));
    EXPECT_EQ(loadQuietly(dir.file("s.uif")), nullptr);
    EXPECT_NE(err.find("is too short"), std::string::npos);
}

TEST_F(ReaderTest, DuffBitVolumeWrittenByTheLibraryLoadsBack)
{
    Vol3D<VBit> v;
    // Bit volume of 70 x 3 x 2; each voxel word below gets a different pattern so any misplaced
    // word fails.
    ASSERT_TRUE(v.setsize(70, 3, 2));
    for (int64_t i = 0; i < v.elementCount(); ++i)
        v.data()[i].word = 0x2545F491u * uint32_t(i + 3);
    v.resx = 0.5f;
    v.resz = 3.0f;
    ASSERT_TRUE(v.write(dir.file("mask.duff")));
    // Loaded back by base name through the loader, which must hand back a bit volume with the same
    // sizes and words.
    auto loaded = loadQuietly(dir.file("mask"));
    ASSERT_NE(loaded, nullptr) << err;
    auto* bits = dynamic_cast<Vol3D<VBit>*>(loaded.get());
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->dimX(), 70);
    EXPECT_EQ(bits->dimZ(), 2);
    EXPECT_EQ(bits->resx, 0.5f);
    EXPECT_EQ(bits->resz, 3.0f);
    // Sizes first, so the word comparison below never reads past either buffer.
    ASSERT_EQ(bits->elementCount(), v.elementCount());
    for (int64_t i = 0; i < v.elementCount(); ++i)
        EXPECT_EQ(bits->data()[i].word, v.data()[i].word) << i;
}

TEST_F(ReaderTest, UnsupportedTypesAreRefusedByName)
{
    struct Case
    {
        const char* what;
        std::string file;
        Bytes bytes;
        const char* message;
    };
    // Datatype 32 with bitpix 64 is complex64, named in the refusal.
    HeaderSpec complex = spec3(2, 2, 1, 32, 64);
    HeaderSpec binary = spec3(8, 1, 1, 1, 1);
    // Datatype 0 with 12 bits per voxel matches no voxel type.
    HeaderSpec oddBits = spec3(2, 2, 1, 0, 12);
    const Case cases[] = {
        {"NIfTI-1 complex64", "c.nii", niftiFile(complex, Bytes(32, 1)),
         "unsupported datatype 32 (complex64) in "},
        {"NIfTI-1 unknown code", "u.nii", niftiFile(spec3(2, 2, 1, 99, 8), Bytes(4, 1)),
         "unsupported datatype 99 in "},
        {"NIfTI-1 datatype 0, 12 bits", "o.nii", niftiFile(oddBits, Bytes(8, 1)),
         "unsupported datatype 0 with 12 bits per voxel in "},
        {"Analyze binary", "b.hdr", analyzeHeader(binary), "unsupported datatype 1 (binary) in "},
        {"DUFF data type 7", "d.duff", duffFile(7, 2, 2, 1, Bytes(4, 0)),
         "unsupported DUFF data type 7 in "},
    };
    // Image for the `binary` Analyze header, written once before the cases run.
    writeBytes(dir.file("b.img"), Bytes(8, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file(c.file), c.bytes);
        EXPECT_EQ(loadQuietly(dir.file(c.file)), nullptr);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // A refused type never falls back to reading the data as 8-bit.
        EXPECT_EQ(err.find("Assuming data is 8-bit"), std::string::npos) << err;
        // A typed read takes no bytes of a type the library does not hold either.
        Vol3D<unsigned char> typed;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(typed.read(dir.file(c.file), KERV::Undetermined));
        testing::internal::GetCapturedStdout();
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        // The typed read must refuse before sizing, so the empty volume allocates nothing.
        EXPECT_EQ(typed.allocated(), 0);
    }
}

// A single NIfTI-1 file has the dimensions a pair has: 3, or 4 with one time point; one or
// two are refused as in a pair.
TEST_F(ReaderTest, ThreeOrFourDimensionsAreRead)
{
    struct Case
    {
        int dim0;
        int dims[3];
        const char* refusal;  // "" when read
    } cases[] = {
        {3, {2, 2, 2}, ""},
        {4, {2, 1, 3}, ""},  // the first volume of a series
        {2, {5, 4, 1}, "dim[0] 2 is not 3 or 4"},
        {1, {6, 1, 1}, "dim[0] 1 is not 3 or 4"},
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(c.dim0) + (big ? " big-endian" : ""));
            HeaderSpec s = spec3(c.dims[0], c.dims[1], c.dims[2], 2, 8);
            s.dim0 = c.dim0;
            s.bigEndian = big;
            TempDir local;
            writeBytes(local.file("d.nii"),
                       niftiFile(s, Bytes(size_t(c.dims[0] * c.dims[1] * c.dims[2]), 9)));
            Vol3D<unsigned char> v;
            testing::internal::CaptureStderr();
            const bool read = v.read(local.file("d.nii"), KERV::Undetermined);
            const std::string errors = testing::internal::GetCapturedStderr();
            if (*c.refusal != '\0') {
                EXPECT_FALSE(read);
                EXPECT_NE(errors.find(c.refusal), std::string::npos) << errors;
                continue;
            }
            ASSERT_TRUE(read) << errors;
            EXPECT_EQ(v.dimX(), c.dims[0]);
            EXPECT_EQ(v.dimY(), c.dims[1]);
            EXPECT_EQ(v.dimZ(), c.dims[2]);
        }
    }
}

TEST_F(ReaderTest, NiftiTwoIsRefusedInEitherByteOrder)
{
    for (bool big : {false, true}) {
        // 544 bytes: sizeof_hdr 540 in the chosen order at offset 0, then the magic.
        Bytes h(544, 0);
        put32(h, 0, 540, big);
        // One pass uses the single-file magic, the other the pair magic, so both magics and both
        // byte orders are refused.
        std::memcpy(h.data() + 4, big ? "n+2\0\r\n\032\n" : "ni2\0\r\n\032\n", 8);
        writeBytes(dir.file("two.nii"), h);
        EXPECT_EQ(loadQuietly(dir.file("two.nii")), nullptr);
        EXPECT_EQ(err, "NIfTI-2 is not supported: " + dir.file("two.nii") + "\n");
    }
}

// The gzip trailer gives the length of a single-member file only: it sizes the first buffer,
// and the reader must not depend on it.
TEST_F(ReaderTest, CompressedDataWhateverTheTrailerSays)
{
    HeaderSpec s = spec3(64, 32, 16, 4, 16);
    // 64 x 32 x 16 voxels of 16 bits = 65536 bytes.
    Bytes voxels(64 * 32 * 16 * 2);
    for (size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = uint8_t((i * 7919) >> 5);
    const Bytes file = niftiFile(s, voxels);
    writeGzipBytes(dir.file("whole.nii.gz"), file);
    const Bytes whole = readBytes(dir.file("whole.nii.gz"));

    // Two members, as a concatenation of gzip files: the trailer holds the second one's length.
    const size_t cut = 40000;
    writeGzipBytes(dir.file("a.gz"), Bytes(file.begin(), file.begin() + cut));
    writeGzipBytes(dir.file("b.gz"), Bytes(file.begin() + cut, file.end()));
    Bytes members = readBytes(dir.file("a.gz"));
    const Bytes second = readBytes(dir.file("b.gz"));
    members.insert(members.end(), second.begin(), second.end());

    // Overwrites the last four bytes, the gzip length field, with `length`.
    auto withTrailer = [&](uint32_t length) {
        Bytes b = whole;
        put32(b, b.size() - 4, length);
        return b;
    };
    // A false trailer is a damaged file: the data are read to their end, so it is refused.
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool sound;
    } cases[] = {
        {"two members", members, true},
        {"trailer 0", withTrailer(0), false},
        {"trailer one byte", withTrailer(1), false},
        {"trailer beyond the data", withTrailer(0xFFFFFFF0u), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("t.nii.gz"), c.bytes);
        Vol3D<short> fresh;
        testing::internal::CaptureStderr();
        const bool read = fresh.read(dir.file("t.nii.gz"), KERV::Undetermined);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (!c.sound) {
            EXPECT_FALSE(read);
            EXPECT_NE(messages.find(dir.file("t.nii.gz") + " refused: its gzip data are damaged"),
                      std::string::npos)
                << messages;
            continue;
        }
        ASSERT_TRUE(read) << messages;
        // Compares the volume's memory byte for byte with the voxels written.
        EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(fresh.data()),
                        reinterpret_cast<const uint8_t*>(fresh.data()) + voxels.size()),
                  voxels);
        // Allocation matches the header's 32768 voxels, not any trailer's length.
        EXPECT_EQ(fresh.allocated(), 64 * 32 * 16);
    }
}

TEST_F(ReaderTest, CompressedReadHoldsOneBufferOfTheVolume)
{
    // Peaks are only measured where the build counts allocations.
    if (!alloctest::AllocationPeak::Available())
        GTEST_SKIP() << "this build has no sanitizer allocator to count allocations";
    HeaderSpec s = spec3(128, 128, 32, 4, 16);
    // 128 x 128 x 32 voxels of 16 bits = 1048576 bytes.
    const int64_t bytes = 128 * 128 * 32 * 2;
    writeGzipBytes(dir.file("v.nii.gz"), niftiFile(s, Bytes(size_t(bytes), 3)));
    std::unique_ptr<Vol3DBase> v;
    const int64_t peak = alloctest::AllocationPeak::Measure(
        [&] { v.reset(VolumeLoader::load(dir.file("v.nii.gz"))); });
    ASSERT_NE(v, nullptr);
    // The peak must cover the volume once and stay below it plus 256 KiB, so no second copy of the
    // voxels is made.
    EXPECT_GE(peak, bytes);
    EXPECT_LT(peak, bytes + 256 * 1024);

    // Read again into a volume whose buffer is large enough: nothing new of that size.
    auto* typed = dynamic_cast<Vol3D<short>*>(v.get());
    ASSERT_NE(typed, nullptr);
    // Kept to check that the reread below fills the same buffer.
    const short* buffer = typed->data();
    const int64_t again = alloctest::AllocationPeak::Measure(
        [&] { EXPECT_TRUE(typed->read(dir.file("v.nii.gz"), KERV::Undetermined)); });
    EXPECT_EQ(typed->data(), buffer);
    // A reread into a buffer of the right size allocates only small buffers.
    EXPECT_LT(again, 256 * 1024);
}

TEST_F(ReaderTest, FailedReadBeforeSizingKeepsVolume)
{
    Vol3D<unsigned char> v;
    // A 2 x 2 x 2 volume that a failed read must leave as it was.
    ASSERT_TRUE(v.setsize(2, 2, 2));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(v.read(dir.file("missing.nii"), KERV::Undetermined));
    testing::internal::GetCapturedStderr();
    // A missing file fails before sizing, so the dimensions and the 8 allocated voxels stay.
    EXPECT_EQ(v.dimX(), 2);
    EXPECT_EQ(v.allocated(), 8);
}

}  // namespace

namespace {

// A 4 x 3 x 2 NIfTI-1 file of bytes 0..23, or its "ni1" pair, with pixdim[1] `sizeX` and the
// placement `place` writes into the header.
Bytes placedHeader(float sizeX, bool pair, void (*place)(Bytes&))
{
    HeaderSpec s = spec3(4, 3, 2, 2, 8);
    // HeaderSpec's pixdim[0] is the x size; the pair starts its voxels at 0, the single file at
    // 352.
    s.pixdim[0] = sizeX;
    s.voxOffset = pair ? 0.0f : 352.0f;
    Bytes header = pair ? analyzeHeader(s) : niftiHeader(s);
    // Four bytes, terminator included, at the magic's offset make the pair's header NIfTI-1.
    if (pair)
        std::memcpy(header.data() + 344, "ni1", 4);
    // Offset 76 is the header's pixdim[0], the qfac a qform uses.
    putFloat(header, 76, 1.0f);  // qfac
    // `place` writes the transform fields into the finished header.
    place(header);
    return header;
}

Bytes rampBytes(size_t count)
{
    Bytes bytes(count);
    // Byte i holds i, wrapping at 256, so every voxel's position is visible in its value.
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

}  // namespace

// A NIfTI-1 transform (sform or qform code above 0) places every voxel itself: the sign of a
// voxel size changes nothing, in a ".nii" and in its "ni1" pair alike. Without a transform a
// negative size still marks a mirrored axis.
TEST_F(ReaderTest, PlacementComesFromTheTransformNotFromTheSignOfASize)
{
    struct Case
    {
        const char* what;
        void (*place)(Bytes&);
        bool mirrored;  // the -2 file reads mirrored along x
    };
    const Case cases[] = {
        {"sform code 1",
         [](Bytes& h) {
             // sform_code 1 at 254 with srow rows at 280, 296 and 312 giving a diagonal of 2, 1,
             // 1.
             put16(h, 254, 1);
             putFloat(h, 280, 2.0f);
             putFloat(h, 296 + 4, 1.0f);
             putFloat(h, 312 + 8, 1.0f);
         },
         false},
        {"qform code 1", [](Bytes& h) { put16(h, 252, 1); }, false},
        {"qform code 2 beside sform code 1",
         [](Bytes& h) {
             // qform 2 and sform 1 together, with the sform's x entry negative.
             put16(h, 252, 2);
             put16(h, 254, 1);
             putFloat(h, 280, -2.0f);
             putFloat(h, 296 + 4, 1.0f);
             putFloat(h, 312 + 8, 1.0f);
         },
         false},
        {"no transform", [](Bytes&) {}, true},
    };
    const Bytes voxels = rampBytes(24);
    for (const Case& c : cases)
        for (bool pair : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pair ? " (ni1 pair)" : " (.nii)"));
            // Index 0 holds the volume read with size +2, index 1 the one with -2.
            std::unique_ptr<Vol3DBase> read[2];
            for (int negative : {0, 1}) {
                const std::string base = dir.file(negative ? "minus" : "plus");
                const Bytes header = placedHeader(negative ? -2.0f : 2.0f, pair, c.place);
                if (pair) {
                    writeBytes(base + ".hdr", header);
                    writeBytes(base + ".img", voxels);
                } else {
                    Bytes file = header;
                    file.insert(file.end(), voxels.begin(), voxels.end());
                    writeBytes(base + ".nii", file);
                }
                // The pair is loaded by its image name, the single file by its .nii name.
                read[negative] = loadQuietly(base + (pair ? ".img" : ".nii"));
                ASSERT_NE(read[negative], nullptr) << err;
            }
            auto* plus = dynamic_cast<Vol3D<unsigned char>*>(read[0].get());
            auto* minus = dynamic_cast<Vol3D<unsigned char>*>(read[1].get());
            ASSERT_TRUE(plus != nullptr && minus != nullptr);
            EXPECT_EQ(voxelsOf(*plus), std::vector<uint8_t>(voxels.begin(), voxels.end()));
            std::vector<uint8_t> mirrored = voxelsOf(*plus);
            // Reverses each row of 4 voxels (dimX is 4) to build the x-mirror of the ramp.
            for (size_t row = 0; row < mirrored.size(); row += 4)
                std::reverse(mirrored.begin() + long(row), mirrored.begin() + long(row + 4));
            EXPECT_EQ(voxelsOf(*minus), c.mirrored ? mirrored : voxelsOf(*plus));
            // Either way the stored x size is positive.
            EXPECT_EQ(minus->resx, 2.0f);
            if (c.mirrored)
                continue;
            // With a transform both files must map voxels to the same world positions, so the
            // size's sign changed nothing.
            double plusMap[3][4], minusMap[3][4];
            const float res[3] = {2.0f, 1.0f, 1.0f};
            ASSERT_TRUE(voxelToWorld(plus->geometry, res, plusMap));
            ASSERT_TRUE(voxelToWorld(minus->geometry, res, minusMap));
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 4; ++col)
                    EXPECT_EQ(plusMap[row][col], minusMap[row][col]) << row << " " << col;
        }
}

// A scaled 32-bit integer volume keeps its type only when every scaled value is whole in double
// precision: 16777217 + 0.5 is no whole number, although single precision rounds it to one, and
// the same header gives the same type whatever the magnitude of the values.
TEST_F(ReaderTest, ScaledIntegersStayIntegersOnlyWhenWholeInDouble)
{
    struct Case
    {
        const char* what;
        float inter;
        std::vector<int32_t> stored;
        // 5 and 7 are the duffTypeID values of int and double volumes.
        int typeId;  // 5 int, 7 double
        std::vector<double> values;
    };
    const Case cases[] = {
        {"inter 0.5 above 2^24", 0.5f, {16777217, 16777219}, 7, {16777217.5, 16777219.5}},
        {"inter 0.5 with a small voxel", 0.5f, {16777217, 3}, 7, {16777217.5, 3.5}},
        {"inter 1 above 2^24", 1.0f, {16777217, 16777219}, 5, {16777218, 16777220}},
        {"inter -0.5 at the top of int", -0.5f, {2147483647, 0}, 7, {2147483646.5, -0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderSpec s = spec3(2, 1, 1, 8, 32);
        Bytes file = niftiFile(s, bytesOf(c.stored));
        // Offsets 112 and 116 hold scl_slope and scl_inter; slope 1 leaves only the intercept to
        // matter.
        putFloat(file, 112, 1.0f);
        putFloat(file, 116, c.inter);
        writeBytes(dir.file("i.nii"), file);
        auto v = loadQuietly(dir.file("i.nii"));
        ASSERT_NE(v, nullptr) << err;
        EXPECT_EQ(v->duffTypeID(), c.typeId);
        std::vector<double> values;
        // Whichever type was loaded, its two voxels are copied as doubles for one comparison.
        if (auto* whole = dynamic_cast<Vol3D<int>*>(v.get()))
            values.assign(whole->data(), whole->data() + 2);
        if (auto* wide = dynamic_cast<Vol3D<double>*>(v.get()))
            values.assign(wide->data(), wide->data() + 2);
        EXPECT_EQ(values, c.values);
    }
}

// A compressed image is whole gzip data: each member ends with its trailer (CRC and length
// checked), and only further whole members may follow. A cut trailer, garbage or zero bytes
// after the stream are refused naming the file; an extra empty member is read.
TEST_F(ReaderTest, CompressedImagesMustBeWholeGzipStreams)
{
    const HeaderSpec spec = spec3(4, 3, 2, 2, 8);
    // Compressing no bytes gives a complete member with no data, used as a harmless tail.
    writeGzipBytes(dir.file("empty.gz"), Bytes());
    const Bytes emptyMember = readBytes(dir.file("empty.gz"));
    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> change;
        bool read;
    };
    const std::vector<Case> cases = {
        {"whole", [](Bytes&) {}, true},
        {"an empty member after it",
         [&emptyMember](Bytes& b) { b.insert(b.end(), emptyMember.begin(), emptyMember.end()); },
         true},
        {"trailer cut by 1 byte", [](Bytes& b) { b.resize(b.size() - 1); }, false},
        {"trailer cut by 4 bytes", [](Bytes& b) { b.resize(b.size() - 4); }, false},
        {"trailer cut whole", [](Bytes& b) { b.resize(b.size() - 8); }, false},
        {"garbage after it",
         [](Bytes& b) {
             b.insert(b.end(), {'x', 'y', 'z'});
         },
         false},
        {"zero bytes after it", [](Bytes& b) { b.insert(b.end(), 16, 0); }, false},
        {"one stray magic byte after it", [](Bytes& b) { b.push_back(0x1f); }, false},
        {"a CRC that does not match", [](Bytes& b) { b[b.size() - 8] ^= 1; }, false},
    };
    for (bool single : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (single ? " .nii.gz" : " .img.gz"));
            TempDir local;
            const std::string name = local.file(single ? "c.nii.gz" : "c.img.gz");
            // The single file holds header plus ramp; the pair's .img.gz holds the ramp alone.
            writeGzipBytes(name, single ? niftiFile(spec, rampBytes(24)) : rampBytes(24));
            if (!single)
                writeBytes(local.file("c.hdr"), analyzeHeader(spec));
            // Each case starts from a fresh intact stream and changes only its bytes.
            Bytes compressed = readBytes(name);
            c.change(compressed);
            writeBytes(name, compressed);
            std::unique_ptr<Vol3DBase> v = loadQuietly(name);
            // Loads exactly when the case says the stream is whole; otherwise the error names the
            // file.
            EXPECT_EQ(v != nullptr, c.read) << err;
            if (!c.read) {
                EXPECT_NE(err.find(name), std::string::npos) << err;
            }
        }
}
