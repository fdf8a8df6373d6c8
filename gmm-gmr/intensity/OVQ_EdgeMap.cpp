// The byte edge map of a volume that region competition weighs boundaries with.
#include <algorithm>

#include "features/mcmcEdgeOp3D.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"

void OVQ_InputPreparation::Compute3DCanny(HeapMatrix3D<unsigned char>& edges,
                                          HeapMatrix3D<unsigned char>& volume)
{
    MCMC_EdgeOp3D op;
    // The operator is sized to the volume and filled voxel by voxel before Canny runs on it.
    op.SetDimension(volume.Depth(), volume.Height(), volume.Width());
    for (int z = 0; z < volume.Depth(); ++z)
        for (int y = 0; y < volume.Height(); ++y)
            for (int x = 0; x < volume.Width(); ++x)
                op(z, y, x) = volume(z, y, x);
    SimpleMatrix3D<float> strength;
    op.Canny(strength, 1.0f, nullptr);
    // edges is resized to the volume before it is written. Example: strength 3.2 scales to 160,
    // while 6 would give 300 and is capped at 255.
    edges.SetDimension(volume.Depth(), volume.Height(), volume.Width());
    for (int z = 0; z < volume.Depth(); ++z)
        for (int y = 0; y < volume.Height(); ++y)
            for (int x = 0; x < volume.Width(); ++x)
                edges(z, y, x) =
                    static_cast<unsigned char>(std::min(255.0f, 50.0f * strength(z, y, x)));
}
