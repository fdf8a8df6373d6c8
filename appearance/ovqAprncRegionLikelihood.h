// Intensity likelihood of one label: a histogram of image intensities and its energy, stored in
// a "<label>.apr" file of a model directory.
#ifndef APPEARANCE_OVQAPRNCREGIONLIKELIHOOD_H
#define APPEARANCE_OVQAPRNCREGIONLIKELIHOOD_H

#include <iosfwd>

#include "Public/RF.h"

// Probability and energy (-ln probability, 1000 for an empty bin) per intensity bin. The file
// is the probability's RF record followed by the energy's, without a header.
class OVQ_AprncRegionLikelihood
{
public:
    OVQ_AprncRegionLikelihood() = default;
    OVQ_AprncRegionLikelihood(const OVQ_AprncRegionLikelihood& other) = default;
    OVQ_AprncRegionLikelihood& operator=(const OVQ_AprncRegionLikelihood& other) = default;
    virtual ~OVQ_AprncRegionLikelihood();

    // False, with a message, when the file cannot be written: it is written under a temporary
    // name and put in place only whole (an earlier file of that name is kept).
    virtual bool SaveToFile(const char* path);
    // False when the file cannot be opened or does not hold both records; the likelihood is
    // then unchanged.
    virtual bool LoadFromFile(const char* path);
    // The energy histogram: the probability's start and width, one bin more, -ln p where the
    // probability is positive and 1000 elsewhere.
    virtual void FromProbToEnergy();
    // Energy of the bin the intensity falls into; 0 outside the histogram.
    double Energy(short v);

    // Writes the two records.
    std::ostream& operator>>(std::ostream& out);
    // Reads the two records; a broken one leaves the likelihood unchanged and the stream failed.
    std::istream& operator<<(std::istream& in);

    RF& Prob() { return _rf_prob; }
    RF& EnergyHistogram() { return _rf_energy; }

private:
    RF _rf_prob;
    RF _rf_energy;
};

#endif
