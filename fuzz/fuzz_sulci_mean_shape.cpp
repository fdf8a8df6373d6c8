// The mean sulcus shape "Mean_shape.txt" of the dynamic-programming tracer.
#include <string>

#include "fuzz_support.h"
#include "sulci/ovqDynamicProgramming.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    // 23 is the length of the three-line text; the string's terminating NUL is not written.
    fuzz_support::WriteFile(dir + "/shape.txt",
                            reinterpret_cast<const uint8_t*>("1 2 3\n4.5 5 6\n-7 8e1 9\n"), 23);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The returned path is unused: GetMeanShape gets only the directory, so the input must be
    // stored under the name Mean_shape.txt.
    fuzz_support::TakeInput("Mean_shape.txt", data, size);
    OVQ_DynamicProgramming dp;
    dp.GetMeanShape(fuzz_support::WorkDir().c_str());
    return 0;
}
