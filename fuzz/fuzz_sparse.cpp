// Sparse-matrix records (SparseMatrix<float>), two in a row from one file.
#include <fstream>

#include "Public/mcmcSparseMatrix.h"
#include "fuzz_support.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    SparseMatrix<float> sparse;
    // Three entries are reserved first, and SetValue then fills indices 0 to 2, each with a value
    // and two coordinates.
    sparse.SetNumSparse(3);
    sparse.SetValue(0, 1.5f, 0, 0);
    sparse.SetValue(1, -2.0f, 2, 1);
    sparse.SetValue(2, 0.25f, 1, 2);
    std::ofstream out(dir + "/record", std::ios::binary);
    sparse >> out;
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ifstream in(fuzz_support::TakeInput("in", data, size), std::ios::binary);
    SparseMatrix<float> first, second;
    first << in;
    // This second read continues on the same stream from wherever the first one stopped, so each
    // input is read as two consecutive records.
    second << in;
    return 0;
}
