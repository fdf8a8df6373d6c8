/*
 * This fits a one-dimensional intensity mixture for each label of a labelled image. The
 * constructor makes one GaussianMixture for each label value 0 to largestLabel. The volume
 * overload of Direct_Structure_GMM collects every step-th sample of each label with
 * loadStructRawData, then runs initEM_TimeSplit and doEM for each label from 1 upward. The file
 * overload loads both volumes, checks that the label volume covers the image, narrows the labels
 * to bytes and then calls the volume overload.
 */
#include "gmm-gmr/BrainGMM.h"

#include <cstdio>

#include "img/ImgIO.h"

CBrainGMM::CBrainGMM(int numStates, int largestLabel)
    : _numStates(numStates),
      _numModels(largestLabel + 1 > 0 ? largestLabel + 1 : 0),
      _models(_numModels)
{
    for (GaussianMixture& m : _models)
        m.Initializer(_numStates, 1);
}

// Delegates to the main constructor with 1 state and models for labels 0 and 1.
CBrainGMM::CBrainGMM() : CBrainGMM(1, 1) {}

int CBrainGMM::Direct_Structure_GMM(HeapMatrix3D<short>& image, HeapMatrix3D<unsigned char>& labels,
                                    int step)
{
    if (_numModels < 1)
        return 0;
    // Entry l receives the samples of label l.
    std::vector<Matrix2> data(_numModels);
    if (!loadStructRawData(image, labels, data.data(), _numModels, step))
        return -1;
    // The loop starts at 1, so the background label 0 is never fitted.
    for (int l = 1; l < _numModels; ++l) {
        // A label with no samples keeps its previous mixture, and doEM, which asserts at least one
        // row, is not run on it.
        if (data[l].RowSize() == 0)
            continue;
        _models[l].initEM_TimeSplit(_numStates, data[l]);
        _models[l].doEM(data[l]);
    }
    return 0;
}

int CBrainGMM::Direct_Structure_GMM(const char* imagePath, const char* labelPath, int step)
{
    HeapMatrix3D<short> image;
    HeapMatrix3D<short> labelFile;
    if (!Load3dDataFile(imagePath, image) || !Load3dDataFile(labelPath, labelFile)) {
        std::printf("Direct_Structure_GMM: cannot read %s or %s\n",
                    imagePath ? imagePath : "(null)", labelPath ? labelPath : "(null)");
        return -1;
    }
    // Only a label volume smaller than the image is refused; a larger one is accepted and its
    // extra voxels are ignored.
    if (labelFile.Depth() < image.Depth() || labelFile.Height() < image.Height() ||
        labelFile.Width() < image.Width()) {
        std::printf("Direct_Structure_GMM: the label volume %s is smaller than the image\n",
                    labelPath);
        return -1;
    }
    HeapMatrix3D<unsigned char> labels;
    labels.SetDimension(image.Depth(), image.Height(), image.Width());
    // Only the low byte of each label is kept, so 257 becomes 1 and -1 becomes 255.
    for (int z = 0; z < image.Depth(); ++z)
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                labels(z, y, x) = static_cast<unsigned char>(labelFile(z, y, x) & 0xFF);
    return Direct_Structure_GMM(image, labels, step);
}
