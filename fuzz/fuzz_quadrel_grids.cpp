// quadrel's reading of two files that must lie on one grid (an atlas brain and its labels, a
// subject and its mask): each header's placement (putOnGridOf: placedGridOf, matchGrid) and the
// rearrangement or refusal that follows. The input holds two NIfTI-1 files: a 4-byte length of
// the first (little-endian, cut to the input), the first, then the second.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "quadrel/grid_match.h"
#include "vol3d/flips.h"
#include "vol3d/volumeloader.h"

namespace {

// A small volume placed by `geometry`, stored with its axes rearranged by `r`.
fuzz_support::Bytes PlacedVolume(const VolumeGeometry& geometry, const AxisRearrangement& r)
{
    Vol3D<unsigned char> volume;
    if (!volume.setsize(4, 3, 2))
        return {};
    for (int64_t i = 0; i < volume.elementCount(); ++i)
        volume.data()[i] = static_cast<unsigned char>(i % 5);
    volume.geometry = geometry;
    volume.resy = 1.5f;
    if (!r.isIdentity() && !rearrangeAxes(volume, r))
        return {};
    const std::string name = fuzz_support::WorkFile("seed.nii");
    return volume.write(name) ? fuzz_support::ReadFile(name) : fuzz_support::Bytes();
}

void WriteSeed(const std::string& path, const fuzz_support::Bytes& first,
               const fuzz_support::Bytes& second)
{
    const uint32_t length = static_cast<uint32_t>(first.size());
    fuzz_support::Bytes input(4);
    std::memcpy(input.data(), &length, 4);
    fuzz_support::WriteFile(
        path, fuzz_support::Concatenate(fuzz_support::Concatenate(input, first), second));
}

// Pairs of one grid (the second stored permuted and reversed, or placed by codes 0) and of two.
void WriteSeeds(const std::string& dir)
{
    VolumeGeometry placed;
    placed.known = true;
    placed.sformCode = 1;
    placed.qformCode = 1;
    placed.qfac = -1.0f;
    const float srow[3][4] = {{-1, 0, 0, 2}, {0, 1.5f, 0, -3}, {0, 0, 1, 1}};
    std::memcpy(placed.srow, srow, sizeof srow);
    placed.qoffset[0] = 2.0f;
    AxisRearrangement turned;
    turned.from[0] = 1;
    turned.from[1] = 0;
    turned.reversed[2] = true;
    const fuzz_support::Bytes brain = PlacedVolume(placed, AxisRearrangement());
    WriteSeed(dir + "/permuted", brain, PlacedVolume(placed, turned));
    VolumeGeometry codes0;
    codes0.known = true;
    WriteSeed(dir + "/codes0", PlacedVolume(codes0, AxisRearrangement()),
              PlacedVolume(codes0, AxisRearrangement()));
    VolumeGeometry shifted = placed;
    shifted.srow[0][3] += 1.0f;
    WriteSeed(dir + "/shifted", brain, PlacedVolume(shifted, AxisRearrangement()));
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    ClearWorkDir();
    uint32_t length = 0;
    if (size >= 4)
        std::memcpy(&length, data, 4);
    Bytes rest(data + (size < 4 ? size : 4), data + size);
    Bytes first, second;
    Split(rest.data(), rest.size(), length, first, second);
    const std::string brainName = WorkFile("brain.nii"), labelsName = WorkFile("labels.nii");
    WriteFile(brainName, first);
    WriteFile(labelsName, second);
    std::unique_ptr<Vol3DBase> brain(VolumeLoader::load(brainName));
    std::unique_ptr<Vol3DBase> labels(VolumeLoader::load(labelsName));
    if (brain && labels)
        putOnGridOf(*labels, {labelsName, "the labels"}, *brain, {brainName, "the brain"});
    return 0;
}
