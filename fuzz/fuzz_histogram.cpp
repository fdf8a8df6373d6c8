// Histograms: the byte record and the text layout, read from a file.
#include <cstdio>

#include "Public/Histogram.h"
#include "fuzz_support.h"

namespace {

// Two bins are set, one with -1.0, which is below the 0.0 passed to Set. The histogram is written
// as a byte record and as text.
void WriteSeeds(const std::string& dir)
{
    MCMC_Histogram histogram;
    histogram.Set(0.0, 10.0, 2.5);
    histogram.SetBin(3.0, 0.25);
    histogram.SetBin(-1.0, 0.5);
    if (FILE* file = std::fopen((dir + "/record").c_str(), "wb")) {
        histogram >> *file;
        std::fclose(file);
    }
    if (FILE* file = std::fopen((dir + "/text").c_str(), "w")) {
        histogram.WriteToTxtFile(*file);
        std::fclose(file);
    }
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file is opened once. rewind lets the text reader start at byte 0 after the record reader
    // has consumed part of it. A failed fopen skips both readers.
    if (FILE* file = std::fopen(fuzz_support::TakeInput("in", data, size).c_str(), "rb")) {
        MCMC_Histogram record;
        record << *file;
        std::rewind(file);
        MCMC_Histogram text;
        text.ReadFromTxtFile(*file);
        std::fclose(file);
    }
    return 0;
}
