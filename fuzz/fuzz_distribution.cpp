// Binned distributions (RF): the byte record from a stream and the text file.
#include <fstream>
#include <sstream>

#include "Public/RF.h"
#include "fuzz_support.h"

namespace {

// The same RF is written both as a text file by Save and as a byte record by operator>>, one seed
// for each of the two readers below.
void WriteSeeds(const std::string& dir)
{
    RF distribution;
    distribution.Set(-1.0, 3.0, 0.5);
    distribution.SetOneBin(0.5, 2.0);
    distribution.SetOneBin(2.0, 1.0);
    distribution.Save((dir + "/text").c_str());
    std::ofstream out(dir + "/record", std::ios::binary);
    distribution >> out;
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw bytes are first read as a stream record. The same bytes are then stored as a work
    // file for Read, so one input exercises both layouts.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    RF record;
    record << in;
    RF text;
    text.Read(fuzz_support::TakeInput("in.txt", data, size).c_str());
    return 0;
}
