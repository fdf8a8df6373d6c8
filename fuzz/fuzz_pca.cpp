// Shape model files: the same bytes read as a ".pca" file and as a bare shape record. A model
// that is accepted is analysed once and written back; reading what was written must give the
// same bytes again.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "shape/ovqShapeGlobalPCA.h"

namespace {

// A model on a 5 x 3 x 3 template from smooth training vectors, and a template-less one.
void WriteSeeds(const std::string& dir)
{
    OVQ_ShapeGlobalPCA model;
    model.SetTemplateSize(5, 3, 3);
    for (int s = 0; s < 6; ++s) {
        VectorZo<double> v(45);
        for (int n = 0; n < 45; ++n)
            v(n) = 10 * std::sin(0.1 * n * (s + 1)) + 2 * std::cos(0.7 * n + s);
        model.Pca().AddTraingSample(v);
    }
    model.EstimatePCAComponents(6);
    model.SaveToFile((dir + "/model.pca").c_str());
    OVQ_ShapeGlobalPCA empty;
    empty.SetTemplateSize(1, 1, 1);
    VectorZo<double> one(1, 3.0);
    empty.Pca().AddTraingSample(one);
    empty.EstimatePCAComponents(1);
    empty.SaveToFile((dir + "/empty.pca").c_str());
}

// Analyses a level set of the template and asks for forces at a few faces.
void Exercise(OVQ_ShapeGlobalPCA& model)
{
    HeapMatrix3D<short> levelset;
    levelset.SetDimension(model.TemplateDepth(), model.TemplateHeight(), model.TemplateWidth());
    levelset.InitValue(-10);
    levelset(0, 0, 0) = 10;
    model.ComputeEnergy(levelset);
    for (int o = 0; o < 3; ++o)
        model.GetShapePDEAt(static_cast<char>(o), 1, 1, 1);
    model.Synthesize(levelset, 1, 0);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    ClearWorkDir();
    const std::string in = WorkFile("in.pca");
    WriteFile(in, data, size);

    OVQ_ShapeGlobalPCA model;
    if (model.LoadFromFile(in.c_str())) {
        Exercise(model);
        const std::string first = WorkFile("first.pca"), second = WorkFile("second.pca");
        OVQ_ShapeGlobalPCA again;
        if (!model.SaveToFile(first.c_str()) || !again.LoadFromFile(first.c_str()) ||
            !again.SaveToFile(second.c_str()) || ReadFile(first) != ReadFile(second)) {
            std::fprintf(stderr, "a model read back from its own file differs\n");
            std::abort();
        }
    }

    OVQ_ShapePCA record;
    if (record.LoadFromFile(in.c_str())) {
        VectorZo<double> x(record.VectorSize(), 1.0);
        record.ComputeEnergy(x);
        record.PdeAt(0);
    }
    return 0;
}
