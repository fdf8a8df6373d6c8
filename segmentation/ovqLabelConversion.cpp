// Label-number conversions of Analyze label volumes through fixed tables, and the overlay of
// one label volume on another.
#include "segmentation/ovqLabelConversion.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPublic.h"
#include "features/VolumeSetSupport.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "img/ImgIO.h"
#include "Public/PathNames.h"

namespace {

using LabelTable = std::array<short, kLabelTableSize>;

// Entries that are not listed stay 0, so the table sends every unlisted label to 0. Each source
// value must be below kLabelTableSize.
LabelTable MakeTable(std::initializer_list<std::pair<short, short>> entries)
{
    LabelTable table{};
    for (const auto& [from, to] : entries)
        table[static_cast<size_t>(from)] = to;
    return table;
}

// Built once, on the first call, and shared by every later conversion.
const LabelTable& IbsrToZnd40Table()
{
    static const LabelTable table =
        MakeTable({{25, 162}, {39, 163}, {48, 164}, {94, 161}, {102, 165}, {105, 166}});
    return table;
}

// Maps 161 to 166 to themselves and clears every other label.
const LabelTable& KeepSubcorticalTable()
{
    static const LabelTable table =
        MakeTable({{161, 161}, {162, 162}, {163, 163}, {164, 164}, {165, 165}, {166, 166}});
    return table;
}

// For 161 to 166 this table undoes IbsrToZnd40Table: 162 goes back to 25 and 166 goes back to 105.
const LabelTable& NewToOldTable()
{
    static const LabelTable table = MakeTable({
        {21, 1},   {22, 73},  {23, 34},  {24, 2},   {25, 44},   {26, 41},   {27, 57},  {28, 33},
        {29, 74},  {30, 54},  {31, 61},  {32, 58},  {33, 79},   {34, 46},   {41, 37},  {42, 55},
        {43, 30},  {44, 16},  {45, 67},  {46, 45},  {47, 5},    {48, 80},   {49, 89},  {50, 3},
        {61, 52},  {62, 77},  {63, 137}, {64, 84},  {65, 47},   {66, 19},   {67, 91},  {68, 75},
        {81, 11},  {82, 117}, {83, 8},   {84, 88},  {85, 26},   {86, 38},   {87, 22},  {88, 68},
        {89, 36},  {90, 9},   {91, 13},  {92, 66},  {101, 155}, {102, 43},  {121, 59}, {122, 6},
        {161, 94}, {162, 25}, {163, 39}, {164, 48}, {165, 102}, {166, 105}, {181, 4},  {182, 27},
    });
    return table;
}

short MapThrough(const LabelTable& table, short value)
{
    // Values below 0 or beyond the table also become 0.
    return value >= 0 && value < kLabelTableSize ? table[static_cast<size_t>(value)] : 0;
}

// An Analyze volume with the header values it was read with, so that it can be written back
// alike.
struct AnalyzeVolume
{
    RGL_Key_info key;
    // The flags that scanheader fills in are kept, so WriteBesideName hands the same ones to the
    // writer.
    int flag[3] = {0, 0, 0};
    HeapMatrix3D<short> voxels;
};

// Reads the pair of path ("x.img", "x.hdr" or "x"); false, reported, when the header is
// missing or the image cannot be read. A header that is there but refused ends the process
// (scanheader).
bool ReadAnalyzeVolume(const std::string& path, AnalyzeVolume& volume)
{
    const std::string base = RemoveFileExtension(path);
    if (!DoesFileExist(base + ".hdr")) {
        std::printf("Unable to read the header %s.hdr\n", base.c_str());
        return false;
    }
    volume.key = scanheader((base + ".hdr").c_str(), volume.flag);
    const std::string image = base + ".img";
    // The reader signals success with 1. An image that reads as empty is also refused.
    if (ReadImgToMatrix3D(image.c_str(), volume.key, volume.flag, volume.voxels) != 1 ||
        volume.voxels.size() <= 0) {
        std::printf("Unable to read the volume %s\n", image.c_str());
        return false;
    }
    return true;
}

// Writes "target/<name of sourcePath>.img" (and its header) with the values the volume was
// read with; false, reported, when that fails.
bool WriteBesideName(const AnalyzeVolume& volume, const char* target, const std::string& sourcePath)
{
    const std::string path = PathIn(target, (GetFileNameOnly(sourcePath) + ".img").c_str());
    int flag[3] = {volume.flag[0], volume.flag[1], volume.flag[2]};
    if (SaveMatrix3DToImg(path.c_str(), volume.key, flag, volume.voxels) != 1) {
        std::printf("Unable to write the volume %s\n", path.c_str());
        return false;
    }
    return true;
}

// Lists the folder's files with the given ending as standard strings; a null folder is searched as
// an empty name.
std::vector<std::string> FilesEndingIn(const char* folder, const char* suffix)
{
    std::vector<McString> found;
    GetAllFiles(folder != nullptr ? folder : "", suffix, found);
    std::vector<std::string> paths;
    for (const McString& name : found)
        paths.emplace_back(name.String());
    return paths;
}

bool ConvertFolder(const char* source, const char* target, const LabelTable& table)
{
    bool allDone = true;
    // A volume that cannot be read is skipped and the run is marked failed, but the remaining
    // files are still converted.
    for (const std::string& path : FilesEndingIn(source, ".label.img")) {
        std::printf("Changing %s...\n", path.c_str());
        AnalyzeVolume volume;
        if (!ReadAnalyzeVolume(path, volume)) {
            allDone = false;
            continue;
        }
        // Every voxel is mapped, the outermost planes, rows and columns too.
        intensity_fit::MapVoxels(volume.voxels,
                                 [&table](short value) { return MapThrough(table, value); });
        // The write comes before `&& allDone`, so every readable file is written even after a
        // failure.
        allDone = WriteBesideName(volume, target, path) && allDone;
    }
    return allDone;
}

}  // namespace

bool IBSRtoZND40(const char* source, const char* target)
{
    return ConvertFolder(source, target, IbsrToZnd40Table());
}

bool KeepSubcortical(const char* source, const char* target)
{
    return ConvertFolder(source, target, KeepSubcorticalTable());
}

bool NewtoOldLabel(const char* source, const char* target)
{
    return ConvertFolder(source, target, NewToOldTable());
}

bool ReLabel(const char* basePath, const char* overlayPath, const char* target)
{
    // A null base path is read as an empty name.
    const std::string base = basePath != nullptr ? basePath : "";
    std::printf("Changing %s...\n", base.c_str());
    AnalyzeVolume volume;
    if (!ReadAnalyzeVolume(base, volume))
        return false;
    AnalyzeVolume overlayVolume;
    if (!ReadAnalyzeVolume(overlayPath != nullptr ? overlayPath : "", overlayVolume))
        return false;
    const HeapMatrix3D<short>& overlay = overlayVolume.voxels;
    HeapMatrix3D<short>& voxels = volume.voxels;
    if (!SameShape(voxels, overlay)) {
        std::printf("The volumes %s and %s differ in size\n", base.c_str(), overlayPath);
        return false;
    }
    // Every positive value a short can hold has its flag.
    std::vector<bool> inOverlay(32768, false);
    // This first pass must finish before the second, because the second asks about labels anywhere
    // in the overlay, not just at the current voxel.
    intensity_fit::ForEachVoxel(overlay, [&](int z, int y, int x) {
        const short value = overlay.Data(z, y, x);
        if (value > 0)
            inOverlay[static_cast<size_t>(value)] = true;
    });
    // A positive overlay voxel replaces the base value. Elsewhere, a base label that the overlay
    // uses anywhere is cleared, so that structure survives only where the overlay puts it. For
    // example, with overlay 5 in one region and base 5 in another, the base 5 voxels become 0,
    // while a base 7 that the overlay never uses stays.
    intensity_fit::ForEachVoxel(overlay, [&](int z, int y, int x) {
        const short value = overlay.Data(z, y, x);
        short& out = voxels(z, y, x);
        if (value > 0)
            out = value;
        else if (out > 0 && inOverlay[static_cast<size_t>(out)])
            out = 0;
    });
    // Written with the base volume's header values and named after the base path.
    return WriteBesideName(volume, target, base);
}
