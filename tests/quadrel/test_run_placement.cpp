// Placement as every reader sees it, through whole runs: an Analyze subject's origin reaches
// every output (a subject without one gives the bytes it always gave), a coded transform that
// cannot place the subject is taken over by the other one or refused, the atlas labels and a mask
// are put on their brain's grid as their own headers place them or refused, and inputs whose
// gzip data are cut, or whose header is missing, are named as such before anything is written.
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "RunFixture.h"
#include "quadrel/grid_match.h"
#include "tests/headercheck/PairFixtures.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/WrittenPlacements.h"
#include "vol3d/flips.h"

namespace {

using namespace runtest;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

std::vector<uint8_t> fileBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void putFile(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uLong crcOf(const std::vector<uint8_t>& bytes)
{
    return crc32(crc32(0L, Z_NULL, 0), bytes.data(), unsigned(bytes.size()));
}

int16_t int16At(const std::vector<uint8_t>& bytes, size_t at)
{
    int16_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Checks with nibabel that every output of each line lies where its subject lies (see
// tests/support/same_affine.py); skipped without nibabel.
void expectNibabelPlacesOutputsOnTheirSubjects(const std::string& dir, const std::string& list)
{
    if (testsupport::RunProgram({"/usr/bin/python3", "-c", "import nibabel"}) != 0)
        return;
    putFile(dir + "/same_affine.txt", std::vector<uint8_t>(list.begin(), list.end()));
    std::string out;
    EXPECT_EQ(
        testsupport::RunProgramCapturing(
            {"/usr/bin/python3", std::string(NEURAKIT_SOURCE_DIR) + "/tests/support/same_affine.py",
             dir + "/same_affine.txt"},
            out),
        0)
        << out;
    EXPECT_NE(out.find(", 0 problems"), std::string::npos) << out;
}

// ---- An Analyze subject's origin ----

class AnalyzeOriginTest : public RunFixture
{
protected:
    // The fixture's subject as an Analyze pair of floats with these voxel sizes and originator,
    // in this byte order, its voxels stored mirrored along the axes of negative size (so the
    // reader sees the fixture's subject) unless `asRead` stores them as the reader gives them;
    // the image's name.
    std::string writeAnalyzeSubject(const std::string& stem, const float res[3],
                                    const int16_t originator[5], bool bigEndian,
                                    bool asRead = false)
    {
        pairfixtures::HeaderFields f = floatSubjectFields(0.0f, res);
        std::copy(originator, originator + 5, f.originator);
        putFile(stem + ".hdr", pairfixtures::HeaderBytes(f, bigEndian));
        putFile(stem + ".img",
                floatSubjectVoxels(asRead ? kNone : mirroredAxes(res).data(), bigEndian));
        return stem + ".img";
    }

    static constexpr bool kNone[3] = {false, false, false};

    // The axes of negative size, which a reader mirrors without a transform.
    static std::array<bool, 3> mirroredAxes(const float res[3])
    {
        return {res[0] < 0.0f, res[1] < 0.0f, res[2] < 0.0f};
    }

    Result runOn(const std::string& subject, const std::vector<std::string>& outputs)
    {
        std::vector<std::string> args = command(outputs);
        args[2] = subject;
        args.push_back("--tempdirbase");
        args.push_back(work_);
        return runQuadrel(args);
    }
};

// An Analyze subject without an origin gives the bytes its outputs always had: CRC-32 of the
// content of each output (labels .nii, mask .img/.hdr, labels .img/.hdr, mask .nii.gz) as this
// program wrote them before outputs carried an origin, for either byte order of the subject.
TEST_F(AnalyzeOriginTest, SubjectsWithoutAnOriginGiveTheBytesTheyAlwaysGave)
{
    struct Case
    {
        float res[3];
        uLong crc[6];
    } cases[] = {
        {{2, 2, 2}, {0x7c0c054cu, 0x978c43a7u, 0x387abd31u, 0xc78750f8u, 0x387abd31u, 0x2c071613u}},
        {{-2, 2, 2},
         {0x13dd9410u, 0xd32152cau, 0x894e6fb2u, 0x62322339u, 0x894e6fb2u, 0xa2cee5e3u}},
    };
    const int16_t none[5] = {0, 0, 0, 0, 0};
    for (const Case& c : cases)
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::to_string(c.res[0]) + (bigEndian ? " big-endian" : ""));
            const std::string subject =
                writeAnalyzeSubject(dir + "/analyze", c.res, none, bigEndian, true);
            Result result = runOn(subject, {"-l", dir + "/l.nii", "-o", dir + "/m.img"});
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            result = runOn(subject, {"-l", dir + "/l.img", "-o", dir + "/m.nii.gz"});
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            const char* outputs[] = {"/l.nii", "/m.img", "/m.hdr", "/l.img", "/l.hdr", "/m.nii.gz"};
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(crcOf(contentOf(dir + outputs[k])), c.crc[k]) << outputs[k];
        }
}

// Analyze subjects with an originator, in either byte order and with mirrored axes: the Analyze
// outputs carry the originator as stored, the NIfTI-1 outputs the placement it gives as their
// sform (code 2), and nibabel reads every output where it reads the subject; the voxels are
// those a subject without an origin gets.
TEST_F(AnalyzeOriginTest, TheOriginReachesEveryOutput)
{
    const int16_t originators[][5] = {{3, 4, 5, 0, 0}, {-2, 17, 1, 9, -4}, {19, 1, 15, 0, 0}};
    const float sizes[][3] = {{2, 2, 2}, {-2, 1.5f, -3}};
    std::ostringstream nibabelList;
    int n = 0;
    for (const auto& originator : originators)
        for (const auto& res : sizes)
            for (bool bigEndian : {false, true}) {
                const std::string stem = dir + "/s" + std::to_string(n);
                SCOPED_TRACE(stem);
                const std::string subject = writeAnalyzeSubject(stem, res, originator, bigEndian);
                // The NIfTI-1 and Analyze writers each for labels and mask, taking turns.
                const bool niftiLabels = n++ % 2 == 0;
                const std::string labels = stem + (niftiLabels ? "-l.nii" : "-l.img");
                const std::string mask = stem + (niftiLabels ? "-m.img" : "-m.nii.gz");
                const Result result = runOn(subject, {"-l", labels, "-o", mask});
                ASSERT_EQ(result.status, 0) << result.out << result.err;
                const std::string nifti = niftiLabels ? labels : mask;
                const std::string analyzeHeader = stem + (niftiLabels ? "-m.hdr" : "-l.hdr");
                const std::vector<uint8_t> header = fileBytes(analyzeHeader);
                ASSERT_EQ(header.size(), 348u);
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(int16At(header, 253 + 2 * size_t(i)), originator[i]) << i;
                const std::vector<uint8_t> placed = contentOf(nifti);
                ASSERT_GE(placed.size(), 352u);
                EXPECT_EQ(int16At(placed, 252), 0);
                EXPECT_EQ(int16At(placed, 254), 2);
                // The labels in the subject's stored order, as without an origin.
                const std::vector<uint8_t> labelVoxels =
                    niftiLabels ? std::vector<uint8_t>(placed.begin() + 352, placed.end())
                                : fileBytes(stem + "-l.img");
                ASSERT_EQ(labelVoxels.size(), size_t(N));
                for (int s = 0; s < N; ++s) {
                    const int i = readerIndex(s, mirroredAxes(res).data());
                    ASSERT_EQ(labelVoxels[size_t(s)], inside(i) ? atlasLabel(i) : 0) << s;
                }
                nibabelList << subject << " " << labels << " " << mask << "\n";
            }
    expectNibabelPlacesOutputsOnTheirSubjects(dir, nibabelList.str());
}

// ---- A coded transform that cannot place the subject ----

// The atlas's placement: a quaternion form and an sform that agree (1 mm axes along x, y, z).
VolumeGeometry placedBothWays()
{
    VolumeGeometry g;
    g.known = true;
    g.qformCode = 1;
    g.sformCode = 1;
    g.xyztUnits = 2;
    const float offset[3] = {-10, -20, -30};
    for (int row = 0; row < 3; ++row) {
        g.qoffset[row] = offset[row];
        g.srow[row][row] = 1.0f;
        g.srow[row][3] = offset[row];
    }
    return g;
}

// How the subject's header spoils one transform, the field the reader names, and whether the
// spoilt one is the sform.
struct Spoilt
{
    const char* what;
    bool sform;
    void (*spoil)(VolumeGeometry&);
    const char* field;
};

const Spoilt kSpoilt[] = {
    {"sform rows all 0", true, [](VolumeGeometry& g) { std::memset(g.srow, 0, sizeof g.srow); },
     "srow_x[0..2] are all 0"},
    {"sform singular", true,
     [](VolumeGeometry& g) {
         for (int col = 0; col < 4; ++col)
             g.srow[1][col] = g.srow[0][col];
     },
     "srow_x, srow_y and srow_z are singular"},
    {"sform NaN", true, [](VolumeGeometry& g) { g.srow[2][2] = std::nanf(""); },
     "srow_z[2] is nan"},
    {"sform inf", true,
     [](VolumeGeometry& g) { g.srow[0][0] = std::numeric_limits<float>::infinity(); },
     "srow_x[0] is inf"},
    {"quaternion NaN", false, [](VolumeGeometry& g) { g.quatern[0] = std::nanf(""); },
     "quatern_b is nan"},
    {"offset NaN", false, [](VolumeGeometry& g) { g.qoffset[1] = std::nanf(""); },
     "qoffset_y is nan"},
};

class SpoiltTransformTest : public RunFixture
{
protected:
    // The fixture's brain and labels in atlas space, placed both ways, as a NIfTI-1 atlas; the
    // subject is the brain stored x-reversed (both transforms saying so), then spoilt.
    void writeAtlasAndSubject(const Spoilt& spoilt, bool otherCoded)
    {
        Vol3D<float> brain;
        Vol3D<unsigned char> labels;
        writeAtlasSpace(placedBothWays(), brain, labels, dir + "/atlas_brain.nii",
                        dir + "/atlas_labels.nii");
        if (HasFatalFailure())
            return;
        AxisRearrangement reversedX;
        reversedX.reversed[0] = true;
        ASSERT_TRUE(rearrangeAxes(brain, reversedX));
        ASSERT_TRUE(rearrangeAxes(labels, reversedX));
        spoilt.spoil(brain.geometry);
        if (!otherCoded)
            (spoilt.sform ? brain.geometry.qformCode : brain.geometry.sformCode) = 0;
        ASSERT_TRUE(brain.write(dir + "/subject.nii"));
        truth_ = labelsWithin(brain, labels);
    }

    Result run(const std::vector<std::string>& extra)
    {
        return runWithAtlas(extra, dir + "/atlas_brain.nii", dir + "/atlas_labels.nii");
    }

    std::vector<int> truth_;
};

// A subject stored x-reversed whose sform or quaternion form cannot place it: with the other
// transform valid the registration sees it in the atlas's axes and the labels come back in the
// subject's (the same labels in world space as a subject stored like the atlas), with one
// warning line naming the field; without it the run is refused naming the field, before
// anything is written.
TEST_F(SpoiltTransformTest, ACodedTransformThatCannotPlaceTheSubjectIsTakenOverOrRefused)
{
    for (const Spoilt& spoilt : kSpoilt)
        for (bool otherCoded : {true, false}) {
            SCOPED_TRACE(std::string(spoilt.what) + (otherCoded ? ", the other valid" : ", alone"));
            fs::remove_all(work_);
            fs::create_directory(work_);
            for (const char* output : {"/labels.nii", "/mask.img", "/mask.hdr"})
                fs::remove(dir + output);
            writeAtlasAndSubject(spoilt, otherCoded);
            const std::string defect = std::string(spoilt.sform ? "sform_code 1" : "qform_code 1") +
                                       ", but " + spoilt.field;
            const auto before = FolderSnapshot(dir);
            const Result result = run(
                {"-l", dir + "/labels.nii", "-o", dir + "/mask.img", "--tempdir", work_, "--keep"});
            if (!otherCoded) {
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(
                    result.err,
                    "NIfTI-1 header of " + dir + "/subject.nii refused: " + defect +
                        (spoilt.sform ? ": the sform cannot place the voxels and qform_code is 0"
                                      : ": the qform cannot place the voxels and sform_code is 0") +
                        "\n");
                EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            const std::string warning =
                "warning: " + dir + "/subject.nii: " + defect +
                (spoilt.sform ? ": the sform cannot place the voxels; the qform (qform_code 1) "
                                "places them"
                              : ": the qform cannot place the voxels; the sform (sform_code 1) "
                                "places them");
            EXPECT_EQ(result.err, warning + "\n");
            // The registration read the brain in the atlas's axes: voxel i is atlas voxel i, whose
            // intensity grows along x.
            Vol3D<unsigned short> masked;
            ASSERT_TRUE(masked.read(keptDirectory() + "/masked.brain.img", KERV::Undetermined));
            for (int i = 0; i < N; ++i) {
                ASSERT_EQ(masked.data()[i] == 0, !inside(i)) << i;
                if (i % X == 1) {
                    ASSERT_LT(masked.data()[i], masked.data()[i + X - 3]) << i;
                }
            }
            const std::vector<uint8_t> labels = contentOf(dir + "/labels.nii");
            ASSERT_EQ(labels.size(), size_t(352 + N));
            for (int i = 0; i < N; ++i)
                ASSERT_EQ(labels[352 + size_t(i)], truth_[size_t(i)]) << i;
        }
}

// ---- Cut gzip data and missing headers, in every role ----

class DamagedInputTest : public RunFixture
{
protected:
    // Runs with the inputs replaced where `replaced` names them ("-i", "--atlas",
    // "--atlaslabels", "-m"); the run must end with status 1 and `line` as the one line on
    // standard error, writing nothing.
    void expectRefused(const std::vector<std::pair<std::string, std::string>>& replaced,
                       const std::string& line)
    {
        std::vector<std::string> args = command(
            {"-o", dir + "/out/mask.img", "-l", dir + "/out/labels.nii", "--tempdirbase", work_});
        for (const auto& [option, name] : replaced) {
            const int at = find(args, option);
            if (at >= 0)
                args[size_t(at) + 1] = name;
            else
                args.insert(args.end(), {option, name});
        }
        const auto before = FolderSnapshot(dir);
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_EQ(result.err, line + "\n");
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }

    static std::string damagedLine(const std::string& path)
    {
        return "image file " + path +
               " refused: its gzip data are damaged or cut, or followed by bytes that are no "
               "whole gzip member";
    }
};

// A compressed input cut anywhere, or empty, as subject, atlas brain, atlas labels or mask, in a
// ".nii.gz" and in either half of a pair: the one damaged-gzip line and nothing before it. The
// subject is large and smooth, so most cuts leave far less than its voxels.
TEST_F(DamagedInputTest, CutGzipInEveryRoleGetsTheOneLine)
{
    fs::create_directory(dir + "/out");
    Vol3D<short> big;
    ASSERT_TRUE(big.setsize(96, 96, 64));
    for (int64_t i = 0; i < big.elementCount(); ++i)
        big.data()[i] = short((i % 96) * (i / 9216) / 7 + (i / 96 % 96) / 5 + 1);
    ASSERT_TRUE(big.write(dir + "/whole_subject.nii.gz"));
    Vol3D<unsigned char> atlas, labels;
    ASSERT_TRUE(atlas.read(dir + "/atlas_brain.img", KERV::Undetermined));
    ASSERT_TRUE(labels.read(dir + "/atlas_labels.img", KERV::Undetermined));
    ASSERT_TRUE(atlas.write(dir + "/whole_atlas.nii.gz"));
    ASSERT_TRUE(labels.write(dir + "/whole_labels.img.gz"));
    ASSERT_TRUE(labels.write(dir + "/whole_mask.img.gz"));
    fs::remove(dir + "/whole_labels.hdr");
    fs::remove(dir + "/whole_mask.hdr");
    struct Role
    {
        const char* option;
        const char* whole;
        const char* cut;    // the cut file
        const char* given;  // the name given on the command line
    } roles[] = {
        {"-i", "whole_subject.nii.gz", "s.nii.gz", "s.nii.gz"},
        {"--atlas", "whole_atlas.nii.gz", "a.nii.gz", "a.nii.gz"},
        {"--atlaslabels", "whole_labels.img.gz", "l.img.gz", "l.hdr"},
        {"--atlaslabels", "whole_labels.img.gz", "l.img.gz", "l.img.gz"},
        {"-m", "whole_mask.img.gz", "k.img.gz", "k.img.gz"},
        {"-m", "whole_mask.img.gz", "k.img.gz", "k.hdr"},
    };
    fs::copy_file(dir + "/atlas_labels.hdr", dir + "/l.hdr");
    fs::copy_file(dir + "/atlas_labels.hdr", dir + "/k.hdr");
    for (const Role& role : roles) {
        const std::vector<uint8_t> whole = fileBytes(dir + "/" + role.whole);
        const size_t n = whole.size();
        for (size_t at :
             {size_t(0), size_t(1), size_t(9), size_t(200), size_t(700), n / 2, n - 1}) {
            if (at >= n)
                continue;
            SCOPED_TRACE(std::string(role.option) + " " + role.given + " cut after " +
                         std::to_string(at) + " of " + std::to_string(n));
            putFile(dir + "/" + role.cut,
                    std::vector<uint8_t>(whole.begin(), whole.begin() + long(at)));
            expectRefused({{role.option, dir + "/" + role.given}},
                          damagedLine(dir + "/" + role.cut));
        }
    }
}

// An Analyze image named without its header beside it names the header looked for, in the
// letter case the pair takes, in every role.
TEST_F(DamagedInputTest, AnImageWithoutItsHeaderNamesIt)
{
    fs::create_directory(dir + "/out");
    fs::copy_file(dir + "/subject_pair.img", dir + "/s.IMG");
    fs::copy_file(dir + "/subject_pair.hdr", dir + "/s.hdr");  // not the partner of s.IMG
    for (const char* option : {"-i", "--atlas", "--atlaslabels", "-m"})
        expectRefused({{option, dir + "/s.IMG"}}, dir + "/s.IMG has no header " + dir + "/s.HDR");
}

// A header without its image names the image looked for, and a .nii cut inside its header is
// refused as such, in every role: one line, no type guessed for the cut file.
TEST_F(DamagedInputTest, ALoneHeaderAndACutHeaderGetOneLine)
{
    fs::create_directory(dir + "/out");
    fs::copy_file(dir + "/subject_pair.hdr", dir + "/lone.hdr");
    const std::vector<uint8_t> whole = fileBytes(dir + "/subject.nii");
    for (const char* option : {"-i", "--atlas", "--atlaslabels", "-m"}) {
        SCOPED_TRACE(option);
        expectRefused({{option, dir + "/lone.hdr"}},
                      dir + "/lone.hdr has no image " + dir + "/lone.img");
        for (size_t at : {0, 4, 100, 300, 347}) {
            SCOPED_TRACE(at);
            putFile(dir + "/cut.nii",
                    std::vector<uint8_t>(whole.begin(), whole.begin() + long(at)));
            expectRefused({{option, dir + "/cut.nii"}},
                          "NIfTI-1 header of " + dir + "/cut.nii refused: the file holds " +
                              std::to_string(at) + " bytes, fewer than the 348 of a header");
        }
    }
}

// ---- Atlas labels and masks placed by their own headers ----

class GridTest : public RunFixture
{
protected:
    // The grid of the Analyze atlas brain (1 mm, no originator) as readers of Analyze place it:
    // x pointing the other way, the centre at the origin; as a NIfTI-1 geometry with `form`.
    static VolumeGeometry atlasPlacement(bool qform)
    {
        VolumeGeometry g;
        g.known = true;
        g.xyztUnits = 2;
        const float centre[3] = {(X - 1) / 2.0f, (Y - 1) / 2.0f, (Z - 1) / 2.0f};
        if (qform) {
            // The identity rotation with x read backwards (rearrangedGeometry turns it).
            g.qformCode = 1;
            for (int k = 0; k < 3; ++k)
                g.qoffset[k] = -centre[k];
            const int dims[3] = {X, Y, Z};
            const float res[3] = {1, 1, 1};
            AxisRearrangement backwards;
            backwards.reversed[0] = true;
            return rearrangedGeometry(g, backwards, dims, res);
        }
        g.sformCode = 1;
        const float srow[3][4] = {
            {-1, 0, 0, centre[0]}, {0, 1, 0, -centre[1]}, {0, 0, 1, -centre[2]}};
        std::memcpy(g.srow, srow, sizeof srow);
        return g;
    }

    // The fixture's atlas labels stored with the axes of `r` (rearrangeAxes keeps the placement
    // `placement` gives them) under `name`.
    void writeLabels(const std::string& name, const VolumeGeometry& placement,
                     const AxisRearrangement& r = AxisRearrangement(), float resx = 1.0f)
    {
        Vol3D<unsigned char> labels;
        ASSERT_TRUE(labels.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i)
            labels.data()[i] = static_cast<unsigned char>(atlasLabel(i));
        labels.geometry = placement;
        labels.resx = resx;
        if (!r.isIdentity())
            ASSERT_TRUE(rearrangeAxes(labels, r));
        ASSERT_TRUE(labels.write(dir + "/" + name));
    }

    // The atlas label copy the registration read in a run with these labels; empty when the run
    // failed, with its one line on standard error in `err`.
    std::vector<uint8_t> labelCopy(const std::string& labels, std::string& err)
    {
        std::vector<std::string> args =
            command({"-l", dir + "/out_labels.nii", "--tempdir", work_, "--keep"});
        args[6] = dir + "/" + labels;
        const Result result = runQuadrel(args);
        err = result.err;
        fs::remove(dir + "/out_labels.nii");
        if (result.status != 0)
            return {};
        return fileBytes(keptDirectory() + "/atlas.labels.img");
    }
};

// Labels stored as the atlas brain is placed, whatever their form and voxel order, reach the
// registration as the fixture's own labels do; labels on another grid are refused before any
// work, in one line naming both files and how their placements differ.
TEST_F(GridTest, TheAtlasLabelsLieOnTheBrainsGridAsTheirHeadersPlaceThem)
{
    std::string err;
    fs::remove_all(work_);
    fs::create_directory(work_);
    const std::vector<uint8_t> reference = labelCopy("atlas_labels.img", err);
    ASSERT_FALSE(reference.empty()) << err;
    AxisRearrangement xBackwards, permuted;
    xBackwards.reversed[0] = true;
    permuted.from[0] = 2;
    permuted.from[1] = 0;
    permuted.from[2] = 1;
    permuted.reversed[1] = true;
    VolumeGeometry codes0;
    codes0.known = true;
    codes0.xyztUnits = 2;
    VolumeGeometry shifted = atlasPlacement(false);
    shifted.srow[2][3] += 2.0f;
    VolumeGeometry originator;
    originator.originator[0] = 2;
    originator.originator[1] = 3;
    originator.originator[2] = 4;
    struct Case
    {
        const char* what;
        std::string name;
        VolumeGeometry placement;
        AxisRearrangement stored;
        float resx;
        std::string difference;  // "" when the labels lie on the brain's grid
    } cases[] = {
        // A negative voxel size marks a mirrored axis to the volume library, but readers of
        // Analyze files place the voxels by its magnitude: the labels lie as the brain's.
        {"Analyze, pixdim[1] -1", "l_minus.img", VolumeGeometry(), {}, -1.0f, ""},
        {"NIfTI, codes 0", "l_codes0.nii", codes0, {}, 1.0f, ""},
        {"NIfTI sform, x stored backwards", "l_xrev.nii", atlasPlacement(false), xBackwards, 1.0f,
         ""},
        {"NIfTI sform, permuted", "l_perm_s.nii.gz", atlasPlacement(false), permuted, 1.0f, ""},
        {"NIfTI qform, permuted", "l_perm_q.nii", atlasPlacement(true), permuted, 1.0f, ""},
        {"NIfTI sform shifted",
         "l_shift.nii",
         shifted,
         {},
         1.0f,
         "one lies (0, 0, 2) mm from the other"},
        {"Analyze with an originator",
         "l_origin.img",
         originator,
         {},
         1.0f,
         "one lies (-3.5, 2, 0.5) mm from the other"},
        {"Analyze of other voxel sizes",
         "l_wide.img",
         VolumeGeometry(),
         {},
         1.5f,
         "their voxel sizes differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeLabels(c.name, c.placement, c.stored, c.resx);
        fs::remove_all(work_);
        fs::create_directory(work_);
        const auto before = FolderSnapshot(dir);
        const std::vector<uint8_t> copy = labelCopy(c.name, err);
        if (c.difference.empty()) {
            EXPECT_EQ(copy, reference) << err;
            continue;
        }
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("error: the atlas labels " + dir + "/" + c.name + " (", 0), 0u) << err;
        EXPECT_NE(err.find(") and the atlas brain " + dir +
                           "/atlas_brain.img (10 x 9 x 8 voxels "
                           "of 1 x 1 x 1 mm) lie on different grids as their headers place them: " +
                           c.difference + "\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(temporaryDirectories(work_).empty());
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// ---- Half turns stored as quaternions, affines or both ----

// Files of 1 mm and 2 mm cubes on the fixture's dimensions: a subject, an atlas brain and atlas
// labels (Analyze, placed as readers of Analyze place them), and atlas labels and masks stored
// reversed along one axis or turned half about one, in each transform form, placed where their
// brain or subject lies or shifted along the world's x.
class HalfTurnTest : public RunFixture
{
protected:
    enum class Form { Quaternion, Affine, Both };

    struct Turn
    {
        const char* what;
        int sign[3];  // the file's axes as signs of the world's
    };

    // Voxel i of the labels, the mask (the four lowest planes) or a brain.
    template <class T>
    void writeGrid(const std::string& name, float voxel, const VolumeGeometry& placement,
                   const AxisRearrangement& stored, int (*value)(int))
    {
        Vol3D<T> v;
        ASSERT_TRUE(v.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i)
            v.data()[i] = T(value(i));
        v.resx = v.resy = v.resz = voxel;
        v.geometry = placement;
        if (!stored.isIdentity())
            ASSERT_TRUE(rearrangeAxes(v, stored));
        ASSERT_TRUE(v.write(dir + "/" + name));
    }

    static int maskValue(int i) { return i / (X * Y) < 4 ? 7 : 0; }
    static int subjectValue(int i) { return inside(i) ? 100 + i % 50 : 0; }
    static int brainValue(int i) { return i % X == 0 ? 0 : 3 + 2 * (i % 40); }

    // A placement of `voxel` mm cubes whose axes point along the world's with these signs, the
    // first voxel at `offset` moved `shift` mm along x, in the given form.
    static VolumeGeometry placement(Form form, const int sign[3], const double offset[3],
                                    float voxel, double shift)
    {
        VolumeGeometry g;
        g.known = true;
        g.xyztUnits = 2;
        const double first[3] = {offset[0] + shift, offset[1], offset[2]};
        if (form != Form::Affine) {
            // A diagonal of signs is a proper rotation once qfac takes the sign of its
            // determinant: the identity or a half turn about the axis left pointing forward.
            g.qformCode = 1;
            g.qfac = float(sign[0] * sign[1] * sign[2]);
            const int proper[3] = {sign[0], sign[1], sign[2] * int(g.qfac)};
            if (proper[0] + proper[1] + proper[2] != 3)
                for (int k = 0; k < 3; ++k)
                    g.quatern[k] = proper[k] > 0 ? 1.0f : 0.0f;
            for (int k = 0; k < 3; ++k)
                g.qoffset[k] = float(first[k]);
        }
        if (form != Form::Quaternion) {
            g.sformCode = 1;
            for (int row = 0; row < 3; ++row) {
                g.srow[row][row] = float(sign[row]) * voxel;
                g.srow[row][3] = float(first[row]);
            }
        }
        return g;
    }

    // The storage order that gives a file placed with the axes `base` the axes `turn.sign`.
    static AxisRearrangement storedAs(const int base[3], const Turn& turn)
    {
        AxisRearrangement r;
        for (int k = 0; k < 3; ++k)
            r.reversed[k] = base[k] * turn.sign[k] < 0;
        return r;
    }

    // The run's labels output (its content), or empty after a refusal, whose standard error is
    // then in `err`; nothing may be written then.
    std::vector<uint8_t> labelsOf(const std::vector<std::string>& args, std::string& err)
    {
        const std::string output = dir + "/out_labels.nii";
        std::vector<std::string> full = args;
        full.insert(full.end(), {"-l", output, "--tempdirbase", work_});
        const Result result = runQuadrel(full);
        err = result.err;
        std::vector<uint8_t> labels;
        if (result.status == 0)
            labels = contentOf(output);
        else
            EXPECT_FALSE(fs::exists(output));
        fs::remove(output);
        return labels;
    }
};

// Atlas labels on their brain's grid and masks on their subject's, stored reversed along one
// axis or turned half about one under a quaternion, an affine or both, give the outputs of the
// labels and mask stored as their brain and subject are; shifted one voxel, half a voxel or a
// fifth of one they are refused in one line naming both files and the shift, at 1 mm and 2 mm.
TEST_F(HalfTurnTest, LabelsAndMasksLieOnTheirGridOnlyWhereTheirHeadersPlaceThem)
{
    const Turn turns[] = {
        {"x reversed", {-1, 1, 1}},         {"y reversed", {1, -1, 1}},
        {"z reversed", {1, 1, -1}},         {"half turn about x", {1, -1, -1}},
        {"half turn about y", {-1, 1, -1}}, {"half turn about z", {-1, -1, 1}},
    };
    for (const float voxel : {1.0f, 2.0f}) {
        const std::string v = voxel == 1.0f ? "1" : "2";
        const std::string subject = "subject" + v + ".nii", brain = "brain" + v + ".img",
                          labels = "labels" + v + ".img", mask = "mask" + v + ".nii";
        // The subject from the world's origin along its axes (the volume library's NIfTI-1
        // form without a placement); the Analyze atlas x pointing the other way, centred.
        const int forward[3] = {1, 1, 1}, analyze[3] = {-1, 1, 1};
        const double origin[3] = {0, 0, 0};
        const double centred[3] = {(X - 1) / 2.0 * voxel, -(Y - 1) / 2.0 * voxel,
                                   -(Z - 1) / 2.0 * voxel};
        writeGrid<float>(subject, voxel, VolumeGeometry(), {}, subjectValue);
        writeGrid<unsigned char>(brain, voxel, VolumeGeometry(), {}, brainValue);
        writeGrid<unsigned char>(labels, voxel, VolumeGeometry(), {}, atlasLabel);
        writeGrid<short>(mask, voxel, VolumeGeometry(), {}, maskValue);
        const std::vector<std::string> plain = {"quadrel",           "-i",
                                                dir + "/" + subject, "--atlas",
                                                dir + "/" + brain,   "--atlaslabels",
                                                dir + "/" + labels};
        std::vector<std::string> masked = plain;
        masked.insert(masked.end(), {"-m", dir + "/" + mask});
        std::string err;
        const std::vector<uint8_t> reference = labelsOf(plain, err);
        ASSERT_FALSE(reference.empty()) << err;
        const std::vector<uint8_t> maskReference = labelsOf(masked, err);
        ASSERT_FALSE(maskReference.empty()) << err;
        ASSERT_NE(maskReference, reference);
        for (const bool asMask : {false, true})
            for (const Form form : {Form::Quaternion, Form::Affine, Form::Both})
                for (const Turn& turn : turns)
                    for (const double part : {0.0, 1.0, 0.5, 0.2}) {
                        std::ostringstream what;
                        what << voxel << " mm " << (asMask ? "mask" : "labels") << ", form "
                             << int(form) << ", " << turn.what << ", shifted " << part << " voxel";
                        SCOPED_TRACE(what.str());
                        const std::string name = asMask ? "turned_mask.nii" : "turned_labels.nii";
                        const double shift = part * voxel;
                        std::vector<std::string> args = asMask ? masked : plain;
                        if (asMask) {
                            writeGrid<short>(name, voxel,
                                             placement(form, forward, origin, voxel, shift),
                                             storedAs(forward, turn), maskValue);
                            args.back() = dir + "/" + name;
                        } else {
                            writeGrid<unsigned char>(
                                name, voxel, placement(form, analyze, centred, voxel, shift),
                                storedAs(analyze, turn), atlasLabel);
                            args[6] = dir + "/" + name;
                        }
                        if (HasFatalFailure())
                            return;
                        const std::vector<uint8_t> out = labelsOf(args, err);
                        if (part == 0.0) {
                            EXPECT_EQ(out, asMask ? maskReference : reference) << err;
                            EXPECT_EQ(err, "");
                            continue;
                        }
                        EXPECT_TRUE(out.empty());
                        std::ostringstream moved;
                        moved << shift;
                        const std::string grid =
                            "10 x 9 x 8 voxels of " + v + " x " + v + " x " + v + " mm";
                        EXPECT_EQ(err, "error: " +
                                           std::string(asMask ? "the mask " : "the atlas labels ") +
                                           dir + "/" + name + " (" + grid + ") and " +
                                           (asMask ? "the subject " + dir + "/" + subject
                                                   : "the atlas brain " + dir + "/" + brain) +
                                           " (" + grid +
                                           ") lie on different grids as their headers place "
                                           "them: one lies (" +
                                           moved.str() + ", 0, 0) mm from the other\n");
                    }
    }
}

// ---- A conformed grid placed by a quaternion form and by affine rows ----

// Atlas brains, atlas labels, subjects and masks on one conformed grid (256^3 voxels of 1 mm,
// LIA: a half turn about a diagonal, whose quaternion's computed first component the rounding of
// the other three leaves near 0.0002), written by a writer that stores the quaternion form, the
// affine rows or both; all voxels 0 outside a small block, so the files stay small. A run stops
// where its linear alignment starts: the grids are checked and the atlas labels and the masked
// subject copied for the registration by then, and a whole 256^3 run would take long.
class ConformedGridTest : public RunFixture
{
protected:
    static constexpr int kSide = 256, kBlock = 12;

    template <class T>
    void writeConformed(const std::string& name, testsupport::Form form,
                        int (*value)(int, int, int))
    {
        const testsupport::GridSize& conformed = testsupport::userGrids()[0];
        ASSERT_EQ(conformed.dims[0], kSide);
        testsupport::Orientation lia;
        for (const testsupport::Orientation& o : testsupport::allOrientations())
            if (o.name == "LIA")
                lia = o;
        double exact[3][4];
        testsupport::exactAffine(lia, conformed, exact);
        float res[3];
        Vol3D<T> v;
        ASSERT_TRUE(v.setsize(kSide, kSide, kSide));
        v.geometry = testsupport::writtenGeometry(exact, form, res);
        v.resx = res[0];
        v.resy = res[1];
        v.resz = res[2];
        std::fill(v.data(), v.data() + v.elementCount(), T(0));
        for (int z = 0; z < kBlock; ++z)
            for (int y = 0; y < kBlock; ++y)
                for (int x = 0; x < kBlock; ++x)
                    v.data()[x + int64_t(kSide) * (y + int64_t(kSide) * z)] = T(value(x, y, z));
        ASSERT_TRUE(v.write(dir + "/" + name));
    }

    static int subjectValue(int x, int y, int z) { return x > 0 ? 100 + x + y + z : 0; }
    static int brainValue(int x, int y, int z) { return x > 0 ? 3 + 2 * ((x + y + z) % 40) : 0; }
    static int labelValue(int x, int, int z) { return x < 5 ? 1 : z % 2 ? 3 : 17; }
    static int maskValue(int, int, int z) { return z < 4 ? 7 : 0; }

    // The CRC-32 of a file, read in large blocks (the files are large).
    static uLong fileCrc(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::vector<char> block(1 << 20);
        uLong crc = crc32(0L, Z_NULL, 0);
        while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(in.gcount()));
        return crc;
    }

    // Each file's placement as the run reads it (placedGridOf) is nibabel's, its quaternion's
    // rounding included; skipped without nibabel.
    void expectNibabelPlacesThemAsTheRunDoes(const std::vector<std::string>& names)
    {
        if (testsupport::RunProgram({"/usr/bin/python3", "-c", "import nibabel"}) != 0)
            return;
        std::vector<std::string> argv = {
            "/usr/bin/python3", "-c",
            "import sys, nibabel\n"
            "for name in sys.argv[1:]:\n"
            "    print(' '.join(repr(float(v)) for v in nibabel.load(name).affine[:3].flat))\n"};
        for (const std::string& name : names)
            argv.push_back(dir + "/" + name);
        std::string out;
        ASSERT_EQ(testsupport::RunProgramCapturing(argv, out), 0) << out;
        std::istringstream lines(out);
        for (const std::string& name : names) {
            PlacedGrid grid;
            ASSERT_TRUE(placedGridOf(dir + "/" + name, grid));
            double nibabel[3][4];
            for (auto& row : nibabel)
                for (double& value : row)
                    ASSERT_TRUE(lines >> value) << out;
            EXPECT_LT(cornerDistance(grid.map, nibabel, grid.dims), 1e-4) << name;
        }
    }

    // The files of the run's temporary directory (their CRC-32) as its linear alignment starts,
    // for a run on the conformed subject and atlas brain with these atlas labels and mask; the run
    // then ends, failing the alignment, without a refusal.
    std::map<std::string, uLong> filesBeforeAlignment(const std::string& labels,
                                                      const std::string& mask)
    {
        std::vector<std::string> args = {"quadrel",
                                         "-i",
                                         dir + "/subject.nii.gz",
                                         "--atlas",
                                         dir + "/brain.nii.gz",
                                         "--atlaslabels",
                                         dir + "/" + labels,
                                         "-m",
                                         dir + "/" + mask,
                                         "-l",
                                         dir + "/out.nii",
                                         "--tempdirbase",
                                         work_};
        std::map<std::string, uLong> files;
        g_calls = Calls();
        g_calls.failLinear = true;
        g_calls.inLinear = [&] {
            const std::vector<std::string> found = temporaryDirectories(work_);
            if (found.size() != 1)
                return;
            for (const auto& entry : fs::directory_iterator(work_ + "/" + found[0]))
                if (entry.is_regular_file())
                    files[entry.path().filename().string()] = fileCrc(entry.path().string());
        };
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "align linear process failed.\nerror during linear alignment\nunable to finish "
                  "making label output.\n");
        EXPECT_FALSE(fs::exists(dir + "/out.nii"));
        EXPECT_TRUE(temporaryDirectories(work_).empty());
        return files;
    }
};

// Atlas labels stored by affine rows on a brain placed by its quaternion form, and a mask placed
// by its quaternion form on a subject placed by both (the same affine each time), are taken as
// on their grid: the run copies the labels and masks the subject for its registration byte for
// byte as it does with labels and a mask stored with their brain's and subject's own headers.
TEST_F(ConformedGridTest, LabelsAndMasksOfAConformedGridLieOnItWhicheverFormPlacesThem)
{
    using testsupport::Form;
    writeConformed<unsigned char>("brain.nii.gz", Form::Quaternion, brainValue);
    writeConformed<unsigned char>("labels_qform.nii.gz", Form::Quaternion, labelValue);
    writeConformed<unsigned char>("labels_sform.nii.gz", Form::Affine, labelValue);
    writeConformed<short>("subject.nii.gz", Form::Both, subjectValue);
    writeConformed<unsigned char>("mask_both.nii.gz", Form::Both, maskValue);
    writeConformed<unsigned char>("mask_qform.nii.gz", Form::Quaternion, maskValue);
    if (HasFatalFailure())
        return;
    const auto copied = filesBeforeAlignment("labels_qform.nii.gz", "mask_both.nii.gz");
    ASSERT_GE(copied.size(), 2u);
    EXPECT_EQ(filesBeforeAlignment("labels_sform.nii.gz", "mask_both.nii.gz"), copied);
    EXPECT_EQ(filesBeforeAlignment("labels_qform.nii.gz", "mask_qform.nii.gz"), copied);
    expectNibabelPlacesThemAsTheRunDoes(
        {"brain.nii.gz", "labels_sform.nii.gz", "subject.nii.gz", "mask_qform.nii.gz"});
}

// A mask stored as its subject is placed, in any form or voxel order, keeps the labels to the
// subject voxels it covers as it places them; one on another grid is refused before any work.
TEST_F(GridTest, TheMaskLiesOnTheSubjectsGridAsItsHeaderPlacesIt)
{
    // The subject (subject.nii) is placed by an sform of its voxel sizes alone, from the world's
    // origin: the mask keeps the voxels of the lower four planes.
    VolumeGeometry subjectPlacement;
    subjectPlacement.known = true;
    subjectPlacement.sformCode = 1;
    subjectPlacement.xyztUnits = 2;
    const float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(subjectPlacement.srow, srow, sizeof srow);
    auto writeMask = [this](const std::string& name, const VolumeGeometry& placement,
                            const AxisRearrangement& r) {
        Vol3D<short> mask;
        ASSERT_TRUE(mask.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i)
            mask.data()[i] = i / (X * Y) < 4 ? short(7) : short(0);
        mask.geometry = placement;
        if (!r.isIdentity())
            ASSERT_TRUE(rearrangeAxes(mask, r));
        ASSERT_TRUE(mask.write(dir + "/" + name));
    };
    AxisRearrangement turned;
    turned.from[0] = 1;
    turned.from[1] = 0;
    turned.reversed[2] = true;
    writeMask("m_same.nii", subjectPlacement, {});
    writeMask("m_turned.nii", subjectPlacement, turned);
    writeMask("m_analyze.img", VolumeGeometry(), {});
    for (const char* name : {"m_same.nii", "m_turned.nii"}) {
        SCOPED_TRACE(name);
        expectLabelsInTheLowerPlanes(name);
    }
    // An Analyze mask of the subject's dimensions lies where readers of Analyze place it: about
    // the centre, not from the origin as the subject.
    std::string out, err;
    const auto before = FolderSnapshot(dir);
    EXPECT_EQ(run({"-l", dir + "/labels.nii", "-m", dir + "/m_analyze.img", "--tempdirbase", work_},
                  &out, &err),
              1);
    EXPECT_EQ(err,
              "error: the mask " + dir +
                  "/m_analyze.img (10 x 9 x 8 voxels of 1 x 1 x 1 mm) and the subject " + dir +
                  "/subject.nii (10 x 9 x 8 voxels of 1 x 1 x 1 mm) lie on different grids "
                  "as their headers place them: one lies (-4.5, -4, -3.5) mm from the other\n");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
}

}  // namespace
