// The histogram model of the appearance set (learning, saving and loading the per-label
// likelihoods) and the appearance forces that the boundary evolution asks for.
#include <cassert>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "appearance/ovqAppearanceAll.h"
#include "Public/InputFile.h"
#include "Public/OutputFiles.h"
#include "Public/PathNames.h"
#include "safefiles/WriteFile.h"

namespace {

std::string LikelihoodPath(const char* dir, int label)
{
    // For example, label 7 gives the file "7.apr" inside dir.
    return PathIn(dir, (std::to_string(label) + ".apr").c_str());
}

// Entry i of p as a single-precision probability; 0 for an index p does not have.
float EntryOf(const VectorZo<double>& p, int i)
{
    // The guard keeps a label beyond the class count from indexing past p. Such a label reads as
    // probability 0, below StatForceDiscriminative's threshold.
    return i >= 0 && i < p.size() ? static_cast<float>(p.Data(i)) : 0.0f;
}

// The voxel of the pair (k, j, i) offset by `scale` times the step from a to b.
void Offset(int& k, int& j, int& i, int ka, int ja, int ia, int kb, int jb, int ib, int scale)
{
    // For A = (5, 5, 5) and B = (5, 5, 6), scale 2 gives (5, 5, 7) and scale -2 gives (5, 5, 3).
    k = ka + scale * (kb - ka);
    j = ja + scale * (jb - ja);
    i = ia + scale * (ib - ia);
}

}  // namespace

bool OVQ_AppearanceAll::SaveToFile(const char* dir)
{
    // The marker and every histogram are put in place together: a failed write leaves the
    // earlier model files as they were.
    safefiles::FileSet files;
    // The marker carries no content: its writer only returns true, and its presence alone is what
    // LoadHistogramModelFromFile tests.
    bool written =
        safefiles::WriteMember(files, PathIn(dir, "appearance.mod"), [](FILE*) { return true; });
    // Labels that are not valid get no file. The loop stops at the first failed write, and Commit
    // is then skipped.
    for (int i = 0; i < kNumLabels && written; ++i)
        if (_v_region_valid.Data(i))
            written = WriteMemberFromStream(files, LikelihoodPath(dir, i), [&](std::ostream& out) {
                RegionLikelihood(i) >> out;
                return !out.fail();
            });
    return written && files.Commit();
}

bool OVQ_AppearanceAll::LoadHistogramModelFromFile(const char* dir)
{
    // The marker's presence is what tells a saved histogram model.
    const std::string markerPath = PathIn(dir, "appearance.mod");
    const InputFile marker(markerPath);
    // A missing marker returns false before any likelihood or validity flag is touched.
    if (!ModelFileOpenedOrMissing(marker, markerPath) || !marker.IsOpen())
        return false;
    for (int i = 0; i < kNumLabels; ++i) {
        const std::string path = LikelihoodPath(dir, i);
        // A present but irregular file aborts the loop, with labels 0..i-1 already replaced and
        // _model_type unchanged.
        if (!ModelFileIsRegularOrMissing(path))
            return false;
        // A missing or unreadable file leaves that label invalid; LoadFromFile keeps its old
        // histograms.
        _v_region_valid(i) = RegionLikelihood(i).LoadFromFile(path.c_str());
    }
    _model_type = 0;
    return true;
}

bool OVQ_AppearanceAll::LearnAppearanceModelIid(const HeapMatrix3D<short>& image,
                                                const HeapMatrix3D<short>& labels, const char* dir,
                                                int first, int last, int offset)
{
    if (image.Depth() < labels.Depth() || image.Height() < labels.Height() ||
        image.Width() < labels.Width()) {
        std::printf("the image is smaller than the label volume\n");
        return false;
    }
    for (OVQ_AprncRegionLikelihood& likelihood : _vc_region_likelihood)
        likelihood.Prob().Set(0, 255, 5);
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                const int h = labels.Data(z, y, x);
                // Label values outside 0..255, including negative ones, are skipped rather than
                // indexing past the likelihoods.
                if (h >= 0 && h < kNumLabels)
                    RegionLikelihood(h).Prob().AddOneBin(image.Data(z, y, x), 1.0);
            }
    // The kernel sums to 1, so smoothing spreads the counts to neighbouring bins without changing
    // their total.
    VectorZo<double> kernel(3);
    kernel(0) = 0.25;
    kernel(1) = 0.5;
    kernel(2) = 0.25;
    for (int i = 0; i < kNumLabels; ++i) {
        OVQ_AprncRegionLikelihood& likelihood = RegionLikelihood(i);
        likelihood.Prob().Smooth(kernel);
        _v_region_valid(i) = likelihood.Prob().normalize();
        likelihood.FromProbToEnergy();
    }
    bool saved = true;
    // For first = -2, last = 3 and offset = 10, labels 0..3 go to "10.apr" through "13.apr".
    // Because saved stands after the call, a failed save does not skip the remaining files.
    for (int i = first < 0 ? 0 : first; i <= last && i < kNumLabels; ++i)
        saved = RegionLikelihood(i).SaveToFile(LikelihoodPath(dir, offset + i).c_str()) && saved;
    return saved;
}

bool OVQ_AppearanceAll::NeighnoringRegions(int& z1, int& y1, int& x1, int& z2, int& y2, int& x2,
                                           char o, int z, int y, int x)
{
    z2 = z1 = z;
    y2 = y1 = y;
    x2 = x1 = x;
    // With o outside 0..2, both voxels are (z, y, x) itself.
    if (o == 0)
        z1 = z - 1;
    else if (o == 1)
        y1 = y - 1;
    else if (o == 2)
        x1 = x - 1;
    return _pmx3d_label != nullptr && _pmx3d_label->Valid(z1, y1, x1) &&
           _pmx3d_label->Valid(z2, y2, x2);
}

bool OVQ_AppearanceAll::FirstCarries(short id_region, int k1, int j1, int i1, int k2, int j2,
                                     int i2) const
{
    if (_pmx3d_label->Data(k1, j1, i1) == id_region)
        return true;
    assert(_pmx3d_label->Data(k2, j2, i2) == id_region);
    return false;
}

double OVQ_AppearanceAll::StatForce(short id, char o, int z, int y, int x)
{
    if (_model_type == 0)
        return StatForceIid(id, o, z, y, x);
    if (_model_type >= 1 && _model_type <= 3)
        return StatForceDiscriminative(id, o, z, y, x);
    return 0.0;
}

double OVQ_AppearanceAll::StatForceIid(short id, char o, int z, int y, int x)
{
    int k1, j1, i1, k2, j2, i2;
    // The image must hold both voxels too: the forces read it at the label map's coordinates.
    if (!NeighnoringRegions(k1, j1, i1, k2, j2, i2, o, z, y, x) || !_mx3d_image.Valid(k1, j1, i1) ||
        !_mx3d_image.Valid(k2, j2, i2))
        return 0.0;
    // A is the voxel carrying id and B the other; the two energies are each voxel's intensity
    // scored by its own label's likelihood.
    const bool firstIsA = FirstCarries(id, k1, j1, i1, k2, j2, i2);
    const int ka = firstIsA ? k1 : k2, ja = firstIsA ? j1 : j2, ia = firstIsA ? i1 : i2;
    const int kb = firstIsA ? k2 : k1, jb = firstIsA ? j2 : j1, ib = firstIsA ? i2 : i1;
    const int labelB = _pmx3d_label->Data(kb, jb, ib);
    const float energyA =
        static_cast<float>(RegionLikelihood(id).Energy(_mx3d_image.Data(ka, ja, ia)));
    float energyB =
        static_cast<float>(RegionLikelihood(labelB).Energy(_mx3d_image.Data(kb, jb, ib)));
    // A neighbour of background counts three quarters.
    if (labelB == 0)
        energyB = static_cast<float>(0.75 * energyB);
    // The force is positive when B fits its label worse than A fits id. For example, energyA 2 and
    // a background energyB 5 give 0.75 * 5 - 2 = 1.75.
    return energyB - energyA;
}

double OVQ_AppearanceAll::StatForceDiscriminative(short id, char o, int z, int y, int x)
{
    int k1, j1, i1, k2, j2, i2;
    if (!NeighnoringRegions(k1, j1, i1, k2, j2, i2, o, z, y, x))
        return 0.0;
    const bool firstIsA = FirstCarries(id, k1, j1, i1, k2, j2, i2);
    const int ka = firstIsA ? k1 : k2, ja = firstIsA ? j1 : j2, ia = firstIsA ? i1 : i2;
    const int kb = firstIsA ? k2 : k1, jb = firstIsA ? j2 : j1, ib = firstIsA ? i2 : i1;
    VectorZo<double> p;
    // p is reused for both voxels; each entry is read before the next call overwrites it.
    Discriminative(p, ka, ja, ia);
    const float pA = EntryOf(p, id);
    Discriminative(p, kb, jb, ib);
    const float pB = EntryOf(p, _pmx3d_label->Data(kb, jb, ib));
    // If neither probability reaches 0.05 the force is 0; if only A's does it is +10, and if only
    // B's it is -10. Otherwise it is 4 ln(pA / pB); for example pA 0.4 and pB 0.1 give about 5.55.
    constexpr double kThreshold = 0.05;
    const bool aHolds = pA >= kThreshold, bHolds = pB >= kThreshold;
    if (!aHolds && !bHolds)
        return 0.0;
    if (!bHolds)
        return 10.0;
    if (!aHolds)
        return -10.0;
    const float difference = std::log(pA) - std::log(pB);
    return 4.0f * difference;
}

double OVQ_AppearanceAll::EdgeForce(short id, char o, int z, int y, int x)
{
    int k1, j1, i1, k2, j2, i2;
    if (_p_discrm_model == nullptr || !NeighnoringRegions(k1, j1, i1, k2, j2, i2, o, z, y, x))
        return 0.0;
    // Unlike the statistical forces, there is no assertion here; when neither voxel carries id,
    // voxel 2 is taken as A.
    const bool firstIsA = _pmx3d_label->Data(k1, j1, i1) == id;
    const int ka = firstIsA ? k1 : k2, ja = firstIsA ? j1 : j2, ia = firstIsA ? i1 : i2;
    const int kb = firstIsA ? k2 : k1, jb = firstIsA ? j2 : j1, ib = firstIsA ? i2 : i1;
    auto logEdge = [this](int k, int j, int i) {
        const float e = static_cast<float>(_p_discrm_model->ComputeEdgeProb(k, j, i));
        // The 1/255 term keeps the logarithm finite at zero edge probability: log(1/255) is about
        // -5.54.
        return std::log(e + 1.0 / 255.0);
    };
    int ko, jo, io, ki, ji, ii;
    Offset(ko, jo, io, ka, ja, ia, kb, jb, ib, 2);   // one voxel beyond B
    Offset(ki, ji, ii, ka, ja, ia, kb, jb, ib, -2);  // two voxels from A on its own side
    const double atA = logEdge(ka, ja, ia);
    double d1 = logEdge(ko, jo, io) - atA;
    double d2 = atA - logEdge(ki, ji, ii);
    // d1 keeps only a rise of edge strength outward past B, and d2 only a fall toward A. The
    // larger magnitude wins, a tie goes to d1, and the result is scaled by 4; for d1 = 0.3 and d2
    // = -0.5 the force is -2.0.
    if (d1 < 0)
        d1 = 0;
    if (d2 > 0)
        d2 = 0;
    return std::fabs(d1) >= std::fabs(d2) ? 4 * d1 : 4 * d2;
}
