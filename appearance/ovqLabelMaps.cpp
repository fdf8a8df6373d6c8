// Label maps from class probabilities: the smoothed labelling of the cascade, the most probable
// class of a vector and the seed labelling of the boundary evolution.
#include <cmath>

#include "appearance/ovqAppearDiscrmModel.h"

namespace {

// The six face neighbours (plane, row, column) in the order the sweeps read them.
constexpr int kNeighbourDz[6] = {-1, 1, 0, 0, 0, 0};
constexpr int kNeighbourDy[6] = {0, 0, 0, -1, 0, 1};
constexpr int kNeighbourDx[6] = {0, 0, -1, 0, 1, 0};
constexpr int kSmoothingSweeps = 5;

// Most probable class per voxel; ties go to the lower class.
void MostProbableClasses(HeapMatrix3D<unsigned char>* probs, int numClasses,
                         HeapMatrix3D<unsigned char>& labels)
{
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                int best = 0;
                unsigned char value = probs[0](z, y, x);
                for (int c = 1; c < numClasses; ++c)
                    if (probs[c](z, y, x) > value) {
                        best = c;
                        value = probs[c](z, y, x);
                    }
                labels(z, y, x) = static_cast<unsigned char>(best);
            }
}

// The class of least energy n x s - ln(byte) at an inner voxel, n the neighbours that differ
// from the class; the voxel's own class when all six neighbours agree with it or no class has
// a non-zero byte.
unsigned char SmoothedClass(HeapMatrix3D<unsigned char>* probs, int numClasses,
                            HeapMatrix3D<unsigned char>& labels, int z, int y, int x, float s)
{
    const unsigned char current = labels(z, y, x);
    unsigned char neighbours[6];
    bool allAgree = true;
    for (int i = 0; i < 6; ++i) {
        neighbours[i] = labels(z + kNeighbourDz[i], y + kNeighbourDy[i], x + kNeighbourDx[i]);
        allAgree = allAgree && neighbours[i] == current;
    }
    if (allAgree)
        return current;
    float best = 1000000.0f;
    unsigned char choice = current;
    for (int c = 0; c < numClasses; ++c) {
        const unsigned char b = probs[c](z, y, x);
        if (!(b > 0.05))
            continue;
        int differing = 0;
        for (unsigned char n : neighbours)
            differing += n != c;
        const float disagreement = static_cast<float>(differing) * s;
        const float energy = static_cast<float>(static_cast<double>(disagreement) -
                                                std::log(static_cast<double>(b)));
        if (energy < best) {
            best = energy;
            choice = static_cast<unsigned char>(c);
        }
    }
    return choice;
}

}  // namespace

void OVQ_AppearDiscrmModel::PerformSmoothing(HeapMatrix3D<unsigned char>* probs,
                                             HeapMatrix3D<unsigned char>& labels, float smoothness)
{
    const int depth = _rect.depth(), height = _rect.height(), width = _rect.width();
    labels.SetDimension(depth, height, width);
    labels.SetZero();
    if (_num_classes < 1)
        return;
    MostProbableClasses(probs, _num_classes, labels);
    if (!(std::fabs(smoothness) > 0.0f))
        return;
    // In place: a voxel sees the labels changed earlier in the same sweep. The outermost
    // layer of the box is never changed.
    for (int sweep = 0; sweep < kSmoothingSweeps; ++sweep)
        for (int z = 1; z < depth - 1; ++z)
            for (int y = 1; y < height - 1; ++y)
                for (int x = 1; x < width - 1; ++x)
                    labels(z, y, x) =
                        SmoothedClass(probs, _num_classes, labels, z, y, x, smoothness);
}

int OVQ_AppearDiscrmModel::MaxProbClass(const VectorZo<double>& p) const
{
    if (p.size() == 0)
        return -1;
    float largest = static_cast<float>(p.Data(0));
    int index = 0;
    for (int i = 1; i < p.size(); ++i)
        if (p.Data(i) > largest) {
            largest = static_cast<float>(p.Data(i));
            index = i;
        }
    return index;
}

void OVQ_AppearDiscrmModel::GetSeedRegions(HeapMatrix3D<unsigned char>& seeds, bool keepTwo)
{
    if (_pmx3d_image == nullptr) {
        seeds.Empty();
        return;
    }
    HeapMatrix3D<unsigned char> grid;
    grid.SetDimension(_rect.depth() / 2, _rect.height() / 2, _rect.width() / 2);
    VectorZo<double> p;
    if (grid.size() > 0) {
        for (int i = 0; i < grid.Depth(); ++i)
            for (int k = 0; k < grid.Height(); ++k)
                for (int m = 0; m < grid.Width(); ++m) {
                    ComputeMultiClassDiscriminative(p, 2 * i + _rect.front(), 2 * k + _rect.top(),
                                                    2 * m + _rect.left(), 0);
                    grid(i, k, m) = static_cast<unsigned char>(MaxProbClass(p));
                }
        grid.RelabelToBackground(false, keepTwo, nullptr);
    }
    const HeapMatrix3D<unsigned char>& image = *_pmx3d_image;
    seeds.SetDimension(image.Depth(), image.Height(), image.Width());
    seeds.SetZero();
    // Divisions truncate toward zero: the voxel just before the box takes the first cell too.
    for (int j = 0; j < seeds.Depth(); ++j)
        for (int l = 0; l < seeds.Height(); ++l)
            for (int n = 0; n < seeds.Width(); ++n) {
                const int gi = (j - _rect.front()) / 2, gk = (l - _rect.top()) / 2,
                          gm = (n - _rect.left()) / 2;
                if (grid.Valid(gi, gk, gm))
                    seeds(j, l, n) = grid.Data(gi, gk, gm);
            }
}
