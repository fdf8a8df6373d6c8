// The tracing weights file "sulci_params.txt", read into a weight table and written back.
#include <string>

#include "fuzz_support.h"
#include "sulci/DP_ParamSulcus.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    DP_Parameters table;
    // The first seed is a default-constructed table, written as it is.
    table.SaveToFile((dir + "/default.txt").c_str());
    // The second seed differs from the first in its entry count and in one changed value of entry
    // 1.
    table.Entries().resize(3);
    table.Entries()[1].ChangeParamBy(3, 0.25f);
    table.SaveToFile((dir + "/three.txt").c_str());
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("sulci_params.txt", data, size);
    DP_Parameters table;
    // Only a table that read successfully is written back, and into a separate file, so the input
    // file stays as it was.
    if (table.ReadFromFile(path.c_str()))
        table.SaveToFile(fuzz_support::WorkFile("out.txt").c_str());
    return 0;
}
