// Linear transform records of the segmentation program (OVQ_Rgl::ReadFile): 720 bytes, or the
// older 688.
#include <cstring>

#include "fuzz_support.h"
#include "img/ovqRgl.h"

namespace {

void PutDouble(fuzz_support::Bytes& b, size_t offset, double value)
{
    std::memcpy(b.data() + offset, &value, 8);
}

// The segmentation program writes no transform records; seeds are laid out field by field
// (matrix, then the standard and reslice names and descriptions, the comment and the rest).
void WriteSeeds(const std::string& dir)
{
    fuzz_support::Bytes record(OvqRglRecord::kSize, 0);
    for (int i = 0; i < 4; ++i)
        PutDouble(record, 8 * (5 * i), 1.0);
    PutDouble(record, 8 * 12, 2.5);
    std::memcpy(record.data() + 128, "standard.img", 12);
    std::memcpy(record.data() + 128 + 128 + 40, "reslice.img", 11);
    fuzz_support::WriteFile(dir + "/current.rgl", record);
    record.resize(OvqRglRecord::kOldSize);
    fuzz_support::WriteFile(dir + "/old.rgl", record);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OVQ_Rgl transform;
    if (transform.ReadFile(fuzz_support::TakeInput("in.rgl", data, size).c_str()))
        transform.TransformPoint(Point3D<double>(1.0, 2.0, 3.0));
    return 0;
}
