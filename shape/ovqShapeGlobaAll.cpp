/*
 * Implements the per-label set of shape models and the cropping of training masks. LoadFromFile
 * fills the models and marks loaded labels. After SetTopology, RecomputeAllShapeModels measures
 * the region sizes and recomputes every loaded label's model, which sets its active flag. The two
 * force queries answer 0 without a topology or for a label outside the set. CropLabel is static
 * and makes two passes over a folder: one gathers the joint box of the label, the other cuts,
 * binarises and halves each volume.
 */
#include "shape/ovqShapeGlobaAll.h"

#include <cstdio>
#include <string>

#include "Public/InputFile.h"
#include "Public/PathNames.h"
#include "shape/ovqShapeFiles.h"

namespace {

// Voxels added on each side of the joint box before it is clipped to the volume.
const int kCropMargin = 5;

// Widens the inclusive box by the margin on every side, within a volume of the given extents.
void AddMargin(Rect3D<int>& box, int depth, int height, int width)
{
    // Low sides clamp at 0 and high sides at extent - 1: with width 100, left 3 becomes 0 and
    // right 97 becomes 99.
    const auto low = [](int v) { return v >= kCropMargin ? v - kCropMargin : 0; };
    const auto high = [](int v, int extent) {
        return v + kCropMargin > extent - 1 ? extent - 1 : v + kCropMargin;
    };
    box.Set(low(box.left()), low(box.top()), low(box.front()), high(box.right(), width),
            high(box.bottom(), height), high(box.back(), depth));
}

// The box is inclusive, so its high sides must stay strictly below the extents.
bool BoxInside(const Rect3D<int>& box, const HeapMatrix3D<unsigned char>& v)
{
    return box.left() >= 0 && box.top() >= 0 && box.front() >= 0 && box.right() < v.Width() &&
           box.bottom() < v.Height() && box.back() < v.Depth();
}

// The mask at half size: every voxel 1 when at least half of its area lay inside.
bool HalfSizeMask(const HeapMatrix3D<unsigned char>& mask, HeapMatrix3D<unsigned char>& out)
{
    // The 0/1 mask is copied into a double volume for the resize, and each resized value is
    // rounded back with IntClose.
    HeapMatrix3D<double> full, half;
    full.SetDimension(mask.Depth(), mask.Height(), mask.Width());
    for (int z = 0; z < mask.Depth(); ++z)
        for (int y = 0; y < mask.Height(); ++y)
            for (int x = 0; x < mask.Width(); ++x)
                full(z, y, x) = mask.Data(z, y, x);
    // Extents are halved by integer division (7 gives 3). A zero return from SetDimension ends
    // with false, which CropLabel reports as a box too thin to halve.
    if (half.SetDimension(mask.Depth() / 2, mask.Height() / 2, mask.Width() / 2) == 0)
        return false;
    Resize3DMatrix(half, full, 0);
    out.SetDimension(half.Depth(), half.Height(), half.Width());
    for (int z = 0; z < half.Depth(); ++z)
        for (int y = 0; y < half.Height(); ++y)
            for (int x = 0; x < half.Width(); ++x)
                out(z, y, x) = static_cast<unsigned char>(IntClose(half.Data(z, y, x)));
    return true;
}

}  // namespace

// Every slot holds a copy of one default-constructed model, and all loaded and active flags start
// false.
OVQ_ShapeGlobaAll::OVQ_ShapeGlobaAll()
    : _v_models(static_cast<size_t>(kNumLabels), OVQ_ShapeGlobalPCA()),
      _loaded(kNumLabels, false),
      _active(kNumLabels, false)
{}

OVQ_ShapeGlobaAll::~OVQ_ShapeGlobaAll() = default;

bool OVQ_ShapeGlobaAll::LoadFromFile(const char* dir)
{
    bool any = false;
    for (int label = 0; label < kNumLabels; ++label) {
        const std::string path =
            std::string(dir != nullptr ? dir : "") + "/" + std::to_string(label) + ".pca";
        // A label without a model has no file; one that is not a file refuses the set.
        if (!ModelFileIsRegularOrMissing(path))
            return false;
        if (!_v_models[static_cast<size_t>(label)].LoadFromFile(path.c_str()))
            continue;
        _loaded(label) = true;
        std::printf("shape %i loaded\n", label);
        any = true;
    }
    return any;
}

bool OVQ_ShapeGlobaAll::RecomputeAllShapeModels()
{
    if (_p_topology == nullptr)
        return false;
    // Sizes are measured first so that each model is recomputed from the current voxel counts.
    _p_topology->MeasureRegionSize();
    bool any = false;
    for (int label = 0; label < kNumLabels; ++label) {
        RecomputeShapeModel4Region(label);
        any = any || _active(label);
    }
    return any;
}

void OVQ_ShapeGlobaAll::RecomputeShapeModel4Region(int label)
{
    if (!IsLoaded(label) || _p_topology == nullptr)
        return;
    OVQ_Region* region = _p_topology->Region(static_cast<short>(label));
    _active(label) =
        _v_models[static_cast<size_t>(label)].RecomputeShapePCA4Region(*_p_topology, *region);
}

double OVQ_ShapeGlobaAll::GetShapePDEAt(short label, char o, int c1, int c2, int c3)
{
    if (!IsLoaded(label) || !IsActive(label))
        return 0.0;
    return static_cast<float>(_v_models[static_cast<size_t>(label)].GetShapePDEAt(o, c1, c2, c3));
}

double OVQ_ShapeGlobaAll::GetShapePDESize(short label, char o, int c1, int c2, int c3)
{
    if (_p_topology == nullptr || !IsLabel(label))
        return 0.0;
    // NeighnoringRegions returns 0 when either voxel lies outside the volume, so border faces give
    // 0.
    int k1 = 0, j1 = 0, i1 = 0, k2 = 0, j2 = 0, i2 = 0;
    if (!_p_topology->NeighnoringRegions(k1, j1, i1, k2, j2, i2, o, c1, c2, c3))
        return 0.0;
    const HeapMatrix3D<unsigned char>& labels = _p_topology->Labels();
    const int lower = labels.Data(k1, j1, i1);
    // If the lower voxel is not label, the other side is the lower voxel; otherwise it is the
    // upper one. Example: label 3, lower 3, upper 7 gives size(3) minus size(7).
    const int other = lower != label ? lower : labels.Data(k2, j2, i2);
    double r = 0.0;
    if (label > 0)
        r += _v_models[static_cast<size_t>(label)].GetShapePDESize(*_p_topology, label);
    if (other > 0)
        r -= _v_models[static_cast<size_t>(other)].GetShapePDESize(*_p_topology, other);
    return r;
}

bool OVQ_ShapeGlobaAll::CropLabel(const char* srcDir, const char* outDir, int label)
{
    using namespace ovq_shape_files;
    const std::vector<std::string> files = List3dmFiles(srcDir != nullptr ? srcDir : "");
    Rect3D<int> box;
    // High sides start at -1, so a right side still below 0 after the first pass means the label
    // was never found. The extents kept for the margin are those of the last volume read.
    box.Set(9999, 9999, 9999, -1, -1, -1);
    int depth = 0, height = 0, width = 0;
    for (const std::string& path : files) {
        HeapMatrix3D<unsigned char> v;
        if (!ReadVolume(path, v))
            continue;
        depth = v.Depth();
        height = v.Height();
        width = v.Width();
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (v.Data(z, y, x) == label)
                        box.SetBound(x, y, z);
    }
    if (box.right() < 0) {
        std::printf("Label %d found in no volume of %s: nothing cropped\n", label, srcDir);
        return false;
    }
    AddMargin(box, depth, height, width);

    const std::string folder = outDir != nullptr ? outDir : "";
    int written = 0;
    // Every file is read a second time. k follows the listing index, so skipped volumes leave gaps
    // in the numbering.
    for (size_t n = 0; n < files.size(); ++n) {
        const std::string k = std::to_string(n + 1);
        HeapMatrix3D<unsigned char> v, crop, small;
        if (!ReadVolume(files[n], v))
            continue;
        if (!BoxInside(box, v)) {
            std::printf("Volume %s does not hold the box of label %d: skipped\n", files[n].c_str(),
                        label);
            continue;
        }
        CopySubMatrix3D(crop, v, box);
        for (int z = 0; z < crop.Depth(); ++z)
            for (int y = 0; y < crop.Height(); ++y)
                for (int x = 0; x < crop.Width(); ++x)
                    crop(z, y, x) = crop(z, y, x) == label ? 1 : 0;
        // Only full-size masks count toward the result; a missing half-size mask does not change
        // it.
        if (WriteVolume(SlashedPathIn(folder, "shape_" + k + ".3dm"), crop))
            ++written;
        if (!HalfSizeMask(crop, small)) {
            std::printf("The box of label %d is too thin to halve: no small mask for %s\n", label,
                        files[n].c_str());
            continue;
        }
        WriteVolume(SlashedPathIn(folder, "small_" + k + ".3dm"), small);
    }
    return written > 0;
}
