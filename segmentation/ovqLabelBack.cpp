// Internal labels back to the original label values of the training data, and the writing of
// label volumes whose values may need 16 bits.
#include <cstdio>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "appearance/ovqModelDirectory.h"
#include "Public/PathNames.h"
#include "segmentation/ovqSegEvaluation_GMM.h"

// Every entry starts at -1, meaning no mapping. Each line whose internal label fits the table sets
// that entry, a later line for the same internal label overwrites an earlier one, and lines beyond
// the table are ignored.
bool OVQ_SegEvaluation::ReadLabelMapping(const char* models, std::vector<int>& table)
{
    std::string path = PathIn(models, "appearance/label_mapping.txt");
    ReplaceSlashCharacter(path);
    table.assign(kMaxMappedLabels, -1);
    std::vector<OVQ_MappingLine> lines;
    if (!ReadMappingLines(path, lines))
        return false;
    for (const OVQ_MappingLine& line : lines)
        if (line.internal < kMaxMappedLabels)
            table[static_cast<size_t>(line.internal)] = static_cast<int>(line.original);
    return true;
}

namespace {

// True when every voxel lies in 0 to 255, so an empty volume also counts as fitting.
bool FitsBytes(const HeapMatrix3D<short>& labels)
{
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x)
                if (labels.Data(z, y, x) < 0 || labels.Data(z, y, x) > 255)
                    return false;
    return true;
}

}  // namespace

bool OVQ_SegEvaluation::LabelBackToOriginal(const char* models,
                                            const HeapMatrix3D<unsigned char>& labels,
                                            HeapMatrix3D<short>& original)
{
    std::vector<int> table;
    if (!ReadLabelMapping(models, table))
        return false;
    original.SetDimension(labels.Depth(), labels.Height(), labels.Width());
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                const int v = labels.Data(z, y, x);
                // v runs from 0 to 255, so the table filled by ReadLabelMapping must hold at least
                // 256 entries.
                const int entry = table[static_cast<size_t>(v)];
                // A mapped label takes its original value, and an unmapped one keeps its internal
                // number. With a line mapping 7 to 1002, a 7 becomes 1002, while an unlisted 9
                // stays 9.
                original(z, y, x) = static_cast<short>(entry >= 0 ? entry : v);
            }
    return true;
}

bool OVQ_SegEvaluation::IsLabelVolumeName(const char* path)
{
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path);
    return format == "3dm" || format == "img" || format == "hdr";
}

bool OVQ_SegEvaluation::SaveLabelVolume(const char* path, const HeapMatrix3D<short>& labels,
                                        const VoxelSizes& sizes)
{
    if (!IsLabelVolumeName(path)) {
        std::printf("Cannot write %s: a label volume is written as .3dm, .img or .hdr\n", path);
        return false;
    }
    bool written;
    // A .3dm whose labels all fit in a byte is written as bytes. A .3dm with larger or negative
    // labels, and every .img or .hdr, keeps 16 bits.
    if (HeapMatrixFile::FormatKeyOfPath(path) == "3dm" && FitsBytes(labels)) {
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, labels);
        written = Save3dDataFile(path, bytes, sizes);
    } else {
        HeapMatrix3D<short> copy = labels;
        written = Save3dDataFile(path, copy, sizes);
    }
    if (!written)
        std::printf("Cannot write %s\n", path);
    return written;
}
