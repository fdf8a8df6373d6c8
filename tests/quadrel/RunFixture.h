// The labelling run with the registration front ends replaced by doubles: a subject, an atlas
// brain and atlas labels in a fresh directory, and the doubles that write the files the real
// front ends would (valid transform records, the atlas labels as resliced labels).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"
#include "tests/headercheck/PairFixtures.h"
#include "quadrel/Quadrel09.h"
#include "registration/rgl_transform.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "vol3d/vol3dquery.h"

namespace runtest {

namespace fs = std::filesystem;

// What the doubles saw, and what they should do.
struct Calls
{
    std::vector<std::vector<std::string>> linear, warp, reslice;
    bool failWarp = false;
    bool failLinear = false;  // the linear double fails once `inLinear` has run
    int raiseInLinear = 0;    // a signal the linear double raises
    // Called by the linear double first (the temporary directory and the brain files exist).
    std::function<void()> inLinear;
    // Called by the reslicing double once its labels are written (the last step before the
    // outputs are written).
    std::function<void()> afterReslice;
};
inline Calls g_calls;

inline std::vector<std::string> words(int argc, const char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

// Position of `flag` in a vector, or -1.
inline int find(const std::vector<std::string>& args, const std::string& flag)
{
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag)
            return static_cast<int>(i);
    return -1;
}

// The registration library's description of an Analyze volume written by the run.
inline RGL_Key_info describe(const char* file)
{
    Vol3DQuery query;
    EXPECT_TRUE(query.query(file)) << file;
    return RGL_Key_info{16,
                        uint32_t(query.dimX),
                        uint32_t(query.dimY),
                        uint32_t(query.dimZ),
                        query.resX,
                        query.resY,
                        query.resZ};
}

template <class Record>
void describeRun(Record& record, const char** argv)
{
    std::snprintf(record.s_file, sizeof record.s_file, "%s", argv[1]);
    std::snprintf(record.r_file, sizeof record.r_file, "%s", argv[2]);
    record.s = describe(argv[1]);
    record.r = describe(argv[2]);
}

// An identity ".rgl" for the standard and reslice files of the vector.
inline int fakeLinear(int argc, const char** argv)
{
    g_calls.linear.push_back(words(argc, argv));
    if (g_calls.inLinear)
        g_calls.inLinear();
    if (g_calls.raiseInLinear != 0)
        raise(g_calls.raiseInLinear);
    if (g_calls.failLinear)
        return 1;
    RGL_Rgl16 record = {};
    describeRun(record, argv);
    double rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double* e[4] = {rows[0], rows[1], rows[2], rows[3]};
    if (RGL_write_rgl16(argv[3], 1, e, 1, &record) != 0)
        return 1;
    const int gs = find(g_calls.linear.back(), "-gs");
    if (gs >= 0)
        std::ofstream(argv[gs + 1]) << "1.0\n";
    return 0;
}

// A second-order ".warp" that is the identity plus a small term in every row.
inline int fakeWarp(int argc, const char** argv)
{
    g_calls.warp.push_back(words(argc, argv));
    if (g_calls.failWarp)
        return 1;
    RGL_Warp header = {};
    header.order = 2;
    header.coeffp = 10;
    header.coord = 3;
    describeRun(header, argv);
    double coefficients[3][10] = {};
    for (int row = 0; row < 3; ++row) {
        coefficients[row][1 + row] = 1.0;     // x, y or z
        coefficients[row][4 + row] = 0.0001;  // x^2, xy or y^2
    }
    double* rows[3] = {coefficients[0], coefficients[1], coefficients[2]};
    return RGL_write_rglw(argv[3], 1, rows, &header) == 0 ? 0 : 1;
}

// Writes the atlas label copy (a 16-bit pair the library reads unchanged) as the resliced labels.
inline int fakeWarpReslice(int argc, const char** argv)
{
    g_calls.reslice.push_back(words(argc, argv));
    Vol3D<unsigned short> labels;
    if (!labels.read(argv[4], KERV::Undetermined) || !labels.write(argv[2]))
        return 1;
    if (g_calls.afterReslice)
        g_calls.afterReslice();
    return 0;
}

inline FrontEnds doubles()
{
    FrontEnds f;
    f.alignLinear = fakeLinear;
    f.warpFit = fakeWarp;
    f.warpReslice = fakeWarpReslice;
    return f;
}

// A file's content, decompressed when it is gzip data; empty when it cannot be read.
inline std::vector<uint8_t> contentOf(const std::string& file)
{
    std::vector<uint8_t> bytes;
    gzFile in = gzopen(file.c_str(), "rb");  // reads plain files as they are
    if (in == nullptr)
        return bytes;
    unsigned char block[4096];
    int got;
    while ((got = gzread(in, block, sizeof block)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    gzclose(in);
    return bytes;
}

// Every regular file of a directory (not descending) with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        files[entry.path().filename().string()] = testsupport::ReadText(entry.path().string());
    }
    return files;
}

// The names in a folder that start with "neurakit" (the runs' temporary directories).
inline std::vector<std::string> temporaryDirectories(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("neurakit", 0) == 0)
            found.push_back(name);
    }
    return found;
}

struct Result
{
    int status;
    std::string out;
    std::string err;
};

// Runs quadrel with the doubles; both streams captured.
inline Result runQuadrel(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // Each run starts as a process does: no outputs of an earlier run in place.
    safefiles::testing::ForgetFilesWritten();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Result result;
    result.status = quadrelMain(static_cast<int>(argv.size()), argv.data(), doubles());
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

// A fresh directory with a subject (subject.nii, and the same voxels as subject_pair.img/.hdr),
// an atlas brain and atlas labels on the subject's 10 x 9 x 8 grid, and an empty work/.
class RunFixture : public testsupport::ScratchDirTest
{
protected:
    static constexpr int X = 10, Y = 9, Z = 8, N = X * Y * Z;

    // Subject voxel i: 0 at x == 0 and x == 9, 100.5 + i inside.
    static bool inside(int i) { return i % X > 0 && i % X < X - 1; }
    // Atlas label of voxel i: 2 at x == 9, 1 below x == 5, else 3 or 17 by the parity of z.
    static int atlasLabel(int i)
    {
        const int x = i % X, z = i / (X * Y);
        return x == X - 1 ? 2 : x < 5 ? 1 : (z % 2 ? 3 : 17);
    }

    void SetUp() override
    {
        g_calls = Calls();
        testsupport::ScratchDirTest::SetUp();
        if (HasFatalFailure())
            return;
        Vol3D<float> subject;
        ASSERT_TRUE(subject.setsize(X, Y, Z));
        Vol3D<unsigned char> labels;
        ASSERT_TRUE(labels.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i) {
            subject.data()[i] = inside(i) ? 100.5f + i : 0.0f;
            labels.data()[i] = static_cast<unsigned char>(atlasLabel(i));
        }
        ASSERT_TRUE(subject.write(dir + "/subject.nii"));
        ASSERT_TRUE(subject.write(dir + "/subject_pair.img"));
        ASSERT_TRUE(labels.write(dir + "/atlas_labels.img"));
        writeAtlasBrain(1.0f);
        work_ = dir + "/work";
        fs::create_directory(work_);
    }

    // An 8-bit atlas brain on the subject's grid, 0 at x == 0, 3 + 2 * (i % 40) elsewhere.
    void writeAtlasBrain(float resx)
    {
        Vol3D<unsigned char> atlas;
        ASSERT_TRUE(atlas.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i)
            atlas.data()[i] = static_cast<unsigned char>(i % X == 0 ? 0 : 3 + 2 * (i % 40));
        atlas.resx = resx;
        ASSERT_TRUE(atlas.write(dir + "/atlas_brain.img"));
    }

    // The fixture's brain (100.5 + i inside), its atlas labels and an atlas brain in atlas
    // space, each placed by `placement`; the atlas brain and labels written under these names.
    void writeAtlasSpace(const VolumeGeometry& placement, Vol3D<float>& brain,
                         Vol3D<unsigned char>& labels, const std::string& atlasBrainName,
                         const std::string& labelsName)
    {
        Vol3D<unsigned char> atlasBrain;
        ASSERT_TRUE(brain.setsize(X, Y, Z) && labels.setsize(X, Y, Z) &&
                    atlasBrain.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i) {
            brain.data()[i] = inside(i) ? 100.5f + i : 0.0f;
            labels.data()[i] = static_cast<unsigned char>(atlasLabel(i));
            atlasBrain.data()[i] = static_cast<unsigned char>(i % X == 0 ? 0 : 3 + 2 * (i % 40));
        }
        for (Vol3DBase* v : std::initializer_list<Vol3DBase*>{&brain, &labels, &atlasBrain})
            v->geometry = placement;
        ASSERT_TRUE(atlasBrain.write(atlasBrainName));
        ASSERT_TRUE(labels.write(labelsName));
    }

    // The reader's index of stored voxel s of a grid stored mirrored along the axes `mirror`
    // (the reader undoes the mirroring).
    static int readerIndex(int s, const bool mirror[3])
    {
        int x = s % X, y = (s / X) % Y, z = s / (X * Y);
        x = mirror[0] ? X - 1 - x : x;
        y = mirror[1] ? Y - 1 - y : y;
        z = mirror[2] ? Z - 1 - z : z;
        return x + X * (y + Y * z);
    }

    // The header fields of the fixture's subject as floats with these pixdim[0] and voxel sizes.
    static pairfixtures::HeaderFields floatSubjectFields(float pixdim0, const float res[3])
    {
        pairfixtures::HeaderFields f;
        f.dim[1] = X;
        f.dim[2] = Y;
        f.dim[3] = Z;
        f.datatype = 16;
        f.bitpix = 32;
        f.pixdim[0] = pixdim0;
        for (int k = 0; k < 3; ++k)
            f.pixdim[k + 1] = res[k];
        return f;
    }

    // The fixture's subject's voxels as floats in either byte order, stored mirrored along the
    // axes `mirror`, so that the reader gives the fixture's subject.
    static std::vector<uint8_t> floatSubjectVoxels(const bool mirror[3], bool bigEndian)
    {
        std::vector<uint8_t> voxels;
        for (int s = 0; s < N; ++s) {
            const int i = readerIndex(s, mirror);
            const float value = inside(i) ? 100.5f + float(i) : 0.0f;
            uint8_t raw[4];
            std::memcpy(raw, &value, 4);
            for (int b = 0; b < 4; ++b)
                voxels.push_back(raw[bigEndian ? 3 - b : b]);
        }
        return voxels;
    }

    // The labels a subject's voxels should get: the atlas label where the brain is not 0.
    static std::vector<int> labelsWithin(const Vol3D<float>& brain,
                                         const Vol3D<unsigned char>& labels)
    {
        std::vector<int> truth;
        for (int64_t i = 0; i < brain.elementCount(); ++i)
            truth.push_back(brain.data()[i] != 0.0f ? labels.data()[i] : 0);
        return truth;
    }

    // A run with the atlas brain and labels of these names.
    Result runWithAtlas(const std::vector<std::string>& extra, const std::string& atlasBrainName,
                        const std::string& labelsName) const
    {
        std::vector<std::string> args = command(extra);
        args[4] = atlasBrainName;
        args[6] = labelsName;
        return runQuadrel(args);
    }

    std::vector<std::string> command(const std::vector<std::string>& extra) const
    {
        std::vector<std::string> args = {"quadrel",
                                         "-i",
                                         dir + "/subject.nii",
                                         "--atlas",
                                         dir + "/atlas_brain.img",
                                         "--atlaslabels",
                                         dir + "/atlas_labels.img"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    int run(const std::vector<std::string>& extra, std::string* out = nullptr,
            std::string* err = nullptr)
    {
        const Result result = runQuadrel(command(extra));
        if (out)
            *out = result.out;
        if (err)
            *err = result.err;
        return result.status;
    }

    // A run with the mask `maskName` (in the fixture's directory), which covers the four lowest
    // planes of z: the labels written must be the atlas labels there and 0 above.
    void expectLabelsInTheLowerPlanes(const std::string& maskName)
    {
        fs::remove(dir + "/labels.nii");
        std::string out, err;
        ASSERT_EQ(
            run({"-l", dir + "/labels.nii", "-m", dir + "/" + maskName, "--tempdirbase", work_},
                &out, &err),
            0)
            << err;
        Vol3D<unsigned char> labels;
        ASSERT_TRUE(labels.read(dir + "/labels.nii", KERV::Undetermined));
        for (int i = 0; i < N; ++i)
            ASSERT_EQ(labels.data()[i], i / (X * Y) < 4 ? atlasLabel(i) : 0) << i;
    }

    // The temporary directory a run kept (--keep) in work/, the only one there.
    std::string keptDirectory() const
    {
        const std::vector<std::string> found = temporaryDirectories(work_);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? work_ : work_ + "/" + found[0];
    }

    std::string work_;
};

}  // namespace runtest
