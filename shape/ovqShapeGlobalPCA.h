// OVQ_ShapeGlobalPCA: the shape prior of one structure (one label) on signed level sets.
//
// A structure is represented by a level set sampled in a small box, the template, centred on
// the structure and scaled from volume voxels to template voxels: +10 well inside, -10 well
// outside, 0 at the boundary faces, magnitudes growing by one per voxel step from the
// boundary. The level set, flattened into a vector, is analysed by a PCA model (SVD variant).
// Template positions (i, j, k) follow the volume's axes (depth, row, column).
//
// ".pca" file (little-endian, no header): float32 scale z, y, x; int32 template depth,
// height, width; the shape record of the PCA model (ovqShapePCA.h); float64 mean and
// float64 variance of the structure's voxel count. The reader refuses a file whose template
// (odd, positive extents) does not hold exactly the model's vector length, whose scales are
// not positive, whose record is inconsistent, or that holds bytes beyond the model.
//
// The training operations (LearnPCAModel, LearnStatOnSize, SaveShapeComponents,
// GetOverallAboutLabels, ClearTopology) are in ovqShapeTraining.cpp.
#ifndef SHAPE_OVQSHAPEGLOBALPCA_H
#define SHAPE_OVQSHAPEGLOBALPCA_H

#include <cstdint>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"
#include "shape/ovqShape3DRepresentation.h"
#include "shape/ovqShapePCA.h"

class OVQ_ShapeGlobalPCA
{
public:
    // Default template 19 x 17 x 15, scales 0.5, per-label scale factors 0.35 (0.3 for labels
    // 3 and 4, 0.7 for labels 7 and 8), no size statistics.
    OVQ_ShapeGlobalPCA();
    OVQ_ShapeGlobalPCA(const OVQ_ShapeGlobalPCA&) = default;
    // Copies everything, as the copy constructor does.
    OVQ_ShapeGlobalPCA& operator=(const OVQ_ShapeGlobalPCA&) = default;
    virtual ~OVQ_ShapeGlobalPCA();

    // The ".pca" file. SaveToFile: false when the file cannot be opened or written (the PCA
    // record's residual operator is rebuilt). LoadFromFile: false when the file cannot be
    // opened, or, with a message, when it is refused; the model is then unchanged. On success
    // the base scale becomes the stored depth scale.
    virtual bool SaveToFile(const char* path);
    virtual bool LoadFromFile(const char* path);
    // Empties the training level sets (not the vectors already handed to the PCA model).
    virtual void ClearAllTrainingSamples();
    // Training (ovqShapeTraining.cpp): see there.
    virtual bool LearnPCAModel(const char* srcDir, int label, const char* outDir,
                               bool skipPreparation, bool cleanLabel, bool printStats);
    virtual bool LearnStatOnSize(const char* dir, int label);
    // SaveToFile of "dir/label.pca".
    virtual bool SaveLearnedShapeModels(const char* dir, int label);
    // Shape energy of a level set of the template's extents (0 for another level set); the
    // PCA model's analysis then describes this shape.
    virtual double ComputeEnergy(const HeapMatrix3D<short>& levelset);
    // The PCA model's synthesis (mode and component as there) as a level set; an empty
    // volume when the synthesis gives no vector of the template's length.
    virtual void Synthesize(HeapMatrix3D<short>& levelset, int mode, int i);
    virtual int SaveShapeComponents(const char* dir, int nRandom);
    // Shape force at template voxel (i, j, k) from the last analysis; 0 outside the template.
    virtual double PdeAt(int i, int j, int k);
    // Level set and shape energy of the region's current shape; false for a model with at
    // most one component or a region without faces.
    virtual bool RecomputeShapePCA4Region(OVQ_3DTopology& topology, OVQ_Region& region);
    // Shape force at a boundary face: the mean force at the five template voxels along the
    // face's axis around its centre (those inside the template); 0 without a model.
    virtual double GetShapePDEAt(char o, int c1, int c2, int c3);
    // Size force of `label` from its current voxel count; 0 without size statistics.
    virtual double GetShapePDESize(OVQ_3DTopology& topology, int label);
    virtual int GetOverallAboutLabels(const char* srcDir, int label, const char* outDir,
                                      bool cleanLabel, bool printStats);
    // Scales (unless keepScale: the label's factor times the base scale, over 0.25; all three
    // axes alike) and the origin that centres the template on the region's centre.
    virtual void SetupGlobalTransformation(const OVQ_RegionStat& stat, bool keepScale, int label);
    // levelset = the signed level set of `label` in the template centred on stat's centre.
    virtual void SetLevelSet(HeapMatrix3D<short>& levelset,
                             const HeapMatrix3D<unsigned char>& labels,
                             const std::vector<OVQ_BndFaceIndex<short>>& faces,
                             const OVQ_RegionStat& stat, int label, bool keepScale);
    // +10 / -10 at the template voxels whose volume position lies inside labels (label /
    // another label); the others keep their values.
    virtual void InitlizeLevelSet(HeapMatrix3D<short>& levelset,
                                  const HeapMatrix3D<unsigned char>& labels, int label);
    // `passes` raster sweeps that give every voxel one more than its smallest neighbour's
    // magnitude, where that is smaller, keeping its sign (0 stays 0).
    virtual void ObtainLevelsFrom0LevelSet(HeapMatrix3D<short>& levelset, int passes);
    // Every training level set of the template's extents becomes a training vector of the
    // PCA model (others are skipped with a message).
    virtual void ConvertAllLevelsetsToSamples();
    // v = the level set as a row vector; false (v empty) for a level set that does not have
    // the template's extents.
    virtual bool FromLevelsetToVector(VectorZo<double>& v, const HeapMatrix3D<short>& levelset);
    // levelset = v on the template, each value truncated toward zero; an empty volume when v
    // does not have the template's length.
    virtual void FromVectorToLevelset(HeapMatrix3D<short>& levelset, const VectorZo<double>& v);
    virtual void EstimatePCAComponents(int n);
    // Volume position (z, y, x) -> template position; not clamped.
    virtual void GetPosInLevelset(int& i, int& j, int& k, float z, float y, float x) const;
    // Template position -> volume position.
    virtual void GetPosInVolume(int& z, int& y, int& x, float i, float j, float k) const;
    // Template size and scale from the mean box extents of a structure (volume voxels).
    virtual void EstimateTemplateSize(int depth, int height, int width);
    // Template extents 2 * ((extent - 1) / 2) + 1 per axis and the index volume; false (model
    // unchanged) for an extent below 1 or a template of more than 2^31 - 1 voxels.
    virtual bool SetTemplateSize(int depth, int height, int width);
    virtual bool ClearTopology(HeapMatrix3D<unsigned char>& out, HeapMatrix3D<unsigned char>& in,
                               int label);

    // Template position of point p relative to centre, clamped into the template.
    void GetPosInShapeLevelset(int& i, int& j, int& k, const Point3D<float>& p,
                               const Point3D<float>& centre) const;

    OVQ_ShapePCASvd& Pca() { return _pca; }
    const OVQ_ShapePCASvd& Pca() const { return _pca; }
    const std::vector<HeapMatrix3D<short>>& Levelsets() const { return _v_levelsets; }
    const HeapMatrix3D<short>& Levelset() const { return _levelset; }
    const HeapMatrix3D<int32_t>& Index() const { return _index; }
    int TemplateDepth() const { return _tmpl_depth; }
    int TemplateHeight() const { return _tmpl_height; }
    int TemplateWidth() const { return _tmpl_width; }
    int HalfDepth() const { return _half_depth; }
    int HalfHeight() const { return _half_height; }
    int HalfWidth() const { return _half_width; }
    float ScaleZ() const { return _scale_z; }
    float ScaleY() const { return _scale_y; }
    float ScaleX() const { return _scale_x; }
    float BaseScale() const { return _base_scale; }
    const Point3D<short>& Origin() const { return _origin; }
    double Energy() const { return _energy; }
    double SizeMean() const { return _size_mean; }
    double SizeVar() const { return _size_var; }

private:
    OVQ_ShapePCASvd _pca;
    std::vector<HeapMatrix3D<short>> _v_levelsets;
    int _half_depth = 9;
    int _half_height = 8;
    int _half_width = 7;
    int _tmpl_depth = 19;
    int _tmpl_height = 17;
    int _tmpl_width = 15;
    float _scale_z = 0.5f;
    float _scale_y = 0.5f;
    float _scale_x = 0.5f;
    // The depth scale of the last ".pca" read, or of the last template estimated in training,
    // so that a model trained and used in one process behaves as the same model saved and
    // read back; 0.5 (the default scale) before either.
    float _base_scale = 0.5f;
    Point3D<short> _origin;
    HeapMatrix3D<short> _levelset;
    HeapMatrix3D<int32_t> _index;
    double _energy = 0.0;
    VectorZo<float> _label_scale;
    double _size_mean = 0.0;
    double _size_var = 0.0;
    // The vector of the shape last analysed; the PCA model references it.
    VectorZo<double> _analysed;
};

#endif
