// Shared pieces of the segmentation tests: a fixture with a private directory and the
// process-wide state put back, writable argument vectors, hand-packed tree records (lookup
// trees over one feature), small volume helpers and the model set's road up to the
// classification.
#ifndef TESTS_SEGMENTATION_SEGTESTSUPPORT_H
#define TESTS_SEGMENTATION_SEGTESTSUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "features/Object3DSample.h"
#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearanceAll.h"
#include "segmentation/ovqBrainSetting.h"
#include "segmentation/ovqExecute.h"
#include "tests/gmm-gmr/GmmTestSupport.h"
#include "tests/pbt/PbtTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace segtest {

using pbt_test::Packer;

// Switches, random generator and the "-g" name at their start values around every test, and a
// private directory removed afterwards.
class SegTest : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        _str_name_gen[0] = '\0';
        testsupport::ScratchDirTest::SetUp();
    }
    void TearDown() override
    {
        testsupport::ScratchDirTest::TearDown();
        ResetProcessStateForTests();
        _str_name_gen[0] = '\0';
    }
};

// SegTest whose private directory is the current directory during the test, so that relative
// names can be tried.
class SegTestInItsDirectory : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        m_previous = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(m_previous.c_str()), 0);
        SegTest::TearDown();
    }

private:
    std::string m_previous;
};

// argv of a command line whose texts the callee may change in place.
class Args
{
public:
    Args(std::initializer_list<std::string> args) : Args(args.begin(), args.end()) {}
    template <class It>
    Args(It first, It last) : m_texts(first, last)
    {
        for (std::string& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_texts.size()); }
    char** argv() { return m_pointers.data(); }
    std::string Text(int i) const { return std::string(m_pointers[static_cast<size_t>(i)]); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

// ExecuteBrain on the arguments (program name first); what it printed in `out`, on standard
// output and then on standard error (where the volume readers' refusals and warnings are), and
// standard error alone in `err` when asked.
inline int ExecuteCaptured(Args& args, std::string& out, std::string* err = nullptr)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = ExecuteBrain(args.argc(), args.argv());
    out = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    out += errors;
    if (err != nullptr)
        *err = errors;
    return result;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void WriteBytes(const std::string& path, const Packer& bytes)
{
    pbt_test::WriteBytes(path, bytes.bytes);
}

// ---- tree records ----

using Dist = std::vector<float>;

inline Packer PriorRecord(const Dist& prior)
{
    Packer p;
    p.i32(prior.empty() ? 0 : 1).i32(static_cast<int32_t>(prior.size()));
    for (float v : prior)
        p.f32(v);
    return p;
}

// A leaf node (current record): no node classifier, the distribution, no subtrees.
inline Packer LeafTree(const Dist& prior)
{
    Packer p;
    return p.i32(0).u8(0).append(PriorRecord(prior)).i32(0);
}

// A leaf node in the older two-slot record.
inline Packer LeafTreeOld(const Dist& prior)
{
    Packer p;
    return p.i32(77).i32(-1).i32(0).u8(0).u8(0).u8(0).append(PriorRecord(prior));
}

// The fid record of a feature.
inline Packer Fid(char kind, const std::vector<int32_t>& types)
{
    int32_t t[6] = {};
    for (size_t i = 0; i < types.size() && i < 6; ++i)
        t[i] = types[i];
    return pbt_test::FidRecord(kind, "feature", t, 0, 0, 0, 0, 0, 0);
}

// The atlas label at the voxel.
inline Packer AtlasFid()
{
    return Fid('t', {0});
}

// The previous stage's probability byte of a class at a context offset, minus 1.
inline Packer ContextFid(int offsetIndex, int cls)
{
    return Fid('O', {offsetIndex, cls, 0, 0, 0, 4});
}

// A tree that looks the feature's bin up: the bins start at x1 with width delta, and a value in
// bin b gives (up to e^-100) the leaf distribution leaves[branchOfBin[b]]. The root is a one-weak
// GentleBoost node with one branch per leaf.
inline Packer LookupTree(const Packer& fid, double x1, double delta,
                         const std::vector<int>& branchOfBin, const std::vector<Dist>& leaves)
{
    const int branches = static_cast<int>(leaves.size());
    const int bins = static_cast<int>(branchOfBin.size());
    Packer gentle;
    gentle.f32(0.f).i32(1).append(fid).i32(branches);
    for (int b = 0; b < branches; ++b) {
        gentle.i16(static_cast<int16_t>(b)).i16(static_cast<int16_t>(b)).i32(1).i32(bins);
        for (int bin = 0; bin < bins; ++bin)
            gentle.f64(branchOfBin[static_cast<size_t>(bin)] == b ? 0.0 : -100.0);
        gentle.i32(bins).f64(x1).f64(delta);
    }
    gentle.i32(branches).i32(branches);
    Packer node;
    node.i32(2).u8(1).append(gentle).append(PriorRecord(leaves[0])).i32(branches);
    for (const Dist& leaf : leaves)
        node.u8(1).append(LeafTree(leaf));
    return node;
}

// One-hot distribution of `classes` entries.
inline Dist OneHot(int classes, int k)
{
    Dist d(static_cast<size_t>(classes), 0.0f);
    d[static_cast<size_t>(k)] = 1.0f;
    return d;
}

// The one-hot leaves 0 .. classes-1.
inline std::vector<Dist> OneHotLeaves(int classes)
{
    std::vector<Dist> leaves;
    for (int k = 0; k < classes; ++k)
        leaves.push_back(OneHot(classes, k));
    return leaves;
}

// Index of the context offset (0, 0, 0) in a structure sample of the class count and radius.
inline int CentreOffsetIndex(int classes, int radius)
{
    Object3DSample sample(classes, radius);
    const std::vector<Point3D<int>>& offsets = sample.ContextOffsets();
    for (size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i].x() == 0 && offsets[i].y() == 0 && offsets[i].z() == 0)
            return static_cast<int>(i);
    return -1;
}

// ---- volumes ----

// A d x h x w volume with voxel (z, y, x) = value(z, y, x).
using gmmtest::MakeVolume;

// Reproducible tissue-like intensities: a smooth bias plus noise.
inline HeapMatrix3D<unsigned char> TissueImage(int d, int h, int w, uint32_t seed)
{
    return MakeVolume<unsigned char>(d, h, w, [&seed](int z, int y, int x) {
        seed = seed * 1664525u + 1013904223u;
        return 80 + (z + y + x) + static_cast<int>(seed >> 27);
    });
}

// ---- the segmentation road ----

// The model set's steps before the classification: load the model directory (what it prints
// goes to `output`: standard output, then standard error, where a refusal's line goes), rebase
// the box to the origin, hand over the subject's atlas when one is given, and give the input
// cropped to the box. False when a step refuses.
inline bool PrepareRoad(OVQ_AppearanceAll& set, const std::string& modelDir,
                        HeapMatrix3D<unsigned char>& input, HeapMatrix3D<unsigned char>* atlas,
                        std::string& output)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = set.LoadAppearanceModels(modelDir.c_str(), nullptr);
    output = testing::internal::GetCapturedStdout();
    output += testing::internal::GetCapturedStderr();
    if (!loaded)
        return false;
    const Rect3D<int> box = set.GetRectSub();
    set.SetRect(box.width(), box.height(), box.depth());
    if (atlas != nullptr)
        set.LoadAppearanceModels(nullptr, atlas);
    HeapMatrix3D<unsigned char> cut;
    CopySubMatrix3D(cut, input, box);
    return set.SetIntensity(cut, nullptr, nullptr);
}

// The toy subject of the whole-volume tests: input 20 x 22 x 24 (depth, height, width), the
// model box columns 3..18, rows 4..17, planes 2..15, and two slab structures along x in it.
namespace toy {

constexpr int kClasses = 3;
constexpr int kDepth = 20, kHeight = 22, kWidth = 24;
constexpr int kLeft = 3, kTop = 4, kFront = 2, kBoxDepth = 14, kBoxHeight = 14, kBoxWidth = 16;

// The structure (1 or 2, else 0) at an input voxel.
inline int StructureAt(int z, int y, int x)
{
    if (z < kFront + 2 || z >= kFront + kBoxDepth - 2 || y < kTop + 2 || y >= kTop + kBoxHeight - 2)
        return 0;
    const int bx = x - kLeft;
    return bx >= 4 && bx < 8 ? 1 : (bx >= 8 && bx < 12 ? 2 : 0);
}

inline bool InBox(int z, int y, int x)
{
    return z >= kFront && z < kFront + kBoxDepth && y >= kTop && y < kTop + kBoxHeight &&
           x >= kLeft && x < kLeft + kBoxWidth;
}

}  // namespace toy

}  // namespace segtest

#endif
