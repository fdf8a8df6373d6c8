// Parameters of the voxel sample sets: training-data folders, counts, the window radius, the
// sampling settings and the class weights.
#ifndef FEATURES_EDGSAMPLESETPARAMS_H
#define FEATURES_EDGSAMPLESETPARAMS_H

#include <cstdint>

#include "Public/Matrix.h"
#include "pbt/PbtSampleSetParams.h"

// The folders are not owned: they point into buffers of the caller, which outlive the use of
// the parameters.
class EdgSampleSetParams : public PbtSampleSetParams
{
public:
    EdgSampleSetParams();
    ~EdgSampleSetParams() override;
    // "EdgSampleSetParams:\n" and the folders, counts and radius ("(null)" for an unset folder).
    const char* getDescription() override;

    bool dataPrepared;           // the current stage's training data is prepared
    char* dirLabels;             // receives a stage's prepared volumes and labels
    char* dirData;               // the training-data folder
    char* dirTrainData;          // output folder of the two-class set's own preparation
    char* dirTestData;           // input folder of the two-class set's own preparation
    char* dirBase;               // base folder of the developer drivers
    int32_t numTrain;            // training volumes
    int32_t numTest;             // volumes of the probability-map pass when not prepared
    int32_t radius;              // sample window radius and margin to the volume faces
    int32_t numTrainingSamples;  // N, samples drawn per class
    int32_t samplingFactor;      // a class stops being sampled after N x this many candidates
    int32_t numMinActive;        // set by the training driver
    int32_t numAux1;             // set by the training driver
    int32_t numAux2;             // set by the training driver
    VectorZo<double> classSampleWeights;  // per class, the weight of one sample
    VectorZo<float> classWeights;         // caller's class weights; empty: the mean counts
};

#endif
