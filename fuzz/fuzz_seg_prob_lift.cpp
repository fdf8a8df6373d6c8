// The probability factors "prob_lift.txt" of a discriminative model. The first input byte gives
// the model's class count (1 to 256); the rest is the file.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "appearance/ovqAppearDiscrmModel.h"

namespace {

// A model without trees whose class count the input sets.
class FactorsOnly : public OVQ_AppearDiscrmModel
{
public:
    explicit FactorsOnly(int classes) { _num_classes = static_cast<int16_t>(classes); }
    bool LoadClassifier(const char*, int, int) override { return false; }
    void ComputeMultiClassDiscriminative(VectorZo<double>&, int, int, int, int) override {}
};

void WriteSeeds(const std::string& dir)
{
    FILE* file = std::fopen((dir + "/factors").c_str(), "wt");
    if (file == nullptr)
        return;
    std::fputc(4, file);
    std::fprintf(file, "%d %f\n%d %f\n", 1, 3.0, 7, 0.5);
    std::fclose(file);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_support::TakeInput("prob_lift.txt", data + 1, size - 1);
    FactorsOnly model(1 + data[0]);
    model.LoadProbLift(fuzz_support::WorkDir().c_str());
    volatile double sum =
        model.ProbLift().size() > 0 ? model.ProbLift().Data(model.ProbLift().size() - 1) : 0.0;
    (void)sum;
    return 0;
}
