// Format detection: name rules, file resolution, format probes and header parsing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "HeaderFixtures.h"
#include "VolumeTestSupport.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"

using namespace voltest;

namespace {

// gzStrip drops a trailing ".gz" in any letter case. A bare "gz", a ".gz" in a folder name and
// ".gzz" are left as they are.
TEST(NameRules, GzStrip)
{
    const std::pair<const char*, const char*> cases[] = {{"brain.nii.gz", "brain.nii"},
                                                         {"brain.img.GZ", "brain.img"},
                                                         {"brain.nii", "brain.nii"},
                                                         {"gz", "gz"},
                                                         {"dir.gz/brain", "dir.gz/brain"},
                                                         {"a.gzz", "a.gzz"},
                                                         {"x.gz", "x"}};
    for (const auto& c : cases)
        EXPECT_EQ(gzStrip(c.first), c.second) << c.first;
}

// The match ignores letter case and looks only at the final name part. So ".img" in a folder does
// not count, and an extension holding '/' never matches, even as a literal suffix. A name that is
// only ".hdr" does match.
TEST(NameRules, HasExtension)
{
    struct Case
    {
        const char* name;
        const char* ext;
        bool expected;
    } cases[] = {{"out.NII", ".nii", true},       {"out.nii.gz", ".nii", false},
                 {"out.nii.gz", ".gz", true},     {"out", ".nii", false},
                 {"data.d/out", ".d/out", false}, {"data.img/out", ".img", false},
                 {"out.niix", ".nii", false},     {"BRAIN.HDR", ".hdr", true},
                 {".hdr", ".hdr", true}};
    for (const Case& c : cases)
        EXPECT_EQ(hasExtension(c.name, c.ext), c.expected) << c.name << " " << c.ext;
}

// ".img" becomes ".hdr" letter by letter in the same case ("Img" to "Hdr"). A name with no
// extension, or whose only '.' lies in a folder, gets ".hdr" appended.
TEST(NameRules, Headername)
{
    const std::pair<const char*, const char*> cases[] = {{"masked.brain.img", "masked.brain.hdr"},
                                                         {"out.img", "out.hdr"},
                                                         {"data.d/out", "data.d/out.hdr"},
                                                         {"noext", "noext.hdr"},
                                                         {"BRAIN.IMG", "BRAIN.HDR"},
                                                         {"BRAIN.Img", "BRAIN.Hdr"},
                                                         {"BRAIN.HDR", "BRAIN.HDR"}};
    for (const auto& c : cases) {
        // Starting from "stale" shows that headername replaces its output instead of appending to
        // it.
        std::string out = "stale";
        headername(out, c.first);
        EXPECT_EQ(out, c.second) << c.first;
    }
}

// Datatype 4 with glmax 32767 gives 3, but 32768 or 40000 gives 2, since those values leave the
// signed 16-bit range. Datatype 0 falls back to bitpix: 16 bits give 2 or 3 by glmax, and 8 bits
// give 1 when glmin is negative. Only an unhandled bitpix (12) sets the flag. Datatypes 1024 and
// 32 give -1 without it.
TEST(NameRules, DatatypeTable)
{
    struct Case
    {
        int datatype, bitpix, glmin, glmax, expected;
        bool unknownBits;
    } cases[] = {
        {2, 8, 0, 0, 0, false},      {4, 16, 0, 32767, 3, false}, {4, 16, 0, 32768, 2, false},
        {4, 16, 0, 40000, 2, false}, {8, 32, 0, 0, 5, false},     {16, 32, 0, 0, 6, false},
        {64, 64, 0, 0, 7, false},    {128, 24, 0, 0, 8, false},   {256, 8, 0, 0, 1, false},
        {512, 16, 0, 0, 2, false},   {768, 32, 0, 0, 4, false},   {0, 16, 0, 65535, 2, false},
        {0, 16, 0, 100, 3, false},   {0, 8, -1, 0, 1, false},     {0, 8, 0, 0, 0, false},
        {0, 96, 0, 0, 22, false},    {0, 384, 0, 0, 21, false},   {0, 12, 0, 0, -1, true},
        {1024, 64, 0, 0, -1, false}, {32, 64, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        // The flag starts opposite to the expected value, so the check fails if the function
        // leaves it untouched.
        bool unknown = !c.unknownBits;
        EXPECT_EQ(typeIdFromDatatype(c.datatype, c.bitpix, c.glmin, c.glmax, unknown), c.expected)
            << c.datatype;
        EXPECT_EQ(unknown, c.unknownBits) << c.datatype;
    }
}

class QueryTest : public testing::Test
{
protected:
    // By default a file of 16 zero bytes, enough to exist and be probed.
    void touch(const std::string& name, const Bytes& bytes = Bytes(16, 0))
    {
        writeBytes(dir.file(name), bytes);
    }
    TempDir dir;
};

// The cases fix the search order. The exact name comes first, .duff beats .img, .nii beats
// .nii.gz, and .img.gz beats .nii. A lone .hdr is not found, and "brain.gz" is not extended to
// brain.gz.gz.
TEST_F(QueryTest, FindFileTriesSuffixesInOrder)
{
    struct Case
    {
        std::vector<std::string> present;
        std::string asked;
        std::string expected;  // empty: not found
    } cases[] = {
        {{"brain", "brain.nii"}, "brain", "brain"},
        {{"brain.hdr", "brain.img"}, "brain", "brain.img"},
        {{"brain.img", "brain.duff"}, "brain", "brain.duff"},
        {{"brain.nii.gz", "brain.nii"}, "brain", "brain.nii"},
        {{"brain.img.gz", "brain.nii"}, "brain", "brain.img.gz"},
        {{"brain.gz.gz"}, "brain.gz", ""},
        {{"brain.hdr"}, "brain", ""},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps one case's files from satisfying another.
        TempDir local;
        for (const std::string& name : c.present)
            writeBytes(local.file(name), Bytes(4, 0));
        std::string name = local.file(c.asked);
        Vol3DQuery q;
        // On success findFile rewrites name in place with the path it found.
        bool found = q.findFile(name);
        EXPECT_EQ(found, !c.expected.empty()) << c.asked;
        if (found) {
            EXPECT_EQ(name, local.file(c.expected));
        }
    }
}

TEST_F(QueryTest, FindFileIgnoresDirectories)
{
    // The folder named brain.nii is passed over, so the next suffix, .nii.gz, is taken.
    std::filesystem::create_directory(dir.file("brain.nii"));
    touch("brain.nii.gz");
    std::string name = dir.file("brain");
    Vol3DQuery q;
    ASSERT_TRUE(q.findFile(name));
    EXPECT_EQ(name, dir.file("brain.nii.gz"));
}

TEST_F(QueryTest, AnalyzePairFoundThroughBareName)
{
    HeaderSpec spec;
    spec.dims[0] = 4;
    spec.dims[1] = 5;
    spec.dims[2] = 6;
    spec.datatype = 4;
    spec.bitpix = 16;
    spec.glmax = 40000;
    spec.pixdim[0] = 0.9f;
    spec.descrip = "pair";
    // 4*5*6 voxels of 16 bits make 240 bytes, matching fileSize and dataSize. The bare name
    // resolves to brain.img and then to its header. Datatype 4 with glmax 40000 gives type id 2,
    // as in the table.
    touch("brain.hdr", analyzeHeader(spec));
    touch("brain.img", Bytes(240, 0));
    Vol3DQuery q;
    ASSERT_TRUE(q.query(dir.file("brain")));
    EXPECT_EQ(q.headerType, KERV::Analyze75);
    EXPECT_EQ(q.imageFile, dir.file("brain.img"));
    EXPECT_EQ(q.headerFile, dir.file("brain.hdr"));
    EXPECT_EQ(q.typeID, 2);
    EXPECT_EQ(q.dimX, 4);
    EXPECT_EQ(q.dimZ, 6);
    EXPECT_EQ(q.resX, 0.9f);
    EXPECT_EQ(q.bits, 16);
    EXPECT_FALSE(q.swapped);
    // The description keeps the whole 80-byte field, including the NUL padding after "pair".
    EXPECT_EQ(q.description.size(), 80u);
    EXPECT_EQ(q.description.substr(0, 5), std::string("pair\0", 5));
    EXPECT_EQ(q.fileSize, 240);
    EXPECT_EQ(q.dataSize, 240);
}

TEST_F(QueryTest, HeaderNameFindsImageInOrder)
{
    HeaderSpec spec;
    touch("a.hdr", analyzeHeader(spec));
    // a.img.gz is chosen over the bare name a when the partner of a.hdr is sought.
    touch("a.img.gz");
    touch("a");
    Vol3DQuery q;
    ASSERT_TRUE(q.query(dir.file("a.hdr")));
    EXPECT_EQ(q.headerType, KERV::Analyze75);
    EXPECT_EQ(q.imageFile, dir.file("a.img.gz"));
    EXPECT_EQ(q.fileSize, 348);  // sizes describe the probed header file
}

TEST_F(QueryTest, CompressedImageWithPlainHeader)
{
    HeaderSpec spec;
    touch("b.hdr", analyzeHeader(spec));
    // dataSize is the uncompressed length, 1000, not the size of the gzip file.
    writeGzipBytes(dir.file("b.img.gz"), Bytes(1000, 7));
    Vol3DQuery q;
    ASSERT_TRUE(q.query(dir.file("b.img.gz")));
    EXPECT_EQ(q.headerType, KERV::Analyze75);
    EXPECT_EQ(q.imageFile, dir.file("b.img.gz"));
    EXPECT_TRUE(q.compressed);
    EXPECT_EQ(q.dataSize, 1000);
}

// A header without its image names the image looked for, in one line on standard error.
TEST_F(QueryTest, HeaderWithoutImageIsRefused)
{
    // Asking for a header whose image is missing fails, prints one line on standard error and
    // prints nothing on standard output.
    touch("lonely.hdr", analyzeHeader(HeaderSpec()));
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(q.query(dir.file("lonely.hdr")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir.file("lonely.hdr") + " has no image " + dir.file("lonely.img") + "\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(QueryTest, SwappedAnalyzeHeader)
{
    HeaderSpec spec;
    spec.bigEndian = true;
    // 300 needs both bytes of the field, so it is read back right only when the header is
    // byte-swapped. Datatype 16 with 32 bits gives type id 6.
    spec.dims[0] = 300;
    spec.datatype = 16;
    spec.bitpix = 32;
    spec.pixdim[2] = 2.5f;
    touch("s.hdr", analyzeHeader(spec));
    touch("s.img");
    Vol3DQuery q;
    ASSERT_TRUE(q.query(dir.file("s.img")));
    EXPECT_TRUE(q.swapped);
    EXPECT_EQ(q.dimX, 300);
    EXPECT_EQ(q.typeID, 6);
    EXPECT_EQ(q.resZ, 2.5f);
}

TEST_F(QueryTest, BadAnalyzeHeadersAreRefused)
{
    Bytes notAnalyze = analyzeHeader(HeaderSpec());
    // Offset 0 holds sizeof_hdr. 540 is not 348 in either byte order, so the file is not taken as
    // an Analyze header.
    put32(notAnalyze, 0, 540);
    struct Case
    {
        Bytes header;
        const char* message;  // on standard error, after "Analyze header <name> refused: "
    } cases[] = {
        {notAnalyze, "sizeof_hdr 540 is not 348 in either byte order"},
        {Bytes(100, 0), "the header file holds 100 bytes, fewer than the 348 of a header"},
        {Bytes(), "the header file holds 0 bytes"},
    };
    for (const Case& c : cases) {
        TempDir local;
        writeBytes(local.file("x.hdr"), c.header);
        // The image exists, so each refusal comes from the header alone.
        writeBytes(local.file("x.img"), Bytes(8, 0));
        Vol3DQuery q;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(q.query(local.file("x.img")));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "Analyze header " + local.file("x.hdr") + " refused: " + c.message),
                  std::string::npos)
            << c.message;
    }
}

// An upper-case header pairs only with an upper-case image, never with the image of another
// pair; and an image name without extension takes no header from a folder name holding a '.'.
TEST_F(QueryTest, APartnerIsNamedInTheLetterCaseAndFolderOfTheNameGiven)
{
    touch("BRAIN.HDR", analyzeHeader(HeaderSpec()));
    touch("BRAIN.img");
    Vol3DQuery q;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(q.query(dir.file("BRAIN.HDR")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir.file("BRAIN.HDR") + " has no image " + dir.file("BRAIN.IMG") + "\n");
    // The same query object answers again once the upper-case image exists.
    touch("BRAIN.IMG");
    ASSERT_TRUE(q.query(dir.file("BRAIN.HDR")));
    EXPECT_EQ(q.imageFile, dir.file("BRAIN.IMG"));
    EXPECT_EQ(q.headerFile, dir.file("BRAIN.HDR"));

    std::filesystem::create_directory(dir.file("d.x"));
    touch("d.hdr", analyzeHeader(HeaderSpec()));
    touch("d.x/s");
    Vol3DQuery raw;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Only the partner name matters here, so the output is discarded and the result is not
    // checked.
    raw.query(dir.file("d.x/s"));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(raw.headerFile, dir.file("d.hdr"));
}

// An Analyze image without its header names the header looked for, in the letter case the pair
// takes, and nothing else: a header of another letter case beside it is not its partner.
TEST_F(QueryTest, AnImageWithoutItsHeaderNamesTheHeader)
{
    touch("s.hdr", analyzeHeader(HeaderSpec()));
    touch("s.IMG");
    touch("t.Img.gz");
    touch("u.img");
    // s.IMG looks for s.HDR even though s.hdr exists. t.Img.gz looks for t.Hdr. The bare u
    // resolves to u.img and then to u.hdr.
    struct Case
    {
        std::string asked, image, header;
    } cases[] = {
        {"s.IMG", "s.IMG", "s.HDR"},
        {"t.Img.gz", "t.Img.gz", "t.Hdr"},
        {"u", "u.img", "u.hdr"},
    };
    for (const Case& c : cases) {
        Vol3DQuery q;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(q.query(dir.file(c.asked))) << c.asked;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  dir.file(c.image) + " has no header " + dir.file(c.header) + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.asked;
        testing::internal::CaptureStderr();
        // The loader gives nullptr and still prints exactly the one line, adding nothing of its
        // own.
        EXPECT_EQ(VolumeLoader::load(dir.file(c.asked)), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  dir.file(c.image) + " has no header " + dir.file(c.header) + "\n");
    }
}

TEST_F(QueryTest, AnalyzeUnknownBitpixWithDatatypeZero)
{
    HeaderSpec spec;
    spec.datatype = 0;
    spec.bitpix = 12;
    touch("u.hdr", analyzeHeader(spec));
    touch("u.img");
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    // The query accepts the header with type id -1 and prints nothing; refusing the unknown bitpix
    // is left to the reader.
    EXPECT_TRUE(q.query(dir.file("u.hdr")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the reader's refusal names it
    EXPECT_EQ(q.typeID, -1);
}

TEST_F(QueryTest, NiftiByteOrderAndVoxOffset)
{
    struct Case
    {
        bool bigEndian;
        int dim0;
        float voxOffset;
        bool swapped;
        const char* refusal;  // "" when the header is accepted
    } cases[] = {{false, 3, 352.0f, false, ""},
                 {true, 3, 352.0f, true, ""},
                 // The byte order is told by sizeof_hdr and a vox_offset must be whole bytes,
                 // as in a pair's header.
                 {false, 3, 352.9f, false, "vox_offset 352.9 is not a whole number of bytes"},
                 {false, -3, 352.0f, false, "dim[0] -3 is not 3 or 4"}};
    for (const Case& c : cases) {
        HeaderSpec spec;
        spec.bigEndian = c.bigEndian;
        spec.dim0 = c.dim0;
        spec.dims[0] = 7;
        spec.voxOffset = c.voxOffset;
        spec.descrip = "nifti";
        TempDir local;
        writeBytes(local.file("n.nii"), niftiFile(spec, Bytes(7, 1)));
        Vol3DQuery q;
        testing::internal::CaptureStderr();
        const bool accepted = q.query(local.file("n.nii"));
        const std::string errors = testing::internal::GetCapturedStderr();
        // Refusal cases check only the message, then skip the field checks.
        if (*c.refusal != '\0') {
            EXPECT_FALSE(accepted);
            EXPECT_NE(
                errors.find("NIfTI-1 header of " + local.file("n.nii") + " refused: " + c.refusal),
                std::string::npos)
                << errors;
            continue;
        }
        ASSERT_TRUE(accepted) << errors;
        EXPECT_EQ(q.headerType, KERV::Nifti1);
        EXPECT_EQ(q.swapped, c.swapped);
        EXPECT_EQ(q.imageFile, local.file("n.nii"));
        EXPECT_EQ(q.headerFile, local.file("n.nii"));
        EXPECT_EQ(q.dataOffset, 352);
        EXPECT_EQ(q.dimX, 7);
        EXPECT_EQ(q.typeID, 0);
    }
}

TEST_F(QueryTest, CompressedNiftiTakesSizeFromTrailer)
{
    HeaderSpec spec;
    spec.dims[0] = 10;
    spec.dims[1] = 10;
    writeGzipBytes(dir.file("brain.nii.gz"), niftiFile(spec, Bytes(100, 3)));
    Vol3DQuery q;
    ASSERT_TRUE(q.query(dir.file("brain")));
    EXPECT_EQ(q.headerType, KERV::Nifti1);
    EXPECT_TRUE(q.compressed);
    // 452 is the 352-byte offset plus 100 voxel bytes: the whole decompressed length, taken from
    // the gzip trailer.
    EXPECT_EQ(q.dataSize, 452);
    EXPECT_EQ(q.imageFile, dir.file("brain.nii.gz"));
}

// A .nii cut inside its header is refused in one line, wherever it is cut: no reader guesses a
// type for it.
TEST_F(QueryTest, TruncatedNiftiHeaderIsRefusedInOneLine)
{
    // Every length falls short of the 348 bytes of a header, down to an empty file. Each gets the
    // same one-line refusal naming its length.
    for (size_t length : {0, 4, 100, 200, 300, 347}) {
        SCOPED_TRACE(length);
        Bytes header = niftiHeader(HeaderSpec());
        header.resize(length);
        touch("t.nii", header);
        Vol3DQuery q;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(q.query(dir.file("t.nii")));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "NIfTI-1 header of " + dir.file("t.nii") + " refused: the file holds " +
                      std::to_string(length) + " bytes, fewer than the 348 of a header\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(QueryTest, NiftiUnknownBitpix)
{
    HeaderSpec spec;
    spec.datatype = 0;
    spec.bitpix = 7;
    touch("b.nii", niftiFile(spec, Bytes(1, 0)));
    Vol3DQuery q;
    testing::internal::CaptureStderr();
    // As with Analyze, the unknown bitpix is accepted silently and type id -1 is left for the
    // reader to refuse.
    EXPECT_TRUE(q.query(dir.file("b.nii")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the reader's refusal names it
    EXPECT_EQ(q.typeID, -1);
}

// Builds a 256-byte header: the magic at 0, the data type byte at 26, three 32-bit sizes at 32, 36
// and 40, and float resolutions at 188, 196 and 204.
Bytes duffHeaderBytes(uint8_t dataType, int x, int y, int z)
{
    Bytes h(256, 0);
    std::memcpy(h.data(), "DUFFVOLM", 8);
    h[26] = dataType;
    put32(h, 32, uint32_t(x));
    put32(h, 36, uint32_t(y));
    put32(h, 40, uint32_t(z));
    putFloat(h, 188, 0.5f);
    putFloat(h, 196, 0.75f);
    putFloat(h, 204, 2.0f);
    return h;
}

// The format is found by the .duff name, or by the magic in a .raw file or a bare name, gzipped or
// not. Data type bytes 0, 1 and 2 give type ids 0, 2 and -1.
TEST_F(QueryTest, DuffByExtensionOrMagic)
{
    struct Case
    {
        const char* name;
        uint8_t dataType;
        bool gzip;
        int typeID;
    } cases[] = {{"v.duff", 0, false, 0},
                 {"v.duff.gz", 1, true, 2},
                 {"v.raw", 1, false, 2},
                 {"v", 0, true, 0},
                 {"v.duff", 2, false, -1}};
    for (const Case& c : cases) {
        TempDir local;
        Bytes file = duffHeaderBytes(c.dataType, 3, 4, 5);
        if (c.gzip)
            writeGzipBytes(local.file(c.name), file);
        else
            writeBytes(local.file(c.name), file);
        Vol3DQuery q;
        ASSERT_TRUE(q.query(local.file(c.name))) << c.name;
        EXPECT_EQ(q.headerType, KERV::Duff) << c.name;
        EXPECT_EQ(q.typeID, c.typeID) << c.name;
        EXPECT_EQ(q.dimY, 4);
        EXPECT_EQ(q.resX, 0.5f);
        EXPECT_EQ(q.resZ, 2.0f);
    }
}

// The header's own type code stays with the query, so that a refusal can name it.
TEST_F(QueryTest, DatatypeCodeOfEachHeader)
{
    HeaderSpec complex;
    complex.datatype = 32;
    complex.bitpix = 64;
    touch("c.nii", niftiFile(complex, Bytes(8, 0)));
    HeaderSpec big = complex;
    big.bigEndian = true;
    big.datatype = 1280;
    touch("b.hdr", analyzeHeader(big));
    touch("b.img");
    touch("d.duff", duffHeaderBytes(2, 40, 1, 1));
    touch("u.uif", Bytes(600, ' '));
    // The big-endian Analyze code 1280 reads back right only after the swap. The UIF header has no
    // code and reports -1. Every query still succeeds with type id -1.
    const struct
    {
        const char* name;
        int datatype;
        int typeId;
    } cases[] = {{"c.nii", 32, -1}, {"b.hdr", 1280, -1}, {"d.duff", 2, -1}, {"u.uif", -1, -1}};
    for (const auto& c : cases) {
        Vol3DQuery q;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(q.query(dir.file(c.name))) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(q.datatype, c.datatype) << c.name;
        EXPECT_EQ(q.typeID, c.typeId) << c.name;
    }
}

TEST_F(QueryTest, NiftiTwoIsRefusedWithOneMessage)
{
    // A 540-byte sizeof_hdr plus the NIfTI-2 magic. It is gzipped and found through the bare name
    // "two".
    Bytes h(544, 0);
    put32(h, 0, 540);
    std::memcpy(h.data() + 4, "n+2\0\r\n\032\n", 8);
    writeGzipBytes(dir.file("two.nii.gz"), h);
    Vol3DQuery q;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(q.query(dir.file("two")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NIfTI-2 is not supported: " + dir.file("two.nii.gz") + "\n");
    // The same query object probes a NIfTI-1 file afterwards as usual.
    touch("one.nii", niftiFile(HeaderSpec(), Bytes(1, 0)));
    EXPECT_TRUE(q.query(dir.file("one.nii")));
    EXPECT_EQ(q.headerType, KERV::Nifti1);
}

TEST_F(QueryTest, ShortDuffHeaderIsRefused)
{
    // Cut to 100 of the 256 header bytes, the Duff file is refused.
    Bytes h = duffHeaderBytes(0, 1, 1, 1);
    h.resize(100);
    touch("short.duff", h);
    Vol3DQuery q;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(q.query(dir.file("short.duff")));
    testing::internal::GetCapturedStderr();
}

TEST_F(QueryTest, DicomIsRecognised)
{
    Bytes file(300, 0);
    // "DICM" after the 128-byte preamble is the DICOM signature. The query prints two lines on
    // standard output.
    std::memcpy(file.data() + 128, "DICM", 4);
    touch("scan.dcm", file);
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(q.query(dir.file("scan.dcm")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VQ: 4\nVQ: 0\n");
    EXPECT_EQ(q.headerType, KERV::Dicom);
}

TEST_F(QueryTest, UnknownAndEmptyFilesAreNotErrors)
{
    touch("empty.dat", Bytes());
    touch("text.dat", Bytes(500, 'a'));
    // Neither empty nor unrecognised content is an error: the query succeeds with an undetermined
    // format and type id -1.
    for (const char* name : {"empty.dat", "text.dat"}) {
        Vol3DQuery q;
        ASSERT_TRUE(q.query(dir.file(name)));
        EXPECT_EQ(q.headerType, KERV::Undetermined);
        EXPECT_EQ(q.typeID, -1);
    }
}

TEST_F(QueryTest, TiffIsRefused)
{
    // The file holds only zero bytes, with no TIFF signature in it. The upper-case .TIF name alone
    // is enough for the refusal.
    touch("scan.TIF");
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(q.query(dir.file("scan.TIF")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot read " + dir.file("scan.TIF") + ": TIFF files are not read\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(QueryTest, MissingFileFailsSilently)
{
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(q.query(dir.file("nothing")));
    // Neither the name nor its .gz form exists, and nothing is printed on standard output.
    EXPECT_FALSE(q.query(dir.file("nothing.gz")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Pads the text with spaces to 512 bytes, the header length the UIF tests use.
std::string uifHeader(const std::string& text)
{
    std::string h = text;
    h.resize(512, ' ');
    return h;
}

// Tag names match in any letter case, and each tag read is echoed. The unknown <other=> is echoed
// and ignored. Depth 24 gives type id 8, and the absent depth and resolution take 1.
TEST_F(QueryTest, UifHeaderTagsInAnyCase)
{
    writeText(dir.file("img.uif"), uifHeader("<WIDTH=> 256 <Height=> 128 <depth=> 24 <other=> 9"));
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(q.query(dir.file("img.uif")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reading UIF!\n<WIDTH=>\n<Height=>\n<depth=>\n<other=>\n");
    EXPECT_EQ(q.headerType, KERV::Uif);
    EXPECT_EQ(q.dimX, 256);
    EXPECT_EQ(q.dimY, 128);
    EXPECT_EQ(q.dimZ, 1);
    EXPECT_EQ(q.bits, 24);
    EXPECT_EQ(q.typeID, 8);
    EXPECT_EQ(q.resY, 1.0f);
}

TEST_F(QueryTest, UifDepthSixteenHasNoType)
{
    writeText(dir.file("img.uif"), uifHeader("<width=> 4 <height=> 4 <depth=> 16"));
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(q.query(dir.file("img.uif")));
    testing::internal::GetCapturedStdout();
    // Depth 16 has no type id, yet bits still records it.
    EXPECT_EQ(q.typeID, -1);
    EXPECT_EQ(q.bits, 16);
}

TEST_F(QueryTest, UifShortHeaderEndsEarly)
{
    // Unpadded, the text ends right after the last value. That pair is still parsed but not
    // echoed.
    writeText(dir.file("s.uif"), "<width=> 3 <height=> 2 <depth=> 8");
    Vol3DQuery q;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(q.query(dir.file("s.uif")));
    // the last pair reaches the end of the header text and is not echoed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reading UIF!\n<width=>\n<height=>\n");
    EXPECT_EQ(q.dimX, 3);
    EXPECT_EQ(q.bits, 8);
    EXPECT_EQ(q.typeID, 0);
}

// 0x15C is 348; swapped it becomes 0x5C010000. Two-byte fields such as dim, datatype and
// slice_start swap to 3, 2 and 1. glmax and extents stay, and the zero floats look the same in
// either order.
TEST(SwapHeader, SwapsOnlyTheListedFields)
{
    nifti_1_header h{};
    h.sizeof_hdr = 0x0000015C;
    h.dim[0] = 0x0300;
    h.datatype = 0x0200;
    h.glmax = 0x01020304;
    h.pixdim[1] = 0.0f;
    h.vox_offset = 0.0f;
    h.slice_start = 0x0100;
    h.extents = 0x01000000;
    swapHeader(h);
    EXPECT_EQ(h.sizeof_hdr, 0x5C010000);
    EXPECT_EQ(h.dim[0], 3);
    EXPECT_EQ(h.datatype, 2);
    EXPECT_EQ(h.slice_start, 1);
    EXPECT_EQ(h.glmax, 0x01020304);  // not swapped
    EXPECT_EQ(h.extents, 0x01000000);
}

}  // namespace
