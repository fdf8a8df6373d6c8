/*
 * Builds the level-set shape prior of one label on top of a PCA model of flattened template
 * vectors. SetTemplateSize fixes odd template extents and the index volume that gives each
 * template voxel its vector position. SetupGlobalTransformation fixes the scale and origin that
 * the position mappings read. SetLevelSet fills the template from the label volume and the
 * boundary faces, then propagates distances. ComputeEnergy flattens a level set into _analysed for
 * the PCA model to analyse, and PdeAt and GetShapePDEAt read forces from that last analysis, so
 * they follow ComputeEnergy or RecomputeShapePCA4Region.
 */
#include "shape/ovqShapeGlobalPCA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Public/MatrixElement.h"
#include "Public/OutputFiles.h"

namespace {

// Length of _label_scale, one factor per byte label value; labels outside 0..255 keep the current
// scale and get no size force.
const int kNumLabels = 256;
// Start values inside and outside the label; propagation only lowers magnitudes, so voxels ten or
// more steps from every boundary face keep ±10.
const short kInside = 10;
const short kOutside = -10;
// Within one raster pass, distances spread any number of voxels toward larger z, y and x but only
// one voxel toward smaller ones, so the pass count bounds how far back they reach.
const int kPropagationPasses = 6;

// x truncated toward zero; out-of-range values and NaN give INT32_MIN, which lies outside
// every template and volume.
int Truncate(double x)
{
    return ElementFromDouble<int32_t>(x);
}

// Why a ".pca" header does not describe a usable template and scale, or null.
const char* TemplateProblem(const float scales[3], const int32_t extents[3])
{
    for (int a = 0; a < 3; ++a) {
        // The negated comparison also refuses NaN, which fails every comparison; isfinite refuses
        // infinity.
        if (!(scales[a] > 0.0f) || !std::isfinite(scales[a]))
            return "a scale is not a positive number";
        // Only odd extents pass through SetTemplateSize unchanged, which keeps the extent product
        // checked in LoadFromFile equal to the template actually built.
        if (extents[a] < 1 || extents[a] % 2 == 0)
            return "a template extent is not a positive odd number";
    }
    return nullptr;
}

}  // namespace

OVQ_ShapeGlobalPCA::OVQ_ShapeGlobalPCA()
{
    // The member defaults already hold these extents; this call is what builds _index, so vector
    // positions exist from construction.
    SetTemplateSize(19, 17, 15);
    _label_scale.SetRowVector(kNumLabels);
    _label_scale.InitValue(0.35f);
    _label_scale(3) = _label_scale(4) = 0.3f;
    _label_scale(7) = _label_scale(8) = 0.7f;
}

OVQ_ShapeGlobalPCA::~OVQ_ShapeGlobalPCA() = default;

bool OVQ_ShapeGlobalPCA::SetTemplateSize(int depth, int height, int width)
{
    if (depth < 1 || height < 1 || width < 1)
        return false;
    // Each extent is rounded down to odd: depth 20 gives half 9 and extent 19, depth 1 gives half
    // 0 and extent 1.
    const int halves[3] = {(depth - 1) / 2, (height - 1) / 2, (width - 1) / 2};
    // Computed in 64 bits, so three extents of 2001 (over 8e9 voxels) are refused instead of
    // overflowing.
    const int64_t voxels = int64_t(2 * halves[0] + 1) * (2 * halves[1] + 1) * (2 * halves[2] + 1);
    // Members are written only after both checks, so a refused size leaves the template and index
    // as they were.
    if (voxels > INT32_MAX)
        return false;
    _half_depth = halves[0];
    _half_height = halves[1];
    _half_width = halves[2];
    _tmpl_depth = 2 * _half_depth + 1;
    _tmpl_height = 2 * _half_height + 1;
    _tmpl_width = 2 * _half_width + 1;
    _index.SetDimension(_tmpl_depth, _tmpl_height, _tmpl_width);
    // Positions run in raster order with k fastest, so (i, j, k) gets (i * height + j) * width +
    // k; in the default 19 x 17 x 15 template (1, 0, 0) is 255.
    int32_t running = 0;
    for (int i = 0; i < _tmpl_depth; ++i)
        for (int j = 0; j < _tmpl_height; ++j)
            for (int k = 0; k < _tmpl_width; ++k)
                _index(i, j, k) = running++;
    return true;
}

// Each extent is enlarged by 1.3, its target is 0.8 of that clamped to 18..40, and the smallest
// target/enlarged ratio becomes the one scale, so no axis exceeds its own target. Example: 20, 20,
// 20 give 26, target 20.8, ratio 0.8, extents Truncate(20.8) = 20, which SetTemplateSize makes 19.
void OVQ_ShapeGlobalPCA::EstimateTemplateSize(int depth, int height, int width)
{
    const int extents[3] = {depth, height, width};
    float enlarged[3];
    float s = 0.0f;
    for (int a = 0; a < 3; ++a) {
        enlarged[a] = 1.3f * static_cast<float>(extents[a]);
        double t = 0.8 * enlarged[a];
        if (t >= 40)
            t = 40;
        else if (t <= 18)
            t = 18;
        const float ratio = static_cast<float>(t) / enlarged[a];
        if (a == 0 || ratio < s)
            s = ratio;
    }
    _scale_z = _scale_y = _scale_x = s;
    _base_scale = s;
    SetTemplateSize(Truncate(s * enlarged[0]), Truncate(s * enlarged[1]),
                    Truncate(s * enlarged[2]));
}

// Without keepScale and for a label in 0..255, the depth scale becomes factor × base scale × 4:
// label 5 with 0.35 and base 0.5 gives 0.7. Otherwise the depth scale stays, but y and x are still
// copied from it. The origin is the region centre minus each half extent in volume voxels, so the
// middle template voxel maps back near the centre; Set takes x, y, z in that order.
void OVQ_ShapeGlobalPCA::SetupGlobalTransformation(const OVQ_RegionStat& stat, bool keepScale,
                                                   int label)
{
    if (!keepScale && label >= 0 && label < kNumLabels) {
        const float factor = _label_scale(label) * _base_scale;
        _scale_z = static_cast<float>(factor / 0.25);
    }
    _scale_y = _scale_z;
    _scale_x = _scale_z;
    const Point3D<float>& c = stat.centre;
    _origin.Set(static_cast<short>(IntClose(c.x() - _half_width / static_cast<double>(_scale_x))),
                static_cast<short>(IntClose(c.y() - _half_height / static_cast<double>(_scale_y))),
                static_cast<short>(IntClose(c.z() - _half_depth / static_cast<double>(_scale_z))));
}

// Inverse of GetPosInVolume up to truncation; results may lie outside the template, so callers
// test Valid on them.
void OVQ_ShapeGlobalPCA::GetPosInLevelset(int& i, int& j, int& k, float z, float y, float x) const
{
    i = Truncate(static_cast<double>(_scale_z) * (z - static_cast<double>(_origin.z())));
    j = Truncate(static_cast<double>(_scale_y) * (y - static_cast<double>(_origin.y())));
    k = Truncate(static_cast<double>(_scale_x) * (x - static_cast<double>(_origin.x())));
}

// A scale of 0.5 maps one template step to two volume voxels.
void OVQ_ShapeGlobalPCA::GetPosInVolume(int& z, int& y, int& x, float i, float j, float k) const
{
    z = Truncate(_origin.z() + i / static_cast<double>(_scale_z));
    y = Truncate(_origin.y() + j / static_cast<double>(_scale_y));
    x = Truncate(_origin.x() + k / static_cast<double>(_scale_x));
}

// Measures from the given centre rather than the origin and adds the half extent, so the centre
// lands on the middle voxel: scale 0.7, half 9 and offset 5 give 9 + Truncate(3.5) = 12.
void OVQ_ShapeGlobalPCA::GetPosInShapeLevelset(int& i, int& j, int& k, const Point3D<float>& p,
                                               const Point3D<float>& centre) const
{
    // Offsets beyond any template are held at a bound first, so that they clamp to its side.
    const auto place = [](float offset, float scale, int half, int extent) {
        const float scaled = offset * scale;
        // A NaN offset passes the clamp unchanged, truncates to INT32_MIN and ends on index 0.
        const double bounded = std::clamp<double>(scaled, -1e9, 1e9);
        return static_cast<int>(
            std::clamp<int64_t>(int64_t(Truncate(bounded)) + half, 0, extent - 1));
    };
    i = place(p.z() - centre.z(), _scale_z, _half_depth, _tmpl_depth);
    j = place(p.y() - centre.y(), _scale_y, _half_height, _tmpl_height);
    k = place(p.x() - centre.x(), _scale_x, _half_width, _tmpl_width);
}

// Voxels whose volume position falls outside labels keep their value, which SetLevelSet has made
// kOutside; a label outside 0..255 never equals a byte, so every sampled voxel becomes outside.
void OVQ_ShapeGlobalPCA::InitlizeLevelSet(HeapMatrix3D<short>& levelset,
                                          const HeapMatrix3D<unsigned char>& labels, int label)
{
    for (int i = 0; i < levelset.Depth(); ++i)
        for (int j = 0; j < levelset.Height(); ++j)
            for (int k = 0; k < levelset.Width(); ++k) {
                int z = 0, y = 0, x = 0;
                GetPosInVolume(z, y, x, static_cast<float>(i), static_cast<float>(j),
                               static_cast<float>(k));
                if (labels.Valid(z, y, x))
                    levelset(i, j, k) = labels.Data(z, y, x) == label ? kInside : kOutside;
            }
}

// Updates in place, so a pass already sees what it wrote. Row 10 10 10 0 becomes 10 10 1 0 after
// one pass, and each further pass reaches one voxel more to the left. A 0 stays 0 since g is at
// least 1, and the sign kept is the voxel's own.
void OVQ_ShapeGlobalPCA::ObtainLevelsFrom0LevelSet(HeapMatrix3D<short>& levelset, int passes)
{
    // Neighbour order: (z - 1), (z + 1), (x - 1), (y - 1), (x + 1), (y + 1).
    static const int kDz[6] = {-1, 1, 0, 0, 0, 0};
    static const int kDy[6] = {0, 0, 0, -1, 0, 1};
    static const int kDx[6] = {0, 0, -1, 0, 1, 0};
    for (int pass = 0; pass < passes; ++pass)
        for (int z = 0; z < levelset.Depth(); ++z)
            for (int y = 0; y < levelset.Height(); ++y)
                for (int x = 0; x < levelset.Width(); ++x) {
                    short& v = levelset(z, y, x);
                    for (int n = 0; n < 6; ++n) {
                        const int nz = z + kDz[n], ny = y + kDy[n], nx = x + kDx[n];
                        if (!levelset.Valid(nz, ny, nx))
                            continue;
                        const int g = std::abs(int(levelset.Data(nz, ny, nx))) + 1;
                        if (g < std::abs(int(v)))
                            v = static_cast<short>(v > 0 ? g : -g);
                    }
                }
}

// Order matters: the kOutside fill covers voxels outside the volume, the transformation must
// precede InitlizeLevelSet because GetPosInVolume reads it, faces come after the fill so the
// boundary overrides inside/outside, and propagation comes last.
void OVQ_ShapeGlobalPCA::SetLevelSet(HeapMatrix3D<short>& levelset,
                                     const HeapMatrix3D<unsigned char>& labels,
                                     const std::vector<OVQ_BndFaceIndex<short>>& faces,
                                     const OVQ_RegionStat& stat, int label, bool keepScale)
{
    levelset.SetDimension(_tmpl_depth, _tmpl_height, _tmpl_width);
    levelset.InitValue(kOutside);
    SetupGlobalTransformation(stat, keepScale, label);
    InitlizeLevelSet(levelset, labels, label);
    for (const OVQ_BndFaceIndex<short>& f : faces) {
        // Orientation names an axis 0..2; other values are skipped.
        if (f.orientation < 0 || f.orientation > 2)
            continue;
        Point3D<float> p;
        OVQ_3DTopology::FacePosition(p, f.orientation, f.c1, f.c2, f.c3);
        int i = 0, j = 0, k = 0;
        // Clamped into the template, so a face beyond it lands on the template's side instead of
        // being dropped.
        GetPosInShapeLevelset(i, j, k, p, stat.centre);
        if (levelset.Valid(i, j, k))
            levelset(i, j, k) = 0;
    }
    ObtainLevelsFrom0LevelSet(levelset, kPropagationPasses);
}

// Only exact template extents fit _index; on success v has one entry per template voxel at its
// _index position.
bool OVQ_ShapeGlobalPCA::FromLevelsetToVector(VectorZo<double>& v,
                                              const HeapMatrix3D<short>& levelset)
{
    if (levelset.Depth() != _tmpl_depth || levelset.Height() != _tmpl_height ||
        levelset.Width() != _tmpl_width) {
        v.SetDimension(0, 0);
        return false;
    }
    v.SetRowVector(_index.size());
    for (int i = 0; i < _tmpl_depth; ++i)
        for (int j = 0; j < _tmpl_height; ++j)
            for (int k = 0; k < _tmpl_width; ++k)
                v(_index(i, j, k)) = levelset.Data(i, j, k);
    return true;
}

void OVQ_ShapeGlobalPCA::FromVectorToLevelset(HeapMatrix3D<short>& levelset,
                                              const VectorZo<double>& v)
{
    if (v.size() != _index.size()) {
        levelset.Empty();
        return;
    }
    levelset.SetDimension(_tmpl_depth, _tmpl_height, _tmpl_width);
    for (int i = 0; i < _tmpl_depth; ++i)
        for (int j = 0; j < _tmpl_height; ++j)
            for (int k = 0; k < _tmpl_width; ++k)
                levelset(i, j, k) = ElementFromDouble<short>(v.Data(_index(i, j, k)));
}

void OVQ_ShapeGlobalPCA::ClearAllTrainingSamples()
{
    _v_levelsets.clear();
}

// The message also appears when the extents match but the PCA model refuses the vector because its
// length differs from the first sample's.
void OVQ_ShapeGlobalPCA::ConvertAllLevelsetsToSamples()
{
    VectorZo<double> v;
    for (const HeapMatrix3D<short>& levelset : _v_levelsets) {
        if (FromLevelsetToVector(v, levelset) && _pca.AddTraingSample(v))
            continue;
        std::printf("Level set of %d x %d x %d skipped: the template is %d x %d x %d\n",
                    levelset.Depth(), levelset.Height(), levelset.Width(), _tmpl_depth,
                    _tmpl_height, _tmpl_width);
    }
}

void OVQ_ShapeGlobalPCA::EstimatePCAComponents(int n)
{
    // The qualified call runs the SVD variant's estimation directly.
    _pca.OVQ_ShapePCASvd::EstimatePCAComponents(n);
}

double OVQ_ShapeGlobalPCA::ComputeEnergy(const HeapMatrix3D<short>& levelset)
{
    // The vector lives in a member because the PCA model keeps a pointer to it for later PdeAt
    // calls; a level set of other extents empties it, the analysis is cleared and the energy comes
    // out 0.
    FromLevelsetToVector(_analysed, levelset);
    _energy = _pca.OVQ_ShapePCA::ComputeEnergy(_analysed);
    return _energy;
}

void OVQ_ShapeGlobalPCA::Synthesize(HeapMatrix3D<short>& levelset, int mode, int i)
{
    VectorZo<double> v;
    _pca.OVQ_ShapePCA::Synthesize(v, mode, i);
    FromVectorToLevelset(levelset, v);
}

double OVQ_ShapeGlobalPCA::PdeAt(int i, int j, int k)
{
    // Voxels outside the template have no vector position and so no force.
    if (!_index.Valid(i, j, k))
        return 0.0;
    return _pca.OVQ_ShapePCA::PdeAt(_index(i, j, k));
}

// Rebuilt with keepScale false, so the region's own label factor sets the scale; the result stays
// in _levelset and _analysed for later force queries.
bool OVQ_ShapeGlobalPCA::RecomputeShapePCA4Region(OVQ_3DTopology& topology, OVQ_Region& region)
{
    if (_pca.NumPCAComponents() <= 1)
        return false;
    if (!region.MeasureBasicStatistics())
        return false;
    std::vector<OVQ_BndFaceIndex<short>> faces;
    region.GetAllFaces(faces);
    SetLevelSet(_levelset, topology.Labels(), faces, region.Statistics(), region.Id(), false);
    ComputeEnergy(_levelset);
    return true;
}

double OVQ_ShapeGlobalPCA::GetShapePDEAt(char o, int c1, int c2, int c3)
{
    if (_pca.NumPCAComponents() <= 1)
        return 0.0;
    Point3D<float> p;
    OVQ_3DTopology::FacePosition(p, o, c1, c2, c3);
    int i = 0, j = 0, k = 0;
    GetPosInLevelset(i, j, k, p.z(), p.y(), p.x());
    float sum = 0.0f;
    int count = 0;
    for (int d = -2; d <= 2; ++d) {
        int at[3] = {i, j, k};
        if (o >= 0 && o <= 2)
            at[int(o)] += d;
        if (!_index.Valid(at[0], at[1], at[2]))
            continue;
        sum += static_cast<float>(PdeAt(at[0], at[1], at[2]));
        ++count;
    }
    return count > 0 ? sum / static_cast<float>(count) : 0.0;
}

double OVQ_ShapeGlobalPCA::GetShapePDESize(OVQ_3DTopology& topology, int label)
{
    const OVQ_Region* region =
        label >= 0 && label < kNumLabels ? topology.Region(static_cast<short>(label)) : nullptr;
    // A variance of 0 or NaN fails the test and gives 0.
    if (!(_size_var > 0) || region == nullptr)
        return 0.0;
    // Example: mean 1000, region 900 voxels, variance 45000: 100 × 450 / 45000 + 0.48 = 1.48; a
    // region above the mean lowers the value.
    return (_size_mean - region->Statistics().voxels) * 450 / _size_var + 0.48;
}

bool OVQ_ShapeGlobalPCA::SaveToFile(const char* path)
{
    if (path == nullptr)
        return false;
    // Fields go in the order LoadFromFile reads them; WriteRecord first rebuilds the PCA model's
    // residual operator from its components.
    ovq_record::RecordWriter w;
    w.Float32(_scale_z);
    w.Float32(_scale_y);
    w.Float32(_scale_x);
    w.Int32(_tmpl_depth);
    w.Int32(_tmpl_height);
    w.Int32(_tmpl_width);
    _pca.WriteRecord(w);
    w.Float64(_size_mean);
    w.Float64(_size_var);
    return WriteFileFromStream(
        path, [&w](std::ostream& out) { return ovq_record::WriteAll(out, w.Bytes()); });
}

bool OVQ_ShapeGlobalPCA::LoadFromFile(const char* path)
{
    std::vector<char> bytes;
    bool opened = false;
    // A file that opened but was not read whole still goes on to the checks with the bytes
    // obtained.
    if (!ovq_record::ReadWholeFile(path, bytes, opened) && !opened)
        return false;
    ovq_record::RecordReader r(bytes.data(), bytes.size());
    float scales[3] = {0.0f, 0.0f, 0.0f};
    int32_t extents[3] = {0, 0, 0};
    OVQ_ShapePCASvd pca;
    double sizeMean = 0.0, sizeVar = 0.0;
    const char* problem = nullptr;
    // Everything is decoded into locals and each check runs only while none before it failed, so
    // the first problem is reported and a refused file leaves the model untouched.
    bool header = true;
    for (float& s : scales)
        header = header && r.Float32(s);
    for (int32_t& e : extents)
        header = header && r.Int32(e);
    if (!header)
        problem = "the file is shorter than its header";
    if (problem == nullptr)
        problem = TemplateProblem(scales, extents);
    if (problem == nullptr)
        problem = pca.ReadRecord(r);
    if (problem == nullptr && !(r.Float64(sizeMean) && r.Float64(sizeVar)))
        problem = "the size statistics are cut short";
    if (problem == nullptr && r.Left() != 0)
        problem = "bytes follow the size statistics";
    // Taken in 64 bits; extents 19, 17, 15 need a vector length of 4845.
    if (problem == nullptr && int64_t(extents[0]) * extents[1] * extents[2] != pca.VectorSize())
        problem = "the template does not hold the model's vector length";
    // Last because it is the one check that changes members; odd extents pass through unchanged.
    if (problem == nullptr && !SetTemplateSize(extents[0], extents[1], extents[2]))
        problem = "the template is too large";
    if (problem != nullptr) {
        std::printf("Shape model file refused: %s: %s\n", path, problem);
        return false;
    }
    _scale_z = scales[0];
    _scale_y = scales[1];
    _scale_x = scales[2];
    _base_scale = _scale_z;
    _pca.AdoptRecordOf(pca);
    _size_mean = sizeMean;
    _size_var = sizeVar;
    return true;
}

bool OVQ_ShapeGlobalPCA::SaveLearnedShapeModels(const char* dir, int label)
{
    // A null dir gives "/label.pca"; dir "out" with label 7 gives "out/7.pca".
    const std::string path =
        std::string(dir != nullptr ? dir : "") + "/" + std::to_string(label) + ".pca";
    return SaveToFile(path.c_str());
}
