// The training road of the segmentation program ("-r 1"): preparation of the training
// directory and the auto-context training drivers.
#ifndef SEGMENTATION_OVQTRAINDRIVERS_H
#define SEGMENTATION_OVQTRAINDRIVERS_H

// Fills the existing directory `target` from the labelled volumes of `source` (training volumes,
// label volumes, atlas, known map, "label_mapping.txt", "setting.txt") through
// Sulci_Process::PrepareSubcorticalTrainingData. False after a reported failure.
bool PrepareTrainingDirectory(const char* source, const char* target, int structures);

// Trains (train true) or loads (false) one multi-class tree per auto-context stage 1..stages
// in "root/<stage>/clf" from the `volumes` prepared training volumes of root, with
// structures + 1 classes, and classifies the training volumes after each stage. False after a
// reported failure.
bool TrainClassifyAutoOVQ40Objects(const char* root, int volumes, int structures, int stages, bool train);

#endif
