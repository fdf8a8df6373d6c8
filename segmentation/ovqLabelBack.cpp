// Internal labels back to the original label values of the training data, and the writing of
// label volumes whose values may need 16 bits.
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "segmentation/ovqNames.h"
#include "segmentation/ovqSegEvaluation_GMM.h"

namespace {

// Entry i: the original value of internal label i, or -1. False, with a message, for a value
// that a 16-bit label volume cannot hold.
bool ReadLabelMapping(const std::string& path, std::vector<int>& table)
{
    table.assign(OVQ_SegEvaluation::kMaxMappedLabels, -1);
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return true;
    int original = 0, internal = 0;
    bool ok = true;
    // A line that does not hold two numbers ends the table.
    while (std::fscanf(f, "%d %d", &original, &internal) == 2) {
        if (internal < 0 || internal >= OVQ_SegEvaluation::kMaxMappedLabels)
            continue;
        if (original > std::numeric_limits<short>::max()) {
            std::printf("%s: the label value %d does not fit a 16-bit label volume\n", path.c_str(),
                        original);
            ok = false;
            break;
        }
        table[static_cast<size_t>(internal)] = original;
    }
    std::fclose(f);
    return ok;
}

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
    std::string path = PathIn(models, "appearance/label_mapping.txt");
    ReplaceSlashCharacter(path);
    std::vector<int> table;
    if (!ReadLabelMapping(path, table))
        return false;
    original.SetDimension(labels.Depth(), labels.Height(), labels.Width());
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                const int v = labels.Data(z, y, x);
                const int entry = table[static_cast<size_t>(v)];
                original(z, y, x) = static_cast<short>(entry >= 0 ? entry : v);
            }
    return true;
}

bool OVQ_SegEvaluation::IsLabelVolumeName(const char* path)
{
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path);
    return format == "3dm" || format == "img" || format == "hdr";
}

bool OVQ_SegEvaluation::SaveLabelVolume(const char* path, const HeapMatrix3D<short>& labels)
{
    if (!IsLabelVolumeName(path)) {
        std::printf("Cannot write %s: a label volume is written as .3dm, .img or .hdr\n", path);
        return false;
    }
    bool written;
    if (HeapMatrixFile::FormatKeyOfPath(path) == "3dm" && FitsBytes(labels)) {
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, labels);
        written = bytes.SaveToFile(path);
    } else {
        HeapMatrix3D<short> copy = labels;
        written = Save3dDataFile(path, copy);
    }
    if (!written)
        std::printf("Cannot write %s\n", path);
    return written;
}
