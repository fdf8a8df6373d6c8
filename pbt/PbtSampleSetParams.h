// Parameters with which a sample set builds itself from files.
#ifndef PBT_PBTSAMPLESETPARAMS_H
#define PBT_PBTSAMPLESETPARAMS_H

#include <cstdint>

#include "Public/Matrix.h"

class PbtClassifier;

// Base of the sample sets' parameter classes.
class PbtSampleSetParams
{
public:
    static constexpr int kDescriptionSize = 512;

    PbtSampleSetParams();
    PbtSampleSetParams(const PbtSampleSetParams& other) = default;
    PbtSampleSetParams& operator=(const PbtSampleSetParams& other) = default;
    virtual ~PbtSampleSetParams();
    virtual const char* getDescription();

    PbtClassifier* _classifier;  // applied by the volume sets; not owned
    char* _folder;               // data and output folder; not owned
    int32_t _numClasses;         // set by the creator
    float _posFraction;
    VectorZo<float> _classProportions;
    VectorZo<double> _classMeanCounts;
    // Set, after its message, when a sample set could not write a file that a later step reads
    // back (a mask, a prepared volume, a probability map) or could not read a training
    // volume's labels: the training fails instead of going on without them.
    bool _dataFilesFailed = false;
    char _description[kDescriptionSize];
};

#endif
