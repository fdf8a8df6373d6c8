// Gaussian-mixture text files: the parameter file and the data file.
#include "fuzz_support.h"
#include "gmm-gmr/GaussianMixture.h"

namespace {

// Seeds a parameter file from a mixture with one mean and one symmetric off-diagonal covariance
// pair changed, and a 4 x 2 data file with a large negative entry.
void WriteSeeds(const std::string& dir)
{
    GaussianMixture g;
    g.Initializer(3, 2);
    g._means(1, 0) = 4.5;
    g._covariances[2](0, 1) = g._covariances[2](1, 0) = 0.25;
    g.saveParams((dir + "/params").c_str());
    Matrix2 data(4, 2, true);
    data(1, 0) = 1.5;
    data(3, 1) = -2e5;
    g.saveDataFile((dir + "/data").c_str(), data);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One input file goes through both loaders. Neither result is checked; the run only has to
    // finish.
    const std::string path = fuzz_support::TakeInput("in.txt", data, size);
    GaussianMixture params;
    params.loadParams(path.c_str());
    GaussianMixture reader;
    const Matrix2 rows = reader.loadDataFile(path.c_str());
    (void)rows;
    return 0;
}
