// The point lists of the developer line drawing: a count, then that many points of three reals.
// The points read are drawn into a small volume, so that every coordinate the reader lets
// through reaches the voxel arithmetic.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "segmentation/ovqDeveloperVolumes.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    FILE* file = std::fopen((dir + "/points").c_str(), "wt");
    if (file == nullptr)
        return;
    std::fprintf(file, "3\n%f  %f  %f\n%f  %f  %f\n%f  %f  %f\n", -4.0, -21.0, 16.0, -7.5, -26.0,
                 11.0, 0.9999999, -21.0, 16.0);
    std::fclose(file);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("points", data, size);
    std::vector<Point3D<float>> points;
    ReadBrainLinePoints(path.c_str(), points);
    HeapMatrix3D<short> volume;
    volume.SetDimension(8, 10, 12);
    volume.InitValue(0);
    DrawBrainLinePoints(points, volume);
    return 0;
}
