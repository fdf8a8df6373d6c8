// The end-point boxes file "sulci_endings.txt", read as the sulcus detector does; the boxes of
// the first sulcus then drive both tracers over a small probability volume.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sulci/SulciEndingsFile.h"
#include "sulci/ovqCurveEvolution.h"
#include "sulci/ovqDynamicProgramming.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    // Each sulcus is a start box and an end box, and Set takes six numbers for each box; this file
    // holds two sulci.
    std::vector<OVQ_EndPoint> starts(2), ends(2);
    starts[0].Set(8, 10, 8, 1, 1, 1);
    ends[0].Set(8, 10, 34, 1, 1, 1);
    starts[1].Set(14, 6, 20, 2, 1.5f, 1);
    ends[1].Set(14, 30, 20, 1, 1, 1);
    WriteSulciEndings((dir + "/two.txt").c_str(), starts, ends);
    // assign replaces both lists with one default box each, so small.txt holds a single sulcus.
    starts.assign(1, OVQ_EndPoint());
    ends.assign(1, OVQ_EndPoint());
    starts[0].Set(2, 2, 1, 0, 0, 0);
    ends[0].Set(2, 3, 9, 1, 0, 0);
    WriteSulciEndings((dir + "/small.txt").c_str(), starts, ends);
}

// The volume is 6 x 6 x 12, indexed (z, y, x). The plane z == 2 is 200 where y is 0 to 3, and
// every other voxel is (x*7 + y*3 + z) % 40. For example, x=11, y=5, z=5 gives 97 % 40 = 17.
HeapMatrix3D<unsigned char> Probabilities()
{
    HeapMatrix3D<unsigned char> v;
    v.SetDimension(6, 6, 12);
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                v(z, y, x) =
                    static_cast<unsigned char>((z == 2 && y <= 3) ? 200 : (x * 7 + y * 3 + z) % 40);
    return v;
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("sulci_endings.txt", data, size);
    std::vector<OVQ_EndPoint> starts, ends;
    ReadSulciEndings(path.c_str(), starts, ends);
    // Only the first sulcus is traced, and the [0] indexing below needs at least one start box and
    // one end box.
    if (starts.empty() || ends.empty())
        return 0;
    // The volume is built once, on the first input, and the same object is passed to the tracers
    // for every later input.
    static HeapMatrix3D<unsigned char> prob = Probabilities();
    OVQ_DynamicProgramming dp;
    dp.Initialize(starts[0].Center(), starts[0].HalfSize(), ends[0].Center(), ends[0].HalfSize(),
                  prob, prob, &prob);
    dp.Detect(DP_ParamSulcus());
    Rect3D<int> box;
    // The corner values 11, 5 and 5 equal the volume's last x, y and z indices.
    box.Set(0, 0, 0, 11, 5, 5);
    OVQ_CurveEvolution ce;
    ce.Initialize(starts[0].Center(), starts[0].HalfSize(), ends[0].Center(), ends[0].HalfSize(),
                  prob, box);
    ce.Evolve();
    return 0;
}
