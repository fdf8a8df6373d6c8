// The subject's placement in the world: outputs carry it, the registration runs in the atlas's
// orientation when both are placed, and the saved transforms describe the subject as stored.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "quadrel/intensity_scale.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_warp.h"
#include "RunFixture.h"
#include "tests/headercheck/PairFixtures.h"
#include "vol3d/flips.h"

namespace {

using namespace runtest;

VolumeGeometry placed(float xStep)
{
    VolumeGeometry g;
    g.known = true;
    g.sformCode = 1;
    g.xyztUnits = 2;
    const float srow[3][4] = {{xStep, 0, 0, -10}, {0, 1, 0, -20}, {0, 0, 1, -30}};
    std::memcpy(g.srow, srow, sizeof srow);
    return g;
}

VolumeGeometry oblique()
{
    VolumeGeometry g = placed(1.0f);
    g.qformCode = 2;
    g.sformCode = 4;
    g.quatern[2] = 0.1305262f;  // 15 degrees about z
    g.qoffset[0] = 3.5f;
    g.qoffset[1] = -7.25f;
    g.qoffset[2] = 11.0f;
    g.qfac = -1.0f;
    g.srow[0][1] = 0.25f;
    g.srow[1][0] = -0.25f;
    g.xyztUnits = 10;
    return g;
}

// The bytes of a NIfTI-1 header that place the grid: pixdim[0..3], units, qform_code to srow_z.
std::string placementBytes(const std::string& file)
{
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) {
        Vol3D<unsigned char> plain;
        EXPECT_TRUE(plain.read(file, KERV::Undetermined));
        EXPECT_TRUE(plain.write(file + ".plain.nii"));
        return placementBytes(file + ".plain.nii");
    }
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(all.size(), 348u) << file;
    return all.substr(76, 16) + all.substr(123, 1) + all.substr(252, 76);
}

class OrientationTest : public RunFixture
{
protected:
    // The fixture's brain and labels in atlas space, placed by `atlasPlacement` and written as
    // NIfTI; the subject is the brain with its axes rearranged by `subjectAxes` (placement
    // following) and values kept as they are.
    void writeAtlasAndSubject(const VolumeGeometry& atlasPlacement,
                              const AxisRearrangement& subjectAxes)
    {
        Vol3D<float> brain;
        Vol3D<unsigned char> labels;
        writeAtlasSpace(atlasPlacement, brain, labels, dir + "/atlas_brain.nii.gz",
                        dir + "/atlas_labels.nii");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(rearrangeAxes(brain, subjectAxes));
        ASSERT_TRUE(brain.write(dir + "/subject.nii"));
        ASSERT_TRUE(rearrangeAxes(labels, subjectAxes));
        truth_ = labelsWithin(brain, labels);
        subjectDims_[0] = brain.dimX();
        subjectDims_[1] = brain.dimY();
        subjectDims_[2] = brain.dimZ();
    }

    Result runNifti(const std::vector<std::string>& extra)
    {
        return runWithAtlas(extra, dir + "/atlas_brain.nii.gz", dir + "/atlas_labels.nii");
    }

    std::vector<int> truth_;
    int subjectDims_[3] = {0, 0, 0};
};

TEST_F(OrientationTest, OutputsCarryTheSubjectsPlacementAndVoxelSizes)
{
    Vol3D<float> subject;
    ASSERT_TRUE(subject.read(dir + "/subject.nii", KERV::Undetermined));
    subject.geometry = oblique();
    subject.resx = 1.5f;
    subject.resy = 2.0f;
    subject.resz = 2.5f;
    ASSERT_TRUE(subject.write(dir + "/subject.nii"));
    const Result result = runQuadrel(
        command({"-o", dir + "/mask.nii.gz", "-l", dir + "/labels.nii", "--tempdirbase", work_}));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string expected = placementBytes(dir + "/subject.nii");
    EXPECT_EQ(placementBytes(dir + "/labels.nii"), expected);
    EXPECT_EQ(placementBytes(dir + "/mask.nii.gz"), expected);
    // Analyze keeps the voxel sizes.
    ASSERT_EQ(runQuadrel(command({"-l", dir + "/labels.img", "--tempdirbase", work_})).status, 0);
    Vol3DQuery query;
    ASSERT_TRUE(query.query(dir + "/labels.img"));
    EXPECT_EQ(query.resX, 1.5f);
    EXPECT_EQ(query.resY, 2.0f);
    EXPECT_EQ(query.resZ, 2.5f);
}

// The subject stored with its axes permuted and two of them reversed, its placement saying so:
// the registration sees it in the atlas's axes, and the labels come back in the subject's.
TEST_F(OrientationTest, RegistrationRunsInTheAtlasAxesAndTheLabelsComeBackInTheSubjects)
{
    AxisRearrangement stored;
    stored.from[0] = 2;
    stored.from[1] = 0;
    stored.from[2] = 1;
    stored.reversed[0] = true;
    stored.reversed[2] = true;
    writeAtlasAndSubject(placed(1.0f), stored);
    const Result result =
        runNifti({"-o", dir + "/mask.nii", "-l", dir + "/labels.nii", "--tempdir", work_, "--keep",
                  "--rgl", dir + "/t.rgl", "--warp", dir + "/t.warp"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    // The brain the registration read lies in the atlas's axes: voxel i holds atlas-space voxel i.
    Vol3D<unsigned short> masked;
    ASSERT_TRUE(masked.read(keptDirectory() + "/masked.brain.img", KERV::Undetermined));
    ASSERT_EQ(masked.dimX(), X);
    ASSERT_EQ(masked.dimY(), Y);
    ASSERT_EQ(masked.dimZ(), Z);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(masked.data()[i] == 0, !inside(i)) << i;

    Vol3D<unsigned char> labels, mask;
    ASSERT_TRUE(labels.read(dir + "/labels.nii", KERV::Undetermined));
    ASSERT_TRUE(mask.read(dir + "/mask.nii", KERV::Undetermined));
    ASSERT_EQ(labels.dimX(), subjectDims_[0]);
    ASSERT_EQ(labels.dimY(), subjectDims_[1]);
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(labels.data()[i], truth_[i]) << i;
        ASSERT_EQ(mask.data()[i], truth_[i] == 1 ? 255 : 0) << i;
    }
    EXPECT_EQ(placementBytes(dir + "/labels.nii"), placementBytes(dir + "/subject.nii"));

    // The saved warp maps the subject's own voxels: at subject voxel a it gives what the
    // registration's warp gives at the atlas-axes voxel of a.
    RGL_Warp header;
    RGL_Error error = 0;
    double** saved = RGL_read_rglw((dir + "/t.warp").c_str(), &header, &error);
    double** run =
        RGL_read_rglw((keptDirectory() + "/atlas_to_brain.warp").c_str(), &header, &error);
    ASSERT_TRUE(saved && run);
    RGL_Warp savedHeader;
    RGL_free_2(RGL_read_rglw((dir + "/t.warp").c_str(), &savedHeader, &error));
    EXPECT_EQ(savedHeader.s.x_dim, unsigned(subjectDims_[0]));
    EXPECT_EQ(savedHeader.s.z_dim, unsigned(subjectDims_[2]));
    EXPECT_EQ(std::string(savedHeader.s_file), dir + "/subject.nii");
    EXPECT_EQ(std::string(savedHeader.r_file), dir + "/atlas_brain.nii.gz");
    const AxisRearrangement onto = stored.inverse();
    for (const auto& a :
         {std::vector<int>{0, 0, 0}, std::vector<int>{7, 9, 8}, std::vector<int>{3, 4, 5}}) {
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = onto.reversed[k] ? subjectDims_[onto.from[k]] - 1 - a[onto.from[k]]
                                    : a[onto.from[k]];
        double dx[10], expected[3], got[3];
        ASSERT_EQ(
            RGL_warp3D(run, p[0], p[1], p[2], &expected[0], &expected[1], &expected[2], 2, dx), 0);
        ASSERT_EQ(RGL_warp3D(saved, a[0], a[1], a[2], &got[0], &got[1], &got[2], 2, dx), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-9) << k;
    }
    RGL_free_2(saved);
    RGL_free_2(run);
    RGL_Rgl16 rgl;
    ASSERT_EQ(RGL_read_rgl16((dir + "/t.rgl").c_str(), &rgl), 0);
    EXPECT_EQ(rgl.s.x_dim, unsigned(subjectDims_[0]));
    EXPECT_EQ(std::string(rgl.s_file), dir + "/subject.nii");
}

// An Analyze subject says nothing about its placement: its axes are taken as they are, even
// against a placed atlas whose x axis points the other way.
TEST_F(OrientationTest, AnalyzeSubjectIsRegisteredInItsOwnAxes)
{
    writeAtlasAndSubject(placed(-1.0f), AxisRearrangement());
    std::vector<std::string> args =
        command({"-l", dir + "/labels.nii", "--tempdir", work_, "--keep"});
    args[2] = dir + "/subject_pair.img";
    args[4] = dir + "/atlas_brain.nii.gz";
    args[6] = dir + "/atlas_labels.nii";
    ASSERT_EQ(runQuadrel(args).status, 0);
    auto scaled = [](double value) { return std::lround(value * kBrainLevel / 812.5); };
    Vol3D<unsigned short> masked;
    ASSERT_TRUE(masked.read(keptDirectory() + "/masked.brain.img", KERV::Undetermined));
    EXPECT_EQ(masked.data()[1], scaled(101.5));  // voxel x = 1 as stored
    EXPECT_EQ(masked.data()[X - 2], scaled(108.5));

    // The same voxels as NIfTI, placed with x pointing the atlas's opposite way: mirrored onto it.
    Vol3D<float> subject;
    ASSERT_TRUE(subject.read(dir + "/subject.nii", KERV::Undetermined));
    subject.geometry = placed(1.0f);
    ASSERT_TRUE(subject.write(dir + "/subject.nii"));
    fs::remove_all(keptDirectory());
    ASSERT_EQ(runNifti({"-l", dir + "/labels.nii", "--tempdir", work_, "--keep"}).status, 0);
    ASSERT_TRUE(masked.read(keptDirectory() + "/masked.brain.img", KERV::Undetermined));
    EXPECT_EQ(masked.data()[1], scaled(108.5));
    EXPECT_EQ(masked.data()[X - 2], scaled(101.5));
}

// ---- Outputs on the subject's stored grid, whatever its header ----

// How a subject of the table is stored: its form, transform codes, handedness factor and the
// signs of its voxel sizes.
struct Storage
{
    std::string form;  // ".nii", ".nii.gz", "ni1" (a NIfTI-1 pair) or "analyze"
    int16_t qformCode = 0;
    int16_t sformCode = 0;
    float qfac = 1.0f;
    float res[3] = {1.0f, 1.0f, 1.0f};

    bool nifti() const { return form != "analyze"; }
    bool placed() const { return nifti() && (qformCode > 0 || sformCode > 0); }
    std::string describe() const
    {
        std::ostringstream text;
        text << form << " qform " << qformCode << " sform " << sformCode << " qfac " << qfac
             << " pixdim " << res[0] << " " << res[1] << " " << res[2];
        return text.str();
    }
};

void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes)
{
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) {
        gzFile out = gzopen(file.c_str(), "wb");
        ASSERT_EQ(gzwrite(out, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
        ASSERT_EQ(gzclose(out), Z_OK);
        return;
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class StoredGridTest : public RunFixture
{
protected:
    // Writes the fixture's subject as `storage` says, its voxels stored mirrored along the axes
    // of negative size where no transform places it (so the reader sees the fixture's subject);
    // returns the name to give quadrel and, in `header`, the header bytes written.
    std::string writeSubject(const Storage& storage, std::vector<uint8_t>& header)
    {
        pairfixtures::HeaderFields f = floatSubjectFields(storage.qfac, storage.res);
        f.qformCode = storage.qformCode;
        f.sformCode = storage.sformCode;
        const float srow[3][4] = {{-2, 0, 0, 90}, {0, 2, 0, -126}, {0, 0, 2, -72}};
        std::memcpy(f.srow, srow, sizeof srow);
        bool mirror[3];
        for (int k = 0; k < 3; ++k)
            mirror[k] = !storage.placed() && storage.res[k] < 0.0f;
        const std::vector<uint8_t> voxels = floatSubjectVoxels(mirror, false);
        const std::string base = dir + "/stored";
        if (storage.form == ".nii" || storage.form == ".nii.gz") {
            f.magic = "n+1";
            f.voxOffset = 352;
            f.tail = pairfixtures::Extender(false);
            header = pairfixtures::HeaderBytes(f, false);
            std::vector<uint8_t> file = header;
            file.insert(file.end(), voxels.begin(), voxels.end());
            writeBytes(base + storage.form, file);
            return base + storage.form;
        }
        f.magic = storage.form == "ni1" ? "ni1" : "";
        header = pairfixtures::HeaderBytes(f, false);
        writeBytes(base + ".hdr", header);
        writeBytes(base + ".img", voxels);
        return base + ".img";
    }
};

// The bytes of a header that place the grid: pixdim[0..3], units, qform_code to srow_z.
std::vector<uint8_t> placementOf(const std::vector<uint8_t>& header)
{
    std::vector<uint8_t> placement(header.begin() + 76, header.begin() + 92);
    placement.push_back(header[123]);
    placement.insert(placement.end(), header.begin() + 252, header.begin() + 328);
    return placement;
}

float floatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// A table of subjects, each the fixture's brain stored another way, through quadrel: the labels
// and the mask are written in the subject's stored voxel order, each voxel labelling the
// subject's voxel of the same index, under the subject's placement (a NIfTI output carries its
// qform, sform, codes, handedness factor, units and voxel sizes; an Analyze subject's NIfTI
// output places its grid by the voxel sizes alone, codes 0, as the subject does), so that any
// viewer puts each output voxel where the subject's voxel lies.
TEST_F(StoredGridTest, OutputsOverlayTheSubjectWhateverItsHeader)
{
    const float signs[][3] = {{2, 2, 2}, {-2, 2, 2}, {-2, 2, -2}, {2, -2, 2}};
    std::vector<Storage> table;
    for (const char* form : {".nii", ".nii.gz", "ni1"})
        for (const auto& codes : {std::pair<int, int>{0, 0}, {1, 0}, {0, 2}, {2, 1}})
            for (float qfac : {1.0f, -1.0f})
                for (const auto& res : signs) {
                    Storage storage;
                    storage.form = form;
                    storage.qformCode = int16_t(codes.first);
                    storage.sformCode = int16_t(codes.second);
                    storage.qfac = qfac;
                    std::copy(res, res + 3, storage.res);
                    table.push_back(storage);
                }
    for (const auto& res : signs) {
        Storage storage;
        storage.form = "analyze";
        storage.qfac = 0.0f;  // pixdim[0] of an Analyze header, unused
        std::copy(res, res + 3, storage.res);
        table.push_back(storage);
    }
    for (const Storage& storage : table) {
        SCOPED_TRACE(storage.describe());
        std::vector<uint8_t> subjectHeader;
        std::vector<std::string> args = command({});
        args[2] = writeSubject(storage, subjectHeader);
        const std::string labelsName = dir + (storage.form == ".nii.gz" ? "/l.nii.gz" : "/l.nii");
        const std::string maskName = dir + (storage.placed() ? "/m.nii.gz" : "/m.img");
        for (const std::string& extra : {std::string("-l"), labelsName, std::string("-o"), maskName,
                                         std::string("--tempdirbase"), work_})
            args.push_back(extra);
        const Result result = runQuadrel(args);
        ASSERT_EQ(result.status, 0) << result.out << result.err;

        bool mirror[3];
        for (int k = 0; k < 3; ++k)
            mirror[k] = !storage.placed() && storage.res[k] < 0.0f;
        const std::vector<uint8_t> labelsFile = contentOf(labelsName);
        const std::vector<uint8_t> maskFile =
            contentOf(storage.placed() ? maskName : dir + "/m.img");
        const size_t maskOffset = storage.placed() ? 352 : 0;
        ASSERT_EQ(labelsFile.size(), 352u + N);
        ASSERT_EQ(maskFile.size(), maskOffset + N);
        for (int s = 0; s < N; ++s) {
            const int i = readerIndex(s, mirror);
            const int label = inside(i) ? atlasLabel(i) : 0;
            ASSERT_EQ(labelsFile[352 + s], label) << "stored voxel " << s;
            ASSERT_EQ(maskFile[maskOffset + s], label == 1 || label == 2 ? 255 : 0)
                << "stored voxel " << s;
        }

        // The placement: the subject's, the voxel sizes as magnitudes where a transform places
        // the grid (as it is read).
        std::vector<uint8_t> expected = placementOf(subjectHeader);
        if (!storage.nifti()) {
            expected = placementOf(std::vector<uint8_t>(348, 0));
            const float one = 1.0f;
            std::memcpy(expected.data(), &one, 4);
            for (int k = 0; k < 3; ++k)
                std::memcpy(expected.data() + 4 + 4 * k, &storage.res[k], 4);
            expected[16] = 2;  // millimetres
        }
        if (storage.placed())
            for (int k = 0; k < 3; ++k) {
                const float magnitude = std::fabs(storage.res[k]);
                std::memcpy(expected.data() + 4 + 4 * k, &magnitude, 4);
            }
        EXPECT_EQ(placementOf(labelsFile), expected);
        if (storage.placed()) {
            EXPECT_EQ(placementOf(maskFile), expected);
        } else {
            const std::vector<uint8_t> maskHeader = contentOf(dir + "/m.hdr");
            ASSERT_EQ(maskHeader.size(), 348u);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(floatAt(maskHeader, 80 + 4 * size_t(k)), storage.res[k]) << k;
        }
    }
}

TEST_F(OrientationTest, SavedTransformsNameTheUsersFilesAndAreTheSameBytesOnEveryRun)
{
    for (const char* name : {"/a", "/b"}) {
        const Result result =
            runQuadrel(command({"-o", dir + "/mask.img", "--tempdirbase", work_, "--rgl",
                                dir + name + ".rgl", "--warp", dir + name + ".warp"}));
        ASSERT_EQ(result.status, 0) << result.err;
    }
    const auto files = snapshot(dir);
    EXPECT_EQ(files.at("a.rgl"), files.at("b.rgl"));
    EXPECT_EQ(files.at("a.warp"), files.at("b.warp"));
    RGL_Rgl16 rgl;
    ASSERT_EQ(RGL_read_rgl16((dir + "/a.rgl").c_str(), &rgl), 0);
    EXPECT_EQ(std::string(rgl.s_file), dir + "/subject.nii");
    EXPECT_EQ(std::string(rgl.r_file), dir + "/atlas_brain.img");
    EXPECT_TRUE(fs::is_empty(work_));
}

}  // namespace
