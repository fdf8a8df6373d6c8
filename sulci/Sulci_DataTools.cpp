// The template choice of a volume directory and the conversion of hippocampus data sets into
// training pairs.
#include "sulci/Sulci_DataTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "Public/HeapMatrix.h"
#include "features/VolumeSetSupport.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "img/ImgIO.h"
#include "pbt/PbtSampleSet.h"
#include "sulci/SortedEntries.h"

namespace {

// The width index right of which a hippocampus label counts as the second structure.
constexpr int kTraskSideColumn = 94;
constexpr int kTraskPicksPerSubject = 3;

// Reads an Analyze volume; false, reported, when its header is missing or its image cannot be
// read. (A header that is there but refused ends the process, as the reader does.)
bool ReadVolume(const char* path, HeapMatrix3D<short>& volume)
{
    volume.Empty();
    if (!DoesFileExist(RemoveFileExtension(std::string(path)) + ".hdr") ||
        !ReadImgToMatrix3D(path, volume)) {
        std::printf("Unable to read the volume %s\n", path);
        return false;
    }
    return true;
}

// The voxel-wise mean of the volumes; false, reported, when one cannot be read or differs in
// size from the first.
bool MeanVolume(const std::vector<McString>& files, HeapMatrix3D<double>& mean)
{
    HeapMatrix3D<short> volume;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReadVolume(files[i].String(), volume))
            return false;
        if (i == 0) {
            mean.SetDimension(volume.Depth(), volume.Height(), volume.Width());
            mean.InitValue(0.0);
        } else if (!SameShape(volume, mean)) {
            std::printf("The volume %s differs in size from %s\n", files[i].String(),
                        files[0].String());
            return false;
        }
        intensity_fit::ForEachVoxel(volume, [&](int z, int y, int x) {
            mean(z, y, x) += static_cast<double>(volume.Data(z, y, x));
        });
    }
    const double count = static_cast<double>(files.size());
    intensity_fit::ForEachVoxel(mean, [&](int z, int y, int x) { mean(z, y, x) /= count; });
    return true;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The subject's labels: each positive voxel 2 right of the side column, else 1.
void SplitHippocampus(HeapMatrix3D<short>& labels)
{
    intensity_fit::ForEachVoxel(labels, [&](int z, int y, int x) {
        short& v = labels(z, y, x);
        if (v > 0)
            v = x > kTraskSideColumn ? 2 : 1;
    });
}

bool Save(const std::string& path, const HeapMatrix3D<short>& volume)
{
    if (SaveMatrix3DToImg(path.c_str(), volume) != 1) {
        std::printf("Unable to write the volume %s\n", path.c_str());
        return false;
    }
    return true;
}

// The subject folders of a directory, sorted by name.
std::vector<std::string> TraskSubjects(const char* source)
{
    return SortedSubFolders(source);
}

// The label volumes "hippo*.img" of a subject, sorted by name.
std::vector<std::string> TraskLabelVolumes(const std::string& subject)
{
    return SortedEntries(subject, [](const std::string& name, const std::string&) {
        return name.rfind("hippo", 0) == 0 && EndsWith(name, ".img");
    });
}

}  // namespace

McString Sulci_DataTools::FindTheTemplate(const char* directory)
{
    std::vector<McString> files;
    GetAllFiles(directory != nullptr ? directory : "", ".img", files);
    if (files.empty()) {
        std::printf("No .img volume in %s\n", directory != nullptr ? directory : "");
        return McString();
    }
    HeapMatrix3D<double> mean;
    if (!MeanVolume(files, mean))
        return McString();
    // Every volume's sum counts, however large: the first one is the best so far.
    double bestSum = std::numeric_limits<double>::infinity();
    size_t best = 0;
    HeapMatrix3D<short> volume;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReadVolume(files[i].String(), volume))
            return McString();
        double sum = 0.0;
        intensity_fit::ForEachVoxel(volume, [&](int z, int y, int x) {
            sum += std::fabs(static_cast<double>(volume.Data(z, y, x)) - mean.Data(z, y, x));
        });
        if (sum < bestSum) {
            bestSum = sum;
            best = i;
        }
    }
    return files[best];
}

void Sulci_DataTools::ProcessTraskMouseData(const char* source, const char* target)
{
    const std::string targetFolder = target != nullptr ? target : "";
    HeapMatrix3D<short> atlas, labels;
    for (const std::string& subject : TraskSubjects(source)) {
        // A folder without a readable atlas is no subject: it draws nothing.
        const std::string atlasPath = subject + "/final_ss_atlas.img";
        if (!ReadVolume(atlasPath.c_str(), atlas))
            continue;
        const std::vector<std::string> labelFiles = TraskLabelVolumes(subject);
        const int available = static_cast<int>(labelFiles.size());
        if (available < kTraskPicksPerSubject)
            std::printf("%s holds %d hippocampus label volumes\n", subject.c_str(), available);
        std::vector<int> picks;
        PbtSampleSet::sampleIDs(available, kTraskPicksPerSubject, picks);
        const std::string subjectName = GetFileNameOnly(subject);
        for (int pick : picks) {
            const std::string& labelPath = labelFiles[static_cast<size_t>(pick)];
            if (!ReadVolume(labelPath.c_str(), labels))
                continue;
            SplitHippocampus(labels);
            const std::string pair =
                targetFolder + "/" + subjectName + "_" + GetFileNameOnly(labelPath);
            Save(pair + ".brain.img", atlas);
            Save(pair + ".label.img", labels);
        }
    }
}
