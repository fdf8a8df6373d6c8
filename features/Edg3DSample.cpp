// Construction, images and volume loading, and the intensity statistics of Edg3DSample.
#include "features/Edg3DSample.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Public/RF.h"
#include "Public/mcPublic.h"
#include "features/HaarBankBuilder.h"
#include "features/TypicalBin.h"
#include "img/ImgIO.h"

namespace {

// Builds and feeds the voxel sample: the constructor sets a window of 2 × radius + 1 and builds
// the feature pool, and setSampleLoc moves to a voxel and, only when the volume index changes,
// LoadVolumeFiles reads that volume's image, per-class probability volumes and atlas from
// _dirData. Loading an image, here or through setImgs, also rebuilds its integral volume,
// gradients and intensity statistics, which the feature computations read.
// ComputeNormalizationIntensity takes the offset as a histogram mean, the scale as the
// root-mean-square deviation from it, and a typical intensity of at least 1.
std::string VolumeFileName(const std::string& dir, int volume, const char* suffix)
{
    char number[16];
    // Volume 7 with dir data and suffix .3dm gives data/I00007.3dm.
    std::snprintf(number, sizeof number, "/I%05i", volume);
    return dir + number + suffix;
}

}  // namespace

Edg3DSample::Edg3DSample() = default;

Edg3DSample::Edg3DSample(int numClasses, int radius, const char*)
{
    SetWindow(radius);
    _numClasses = numClasses;
    // Qualified, so this class's own pool is built even for a subclass.
    Edg3DSample::CreateFeatures();
}

Edg3DSample::~Edg3DSample()
{
    DeleteHaarFilterList(_haarFilters);
    ClearAutoContextProb();
}

void Edg3DSample::SetWindow(int radius)
{
    // Radius 3 gives span 6 and extents 7.
    _windowSpan = 2 * radius;
    _windowWidth = _windowHeight = _windowDepth = 2 * radius + 1;
}

void Edg3DSample::setSampleLoc(EdgSampleLoc loc)
{
    _x = loc.x;
    _y = loc.y;
    _z = loc.z;
    // The low corner of the window, e.g. x 20 with radius 3 gives 17; it is updated even when the
    // volume stays loaded.
    const int r = _windowSpan / 2;
    _cornerZ = _z - r;
    _cornerY = _y - r;
    _cornerX = _x - r;
    if (loc.volume == _curVolume)
        return;
    _curVolume = loc.volume;
    LoadVolumeFiles(loc.volume);
}

void Edg3DSample::LoadVolumeFiles(int volume)
{
    ClearAutoContextProb();
    _failedAtlasPath.clear();
    const std::string imagePath = VolumeFileName(_dirData, volume, ".3dm");
    if (!_image.LoadFromFile(imagePath.c_str()) || _image.size() <= 0) {
        // Features of another volume's image would silently train a wrong model.
        std::fprintf(stderr, "Error: cannot read the training image %s\n", imagePath.c_str());
        std::exit(1);
    }
    ComputeNormalizationIntensity();
    PrepareIntegralImage(_itg, _image, true);
    _grad.Set(_image);

    // One slot per class, e.g. class 2 of volume 7 reads I00007_2_prob.3dm; the load results are
    // not checked.
    _contextProbs.assign(static_cast<size_t>(_numClasses > 0 ? _numClasses : 0),
                         HeapMatrix3D<unsigned char>());
    for (int i = 0; i < _numClasses; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%d_prob.3dm", i);
        _contextProbs[static_cast<size_t>(i)].LoadFromFile(
            VolumeFileName(_dirData, volume, suffix).c_str());
    }

    // The Analyze reader ends the process on a missing header; a missing atlas only leaves
    // this one empty.
    HeapMatrix3D<short> atlas16;
    const std::string atlasPath = VolumeFileName(_dirData, volume, "_atlas.img");
    if (DoesFileExist(RemoveFileExtension(atlasPath) + ".hdr"))
        Load3dDataFile(atlasPath.c_str(), atlas16);
    _atlas.SetDimension(atlas16.Depth(), atlas16.Height(), atlas16.Width());
    // Only the low byte of each atlas value is kept, e.g. 300 gives 44 and -1 gives 255; without a
    // header, _atlas takes the shape of the unloaded atlas16.
    for (int z = 0; z < atlas16.Depth(); ++z)
        for (int y = 0; y < atlas16.Height(); ++y)
            for (int x = 0; x < atlas16.Width(); ++x)
                _atlas(z, y, x) =
                    static_cast<unsigned char>(static_cast<uint16_t>(atlas16(z, y, x)) & 0xff);
}

void Edg3DSample::setDirData(char* dir)
{
    if (dir != nullptr)
        _dirData = dir;
}

void Edg3DSample::ClearSample()
{
    _curVolume = -1;
}

void Edg3DSample::setImgs(HeapMatrix3D<unsigned char>& image)
{
    // _curVolume is left as it is, so a later setSampleLoc with the loaded index keeps this image.
    _image = image;
    PrepareIntegralImage(_itg, _image, true);
    ComputeNormalizationIntensity();
    _grad.Set(_image);
}

void Edg3DSample::SetAutoContextProb(HeapMatrix3D<unsigned char>* probs)
{
    ClearAutoContextProb();
    if (probs == nullptr || _numClasses <= 0)
        return;
    // probs must point to at least _numClasses volumes; each is copied.
    _contextProbs.assign(probs, probs + _numClasses);
}

void Edg3DSample::ClearAutoContextProb()
{
    _contextProbs.clear();
}

Curvature3D<unsigned char>& Edg3DSample::Get3DCurvature()
{
    return _curvature;
}

void Edg3DSample::SetNormParam(float s)
{
    _intensityScale = s;
}

void Edg3DSample::ComputeNormalizationIntensity()
{
    RF histogram;  // its construction takes one draw of the process-wide generator
    histogram.Set(0, 256, 4);
    const int d = _image.Depth(), h = _image.Height(), w = _image.Width();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                histogram.AddOneBin(_image.Data(z, y, x), 1);

    // The sum of the bin centres times their counts: the stored models use this offset.
    _intensityOffset = static_cast<float>(histogram.GetMean());

    float accumulator = 0.0f;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Voxels 10 and 30 with offset 20 give (100 + 100) / 2 = 100 below, so the scale
                // is 10.
                const float diff = static_cast<float>(_image.Data(z, y, x)) - _intensityOffset;
                accumulator += static_cast<float>(double(diff) * double(diff));
            }
    // An empty image gives 0 / 0, a NaN, which the check below turns into 1.
    const double count = double(_image.size() > 0 ? _image.size() : 0);
    _intensityScale = static_cast<float>(std::sqrt(double(accumulator) / count));
    // A flat or empty image has no spread; dividing by it would make every feature NaN.
    if (!(_intensityScale > 0.0f) || !std::isfinite(_intensityScale))
        _intensityScale = 1.0f;

    histogram.normalize();
    const double t = SearchTypicalBinPeakWalk(histogram);
    // A typical bin below 1, e.g. 0.4, is raised to 1.
    _typicalIntensity = t < 1 ? 1.0f : static_cast<float>(t);
}
