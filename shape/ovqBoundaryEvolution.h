// Boundary evolution: refines a labelling of an image by moving region boundaries one voxel
// face at a time, under an appearance force and a curvature force.
//
//   OVQ_EvolutionParameters : the weights of one sweep.
//   OVQ_BoundaryEvolution   : owner of the label topology being evolved, the appearance models
//                             of a model directory and the per-label shape models; its sweeps.
//
// Calling order of a run: construct; LoadAppearanceModels; optionally LoadShapeModels;
// Topology().Clear(); Initialize with the image and a starting labelling; EvoloveOneSweep once
// per iteration. The result is Topology().Labels(). The whole-volume classification uses the
// object only as the holder of its appearance models (Appearance()).
//
// Random draws (process-wide generator): constructing the object draws what its appearance
// set and shape set draw when they are constructed, nothing of its own. A pass over a label
// that has boundary faces draws four numbers (one to construct the axis distribution, one per
// axis drawn); a label without faces draws nothing. Nothing else here draws.
#ifndef SHAPE_OVQBOUNDARYEVOLUTION_H
#define SHAPE_OVQBOUNDARYEVOLUTION_H

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "appearance/ovqAppearanceAll.h"
#include "shape/ovqShape3DRepresentation.h"
#include "shape/ovqShapeGlobaAll.h"

// Weights of a sweep.
class OVQ_EvolutionParameters
{
public:
    OVQ_EvolutionParameters() = default;
    OVQ_EvolutionParameters(double curvature, double second)
        : curvature_weight(curvature), second_weight(second)
    {}

    double curvature_weight = 1.0;  // weight of the curvature force in the face force
    double second_weight = 1.0;     // kept with the parameters; the evolution does not read it
};

// Holder of topology, appearance and shape models, and the boundary evolution over them.
class OVQ_BoundaryEvolution
{
public:
    static const int kNumLabels = 256;

    // Per-label weights 1.0 (0.6 for labels 3 and 4); parameters (1.0, 1.0); empty topology.
    OVQ_BoundaryEvolution();
    virtual ~OVQ_BoundaryEvolution();
    OVQ_BoundaryEvolution(const OVQ_BoundaryEvolution&) = delete;
    OVQ_BoundaryEvolution& operator=(const OVQ_BoundaryEvolution&) = delete;

    // The shape models of "dir/<label>.pca"; true when at least one was read.
    virtual bool LoadShapeModels(const char* dir);
    // The appearance models of dir (the "appearance" sub-directory of a model directory); with
    // a null dir only hands atlas to the loaded discriminative model. The appearance set's result.
    virtual bool LoadAppearanceModels(const char* dir, HeapMatrix3D<unsigned char>* atlas);
    // Builds the topology of labels, gives the appearance set the image and the topology's own
    // label volume (so its forces see every move), binds the shape models to the topology and
    // recomputes them. Returns the result of the recomputation (true when a loaded shape model
    // is active); false, with a message and an empty topology, when the labels are too large
    // for a topology.
    virtual bool Initialize(const HeapMatrix3D<unsigned char>& image,
                            const HeapMatrix3D<unsigned char>& labels);
    // One pass over one label's boundary: every slice of its lists along the three axes, the
    // axes in a random order, then the label's shape model recomputed. measure: recount the
    // voxels of every label first. Nothing (and no draw) for a label without faces or outside
    // 0..255. Returns the number of faces moved.
    virtual int EvoloveBoundary4Region(int label, bool measure);
    // One sweep: voxel counts of all labels, then a pass over every label from 255 down to 0.
    // A null pointer keeps the parameters of the previous sweep. Returns the number of moves.
    virtual int EvoloveOneSweep(OVQ_EvolutionParameters* parameters);
    // The force on face (o, c1, c2, c3) of label, traced in the slices of axis, and its move:
    // 1 when the face moved, else 0. The face must be a boundary face of label (assertion).
    // Both forms do nothing for a label outside 0..255.
    virtual int EvoloveFace4Region(int label, char axis, char o, int c1, int c2, int c3);
    // One pass over list (axis, slice) of label: as many steps as the list held faces at the
    // start, going round to its head again when its end is reached. Returns the moves made.
    virtual int EvoloveFace4Region(int label, char axis, int slice);

    OVQ_3DTopology& Topology() { return _topology; }
    OVQ_AppearanceAll& Appearance() { return _appearance; }
    OVQ_ShapeGlobaAll& ShapeModels() { return _shape_models; }
    const VectorZo<float>& Weights() const { return _weights; }
    const OVQ_EvolutionParameters& Parameters() const { return _parameters; }

private:
    // The region of a label; null outside 0..255.
    OVQ_Region* RegionOf(int label);

    OVQ_3DTopology _topology;
    OVQ_AppearanceAll _appearance;
    OVQ_ShapeGlobaAll _shape_models;
    VectorZo<float> _weights;
    OVQ_EvolutionParameters _parameters;
};

#endif
