#include "appearance/ovqAprncRegionLikelihood.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "Public/InputFile.h"
#include "Public/OutputFiles.h"

OVQ_AprncRegionLikelihood::~OVQ_AprncRegionLikelihood() = default;

std::ostream& OVQ_AprncRegionLikelihood::operator>>(std::ostream& out)
{
    _rf_prob >> out;
    return _rf_energy >> out;
}

std::istream& OVQ_AprncRegionLikelihood::operator<<(std::istream& in)
{
    // Copies draw nothing from the random generator, unlike new RF objects.
    const RF prob(_rf_prob), energy(_rf_energy);
    _rf_prob << in;
    _rf_energy << in;
    if (!in) {
        _rf_prob = prob;
        _rf_energy = energy;
    }
    return in;
}

bool OVQ_AprncRegionLikelihood::SaveToFile(const char* path)
{
    if (path == nullptr)
        return false;
    return WriteFileFromStream(path, [this](std::ostream& out) {
        *this >> out;
        return !out.fail();
    });
}

bool OVQ_AprncRegionLikelihood::LoadFromFile(const char* path)
{
    InputFile file(path != nullptr ? path : "");
    if (!file.IsOpen())
        return false;
    *this << file.Stream();
    return static_cast<bool>(file.Stream());
}

void OVQ_AprncRegionLikelihood::FromProbToEnergy()
{
    const double start = _rf_prob.Min(), width = _rf_prob.Delta(), end = _rf_prob.Max();
    // Only a histogram with finite bounds and bins of positive width has energies.
    if (!(width > 0.0) || !std::isfinite(start) || !std::isfinite(end) || !(end >= start))
        return;
    _rf_energy.Set(start, end, width);
    // The bin centres start, start + width, ... up to end; counted, so that a width too small
    // to move a large start cannot stall the walk.
    for (int i = 0; i <= _rf_prob.GetCount(); ++i) {
        const double c = start + i * width;
        if (c > end)
            break;
        const double p = _rf_prob.pdf(c);
        _rf_energy.SetOneBin(c, p > 0 ? -std::log(p) : 1000.0);
    }
}

double OVQ_AprncRegionLikelihood::Energy(short v)
{
    return _rf_energy.pdf(v);
}
