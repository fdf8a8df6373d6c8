// Data sets of voxel intensities for the mixtures: all non-zero voxels of a volume file, or
// those of every label of a label volume. Both scan x outermost and z innermost, the order
// that decides which voxels a sampling step takes.
#include <cstdio>
#include <vector>

#include "gmm-gmr/GaussianMixture.h"
#include "img/ImgIO.h"

namespace {

// Calls f(z, y, x) over the image in the mixtures' scan order.
template <class F>
void ScanXOuter(const HeapMatrix3D<short>& image, F f)
{
    for (int x = 0; x < image.Width(); ++x)
        for (int y = 0; y < image.Height(); ++y)
            for (int z = 0; z < image.Depth(); ++z)
                f(z, y, x);
}

}  // namespace

Matrix2 GaussianMixture::loadImgRawData(const char* path, int step)
{
    Matrix2 data;
    HeapMatrix3D<short> image;
    if (!Load3dDataFile(path, image))
        return data;
    if (step < 1)
        step = 1;
    std::vector<double> taken;
    long long count = 0;
    ScanXOuter(image, [&](int z, int y, int x) {
        const short v = image(z, y, x);
        if (v != 0 && ++count % step == 0)
            taken.push_back(v);
    });
    data.Resize(static_cast<unsigned>(taken.size()), 1, false);
    for (unsigned t = 0; t < taken.size(); ++t)
        data(t, 0) = taken[t];
    return data;
}

bool loadStructRawData(HeapMatrix3D<short>& image, HeapMatrix3D<unsigned char>& labels,
                       Matrix2* data, int numLabels, int step)
{
    if (data == nullptr || numLabels < 1 || step < 1) {
        std::printf("loadStructRawData: no data sets or a sampling step below 1\n");
        return false;
    }
    if (labels.Depth() < image.Depth() || labels.Height() < image.Height() ||
        labels.Width() < image.Width()) {
        std::printf("loadStructRawData: the label volume is smaller than the image\n");
        return false;
    }
    std::vector<long long> seen(numLabels, 0);
    std::vector<unsigned> taken(numLabels, 0);
    long long skipped = 0;
    // Visits the voxels that a label's sampling takes, in scan order.
    auto forEachTaken = [&](auto visit) {
        std::fill(seen.begin(), seen.end(), 0);
        ScanXOuter(image, [&](int z, int y, int x) {
            const short v = image(z, y, x);
            if (v == 0)
                return;
            const int l = labels(z, y, x);
            if (l >= numLabels) {
                ++skipped;
                return;
            }
            if (++seen[l] % step == 0)
                visit(l, v);
        });
    };
    forEachTaken([&](int l, short) { ++taken[l]; });
    if (skipped > 0)
        std::printf("loadStructRawData: %lld voxels with labels of %d or more are skipped\n",
                    skipped, numLabels);
    for (int l = 0; l < numLabels; ++l)
        if (taken[l] > 0)
            data[l].Resize(taken[l], 1, false);
    std::fill(taken.begin(), taken.end(), 0);
    forEachTaken([&](int l, short v) { data[l](taken[l]++, 0) = v; });
    return true;
}
