// Training of the shape model of one label from a folder of label volumes.
//
//   srcDir/*.3dm                   training label volumes
//   srcDir/<label>/<name>_<label>.3dm  the label's main piece of each volume (written here)
//   outDir/<label>/<name>.3dm      the training level sets (short, template extents)
//
// Volumes that cannot be read, and volumes in which the label has no boundary face, are
// skipped with a message rather than replaced by the volume read before them.
#include <cstdio>
#include <memory>
#include <string>

#include "Public/HeapMatrixComponents.h"
#include "Public/PathNames.h"
#include "Public/mcPublic.h"
#include "shape/ovqShapeFiles.h"
#include "shape/ovqShapeGlobalPCA.h"

namespace {

// LearnPCAModel reports success whenever the model ends with at least one component, not only when
// it has all six.
const int kTrainedComponents = 6;

// out = 1 where in holds label, else 0, with in's extents.
void MaskOfLabel(HeapMatrix3D<unsigned char>& out, const HeapMatrix3D<unsigned char>& in, int label,
                 unsigned char inside)
{
    // Every voxel of out is written below over in's extents, so none of out's earlier contents
    // survive. inside is 1 for ClearTopology and the label itself for an uncleaned copy.
    out.SetDimension(in.Depth(), in.Height(), in.Width());
    for (int z = 0; z < in.Depth(); ++z)
        for (int y = 0; y < in.Height(); ++y)
            for (int x = 0; x < in.Width(); ++x)
                out(z, y, x) = in.Data(z, y, x) == label ? inside : 0;
}

// Prints the volume path, then the region's centre to two decimals, its face count and its box
// extents. snprintf cuts each formatted line to the 200-byte buffer.
void PrintTrainingStatistics(const std::string& path, const OVQ_RegionStat& stat)
{
    char line[200];
    PrintOutResults(path.c_str());
    std::snprintf(line, sizeof line, "\nCenter: %.2f %.2f %.2f \n", stat.centre.x(),
                  stat.centre.y(), stat.centre.z());
    PrintOutResults(line);
    std::snprintf(line, sizeof line, "Number of faces: %d \n", stat.faces);
    PrintOutResults(line);
    std::snprintf(line, sizeof line, "Depth= %d  Height=%d Width=%d\n", stat.box.depth(),
                  stat.box.height(), stat.box.width());
    PrintOutResults(line);
}

// The topology of a label volume and the statistics of label's region; null when the label
// has no boundary face there.
OVQ_Region* MeasuredRegion(OVQ_3DTopology& topology, const HeapMatrix3D<unsigned char>& labels,
                           int label, const std::string& path)
{
    // The label is range-checked before Region() indexes with it. A failed CreateTopology, an
    // out-of-range label and a region whose statistics cannot be measured all give null with the
    // same message. Both callers use the returned region before topology is rebuilt for the next
    // volume.
    OVQ_Region* region = nullptr;
    if (label >= 0 && label < OVQ_3DTopology::kNumRegions && topology.CreateTopology(labels))
        region = topology.Region(static_cast<short>(label));
    if (region == nullptr || !region->MeasureBasicStatistics()) {
        std::printf("Label %d not found in %s: volume skipped\n", label, path.c_str());
        return nullptr;
    }
    return region;
}

}  // namespace

// Masks the label as 1, relabels the mask and passes it through KeepTheBiggestRegion. The voxels
// still above 0 then take the label value again, so out holds only label or 0. Returns false when
// no voxel is left.
bool OVQ_ShapeGlobalPCA::ClearTopology(HeapMatrix3D<unsigned char>& out,
                                       HeapMatrix3D<unsigned char>& in, int label)
{
    MaskOfLabel(out, in, label, 1);
    out.Relabel(true, nullptr);
    KeepTheBiggestRegion(out, 1);
    bool any = false;
    for (int z = 0; z < out.Depth(); ++z)
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x)
                if (out(z, y, x) > 0) {
                    out(z, y, x) = static_cast<unsigned char>(label);
                    any = true;
                }
    return any;
}

// Pass 1 writes each volume's label piece and averages the boxes of the pieces that have a
// boundary face. Pass 2 rereads every .3dm in the label folder, including files already there,
// builds a level set in the template, writes it and keeps a copy. Returns the number of level sets
// made, or 0 when pass 1 measured nothing.
int OVQ_ShapeGlobalPCA::GetOverallAboutLabels(const char* srcDir, int label, const char* outDir,
                                              bool cleanLabel, bool printStats)
{
    const std::string source = srcDir != nullptr ? srcDir : "";
    const std::string labelSource = SlashedPathIn(source, std::to_string(label));
    ovq_shape_files::MakeDirectory(labelSource);

    // Pass 1: the label's main piece of every volume, and the mean extents of its box.
    std::unique_ptr<OVQ_3DTopology> topology(new OVQ_3DTopology);
    // 64-bit sums, so the extents of many volumes cannot overflow before the division.
    uint64_t sums[3] = {0, 0, 0};
    uint64_t measured = 0;
    for (const std::string& path : ovq_shape_files::List3dmFiles(source)) {
        HeapMatrix3D<unsigned char> read, working;
        if (!ovq_shape_files::ReadVolume(path, read))
            continue;
        if (cleanLabel)
            ClearTopology(working, read, label);
        else
            MaskOfLabel(working, read, label, static_cast<unsigned char>(label));
        // The piece is written before it is measured, so a volume without the label still leaves a
        // file here, which pass 2 skips again with a message.
        const std::string cropped = SlashedPathIn(
            labelSource, ovq_shape_files::NameOnly(path) + "_" + std::to_string(label) + ".3dm");
        if (!ovq_shape_files::WriteVolume(cropped, working))
            continue;
        OVQ_Region* region = MeasuredRegion(*topology, working, label, path);
        if (region == nullptr)
            continue;
        if (printStats)
            PrintTrainingStatistics(path, region->Statistics());
        const Rect3D<int>& box = region->Statistics().box;
        sums[0] += static_cast<uint64_t>(box.depth());
        sums[1] += static_cast<uint64_t>(box.height());
        sums[2] += static_cast<uint64_t>(box.width());
        ++measured;
    }
    if (measured == 0) {
        std::printf("No training volume of %s holds label %d\n", source.c_str(), label);
        return 0;
    }
    // Integer means: depths 40, 42 and 45 give 127 / 3 = 42. The next line reads the template
    // extents after this call.
    EstimateTemplateSize(static_cast<int>(sums[0] / measured), static_cast<int>(sums[1] / measured),
                         static_cast<int>(sums[2] / measured));
    // Kept so that every level set of pass 2 is built in the same extents, which are reset before
    // each one.
    const int extents[3] = {_tmpl_depth, _tmpl_height, _tmpl_width};

    // Pass 2: a level set of every main piece in that template, centred on the piece.
    const std::string labelOut =
        SlashedPathIn(outDir != nullptr ? outDir : "", std::to_string(label));
    ovq_shape_files::MakeDirectory(labelOut);
    int prepared = 0;
    for (const std::string& path : ovq_shape_files::List3dmFiles(labelSource)) {
        HeapMatrix3D<unsigned char> working;
        if (!ovq_shape_files::ReadVolume(path, working))
            continue;
        OVQ_Region* region = MeasuredRegion(*topology, working, label, path);
        if (region == nullptr)
            continue;
        std::vector<OVQ_BndFaceIndex<short>> faces;
        region->GetAllFaces(faces);
        SetTemplateSize(extents[0], extents[1], extents[2]);
        SetLevelSet(_levelset, topology->Labels(), faces, region->Statistics(), label, true);
        ovq_shape_files::WriteVolume(
            SlashedPathIn(labelOut, ovq_shape_files::NameOnly(path) + ".3dm"), _levelset);
        // LearnPCAModel clears these copies and reloads the written files, so the files, not this
        // list, are what training uses.
        _v_levelsets.push_back(_levelset);
        ++prepared;
    }
    return prepared;
}

// Trains from the level-set files in outDir/<label>, whether they were made now or by an earlier
// run (skipPreparation). The preparation's own count is not used. Files that cannot be read are
// skipped, and if no file can be read the result is false.
bool OVQ_ShapeGlobalPCA::LearnPCAModel(const char* srcDir, int label, const char* outDir,
                                       bool skipPreparation, bool cleanLabel, bool printStats)
{
    ClearAllTrainingSamples();
    if (!skipPreparation)
        GetOverallAboutLabels(srcDir, label, outDir, cleanLabel, printStats);
    _v_levelsets.clear();
    const std::string labelOut =
        SlashedPathIn(outDir != nullptr ? outDir : "", std::to_string(label));
    for (const std::string& path : ovq_shape_files::List3dmFiles(labelOut)) {
        HeapMatrix3D<short> levelset;
        if (ovq_shape_files::ReadVolume(path, levelset))
            _v_levelsets.push_back(levelset);
    }
    if (_v_levelsets.empty())
        return false;
    const HeapMatrix3D<short>& first = _v_levelsets.front();
    // The template takes the extents of the first listed level set; all files of one preparation
    // share these extents.
    SetTemplateSize(first.Depth(), first.Height(), first.Width());
    ConvertAllLevelsetsToSamples();
    EstimatePCAComponents(kTrainedComponents);
    return _pca.NumPCAComponents() > 0;
}

// Counts the voxels equal to label in each readable volume of dir, where a volume without the
// label counts 0. It then stores the mean and the variance divided by n: counts 100, 120 and 140
// give mean 120 and variance (400 + 0 + 400) / 3 = 266.67.
bool OVQ_ShapeGlobalPCA::LearnStatOnSize(const char* dir, int label)
{
    std::vector<double> counts;
    for (const std::string& path : ovq_shape_files::List3dmFiles(dir != nullptr ? dir : "")) {
        HeapMatrix3D<unsigned char> labels;
        if (!ovq_shape_files::ReadVolume(path, labels))
            continue;
        double count = 0;
        for (int z = 0; z < labels.Depth(); ++z)
            for (int y = 0; y < labels.Height(); ++y)
                for (int x = 0; x < labels.Width(); ++x)
                    if (labels.Data(z, y, x) == label)
                        count += 1;
        counts.push_back(count);
    }
    if (counts.empty()) {
        std::printf("No label volume in %s: size statistics of label %d unchanged\n", dir, label);
        return false;
    }
    const double n = static_cast<double>(counts.size());
    double sum = 0;
    for (double c : counts)
        sum += c;
    _size_mean = sum / n;
    double squares = 0;
    for (double c : counts)
        squares += (c - _size_mean) * (c - _size_mean);
    _size_var = squares / n;
    return true;
}

// Writes the mean shape, a plus and a minus file per PCA component, and nRandom random shapes,
// each from Synthesize with mode 0, 1, 2 or -1. With 3 components and nRandom 2 that is up to 9
// files, from mean.3dm through rand_2.3dm. Returns how many were written.
int OVQ_ShapeGlobalPCA::SaveShapeComponents(const char* dir, int nRandom)
{
    const std::string folder = dir != nullptr ? dir : "";
    int written = 0;
    HeapMatrix3D<short> shape;
    const auto save = [&](int mode, int i, const std::string& name) {
        Synthesize(shape, mode, i);
        // An empty synthesis writes no file and is not counted.
        if (shape.size() == 0)
            return;
        shape.ThresholdingLower(-1);
        shape.ThresholdingUpper(0);
        if (ovq_shape_files::WriteVolume(SlashedPathIn(folder, name), shape))
            ++written;
    };
    save(0, 0, "mean.3dm");
    for (int i = 0; i < _pca.NumPCAComponents(); ++i) {
        save(1, i, "mode_" + std::to_string(i + 1) + "+.3dm");
        save(2, i, "mode_" + std::to_string(i + 1) + "-.3dm");
    }
    for (int r = 1; r <= nRandom; ++r)
        save(-1, 0, "rand_" + std::to_string(r) + ".3dm");
    return written;
}
