// The boundary-evolution drivers that preceded the auto-context road, the region-competition
// test, the concentrated initialisation of a labelling and the developer entry function
// RegionCompetitionTest.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gmm-gmr/RegionCompetition.h"
#include "img/ImgIO.h"
#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearDiscrmModel.h"
#include "segmentation/ovqExecute.h"
#include "Public/PathNames.h"
#include "segmentation/ovqRegionCompetitionTest.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "shape/ovqBoundaryEvolution.h"
#include "sulci/sulProcesses_GMM.h"

namespace {

constexpr int kDefaultSweeps = 4;     // SegmentWholeVolumesOVQ40 with a negative count
constexpr int kFixedBoxSweeps = 8;    // SegmentWholeVolumes
constexpr int kEvaluationSweeps = 4;  // SegmentAllVolumes
// Iteration count given to CRegionCompetition::Calculate in TestRegionCompetition.
constexpr int kCompetitionIterations = 15;
constexpr int kGrowthRounds = 12;  // MakeConcentratedInit

// Face-neighbour offsets (plane, row, column).
constexpr int kFaceNeighbours[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1},
                                       {0, -1, 0}, {0, 0, 1}, {0, 1, 0}};

// The volumes of a run: the source itself, or the ".3dm" files of the source directory.
// Empty, with a message, when there are none.
std::vector<std::string> VolumeList(bool single, const char* source)
{
    std::vector<std::string> volumes;
    if (single) {
        // In single mode the source is taken as the one volume without any check that it exists;
        // reading it later reports the failure.
        volumes.push_back(source != nullptr ? source : "");
        return volumes;
    }
    std::vector<McString> files;
    GetAllFiles(source != nullptr ? source : "", ".3dm", files);
    for (McString& file : files)
        volumes.push_back(file.String());
    // Every caller returns false on an empty list, so a directory without ".3dm" files ends the
    // run after this message.
    if (volumes.empty())
        std::printf("No volumes (.3dm) in %s\n", source != nullptr ? source : "");
    return volumes;
}

void PrintVolume(const std::string& path, int depth, int height, int width)
{
    std::printf("processing volume: %s\n", path.c_str());
    std::printf("size: depth=%d, height=%d, width=%d\n", depth, height, width);
}

// A volume as 16-bit values; false, with a message, when it cannot be read.
bool ReadShortVolume(const std::string& path, HeapMatrix3D<short>& volume)
{
    // The Analyze reader ends the process when a header is missing: look first.
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path.c_str());
    // Only "img" or "hdr" formats need the header. RemoveFileExtension drops the last extension,
    // so "a/b.img" is checked against "a/b.hdr".
    const bool headerMissing =
        (format == "img" || format == "hdr") && !DoesFileExist(RemoveFileExtension(path) + ".hdr");
    const bool read = !headerMissing && Load3dDataFile(path.c_str(), volume);
    // The size is printed even when reading failed, showing whatever dimensions the volume holds.
    PrintVolume(path, volume.Depth(), volume.Height(), volume.Width());
    if (!read)
        std::printf("Unable to read the input volume %s\n", path.c_str());
    return read;
}

// A volume as bytes, by its extension; false, with a message, when it cannot be read.
bool ReadByteVolume(const std::string& path, HeapMatrix3D<unsigned char>& volume)
{
    // A file that loads but holds no voxels is treated as unreadable.
    if (volume.LoadFromFile(path.c_str()) && volume.size() > 0)
        return true;
    std::printf("Unable to read the volume %s\n", path.c_str());
    return false;
}

template <class T>
bool SameShape(const HeapMatrix3D<T>& a, const HeapMatrix3D<short>& b)
{
    // The first volume may be byte or short; all three dimensions must be equal.
    return a.Depth() == b.Depth() && a.Height() == b.Height() && a.Width() == b.Width();
}

bool BoxFits(const Rect3D<int>& box, const std::string& path, int depth, int height, int width)
{
    if (BoxLiesInside(box, depth, height, width))
        return true;
    std::printf("The sub-volume %d %d %d %d %d %d of the models does not lie inside %s\n",
                box.left(), box.top(), box.front(), box.right(), box.bottom(), box.back(),
                path.c_str());
    return false;
}

bool LoadAppearance(OVQ_BoundaryEvolution& holder, const std::string& dir)
{
    if (!holder.LoadAppearanceModels(dir.c_str(), nullptr)) {
        std::printf("Unable to load the appearance models of %s\n", dir.c_str());
        return false;
    }
    std::printf("appearance models ok.\n");
    return true;
}

// A template of the model directory; reported when it is missing.
HeapMatrix3D<short> LoadTemplate(const std::string& path)
{
    HeapMatrix3D<short> volume;
    // The load result is ignored, and emptiness alone marks a missing template. The empty volume
    // is still returned, so for types 0 to 3 Normalise refuses it through the shape check.
    volume.LoadFromFile(path.c_str());
    if (volume.size() <= 0)
        std::printf("File %s does not exist\n", path.c_str());
    return volume;
}

// The normalisation of the models' IntensityType; types 0 to 3 compare the volume with the
// template (types 1 and 3 also with the common volume) at the same coordinates, so those must
// match it. False, with a message, when one does not.
bool Normalise(int type, HeapMatrix3D<short>& templ, HeapMatrix3D<short>& common,
               HeapMatrix3D<short>& volume, const Rect3D<int>& box, const std::string& appearance)
{
    // For example, type 2 needs only the template, type 3 needs both, and type 4 or -1 needs
    // neither.
    const bool needsTemplate = type >= 0 && type <= 3, needsCommon = type == 1 || type == 3;
    if ((needsTemplate && !SameShape(templ, volume)) ||
        (needsCommon && !SameShape(common, volume))) {
        std::printf("The intensity templates of %s do not match the volume (%d x %d x %d)\n",
                    appearance.c_str(), volume.Depth(), volume.Height(), volume.Width());
        return false;
    }
    // A type outside 0 to 3 reaches default: the volume is left unnormalised and the call still
    // succeeds.
    switch (type) {
    case 0: Sulci_Process::FitIntensityFunction(templ, volume, box, nullptr); break;
    case 1: OVQ_SegEvaluation::FitIntensityFunctionOVQ40(templ, volume, common, true); break;
    case 2: OVQ_SegEvaluation::FitIntensityFunctionBWH(templ, volume, common, box); break;
    case 3: OVQ_SegEvaluation::FitIntensityFunctionIBSR(templ, volume, common); break;
    default: break;
    }
    return true;
}

// The seed labelling of the classification, the size of the appearance set's image; false,
// with a message, when the models give none.
bool SeedLabels(OVQ_BoundaryEvolution& holder, const HeapMatrix3D<unsigned char>& image,
                HeapMatrix3D<unsigned char>& seeds)
{
    holder.Appearance().GetSeedRegionsBasedOnClassification(seeds);
    // Seeds whose size differs from the image are refused as if the models had given none.
    if (seeds.size() > 0 && seeds.Depth() == image.Depth() && seeds.Height() == image.Height() &&
        seeds.Width() == image.Width())
        return true;
    std::printf("The appearance models give no seed labelling\n");
    return false;
}

// The topology built from the seeds, then `sweeps` sweeps; the evolved labels into result.
// announce prints the sweep count and each sweep. False, with a message, when the topology
// cannot be built.
bool Evolve(OVQ_BoundaryEvolution& holder, const HeapMatrix3D<unsigned char>& image,
            const HeapMatrix3D<unsigned char>& seeds, int sweeps,
            OVQ_EvolutionParameters* parameters, bool announce, HeapMatrix3D<unsigned char>& result)
{
    // Clearing first means an empty Labels() after Initialize shows that this call built nothing,
    // rather than letting labels of an earlier volume pass the check.
    holder.Topology().Clear();
    holder.Initialize(image, seeds);
    // This failure returns without printing anything.
    if (holder.Topology().Labels().size() <= 0)
        return false;
    if (announce)
        std::printf("number of iterations=%d\n", sweeps);
    // With zero sweeps the result is the topology's labels straight after Initialize.
    for (int i = 0; i < sweeps; ++i) {
        if (announce)
            std::printf("%d..\n", i);
        holder.EvoloveOneSweep(parameters);
    }
    result = holder.Topology().Labels();
    return true;
}

// part placed at origin in a zero volume of the given size.
HeapMatrix3D<unsigned char> PlaceInVolume(HeapMatrix3D<unsigned char>& part,
                                          const Point3D<int>& origin, int depth, int height,
                                          int width, unsigned char fill)
{
    // Every voxel is first set to fill, then part is copied at origin. This is how the background
    // mask gets 255 outside the box and 0 inside where the model says so.
    HeapMatrix3D<unsigned char> full;
    full.SetDimension(depth, height, width);
    full.InitValue(fill);
    CopySubMatrix3D(full, origin, part);
    return full;
}

std::string NumberedName(const std::string& prefix, int j)
{
    char suffix[32];
    // %02i pads to two digits, so class 3 with prefix "out/a" gives "out/a_03.3dm", while class
    // 123 gives "_123".
    std::snprintf(suffix, sizeof suffix, "_%02i.3dm", j);
    return Slashed(prefix + suffix);
}

// One probability mask per class placed at the box in a volume of the full size (class 0,
// the background, is 255 outside the box), "prefix_%02i.3dm".
bool WriteProbabilityMasks(OVQ_AppearanceAll& set, const Point3D<int>& origin, int depth,
                           int height, int width, const std::string& prefix)
{
    // No newline follows this message, so the next output continues on the same line.
    std::printf("computing probability masks...");
    const int classes = set.GetNumClasses();
    if (classes <= 0) {
        std::printf("The appearance models hold no classes\n");
        return false;
    }
    // One empty volume per class; ComputeDiscriminativeMask fills them through the array pointer,
    // so the vector length must equal the class count.
    std::vector<HeapMatrix3D<unsigned char>> masks(static_cast<size_t>(classes));
    set.ComputeDiscriminativeMask(masks.data());
    for (int j = 0; j < classes; ++j) {
        HeapMatrix3D<unsigned char> full = PlaceInVolume(masks[static_cast<size_t>(j)], origin,
                                                         depth, height, width, j == 0 ? 255 : 0);
        const std::string name = NumberedName(prefix, j);
        // The loop stops at the first failed write, and masks already written stay on disk.
        if (!Save3dDataFile(name.c_str(), full)) {
            std::printf("Cannot write %s\n", name.c_str());
            return false;
        }
    }
    return true;
}

// The per-volume output of a directory run: "target/NAME<suffix>".
std::string OutputIn(const char* target, const std::string& volume, const char* suffix)
{
    return Slashed(std::string(target != nullptr ? target : "") + "/" + GetFileNameOnly(volume) +
                   suffix);
}

// SegmentWholeVolumesOVQ40 on one volume.
bool SegmentOneVolumeOVQ40(OVQ_BrainSetting& setting, const std::string& path)
{
    // An unset models value becomes "", so the appearance directory becomes "/appearance".
    const char* models = TextOf(setting.models);
    const std::string appearance = Slashed(PathIn(models, "appearance"));
    // A fresh holder is made for each volume, so the appearance models are loaded again for every
    // volume of a directory run.
    const auto holder = std::make_unique<OVQ_BoundaryEvolution>();
    if (!LoadAppearance(*holder, appearance))
        return false;
    OVQ_AppearanceAll& set = holder->Appearance();
    // Missing templates are only reported here; Normalise decides whether the intensity type needs
    // them.
    HeapMatrix3D<short> templ = LoadTemplate(appearance + "/mri_intensity_template.3dm");
    HeapMatrix3D<short> common = LoadTemplate(appearance + "/mri_intensity_common.3dm");
    HeapMatrix3D<short> volume;
    if (!ReadShortVolume(path, volume))
        return false;
    // The box comes from the appearance models. Its left, top and front corner is the origin where
    // results are placed back into the full volume.
    const Rect3D<int> box = set.GetRectSub();
    const Point3D<int> origin(box.left(), box.top(), box.front());
    const int depth = volume.Depth(), height = volume.Height(), width = volume.Width();
    // The box is compared with the volume before its extents are formed.
    if (!BoxFits(box, path, depth, height, width))
        return false;
    // SetRect is given the box extents only after BoxFits has accepted the box.
    set.SetRect(box.width(), box.height(), box.depth());
    if (!Normalise(set.IntensityNormalizationType(), templ, common, volume, box, appearance))
        return false;

    HeapMatrix3D<unsigned char> cut;
    {
        // The full-size byte copy lives only inside this block and is released once the box has
        // been cut from it.
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, volume);
        CopySubMatrix3D(cut, bytes, box);
    }
    // The full volumes are released after the cut; only their dimensions, kept in depth, height
    // and width, are still needed.
    templ.Empty();
    common.Empty();
    volume.Empty();
    if (!set.SetIntensity(cut, nullptr, nullptr)) {
        std::printf("The appearance models refuse the volume %s\n", path.c_str());
        return false;
    }
    std::printf("computing discriminative models\n");
    const bool single = setting.single != 0;
    // Mask mode writes the probability masks and returns without any evolution. In single mode the
    // target itself serves as the name prefix.
    if (setting.masks != 0)
        return WriteProbabilityMasks(set, origin, depth, height, width,
                                     single ? std::string(TextOf(setting.target))
                                            : OutputIn(TextOf(setting.target), path, ""));

    HeapMatrix3D<unsigned char> seeds, evolved;
    if (!SeedLabels(*holder, cut, seeds))
        return false;
    std::printf("start boundary evolution\n");
    OVQ_EvolutionParameters parameters;
    parameters.curvature_weight = setting.s;
    // A negative t gives kDefaultSweeps (4); t = 0 gives no sweeps at all.
    if (!Evolve(*holder, cut, seeds, setting.t < 0 ? kDefaultSweeps : setting.t, &parameters, true,
                evolved))
        return false;
    // Only the largest six-connected piece of each label is kept.
    evolved.RelabelToBackground(false, false, nullptr);
    // The evolved labels of the box go back at origin in a volume of the input's size, with 0
    // around them.
    const HeapMatrix3D<unsigned char> full =
        PlaceInVolume(evolved, origin, depth, height, width, 0);
    HeapMatrix3D<short> original;
    // A failure here ends the run without a message from this function.
    if (!OVQ_SegEvaluation::LabelBackToOriginal(models, full, original))
        return false;
    const std::string name = single ? Slashed(TextOf(setting.target))
                                    : OutputIn(TextOf(setting.target), path, "_label.3dm");
    return OVQ_SegEvaluation::SaveLabelVolume(name.c_str(), original);
}

// SegmentWholeVolumes on one volume.
bool SegmentOneVolumeInFixedBox(const char* models, const std::string& path,
                                const std::string& output)
{
    const auto holder = std::make_unique<OVQ_BoundaryEvolution>();
    // Appearance models come from "appearance/m9" under the models directory. Shape models are
    // optional: a failed load only skips the "ok" line.
    if (!LoadAppearance(*holder, Slashed(PathIn(models, "appearance/m9"))))
        return false;
    if (holder->LoadShapeModels(Slashed(PathIn(models, "shape")).c_str()))
        std::printf("shape models ok.\n");
    HeapMatrix3D<unsigned char> volume;
    const bool read = volume.LoadFromFile(path.c_str()) && volume.size() > 0;
    PrintVolume(path, volume.Depth(), volume.Height(), volume.Width());
    if (!read) {
        std::printf("Unable to read the input volume %s\n", path.c_str());
        return false;
    }
    // The box is the six values of kFixedBox, in the order Set takes them, and is the same for
    // every volume.
    const int* b = OVQ_SegEvaluation::kFixedBox;
    Rect3D<int> box;
    box.Set(b[0], b[1], b[2], b[3], b[4], b[5]);
    const int depth = volume.Depth(), height = volume.Height(), width = volume.Width();
    if (!BoxFits(box, path, depth, height, width))
        return false;
    HeapMatrix3D<unsigned char> cut;
    CopySubMatrix3D(cut, volume, box);
    volume.Empty();
    OVQ_AppearanceAll& set = holder->Appearance();
    if (!set.SetIntensity(cut, nullptr, nullptr)) {
        std::printf("The appearance models refuse the volume %s\n", path.c_str());
        return false;
    }
    std::printf("computing discriminative models\n");
    HeapMatrix3D<unsigned char> seeds, evolved;
    if (!SeedLabels(*holder, cut, seeds))
        return false;
    std::printf("start boundary evolution\n");
    // No evolution parameters are passed; the sweep count is fixed at kFixedBoxSweeps (8).
    if (!Evolve(*holder, cut, seeds, kFixedBoxSweeps, nullptr, true, evolved))
        return false;
    const HeapMatrix3D<unsigned char> full = PlaceInVolume(
        evolved, Point3D<int>(box.left(), box.top(), box.front()), depth, height, width, 0);
    if (!full.SaveToFile(output.c_str())) {
        std::printf("Cannot write %s\n", output.c_str());
        return false;
    }
    return true;
}

// The three result lists of the evaluation run.
struct EvaluationLists
{
    // Each volume appends one entry to all three lists before SaveCurrent runs, so equal indexes
    // belong to the same volume.
    std::vector<std::vector<OVQ_SegError>> overlap, distance, meanDistance;
};

// SegmentAllVolumes on one volume: evolution, result, and its three tables.
bool SegmentAndEvaluate(OVQ_SegEvaluation& evaluation, const char* appearanceDir,
                        const char* shapeDir, const char* edgeDir, const std::string& path,
                        const char* referenceDir, const char* outputDir, EvaluationLists& lists)
{
    const auto holder = std::make_unique<OVQ_BoundaryEvolution>();
    // The appearance directory is used as given, with no "appearance" appended, and the result of
    // the shape-model load is ignored.
    if (!LoadAppearance(*holder, Slashed(appearanceDir != nullptr ? appearanceDir : "")))
        return false;
    holder->LoadShapeModels(shapeDir);
    HeapMatrix3D<unsigned char> volume;
    if (!ReadByteVolume(path, volume))
        return false;
    if (!holder->Appearance().SetIntensity(volume, edgeDir, path.c_str())) {
        std::printf("The appearance models refuse the volume %s\n", path.c_str());
        return false;
    }
    HeapMatrix3D<unsigned char> seeds, result;
    if (!SeedLabels(*holder, volume, seeds))
        return false;
    // The name is built from "seed", not from the volume, so each volume's seeds overwrite those
    // of the one before. A failed write is only reported.
    const std::string seedName = OutputIn(outputDir, "seed", ".3dm");
    if (!seeds.SaveToFile(seedName.c_str()))
        std::printf("Cannot write %s\n", seedName.c_str());
    const std::string name = GetFileNameOnly(path);
    HeapMatrix3D<unsigned char> reference;
    if (!ReadByteVolume(OutputIn(referenceDir, name, "_label.3dm"), reference))
        return false;
    if (reference.Depth() != volume.Depth() || reference.Height() != volume.Height() ||
        reference.Width() != volume.Width()) {
        std::printf("The reference of %s differs in size from it\n", path.c_str());
        return false;
    }
    // announce is false, so this run prints neither the sweep count nor each sweep.
    if (!Evolve(*holder, volume, seeds, kEvaluationSweeps, nullptr, false, result))
        return false;
    const std::string resultName = OutputIn(outputDir, name, "_result.3dm");
    if (!result.SaveToFile(resultName.c_str())) {
        std::printf("Cannot write %s\n", resultName.c_str());
        return false;
    }
    // The surface-distance evaluation fills meanDistance through its last argument; the overlap
    // evaluation asks for none.
    std::vector<OVQ_SegError> meanDistance;
    lists.overlap.push_back(
        evaluation.Evaluate(OVQ_SegEvaluation::kOverlap, result, reference, nullptr));
    lists.distance.push_back(
        evaluation.Evaluate(OVQ_SegEvaluation::kSurfaceDistance, result, reference, &meanDistance));
    lists.meanDistance.push_back(meanDistance);
    // SaveCurrent receives the entries just appended for this volume.
    return evaluation.SaveCurrent(lists.overlap.back(), lists.distance.back(),
                                  lists.meanDistance.back(), Slashed(outputDir).c_str(),
                                  name.c_str());
}

bool WritesTheCompetition(const std::string& path)
{
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path.c_str());
    // Only "3dm" or "img" targets are accepted for the region-competition labels.
    return format == "3dm" || format == "img";
}

// The usage text of RegionCompetitionTest: its own five lines, then the program's usage text
// from its third line on (after the blank line that ends its second).
void PrintRegionCompetitionUsage()
{
    std::printf(
        "Usage: [-p structure] [-r testing] [source file] [target file] [-m path to the models] "
        "[-n number of "
        "structures]\n");
    std::printf(
        "       [-t number of iterations] [-s smoothness][-e edge weight][-z size weight][-p prob "
        "weight]\n\n");
    std::printf("-p  0: segmenting sub-cortical structures\n");
    std::printf("\t1: sulci detection\n");
    std::printf("\t2: segmenting structures using a contextual model\n");
    // open_memstream collects PrintUsage's output in a growing buffer. If it cannot be opened,
    // only the five lines above are printed.
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    if (memory == nullptr)
        return;
    PrintUsage(memory);
    std::fclose(memory);
    // text and size are valid only after fclose. The buffer is freed once it has been copied.
    const std::string usage(text, size);
    std::free(text);
    // Everything after the first blank line is printed; with no blank line, none of the program's
    // usage text appears.
    const size_t blank = usage.find("\n\n");
    if (blank != std::string::npos)
        std::fputs(usage.c_str() + blank + 2, stdout);
}

}  // namespace

bool OVQ_SegEvaluation::SegmentWholeVolumesOVQ40(OVQ_BrainSetting& setting)
{
    const std::vector<std::string> volumes =
        VolumeList(setting.single != 0, TextOf(setting.source));
    if (volumes.empty())
        return false;
    // Refuse a label volume that could not be written before any work is done.
    const std::string target = Slashed(TextOf(setting.target));
    // Only a single, non-mask run writes to the target name itself. Directory runs build their own
    // "_label.3dm" names, and mask runs use the target as a prefix.
    if (setting.masks == 0 && setting.single != 0 && !IsLabelVolumeName(target.c_str())) {
        std::printf("Cannot write %s: a label volume is written as .3dm, .img or .hdr\n",
                    target.c_str());
        return false;
    }
    // The run stops at the first volume that fails; outputs of earlier volumes remain.
    for (const std::string& volume : volumes)
        if (!SegmentOneVolumeOVQ40(setting, volume))
            return false;
    return true;
}

bool OVQ_SegEvaluation::SegmentWholeVolumes(const char* models, const char* source,
                                            const char* target, unsigned char single)
{
    const std::vector<std::string> volumes = VolumeList(single != 0, source);
    if (volumes.empty())
        return false;
    for (const std::string& volume : volumes) {
        const std::string output = single != 0 ? Slashed(target != nullptr ? target : "")
                                               : OutputIn(target, volume, ".label.3dm");
        if (!SegmentOneVolumeInFixedBox(models, volume, output))
            return false;
    }
    return true;
}

bool OVQ_SegEvaluation::SegmentAllVolumes(const char* appearanceDir, const char* shapeDir,
                                          const char* edgeDir, const char* volumeDir,
                                          const char* referenceDir, const char* outputDir)
{
    // The volume directory is always listed, never taken as a single file.
    const std::vector<std::string> volumes = VolumeList(false, volumeDir);
    if (volumes.empty())
        return false;
    EvaluationLists lists;
    for (const std::string& volume : volumes)
        if (!SegmentAndEvaluate(*this, appearanceDir, shapeDir, edgeDir, volume, referenceDir,
                                outputDir, lists))
            return false;
    // The count is the overlap list's size. Any failed volume returns earlier, so every listed
    // volume is included in it.
    return SaveAverage(static_cast<int>(lists.overlap.size()), lists.overlap.data(),
                       lists.distance.data(), lists.meanDistance.data(),
                       Slashed(outputDir).c_str());
}

bool OVQ_SegEvaluation::TestRegionCompetition(OVQ_BrainSetting& setting, double edgeWeight,
                                              double intensityWeight, double sizeWeight)
{
    // Only the first volume is used, even when the source is a directory.
    const std::vector<std::string> volumes =
        VolumeList(setting.single != 0, TextOf(setting.source));
    if (volumes.empty())
        return false;
    const std::string target = Slashed(TextOf(setting.target));
    if (!WritesTheCompetition(target)) {
        std::printf("Cannot write %s: the labels are written as .3dm or .img\n", target.c_str());
        return false;
    }
    // The atlas is "models/appearance/atlas.3dm", with the path's backslashes turned into slashes.
    const std::string atlas = Slashed(PathIn(TextOf(setting.models), "appearance/atlas.3dm"));
    const auto competition =
        std::make_unique<CRegionCompetition>(edgeWeight, intensityWeight, sizeWeight);
    // Any nonzero return from Calculate counts as failure.
    if (competition->Calculate(volumes[0].c_str(), atlas.c_str(), kCompetitionIterations,
                               target.c_str(), nullptr) != 0) {
        std::printf("Region competition of the atlas %s on %s failed\n", atlas.c_str(),
                    volumes[0].c_str());
        return false;
    }
    return true;
}

void OVQ_SegEvaluation::MakeConcentratedInit(HeapMatrix3D<unsigned char>& init,
                                             const HeapMatrix3D<unsigned char>& labels)
{
    // Labels are bytes, so 256 table entries cover every value a voxel can hold. Label 0 is summed
    // too but never seeded.
    constexpr int kLabels = 256;
    const int depth = labels.Depth(), height = labels.Height(), width = labels.Width();
    // Centroids in single precision: column, row and plane sums per label.
    std::vector<float> sx(kLabels, 0.0f), sy(kLabels, 0.0f), sz(kLabels, 0.0f);
    std::vector<int> count(kLabels, 0);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int l = labels.Data(z, y, x);
                sx[l] += static_cast<float>(x);
                sy[l] += static_cast<float>(y);
                sz[l] += static_cast<float>(z);
                ++count[l];
            }
    // The voxel of each label nearest its centroid; the first in scan order on a tie.
    std::vector<double> best(kLabels, 1e10);
    std::vector<Point3D<int>> seed(kLabels, Point3D<int>(-1, -1, -1));
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int l = labels.Data(z, y, x);
                if (l == 0)
                    continue;
                // count[l] is at least 1 here, because the current voxel carries l. For example,
                // label 5 at x = 2 and x = 4 only has centroid x = 3; both voxels lie at distance
                // 1, and x = 2 wins as it comes first in scan order.
                const float n = static_cast<float>(count[l]);
                const double dx = x - static_cast<double>(sx[l] / n),
                             dy = y - static_cast<double>(sy[l] / n),
                             dz = z - static_cast<double>(sz[l] / n);
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (d < best[l]) {
                    best[l] = d;
                    seed[l] = Point3D<int>(x, y, z);
                }
            }
    init.SetDimension(depth, height, width);
    init.SetZero();
    // Label 0 is never seeded, so init starts with one voxel per label present.
    for (int l = 1; l < kLabels; ++l)
        if (seed[l].x() >= 0)
            init(seed[l].z(), seed[l].y(), seed[l].x()) = static_cast<unsigned char>(l);

    // Growth into labelled face neighbours; inner voxels only, so every neighbour exists.
    for (int round = 0; round < kGrowthRounds; ++round) {
        // Growth writes into a copy while reading from init, so a voxel labelled in this round
        // spreads only in the next one. Each round therefore advances at most one face step, up to
        // 12 steps from the seed.
        HeapMatrix3D<unsigned char> grown = init;
        for (int z = 1; z < depth - 1; ++z)
            for (int y = 1; y < height - 1; ++y)
                for (int x = 1; x < width - 1; ++x) {
                    const unsigned char l = init.Data(z, y, x);
                    if (l == 0)
                        continue;
                    for (const auto& n : kFaceNeighbours) {
                        const int nz = z + n[0], ny = y + n[1], nx = x + n[2];
                        // A voxel is claimed by the first labelled neighbour reached in scan
                        // order. It only needs a nonzero value in labels, not the growing label.
                        // Border voxels can be claimed but never spread.
                        if (grown.Data(nz, ny, nx) == 0 && labels.Data(nz, ny, nx) > 0)
                            grown(nz, ny, nx) = l;
                    }
                }
        init = grown;
    }
}

int RegionCompetitionTest(int argc, char** argv)
{
    // With fewer than three arguments only the usage text is printed.
    if (argc < 3) {
        PrintRegionCompetitionUsage();
        return kExecuteUsage;
    }
    OVQ_BrainSetting setting;
    // Read's return value tells PrepareSegmentationRoad whether an atlas was given.
    const bool atlasGiven = setting.Read(argc, argv);
    if (setting.Refused() || !setting.NamesKeptAsGiven())
        return kExecuteFailed;
    // "-e", "-i" and "-z" carry weights that this road does not use; Read has consumed them.
    if (!PrepareSegmentationRoad(setting, atlasGiven))
        return kExecuteFailed;
    OVQ_SegEvaluation evaluation;
    // ClassifyWholeVolumesOVQ40 is called with false as its second argument, and its result maps
    // to kExecuteDone or kExecuteFailed.
    return evaluation.ClassifyWholeVolumesOVQ40(setting, false) ? kExecuteDone : kExecuteFailed;
}
