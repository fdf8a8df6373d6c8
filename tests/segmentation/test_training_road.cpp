// The program's two roads on tiny synthetic subjects: "-r 1" prepares the training directory
// and trains a two-stage cascade, the files are laid out as a model directory the way
// scripts/assemble-model-dir.sh does, and a held-out subject is segmented into its original
// label values (above 255) at the input's size.
#include <cmath>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/ovqExecute.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using namespace segtest;

constexpr int kSide = 28;

// Two blocks (original values 4101 and 300) moved by a subject's offset, intensities by
// structure with a gain and a texture of the subject.
HeapMatrix3D<short> Labels(int offset)
{
    return MakeVolume<short>(kSide, kSide, kSide, [offset](int z, int y, int x) {
        if (z < 9 || z > 18 || y < 9 || y > 18)
            return 0;
        const int u = x - offset;
        return u >= 8 && u < 14 ? 4101 : (u >= 14 && u < 20 ? 300 : 0);
    });
}

HeapMatrix3D<short> Brain(const HeapMatrix3D<short>& labels, double gain, int seed)
{
    return MakeVolume<short>(kSide, kSide, kSide, [&](int z, int y, int x) {
        const int l = labels.Data(z, y, x);
        const int level = l == 4101 ? 900 : (l == 300 ? 1400 : 500);
        return gain * level + ((z * 7 + y * 5 + x * 3 + seed) % 13) * 6;
    });
}

class TrainingRoad : public SegTest
{
protected:
    int Run(std::initializer_list<std::string> args, std::string& out)
    {
        Args argv(args);
        return ExecuteCaptured(argv, out);
    }
};

TEST_F(TrainingRoad, TrainsAModelThatSegmentsAHeldOutSubject)
{
    const std::string source = Path("source"), training = Path("training");
    std::filesystem::create_directories(source);
    const int offsets[] = {0, 1, -1};
    for (int i = 0; i < 3; ++i) {
        const HeapMatrix3D<short> labels = Labels(offsets[i]);
        const std::string name = source + "/" + std::to_string(i);
        ASSERT_EQ(SaveMatrix3DToImg((name + ".brain.img").c_str(), Brain(labels, 1.0 + 0.1 * i, i)),
                  1);
        ASSERT_EQ(SaveMatrix3DToImg((name + ".label.img").c_str(), labels), 1);
    }
    std::string out;
    ASSERT_EQ(Run({"segmira-gmm", "-r", "1", source, training, "-n", "2", "-t", "2"}, out),
              kExecuteDone)
        << out;
    EXPECT_EQ(gmmtest::ReadText(training + "/label_mapping.txt"), "0  0\n300  1\n4101  2\n");

    // The model directory.
    const std::string appearance = Path("model/appearance");
    std::filesystem::create_directories(appearance);
    for (const char* name : {"setting.txt", "label_mapping.txt", "atlas.3dm", "known.3dm",
                             "mri_intensity_template.3dm", "mri_intensity_common.3dm"})
        std::filesystem::copy_file(training + "/" + name, appearance + "/" + name);
    std::filesystem::copy_file(training + "/1/clf", appearance + "/clf");
    std::filesystem::copy_file(training + "/2/clf", appearance + "/clf1");

    const HeapMatrix3D<short> truth = Labels(2);
    ASSERT_EQ(SaveMatrix3DToImg(Path("heldout.img").c_str(), Brain(truth, 1.15, 5)), 1);
    ASSERT_EQ(
        Run({"segmira-gmm", Path("heldout.img"), Path("labels.img"), "-m", Path("model")}, out),
        kExecuteDone)
        << out;
    EXPECT_NE(out.find("context iteration 2\n"), std::string::npos) << out;
    HeapMatrix3D<short> labels;
    ASSERT_TRUE(ReadImgToMatrix3D(Path("labels.img").c_str(), labels));
    ASSERT_EQ(labels.Depth(), kSide);
    ASSERT_EQ(labels.Height(), kSide);
    ASSERT_EQ(labels.Width(), kSide);
    // Each structure found where it is, moved 2 voxels beyond where any training subject has it
    // (measured: a Dice of 0.833 for both).
    for (int value : {300, 4101}) {
        int both = 0, result = 0, reference = 0;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const int v = labels(z, y, x);
                    ASSERT_TRUE(v == 0 || v == 300 || v == 4101) << v;
                    result += v == value;
                    reference += truth.Data(z, y, x) == value;
                    both += v == value && truth.Data(z, y, x) == value;
                }
        EXPECT_GT(2.0 * both / (result + reference), 0.75)
            << value << ": " << result << " " << reference << " " << both;
    }
}

}  // namespace
