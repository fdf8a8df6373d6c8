// The tiny synthetic training set of the training and model-directory tests: 28^3 subjects with
// two blocks of structures (original values 4101 and 300) moved by a subject's offset, their
// intensities by structure with a gain and a texture of the subject.
#ifndef TESTS_SEGMENTATION_TINYTRAININGSET_H
#define TESTS_SEGMENTATION_TINYTRAININGSET_H

#include <filesystem>
#include <string>
#include <system_error>

#include "Public/HeapMatrix.h"
#include "img/ImgIO.h"
#include "tests/segmentation/SegTestSupport.h"

namespace segtest {

constexpr int kSide = 28;

// The labels of a subject whose blocks are moved by offset along x.
inline HeapMatrix3D<short> Labels(int offset)
{
    return MakeVolume<short>(kSide, kSide, kSide, [offset](int z, int y, int x) {
        if (z < 9 || z > 18 || y < 9 || y > 18)
            return 0;
        const int u = x - offset;
        return u >= 8 && u < 14 ? 4101 : (u >= 14 && u < 20 ? 300 : 0);
    });
}

// The subject's image: a level per structure times gain, plus a texture set by seed.
inline HeapMatrix3D<short> Brain(const HeapMatrix3D<short>& labels, double gain, int seed)
{
    return MakeVolume<short>(kSide, kSide, kSide, [&](int z, int y, int x) {
        const int l = labels.Data(z, y, x);
        const int level = l == 4101 ? 900 : (l == 300 ? 1400 : 500);
        return gain * level + ((z * 7 + y * 5 + x * 3 + seed) % 13) * 6;
    });
}

// Writes the three training subjects ("0" the template) as <i>.brain.img / <i>.label.img pairs
// in dir, made if missing; false when a folder or file cannot be written.
inline bool WriteTrainingSource(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return false;
    const int offsets[] = {0, 1, -1};
    for (int i = 0; i < 3; ++i) {
        const HeapMatrix3D<short> labels = Labels(offsets[i]);
        const std::string name = dir + "/" + std::to_string(i);
        if (SaveMatrix3DToImg((name + ".brain.img").c_str(), Brain(labels, 1.0 + 0.1 * i, i)) !=
                1 ||
            SaveMatrix3DToImg((name + ".label.img").c_str(), labels) != 1)
            return false;
    }
    return true;
}

}  // namespace segtest

#endif
