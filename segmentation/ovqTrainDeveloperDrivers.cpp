// Developer wrappers of the auto-context training with the counts of two developer data sets,
// and the rewrite of label volumes down to two structures.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPublic.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "img/ImgIO.h"
#include "pbt/PbtSwitches.h"
#include "Public/PathNames.h"
#include "segmentation/ovqTrainDrivers.h"

namespace {

// The developer training set: 2 volumes of 11 structures, 3 stages.
constexpr int kTrainAutoVolumes = 2;
constexpr int kTrainAutoStructures = 11;
// The developer test set: 15 volumes of 56 structures, 3 stages.
constexpr int kTestAutoVolumes = 15;
constexpr int kTestAutoStructures = 56;
constexpr int kAutoStages = 3;

// The two label values LoadLabelAndRewrite keeps (besides the background 0).
constexpr short kKeptLabels[] = {6, 59};

short KeepOnlyRewrittenLabels(short value)
{
    for (short kept : kKeptLabels)
        if (value == kept)
            return value;
    return 0;
}

bool IsReadableFolder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) && !ec;
}

// Reads the short Analyze pair of path ("x.label.img" with "x.label.hdr"); false, reported, when
// the header is missing or the image cannot be read. A header that is there but refused ends
// the process (the header reader's rule).
bool ReadLabelVolume(const std::string& path, HeapMatrix3D<short>& volume)
{
    if (!DoesFileExist(RemoveFileExtension(path) + ".hdr") ||
        !ReadLabelImgToMatrix3D(path.c_str(), volume)) {
        std::printf("Unable to read the label volume %s\n", path.c_str());
        return false;
    }
    return true;
}

// Rewrites one label volume into "targetDir/<name>.img"; false, reported, when it cannot be
// read or written.
bool RewriteLabelVolume(const std::string& path, const std::string& targetDir)
{
    HeapMatrix3D<short> volume;
    if (!ReadLabelVolume(path, volume))
        return false;
    intensity_fit::MapVoxels(volume, KeepOnlyRewrittenLabels);
    const std::string out = Slashed(targetDir + "/" + GetFileNameOnly(path) + ".img");
    if (SaveMatrix3DToImg(out.c_str(), volume) != 1) {
        std::printf("Unable to write the volume %s\n", out.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool TrainAuto(const char* root)
{
    gb_adaboost_version = 1;
    return TrainClassifyAutoOVQ40Objects(root, kTrainAutoVolumes, kTrainAutoStructures, kAutoStages,
                                         true);
}

bool TestAuto(const char* root)
{
    return TrainClassifyAutoOVQ40Objects(root, kTestAutoVolumes, kTestAutoStructures, kAutoStages,
                                         false);
}

bool LoadLabelAndRewrite(const char* sourceDir, const char* targetDir)
{
    const std::string source = sourceDir != nullptr ? sourceDir : "";
    const std::string target = targetDir != nullptr ? targetDir : "";
    if (!IsReadableFolder(source)) {
        std::printf("Unable to read the folder %s\n", source.c_str());
        return false;
    }
    std::vector<McString> files;
    GetAllFiles(source, ".label.img", files);
    bool allDone = true;
    for (const McString& file : files)
        allDone = RewriteLabelVolume(file.String(), target) && allDone;
    return allDone;
}
