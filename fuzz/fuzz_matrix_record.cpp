// Matrix and vector records: the same bytes read as embedded records of each element type (two
// in a row) and as a record file of its own (LoadFrom).
#include <sstream>

#include "Public/Matrix.h"
#include "fuzz_support.h"

namespace {

// Writes a rows x cols matrix whose element (r, c) is r * 3 + c cast to T.
template <class T>
void WriteSeed(const std::string& dir, const std::string& name, int rows, int cols)
{
    Matrix<T> matrix(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            matrix(r, c) = static_cast<T>(r * 3 + c);
    matrix.Save((dir + "/" + name).c_str());
}

// There is one seed per element type, plus an empty matrix and a 3-element float vector record.
// The 1 x 3 bool seed holds 0, 1, 2 cast to bool: false, true, true.
void WriteSeeds(const std::string& dir)
{
    WriteSeed<double>(dir, "double", 2, 3);
    WriteSeed<float>(dir, "float", 1, 4);
    WriteSeed<int32_t>(dir, "int", 3, 1);
    WriteSeed<short>(dir, "short", 2, 2);
    WriteSeed<unsigned char>(dir, "byte", 2, 5);
    WriteSeed<bool>(dir, "bool", 1, 3);
    Matrix<double> empty;
    empty.Save((dir + "/empty").c_str());
    VectorZo<float> vector(3, 0.5f);
    std::ofstream out(dir + "/vector", std::ios::binary);
    vector >> out;
}

// The second record starts wherever the first reader stopped, including after a short or failed
// first read.
template <class T>
void ReadRecords(const std::string& bytes)
{
    std::istringstream in(bytes, std::ios::binary);
    Matrix<T> first, second;
    first << in;
    second << in;
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadRecords<double>(bytes);
    ReadRecords<float>(bytes);
    ReadRecords<int32_t>(bytes);
    ReadRecords<short>(bytes);
    ReadRecords<unsigned char>(bytes);
    ReadRecords<bool>(bytes);
    // ulpa_Complex has no seed of its own and reads the inputs made for the other types.
    ReadRecords<ulpa_Complex>(bytes);
    std::istringstream in(bytes, std::ios::binary);
    VectorZo<float> vector;
    vector << in;

    // loaded starts at 2 x 2, so LoadFrom runs on a matrix that already holds storage.
    Matrix<float> loaded(2, 2);
    loaded.LoadFrom(TakeInput("in.mat", data, size).c_str());
    return 0;
}
