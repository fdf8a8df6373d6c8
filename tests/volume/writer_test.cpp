// Writing volumes: header bytes, output names, compression and round trips of every voxel type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "VolumeTestSupport.h"
#include "safefiles/FileSet.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "vol3d/volumeloader.h"

using namespace voltest;

namespace {

// Fills every byte of the voxel buffer with a position-dependent pattern.
template <class T>
void fillBytes(Vol3D<T>& v, int seed = 1)
{
    // The buffer is filled as raw bytes, so the same pattern covers any voxel type, padding bytes
    // included. Example: with seed 1, byte 0 is 17 and byte 32 is (992 + 17) ^ 1 = 1008, stored as
    // 240.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    for (int64_t i = 0; i < v.elementCount() * int64_t(sizeof(T)); ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed * 17) ^ (i >> 5));
}

template <class T>
Bytes voxelBytes(const Vol3D<T>& v)
{
    // Copies exactly the span fillBytes wrote, so comparing it with file contents checks the
    // stored bytes with no per-type conversion.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v.data());
    return Bytes(p, p + v.elementCount() * int64_t(sizeof(T)));
}

// The 348 header bytes this library writes, built field by field from the format tables.
Bytes expectedHeader(bool nifti, int x, int y, int z, int datatype, int bitpix, float rx, float ry,
                     float rz, int glmax, const std::string& descrip)
{
    // Every byte not set below stays zero, so the comparison also checks that the writer leaves
    // unused fields zero.
    Bytes h(348, 0);
    put32(h, 0, 348);
    h[38] = 'r';
    // The dimension count differs by form (3 for NIfTI, 4 for Analyze), while the fourth size,
    // written at 48, is 1 in both.
    put16(h, 40, nifti ? 3 : 4);
    // Sizes are 16-bit fields; DimensionsBeyondTheHeaderFieldAreRefused shows that the writer
    // refuses a width of 40000.
    put16(h, 42, uint16_t(x));
    put16(h, 44, uint16_t(y));
    put16(h, 46, uint16_t(z));
    put16(h, 48, 1);
    put16(h, 70, uint16_t(datatype));
    put16(h, 72, uint16_t(bitpix));
    // Voxel sizes are written exactly as given, sign included.
    putFloat(h, 80, rx);
    putFloat(h, 84, ry);
    putFloat(h, 88, rz);
    put32(h, 140, uint32_t(glmax));
    put32(h, 144, 0);
    // The description is cut to 79 bytes, so byte 227 always stays zero after it. A 100-character
    // description matches std::string(79, 'd').
    std::memcpy(h.data() + 148, descrip.data(), std::min<size_t>(descrip.size(), 79));
    if (nifti) {
        put32(h, 32, 16384);
        putFloat(h, 76, 1.0f);
        // Offsets 76 + 4 * i for i = 4..7 are 92..104: the float slots after the voxel sizes,
        // which sit in slots 1..3 at 80..88.
        for (int i = 4; i < 8; ++i)
            putFloat(h, 76 + 4 * i, 1.0f);
        // The image starts at byte 352. NiftiHeaderBytesAndOwnTypeCodes checks this as four zero
        // bytes at 348..351, followed by the voxels.
        putFloat(h, 108, 352.0f);
        h[123] = 2;
        put16(h, 254, 1);
        // These offsets are 20 bytes apart: one four-float row plus one float. So each size lands
        // on the diagonal of a 4-wide table, the affine that NegativeVoxelSize reads back as srow.
        putFloat(h, 280, rx);
        putFloat(h, 300, ry);
        putFloat(h, 320, rz);
        // Four bytes, so the terminating zero of "n+1" is copied as well.
        std::memcpy(h.data() + 344, "n+1", 4);
    }
    return h;
}

class WriterTest : public testing::Test
{
protected:
    // Each test gets its own fresh temporary directory.
    TempDir dir;
};

TEST_F(WriterTest, AnalyzeHeaderAndImageBytes)
{
    Vol3D<unsigned short> v;
    ASSERT_TRUE(v.setsize(3, 4, 5));
    fillBytes(v);
    v.resx = 0.9375f;
    v.resy = 1.25f;
    v.resz = -3.0f;  // written as stored
    v.description = std::string(100, 'd');
    // Only the last extension is swapped, so "masked.brain.img" gets the header
    // "masked.brain.hdr".
    ASSERT_TRUE(v.write(dir.file("masked.brain.img")));
    Bytes header = readBytes(dir.file("masked.brain.hdr"));
    EXPECT_EQ(header, expectedHeader(false, 3, 4, 5, 4, 16, 0.9375f, 1.25f, -3.0f, 65535,
                                     std::string(79, 'd')));
    // The Analyze image holds the voxel bytes alone, with no offset or padding.
    EXPECT_EQ(readBytes(dir.file("masked.brain.img")), voxelBytes(v));
}

TEST_F(WriterTest, AnalyzeCodesKeepTheSignedTwinConvention)
{
    // Analyze has one code per width, so signed and unsigned twins share it. glmax is the type's
    // maximum for unsigned char and short and 0 for the other types here.
    struct Case
    {
        std::function<Vol3DBase*()> make;
        int datatype, bitpix, glmax;
    } cases[] = {
        {[] { return new Vol3D<unsigned char>; }, 2, 8, 255},
        {[] { return new Vol3D<signed char>; }, 2, 8, 0},
        {[] { return new Vol3D<short>; }, 4, 16, 32767},
        {[] { return new Vol3D<unsigned int>; }, 8, 32, 0},
        {[] { return new Vol3D<double>; }, 64, 64, 0},
        {[] { return new Vol3D<rgb8>; }, 128, 24, 0},
        {[] { return new Vol3D<Eigenstate3x3f>; }, 0, 384, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Vol3DBase> v(c.make());
        ASSERT_TRUE(v->setsize(2, 1, 1));
        // A name with no extension gives t.img and t.hdr; each case overwrites the previous case's
        // files.
        ASSERT_TRUE(v->write(dir.file("t")));
        Bytes h = readBytes(dir.file("t.hdr"));
        ASSERT_EQ(h.size(), 348u);
        EXPECT_EQ(get16(h, 70), c.datatype);
        EXPECT_EQ(get16(h, 72), c.bitpix);
        EXPECT_EQ(get32(h, 140), uint32_t(c.glmax));
    }
}

TEST_F(WriterTest, NiftiHeaderBytesAndOwnTypeCodes)
{
    Vol3D<unsigned short> v;
    ASSERT_TRUE(v.setsize(2, 3, 2));
    fillBytes(v);
    v.resx = 1.5f;
    v.resy = 2.0f;
    v.resz = 2.5f;
    v.description = "t1 subject";
    ASSERT_TRUE(v.write(dir.file("out.nii")));
    Bytes file = readBytes(dir.file("out.nii"));
    // 348 header bytes, 4 padding bytes, then 2 * 3 * 2 unsigned shorts = 24 voxel bytes.
    ASSERT_EQ(file.size(), 352u + 24u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 348),
              expectedHeader(true, 2, 3, 2, 512, 16, 1.5f, 2.0f, 2.5f, 65535, "t1 subject"));
    EXPECT_EQ(Bytes(file.begin() + 348, file.begin() + 352), Bytes(4, 0));
    EXPECT_EQ(Bytes(file.begin() + 352, file.end()), voxelBytes(v));

    // NIfTI has its own codes, unlike Analyze, where unsigned short also gets 4. So signed char
    // (256) and unsigned int (768) are told apart from short (4) and int (8).
    const std::pair<std::function<Vol3DBase*()>, int> codes[] = {
        {[] { return new Vol3D<signed char>; }, 256},
        {[] { return new Vol3D<unsigned int>; }, 768},
        {[] { return new Vol3D<short>; }, 4},
        {[] { return new Vol3D<int>; }, 8},
    };
    for (const auto& c : codes) {
        std::unique_ptr<Vol3DBase> typed(c.first());
        ASSERT_TRUE(typed->setsize(1, 1, 1));
        // An upper-case .NII is still written as a single NIfTI file.
        ASSERT_TRUE(typed->write(dir.file("code.NII")));
        EXPECT_EQ(get16(readBytes(dir.file("code.NII")), 70), c.second);
    }
}

TEST_F(WriterTest, OutputNames)
{
    struct Case
    {
        // given is the name passed to write; image and header are the files expected (a null
        // header means single-file NIfTI); printed is the path the writer echoes, only when a
        // header name was given.
        const char* given;
        const char* image;
        const char* header;
        bool gzip;
        const char* printed;
    } cases[] = {
        {"out.hdr", "out.img", "out.hdr", false, "out.img"},
        {"out", "out.img", "out.hdr", false, nullptr},
        {"out.img", "out.img", "out.hdr", false, nullptr},
        {"out.IMG", "out.IMG", "out.HDR", false, nullptr},
        {"out.HDR", "out.IMG", "out.HDR", false, "out.IMG"},
        {"out.Img", "out.Img", "out.Hdr", false, nullptr},
        {"out.img.gz", "out.img.gz", "out.hdr", true, nullptr},
        {"out.nii.gz", "out.nii.gz", nullptr, true, nullptr},
        {"out.NII", "out.NII", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh directory per case lets the file count below check just that case.
        TempDir local;
        Vol3D<unsigned char> v;
        ASSERT_TRUE(v.setsize(4, 3, 2));
        fillBytes(v);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(v.write(local.file(c.given))) << c.given;
        const std::string printed = testing::internal::GetCapturedStdout();
        // When given a header name, the writer prints the image path it actually wrote, with the
        // extension's case following the given one.
        EXPECT_EQ(printed, c.printed ? local.file(c.printed) + "\n" : "") << c.given;
        EXPECT_TRUE(fileExists(local.file(c.image))) << c.given;
        EXPECT_EQ(isGzipFile(local.file(c.image)), c.gzip) << c.given;
        if (c.header) {
            EXPECT_EQ(readBytes(local.file(c.header)).size(), 348u) << c.given;
            // With .img.gz only the image is compressed; the header stays plain.
            EXPECT_FALSE(isGzipFile(local.file(c.header)));
        }
        const Bytes content =
            c.gzip ? readGzipBytes(local.file(c.image)) : readBytes(local.file(c.image));
        // 4 * 3 * 2 bytes of voxels, plus the 352-byte NIfTI prefix when there is no separate
        // header.
        EXPECT_EQ(content.size(), (c.header ? 0u : 352u) + 24u) << c.given;
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(local.path()))
            entries += e.is_regular_file() ? 1 : 0;
        // Exactly the expected files remain, so no temporary is left behind.
        EXPECT_EQ(entries, c.header ? 2u : 1u) << c.given;
    }
}

TEST_F(WriterTest, UnwritableTargetFailsWithoutHeader)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(2, 2, 2));
    fillBytes(v);
    // A missing directory makes both the pair form and the compressed single form fail.
    EXPECT_FALSE(v.write(dir.file("no/such/dir/out.img")));
    EXPECT_FALSE(v.write(dir.file("no/such/dir/out.nii.gz")));
    // the image can be written but not its header: neither is put in place, nothing is left
    std::filesystem::create_directory(dir.file("x.hdr"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.write(dir.file("x.img")));
    // The message goes to stdout, not stderr, and names the header path together with the system's
    // reason.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot put " + dir.file("x.hdr") +
                                                          " in place: Is a directory"),
              std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("x.img")));
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_directory() ? 0 : 1;
    // Directories are not counted, so x.hdr itself is ignored; any leftover image or temporary
    // would count.
    EXPECT_EQ(entries, 0u);
}

// A volume written over an earlier one whose files cannot all be put in place (each step of
// putting them in place failing in turn) leaves the earlier files byte for byte and nothing else.
TEST_F(WriterTest, AFailedReplacementKeepsTheEarlierFiles)
{
    struct Case
    {
        const char* name;
        // How many files the form writes: 2 for an image and header pair, 1 otherwise.
        int files;
    };
    for (const Case c : {Case{"p.img", 2}, Case{"n.nii", 1}, Case{"g.nii.gz", 1},
                         Case{"z.img.gz", 2}, Case{"b.duff", 1}}) {
        // Only the .duff case uses bit volumes, since bit volumes are written as duff (see
        // BitVolumesAreWrittenAsCompressedDuff).
        const bool bits = std::string(c.name) == "b.duff";
        Vol3D<unsigned char> earlier, later;
        Vol3D<VBit> earlierBits, laterBits;
        ASSERT_TRUE(earlier.setsize(4, 3, 2) && later.setsize(4, 3, 2));
        // 40 bits per row needs more than one word, so each row is a multi-word bit row.
        ASSERT_TRUE(earlierBits.setsize(40, 3, 2) && laterBits.setsize(40, 3, 2));
        fillBytes(earlier, 1);
        fillBytes(later, 2);
        fillBytes(earlierBits, 1);
        fillBytes(laterBits, 2);
        const std::string path = dir.file(c.name);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(bits ? earlierBits.write(path) : earlier.write(path)) << c.name;
        const auto before = testsupport::FolderSnapshot(dir.path());
        // Keeping each earlier file, then renaming each new one in.
        for (int failing = 0; failing < 2 * c.files; ++failing) {
            // The hook is called with each commit step's index and answers false only for failing;
            // the write is expected to report failure at that step.
            safefiles::testing::SetCommitStepHook([failing](int step) { return step != failing; });
            EXPECT_FALSE(bits ? laterBits.write(path) : later.write(path))
                << c.name << " failing at step " << failing;
            // The hook is reset before the snapshot so it cannot affect the next write or the
            // comparison.
            safefiles::testing::SetCommitStepHook(nullptr);
            EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir.path())))
                << c.name << " failing at step " << failing;
        }
        testing::internal::GetCapturedStdout();
        // The directory is emptied so the next case starts with none of this case's files.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(entry.path());
    }
}

// Compressed volumes are written through the temporary's held descriptor, never by opening its
// name again: a link to a file outside the folder or a FIFO put in the temporary's place after
// its birth gets no byte (no hang), the volume is not put in place, the earlier files stay.
TEST_F(WriterTest, ACompressedVolumeIsWrittenOnlyThroughItsHeldFile)
{
    const std::string outside = dir.file("outside.txt");
    for (const char* name : {"g.nii.gz", "z.img.gz"}) {
        for (const bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(name) + (fifo ? " FIFO" : " link"));
            // A fresh subfolder per pass keeps the outside file beyond the folder whose snapshot
            // is compared.
            const std::string out = dir.file("o");
            std::filesystem::create_directory(out);
            writeText(outside, "outside");
            Vol3D<unsigned char> earlier, later;
            ASSERT_TRUE(earlier.setsize(4, 3, 2) && later.setsize(4, 3, 2));
            fillBytes(earlier, 1);
            fillBytes(later, 2);
            const std::string path = out + "/" + name;
            testing::internal::CaptureStdout();
            ASSERT_TRUE(earlier.write(path));
            testing::internal::GetCapturedStdout();
            const auto before = testsupport::FolderSnapshot(out);
            // The write runs in a child process. A FIFO that blocked would be cut off after
            // kPatienceSeconds, and the hook's _exit cannot end the test process.
            const testsupport::ChildEnd end = testsupport::RunInChild(
                [&] {
                    // The hook gets the temporary's name after it has been opened and swaps that
                    // name for a FIFO or a link to the outside file.
                    safefiles::testing::SetMemberOpenedHook([&](const std::string& temporary) {
                        unlink(temporary.c_str());
                        if (fifo ? mkfifo(temporary.c_str(), 0600) != 0
                                 : symlink(outside.c_str(), temporary.c_str()) != 0)
                            _exit(4);
                    });
                    return later.write(path) ? 0 : 1;
                },
                testsupport::kPatienceSeconds, true);
            EXPECT_EQ(end.status, 1) << end.output;
            EXPECT_NE(end.output.find("its temporary"), std::string::npos) << end.output;
            auto after = testsupport::FolderSnapshot(out);
            // The swapped entry keeps ".part-" in its name. The snapshot records it as "other" for
            // a FIFO or as its link target; it is dropped before comparing.
            for (auto it = after.begin(); it != after.end();)
                if (it->first.find(".part-") != std::string::npos) {
                    EXPECT_EQ(it->second, fifo ? "other" : "link:" + outside);
                    it = after.erase(it);
                } else {
                    ++it;
                }
            EXPECT_TRUE(testsupport::SameSnapshot(before, after));
            // The outside file still holds its seven original bytes.
            EXPECT_EQ(readBytes(outside), Bytes({'o', 'u', 't', 's', 'i', 'd', 'e'}));
            std::filesystem::remove_all(out);
        }
    }
}

TEST_F(WriterTest, DimensionsBeyondTheHeaderFieldAreRefused)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(40000, 1, 1));
    testing::internal::CaptureStderr();
    // 40000 does not fit the header's dimension field, so both forms are refused before any file
    // appears, with a message on stderr.
    EXPECT_FALSE(v.write(dir.file("wide.nii")));
    EXPECT_FALSE(v.write(dir.file("wide.img")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("do not fit"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("wide.nii")));
    EXPECT_FALSE(fileExists(dir.file("wide.img")));
}

TEST_F(WriterTest, BitVolumesAreWrittenAsCompressedDuff)
{
    Vol3D<VBit> v;
    ASSERT_TRUE(v.setsize(40, 3, 2));
    for (int i = 0; i < 12; ++i)
        v.data()[i].word = 0x9E3779B9u * uint32_t(i + 1);
    v.resx = 0.5f;
    v.resy = 0.25f;
    v.resz = 4.0f;
    ASSERT_TRUE(v.write(dir.file("bits.duff")));
    ASSERT_TRUE(isGzipFile(dir.file("bits.duff")));
    const Bytes file = readGzipBytes(dir.file("bits.duff"));
    ASSERT_EQ(file.size(), 256u + 48u);

    Bytes h(256, 0);
    std::memcpy(h.data(), "DUFFVOLM", 8);
    h[8] = 1;
    h[11] = 1;
    put32(h, 12, 256);
    h[26] = 2;
    h[28] = 4;
    put32(h, 32, 40);
    put32(h, 36, 3);
    put32(h, 40, 2);
    put32(h, 44, 1);
    std::memcpy(h.data() + 48, "xyzt++++", 8);
    // i % 5 == 0 selects 0, 5, 10 and 15, the diagonal of a 4x4 table of doubles.
    for (int i = 0; i < 16; ++i) {
        double one = i % 5 == 0 ? 1.0 : 0.0;
        std::memcpy(h.data() + 56 + 8 * i, &one, 8);
    }
    const float sizes[3] = {0.5f, 0.25f, 4.0f};
    // Eight 8-byte records starting at 184; the first three carry the voxel sizes and the rest
    // 1.0.
    for (int r = 0; r < 8; ++r) {
        put16(h, 184 + 8 * r, r == 3 || r == 7 ? 1 : 0);
        h[186 + 8 * r] = 253;
        putFloat(h, 188 + 8 * r, r < 3 ? sizes[r] : 1.0f);
    }
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 256), h);
    EXPECT_EQ(Bytes(file.begin() + 256, file.end()), voxelBytes(v));

    Vol3D<VBit> back;
    // Reading back gives the same words and sizes.
    ASSERT_TRUE(back.read(dir.file("bits.duff"), KERV::Undetermined));
    EXPECT_EQ(voxelBytes(back), voxelBytes(v));
    EXPECT_EQ(back.resy, 0.25f);
}

// Writes a volume of T in each form and loads it back; `loaded` is the type id load gives.
template <class T>
void roundTrip(const TempDir& dir, int analyzeTypeId, int niftiTypeId)
{
    Vol3D<T> v;
    ASSERT_TRUE(v.setsize(5, 4, 3));
    // Using sizeof(T) as the seed gives each type a different byte pattern.
    fillBytes(v, int(sizeof(T)));
    v.resx = 0.75f;
    v.resy = 1.0f;
    v.resz = 2.5f;
    const struct
    {
        const char* name;
        int typeId;
    } forms[] = {{"rt.nii", niftiTypeId},
                 {"rt.nii.gz", niftiTypeId},
                 {"rt.img", analyzeTypeId},
                 {"rtz.img.gz", analyzeTypeId}};
    for (const auto& form : forms) {
        ASSERT_TRUE(v.write(dir.file(form.name))) << form.name;
        // The loader chooses the voxel type from the file; unique_ptr owns what it returns.
        std::unique_ptr<Vol3DBase> back(VolumeLoader::load(dir.file(form.name)));
        ASSERT_NE(back, nullptr) << form.name;
        // The type id can differ between the Analyze and NIfTI forms because Analyze shares codes
        // between signed and unsigned twins.
        EXPECT_EQ(back->duffTypeID(), form.typeId) << form.name;
        EXPECT_EQ(back->dimX(), 5);
        EXPECT_EQ(back->dimY(), 4);
        EXPECT_EQ(back->dimZ(), 3);
        EXPECT_EQ(back->resx, 0.75f);
        EXPECT_EQ(back->resz, 2.5f);
        // The stored bytes come back unchanged whatever type the header names.
        Vol3D<T> same;
        ASSERT_TRUE(same.read(dir.file(form.name), KERV::Undetermined)) << form.name;
        EXPECT_EQ(voxelBytes(same), voxelBytes(v)) << form.name;
        // Only the rt.img form leaves rt.hdr; for the other forms the remove finds no file and
        // returns false.
        std::filesystem::remove(dir.file("rt.hdr"));
    }
}

TEST_F(WriterTest, RoundTripOfEveryVoxelType)
{
    roundTrip<unsigned char>(dir, 0, 0);
    roundTrip<signed char>(dir, 0, 1);  // Analyze keeps the unsigned code for signed bytes
    roundTrip<unsigned short>(dir, 2, 2);
    roundTrip<short>(dir, 3, 3);
    roundTrip<unsigned int>(dir, 5, 4);  // Analyze keeps the signed code for unsigned ints
    roundTrip<int>(dir, 5, 5);
    roundTrip<float>(dir, 6, 6);
    roundTrip<double>(dir, 7, 7);
    roundTrip<rgb8>(dir, 8, 8);
    roundTrip<DSPoint>(dir, -1, -1);  // read back as vector3f (id 22), reported as -1
    roundTrip<Eigenstate3x3f>(dir, 21, 21);
}

// A negative voxel size is stored as it is. Reading an Analyze pair mirrors that axis back; a
// NIfTI-1 file carries the sign in the affine the writer derives from the sizes, which places
// the voxels as stored.
TEST_F(WriterTest, NegativeVoxelSizeIsStoredAndMirroredOnReading)
{
    Vol3D<short> v;
    ASSERT_TRUE(v.setsize(3, 1, 1));
    v.data()[0] = 1;
    v.data()[1] = 2;
    v.data()[2] = 3;
    v.resx = -1.0f;
    for (const char* name : {"neg.img", "neg.nii"}) {
        SCOPED_TRACE(name);
        const bool nifti = std::string(name) == "neg.nii";
        ASSERT_TRUE(v.write(dir.file(name)));
        // The voxel size at offset 80 is stored as -1 in both forms, in rt.hdr or inside the .nii
        // itself.
        EXPECT_EQ(getFloat(readBytes(dir.file(nifti ? "neg.nii" : "neg.hdr")), 80), -1.0f);
        Vol3D<short> back;
        // Reading may print to stdout; the output is captured and discarded.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(back.read(dir.file(name), KERV::Undetermined));
        testing::internal::GetCapturedStdout();
        // Reading the Analyze pair reverses x, so the first voxel becomes 3; NIfTI places the
        // voxels as stored.
        EXPECT_EQ(back.data()[0], nifti ? 1 : 3);
        // Both forms report a positive size after reading; NIfTI keeps the sign only in srow.
        EXPECT_EQ(back.resx, 1.0f);
        if (nifti) {
            EXPECT_EQ(back.geometry.srow[0][0], -1.0f);
        }
    }
}

}  // namespace
