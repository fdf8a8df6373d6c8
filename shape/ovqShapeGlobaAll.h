// OVQ_ShapeGlobaAll: the shape models of all labels 0..255, bound to the label topology that
// a boundary evolution changes.
//
// Models are read from "dir/<label>.pca"; a label becomes active when its model was read and
// has been recomputed from the label's current region (it then has components and the region
// has faces). The set answers, for a boundary face, a label's shape force and the size force
// across the face. CropLabel prepares training shapes: the same box around one label cut out
// of every label volume of a folder, as a mask at full and at half resolution.
#ifndef SHAPE_OVQSHAPEGLOBAALL_H
#define SHAPE_OVQSHAPEGLOBAALL_H

#include <vector>

#include "Public/Matrix.h"
#include "shape/ovqShapeGlobalPCA.h"

class OVQ_ShapeGlobaAll
{
public:
    static const int kNumLabels = 256;

    // 256 default models: one is built and copied, so constructing a set draws nothing from
    // the random generator beyond what one model's construction draws (none today).
    OVQ_ShapeGlobaAll();
    virtual ~OVQ_ShapeGlobaAll();
    OVQ_ShapeGlobaAll(const OVQ_ShapeGlobaAll&) = delete;
    OVQ_ShapeGlobaAll& operator=(const OVQ_ShapeGlobaAll&) = delete;

    // Reads "dir/L.pca" for L = 0..255; a file that cannot be opened is skipped, a refused one
    // is reported and skipped; "shape %i loaded\n" is printed for every model read. True when
    // at least one model was read.
    virtual bool LoadFromFile(const char* dir);
    // Voxel counts of all labels, then every label's model recomputed from its region. True
    // when at least one label is active afterwards; false without a topology.
    virtual bool RecomputeAllShapeModels();
    // Shape force of label at a face: 0 unless the label is loaded and active.
    virtual double GetShapePDEAt(short label, char o, int c1, int c2, int c3);
    // Size force across a face for label: label's own size force minus that of the label on
    // the face's other side (label 0 never contributes); 0 for a face on the volume border.
    virtual double GetShapePDESize(short label, char o, int c1, int c2, int c3);
    // Nothing unless the label's model was read; else the label's activity and analysis from
    // its current region.
    virtual void RecomputeShapeModel4Region(int label);
    void SetTopology(OVQ_3DTopology& topology) { _p_topology = &topology; }

    // Cuts the box around `label` over all ".3dm" label volumes of srcDir (widened by 5 voxels,
    // within the volume) out of each of them and writes outDir/shape_<k>.3dm (1 where the label
    // is, else 0) and outDir/small_<k>.3dm (the same mask at half size), k = 1, 2, ... in
    // listing order. Volumes that cannot be read or do not hold the box are skipped with a
    // message. False when no volume holds the label or no mask was written.
    static bool CropLabel(const char* srcDir, const char* outDir, int label);

    bool IsLoaded(int label) const { return IsLabel(label) && _loaded.Data(label); }
    bool IsActive(int label) const { return IsLabel(label) && _active.Data(label); }
    // The model of a label; null outside 0..255.
    OVQ_ShapeGlobalPCA* Model(int label)
    {
        return IsLabel(label) ? &_v_models[static_cast<size_t>(label)] : nullptr;
    }

private:
    static bool IsLabel(int label) { return label >= 0 && label < kNumLabels; }

    std::vector<OVQ_ShapeGlobalPCA> _v_models;
    OVQ_3DTopology* _p_topology = nullptr;
    VectorZo<bool> _loaded;
    VectorZo<bool> _active;
};

#endif
