// A sulcus line-object ".obj" file, read as a sulcus and then drawn into a small label volume
// and compared with itself, as the sulcus tools do with the sulci they read.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sulci/Sulci_SulcusTools.h"
#include "sulci/Sulcus.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    std::vector<Point3D<double>> points;
    for (int i = 0; i < 9; ++i)
        points.push_back(Point3D<double>(i, 10 - i, 0.5 * i));
    Sulci_SulcusTools::SaveToObj(points, (dir + "/tools.obj").c_str(), nullptr);
    Rect3D<int> box;
    box.Set(4, 3, 2, 40, 30, 20);
    Sulci_SulcusTools::SaveToObj(points, (dir + "/box.obj").c_str(), &box);
    fuzz_support::WriteFile(dir + "/empty.obj", nullptr, 0);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("in.obj", data, size);
    std::vector<Sulcus> sulci(1);
    if (!sulci[0].LoadFromFile(path.c_str()))
        return 0;
    HeapMatrix3D<short> labels;
    labels.SetDimension(8, 8, 8);
    labels.SetZero();
    Sulci_SulcusTools::LabelSulci(sulci, labels);
    Sulci_SulcusTools::LabelSulciEndingPoints(sulci, labels, false);
    volatile double self = sulci[0].Distance(sulci[0]);
    (void)self;
    return 0;
}
