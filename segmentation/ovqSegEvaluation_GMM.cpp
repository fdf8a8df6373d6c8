// The segmentation road: one registered volume through region competition, intensity
// normalisation and the auto-context cascade of a model directory to a label volume with the
// original label values.
#include "segmentation/ovqSegEvaluation_GMM.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Public/InputFile.h"
#include "img/ImgIO.h"
#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearDiscrmModel.h"
#include "appearance/ovqModelDirectory.h"
#include "segmentation/ovqBuildVariant.h"
#include "appearance/ovqModelSettings.h"
#include "Public/PathNames.h"
#include "shape/ovqBoundaryEvolution.h"
#include "sulci/sulProcesses_GMM.h"
#include "safefiles/FileSet.h"

namespace {

// The region competition that fits the atlas to the subject is the build's own (weights and
// kind: segmentation/ovqBuildVariant.h).
using build_variant::AtlasCompetition;
using build_variant::kEdgeWeight;
using build_variant::kIntensityWeight;
using build_variant::kSizeWeight;
constexpr int kCompetitionIterations = 15;
constexpr int kAtlasOnlyIterations = 2;

// Why the input cannot be read before its reader opens it: a name of no format the program
// reads, a ".3dm" that cannot be opened, an image without its header (the Analyze reader would
// end the process); "" otherwise.
std::string InputRefusal(const std::string& path)
{
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path.c_str());
    if (format == "3dm") {
        InputFile file(path);
        return file.IsOpen() ? "" : "cannot read the input volume " + path + ": it " + file.Why();
    }
    if (format != "img" && format != "hdr")
        return "cannot read the input volume " + path +
               ": the input is a .3dm volume or an Analyze or NIfTI-1 pair (.img, .hdr)";
    const std::string header = FilesWrittenFor(path.c_str()).front();
    if (format == "img" && !DoesFileExist(header))
        return path + " has no header " + header;
    return "";
}

// The input volume and the placement its outputs take (ReadPlacement), with the two lines that
// name it; false when it cannot be read, after the one line on standard error that says why.
bool ReadInput(const std::string& path, HeapMatrix3D<short>& volume, VoxelSizes& sizes)
{
    const std::string refusal = InputRefusal(path);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return false;
    }
    if (!Load3dDataFile(path.c_str(), volume) || !ReadPlacement(path.c_str(), sizes))
        return false;
    std::printf("processing volume: %s\n", path.c_str());
    std::printf("size: depth=%d, height=%d, width=%d\n", volume.Depth(), volume.Height(),
                volume.Width());
    return true;
}

bool Compete(AtlasCompetition& competition, const std::string& volume, int iterations,
             Rect3D<int>* box)
{
    if (competition.Calculate(volume.c_str(), gb_str_name_atlas, iterations, nullptr, box) != 0) {
        std::printf("Region competition of the atlas %s on %s failed\n", gb_str_name_atlas,
                    volume.c_str());
        return false;
    }
    return true;
}

// The name a written volume is reported under: the name given when it is one of the files
// written, else the image file really written (".img" is written as ".img.hdr"/".img.img").
std::string WrittenNameOf(const std::string& name)
{
    const std::vector<std::string> files = FilesWrittenFor(name.c_str());
    if (files.empty() || std::find(files.begin(), files.end(), name) != files.end())
        return name;
    return files.back();
}

// Maps labels back to the original values of the model directory and writes them with the
// input's voxel sizes.
bool WriteOriginalLabels(const char* models, const HeapMatrix3D<unsigned char>& labels,
                         const std::string& name, const VoxelSizes& sizes)
{
    HeapMatrix3D<short> original;
    if (!OVQ_SegEvaluation::LabelBackToOriginal(models, labels, original))
        return false;
    std::printf("%s\n", WrittenNameOf(name).c_str());
    return OVQ_SegEvaluation::SaveLabelVolume(name.c_str(), original, sizes);
}

// Normalises the input in place by the method the model's settings name. False, with a
// message, when the template the methods compare with is missing or does not match.
bool NormaliseIntensities(int type, const std::string& templatePath, HeapMatrix3D<short>& volume,
                          const Rect3D<int>& box, AtlasCompetition& competition)
{
    HeapMatrix3D<unsigned char> atlas;
    if (!atlas.LoadFromFile(gb_str_name_atlas)) {
        std::printf("Unable to read the atlas %s\n", gb_str_name_atlas);
        return false;
    }
    HeapMatrix3D<short> templ;
    templ.LoadFromFile(templatePath.c_str());
    if (templ.size() <= 0)
        std::printf("File %s does not exist\n", templatePath.c_str());
    const bool usesTemplate = type >= 0 && type <= 4;
    if (usesTemplate && (templ.Depth() != volume.Depth() || templ.Height() != volume.Height() ||
                         templ.Width() != volume.Width())) {
        std::printf(
            "The intensity template %s (%d x %d x %d) does not match the input volume (%d x %d x "
            "%d)\n",
            templatePath.c_str(), templ.Depth(), templ.Height(), templ.Width(), volume.Depth(),
            volume.Height(), volume.Width());
        return false;
    }
    HeapMatrix3D<short> labels;
    Copy3DMatrix(labels, competition._labels);
    switch (type) {
    case 0: Sulci_Process::FitIntensityFunction(templ, volume, box, nullptr); break;
    case 1: OVQ_SegEvaluation::FitIntensityFunctionOVQ40(templ, volume, labels, true); break;
    case 2: OVQ_SegEvaluation::FitIntensityFunctionBWH(templ, volume, labels, box); break;
    case 3: OVQ_SegEvaluation::FitIntensityFunctionIBSR(templ, volume, labels); break;
    case 4:
        Sulci_Process::FitIntensityFunctionBasedOnStructures3(templ, volume, box, labels, atlas,
                                                              nullptr, nullptr, true, nullptr);
        break;
    default: break;
    }
    std::printf("assigned_sd = %f\n", 0.0);
    std::printf("Intensity Normalization Complete!\n");
    return true;
}

// The output name of volume V: the target itself for one volume, else
// "target/NAME_label.3dm".
std::string OutputName(const OVQ_BrainSetting& setting, const std::string& volume)
{
    if (setting.single == 1)
        return Slashed(TextOf(setting.target));
    return Slashed(std::string(TextOf(setting.target)) + "/" + GetFileNameOnly(volume) +
                   "_label.3dm");
}

// The whole road for one volume.
bool ClassifyOneVolume(OVQ_BrainSetting& setting, const std::string& volumePath)
{
    OVQ_PreparedVolume prepared;
    if (!OVQ_SegEvaluation::PrepareVolume(TextOf(setting.models), volumePath, prepared))
        return false;
    std::printf("computing probability masks...");
    HeapMatrix3D<unsigned char> result;
    if (!prepared.holder->Appearance().ClassifyVolume(nullptr, result, setting.s, nullptr))
        return false;
    HeapMatrix3D<unsigned char> output;
    output.SetDimension(prepared.depth, prepared.height, prepared.width);
    output.InitValue(0);
    const Point3D<int> origin(prepared.box.left(), prepared.box.top(), prepared.box.front());
    CopySubMatrix3D(output, origin, result);
    return WriteOriginalLabels(TextOf(setting.models), output, OutputName(setting, volumePath),
                               prepared.voxelSizes);
}

// A file of the model directory that the road needs; false, with a message, when it is missing
// or cannot be read.
bool ModelFilePresent(const std::string& path)
{
    if (!ModelFileIsRegularOrMissing(path))
        return false;
    if (DoesFileExist(path))
        return true;
    std::fprintf(stderr, "The model directory file %s is missing: %s\n", path.c_str(),
                 kModelDirectoryHint);
    return false;
}

// Region competition of the given atlas over the whole volume; its internal labels are written.
bool CompeteAtlasOnly(OVQ_BrainSetting& setting, const std::string& volumePath)
{
    HeapMatrix3D<short> volume;
    VoxelSizes sizes;
    if (!ReadInput(volumePath, volume, sizes))
        return false;
    const auto competition =
        std::make_unique<AtlasCompetition>(kEdgeWeight, kIntensityWeight, kSizeWeight);
    if (!Compete(*competition, volumePath, kAtlasOnlyIterations, nullptr))
        return false;
    const std::string name = OutputName(setting, volumePath);
    std::printf("%s\n", WrittenNameOf(name).c_str());
    if (!Save3dDataFile(name.c_str(), competition->_labels, sizes)) {
        std::printf("Cannot write %s\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

OVQ_PreparedVolume::OVQ_PreparedVolume() = default;
OVQ_PreparedVolume::~OVQ_PreparedVolume() = default;

bool OVQ_SegEvaluation::PrepareVolume(const char* models, const std::string& volumePath,
                                      OVQ_PreparedVolume& prepared)
{
    prepared.holder = std::make_unique<OVQ_BoundaryEvolution>();
    OVQ_AppearanceAll& set = prepared.holder->Appearance();
    const std::string appearance = Slashed(PathIn(models, "appearance"));
    std::vector<int> mapping;
    if (!ModelFilePresent(appearance + "/setting.txt") ||
        !OVQ_SegEvaluation::ReadLabelMapping(models, mapping))
        return false;
    if (!set.LoadAppearanceModels(appearance.c_str(), nullptr)) {
        std::printf("Unable to load the appearance models of %s\n", appearance.c_str());
        return false;
    }
    // Without its known labels the cascade would classify every voxel of the box.
    if (set.ModelType() == 3 && !ModelFilePresent(appearance + "/known.3dm"))
        return false;
    if (!CheckModelFiles(appearance, set.ModelType(), set.GetNumClasses()))
        return false;
    std::printf("appearance models ok.\n");
    Rect3D<int>& box = prepared.box;
    box = set.GetRectSub();

    HeapMatrix3D<short> volume;
    if (!ReadInput(volumePath, volume, prepared.voxelSizes))
        return false;
    prepared.depth = volume.Depth();
    prepared.height = volume.Height();
    prepared.width = volume.Width();
    // The box is compared with the volume before its extents are formed.
    if (!BoxLiesInside(box, volume.Depth(), volume.Height(), volume.Width())) {
        std::printf("The sub-volume %d %d %d %d %d %d of the models does not lie inside %s\n",
                    box.left(), box.top(), box.front(), box.right(), box.bottom(), box.back(),
                    volumePath.c_str());
        return false;
    }
    // The volumes laid on the box must have been made for it: known labels of another shape
    // would be read at the wrong voxels.
    if (set.ModelType() == 3 && !CheckModelVolumes(appearance, box))
        return false;
    set.SetRect(box.width(), box.height(), box.depth());
    const auto fitted =
        std::make_unique<AtlasCompetition>(kEdgeWeight, kIntensityWeight, kSizeWeight);
    AtlasCompetition& competition = *fitted;
    if (!Compete(competition, volumePath, kCompetitionIterations, &box))
        return false;
    set.LoadAppearanceModels(nullptr, &competition._labels);

    if (_str_name_gen[0] != '\0') {
        HeapMatrix3D<unsigned char> extra;
        extra.SetDimension(volume.Depth(), volume.Height(), volume.Width());
        extra.InitValue(0);
        CopySubMatrix3D(extra, Point3D<int>(box.left(), box.top(), box.front()),
                        competition._labels);
        if (!WriteOriginalLabels(models, extra, Slashed(_str_name_gen), prepared.voxelSizes))
            return false;
    }

    const std::string templatePath =
        Slashed(PathIn(models, "appearance/mri_intensity_template.3dm"));
    if (!NormaliseIntensities(set.IntensityNormalizationType(), templatePath, volume, box,
                              competition))
        return false;
    HeapMatrix3D<unsigned char> cut;
    {
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, volume);
        CopySubMatrix3D(cut, bytes, box);
    }
    return set.SetIntensity(cut, nullptr, nullptr);
}

bool OVQ_SegEvaluation::ClassifyWholeVolumesOVQ40(OVQ_BrainSetting& setting, bool atlasGiven)
{
    std::vector<std::string> volumes;
    if (setting.single == 1) {
        volumes.push_back(TextOf(setting.source));
    } else {
        std::vector<McString> files;
        GetAllFiles(TextOf(setting.source), ".3dm", files);
        for (McString& file : files)
            volumes.push_back(file.String());
        if (volumes.empty()) {
            std::printf("No volumes (.3dm) in %s\n", TextOf(setting.source));
            return false;
        }
    }
    // Refuse an output that could not be written before any work is done.
    for (const std::string& name : {OutputName(setting, volumes[0]), std::string(_str_name_gen)})
        if (!name.empty() && !IsLabelVolumeName(name.c_str())) {
            std::printf("Cannot write %s: a label volume is written as .3dm, .img or .hdr\n",
                        name.c_str());
            return false;
        }
    // Every volume the run writes (the -g volume included) is put in place only when the whole
    // run succeeds, all together: a run that fails later leaves none of them and keeps the
    // earlier files of those names.
    safefiles::CommitTogether outputs;
    if (atlasGiven)
        return CompeteAtlasOnly(setting, volumes[0]) && outputs.Commit();
    for (const std::string& volume : volumes)
        if (!ClassifyOneVolume(setting, volume))
            return false;
    return outputs.Commit();
}
