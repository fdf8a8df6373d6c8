// Makes the sample data of the structure segmentation: labelled training subjects and
// held-out subjects with their truth, all the template brain and a few deep structures of an
// anatomical label atlas carried through smooth random deformations, with bias and noise.
// See segSampleUsage() for the options.
#include <iostream>
#include <string>
#include <vector>

#include "tools/seg_sample/sample_set.h"

int main(int argc, char** argv)
{
    SegSampleOptions options;
    if (!parseSegSampleOptions(std::vector<std::string>(argv + 1, argv + argc), options)) {
        std::cerr << segSampleUsage();
        return 2;
    }
    return makeSegSampleSet(options) ? 0 : 1;
}
