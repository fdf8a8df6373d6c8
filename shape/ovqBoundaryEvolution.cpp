#include "shape/ovqBoundaryEvolution.h"

#include <cstdio>

#include "Public/RF.h"

namespace {

// Component of the in-slice normal along the face's own axis: z, y, x for orientation 0, 1, 2.
float NormalAlongFace(const Point3D<float>& normal, char o)
{
    switch (o) {
    case 0: return normal.z();
    case 1: return normal.y();
    default: return normal.x();
    }
}

}  // namespace

OVQ_BoundaryEvolution::OVQ_BoundaryEvolution() : _weights(kNumLabels)
{
    _weights.InitValue(1.0f);
    _weights(3) = 0.6f;
    _weights(4) = 0.6f;
}

OVQ_BoundaryEvolution::~OVQ_BoundaryEvolution() = default;

bool OVQ_BoundaryEvolution::LoadShapeModels(const char* dir)
{
    return _shape_models.LoadFromFile(dir);
}

bool OVQ_BoundaryEvolution::LoadAppearanceModels(const char* dir,
                                                 HeapMatrix3D<unsigned char>* atlas)
{
    return _appearance.LoadAppearanceModels(dir, atlas);
}

bool OVQ_BoundaryEvolution::Initialize(const HeapMatrix3D<unsigned char>& image,
                                       const HeapMatrix3D<unsigned char>& labels)
{
    const bool built = _topology.CreateTopology(labels);
    _appearance.SetIntensity(image, nullptr, nullptr);
    _appearance.SetLabelmap(_topology.LabelVolume());
    _shape_models.SetTopology(_topology);
    if (!built) {
        std::printf("unable to build the label topology of a %d x %d x %d label volume\n",
                    labels.Depth(), labels.Height(), labels.Width());
        return false;
    }
    return _shape_models.RecomputeAllShapeModels();
}

int OVQ_BoundaryEvolution::EvoloveOneSweep(OVQ_EvolutionParameters* parameters)
{
    _topology.MeasureRegionSize();
    if (parameters != nullptr)
        _parameters = *parameters;
    int moves = 0;
    for (int label = kNumLabels - 1; label >= 0; --label)
        moves += EvoloveBoundary4Region(label, false);
    return moves;
}

OVQ_Region* OVQ_BoundaryEvolution::RegionOf(int label)
{
    return label >= 0 && label < kNumLabels ? _topology.Region(static_cast<short>(label)) : nullptr;
}

int OVQ_BoundaryEvolution::EvoloveBoundary4Region(int label, bool measure)
{
    OVQ_Region* pregion = RegionOf(label);
    if (pregion == nullptr || !pregion->MeasureBasicStatistics())
        return 0;
    if (measure)
        _topology.MeasureRegionSize();

    // A random order of the three axes: each axis drawn is taken out of the distribution.
    RF_uniform order;
    order.Set(0.0, 2.0, 1.0);
    char axes[3];
    for (int n = 0; n < 3; ++n) {
        axes[n] = static_cast<char>(order.SamplingIntOnce());
        if (n < 2)
            order.SetOneBin(axes[n], 0.0);
    }

    int moves = 0;
    for (char axis : axes)
        // Moves may list faces beyond the highest slice; the pass follows them.
        for (int slice = pregion->LowestSlice(axis); slice <= pregion->HighestSlice(axis); ++slice)
            moves += EvoloveFace4Region(label, axis, slice);
    _shape_models.RecomputeShapeModel4Region(label);
    return moves;
}

int OVQ_BoundaryEvolution::EvoloveFace4Region(int label, char axis, int slice)
{
    OVQ_Region* pregion = RegionOf(label);
    if (pregion == nullptr)
        return 0;
    const int n = pregion->GetNumFacesAt(axis, slice);
    int c1 = 0, c2 = 0, c3 = 0;
    OVQ_Region::ToAt(axis, c1, c2, c3, slice);
    int o = pregion->GetFirstInListAt(axis, c1, c2, c3);
    int moves = 0;
    // A face that moves leaves the list and the cursor passes to its successor, from which the
    // next step goes on (to the face after it); the step count bounds the pass.
    for (int step = 0; step < n && o >= 0; ++step) {
        moves += EvoloveFace4Region(label, axis, static_cast<char>(o), c1, c2, c3);
        o = pregion->GetNextInListAt(axis, c1, c2, c3);
        if (o < 0) {
            OVQ_Region::ToAt(axis, c1, c2, c3, slice);
            o = pregion->GetFirstInListAt(axis, c1, c2, c3);
        }
    }
    return moves;
}

int OVQ_BoundaryEvolution::EvoloveFace4Region(int label, char axis, char o, int c1, int c2, int c3)
{
    OVQ_Region* pregion = RegionOf(label);
    if (pregion == nullptr)
        return 0;
    double curvature = 0.0;
    const Point3D<float> normal =
        pregion->ComputeNormalCurvatureAt(axis, o, c1, c2, c3, &curvature);
    const float along = NormalAlongFace(normal, o);
    const double stat = _appearance.StatForce(static_cast<short>(label), o, c1, c2, c3);

    // Single-precision force: appearance scaled by 1.5 then 0.9, curvature by 2.5 and the weight.
    const float appearance = static_cast<float>(1.5 * stat);
    const float force = static_cast<float>(
        0.9 * appearance + _parameters.curvature_weight * static_cast<float>(2.5 * curvature));
    const float m = static_cast<float>(Sign(along)) * force;
    if (m < -1.0f)
        return _topology.MoveFace(o, c1, c2, c3, +1);
    if (m > 1.0f)
        return _topology.MoveFace(o, c1, c2, c3, -1);
    return 0;
}
