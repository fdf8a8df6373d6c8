// Internal labels back to the original label values of the training data, and the writing of
// label volumes whose values may need 16 bits.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "appearance/ovqModelSettings.h"
#include "Public/PathNames.h"
#include "segmentation/ovqSegEvaluation_GMM.h"

namespace {

// A mapping line "original internal": two non-negative numbers and nothing else but blanks.
bool ParseMappingLine(const std::string& line, long& original, long& internal)
{
    const char* p = line.c_str();
    char* end = nullptr;
    errno = 0;
    original = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    p = end;
    internal = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    p = end + std::strspn(end, " \t\r");
    return *p == '\0' && original >= 0 && internal >= 0;
}

bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

bool OVQ_SegEvaluation::ReadLabelMapping(const char* models, std::vector<int>& table)
{
    std::string path = PathIn(models, "appearance/label_mapping.txt");
    ReplaceSlashCharacter(path);
    table.assign(kMaxMappedLabels, -1);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::printf("The label mapping %s is missing: %s\n", path.c_str(), kModelDirectoryHint);
        return false;
    }
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path);
    if (!in.is_open()) {
        std::printf("The label mapping %s cannot be read\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0, mapped = 0;
    while (std::getline(in, line)) {
        ++number;
        if (IsBlank(line))
            continue;
        long original, internal;
        if (!ParseMappingLine(line, original, internal)) {
            std::printf(
                "%s: line %d is not two non-negative numbers (original value, internal "
                "label)\n",
                path.c_str(), number);
            return false;
        }
        if (original > std::numeric_limits<short>::max()) {
            std::printf("%s: the label value %ld does not fit a 16-bit label volume\n",
                        path.c_str(), original);
            return false;
        }
        ++mapped;
        if (internal < kMaxMappedLabels)
            table[static_cast<size_t>(internal)] = static_cast<int>(original);
    }
    if (in.bad()) {
        std::printf("The label mapping %s cannot be read\n", path.c_str());
        return false;
    }
    if (mapped == 0) {
        std::printf("The label mapping %s holds no line\n", path.c_str());
        return false;
    }
    return true;
}

namespace {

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

bool OVQ_SegEvaluation::SaveLabelVolume(const char* path, const HeapMatrix3D<short>& labels,
                                        const VoxelSizes& sizes)
{
    if (!IsLabelVolumeName(path)) {
        std::printf("Cannot write %s: a label volume is written as .3dm, .img or .hdr\n", path);
        return false;
    }
    bool written;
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
