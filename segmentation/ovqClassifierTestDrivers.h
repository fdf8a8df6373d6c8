// Developer drivers that train (or read back) one multi-class probabilistic boosting tree on a
// data folder and write the class-probability volumes of its volumes. Nothing on the program's
// command line calls them.
//
// Data folder: "I%05i.3dm" volumes with "I%05i_label.3dm" labels (and "atlas.3dm" for the
// structure models), as the training road prepares them. Output folder: the tree's log, working
// folders and model "clf", the prepared labels in "data", and the probability maps
// "I%05i_%d_prob.3dm" (also written into the data folder).
#ifndef SEGMENTATION_OVQCLASSIFIERTESTDRIVERS_H
#define SEGMENTATION_OVQCLASSIFIERTESTDRIVERS_H

class EdgSampleSetParams;
class PbtClassTreeParams;

// Reads the tree "<output>/clf" (readOnly) or trains it from the data folder of e, with
// "<output>/data" as the prepared-labels folder, <output> being the output folder of p; then
// classifies e's volumes to classify with it. False after a reported failure (no tree to read,
// training failed).
bool runTestMClass1(EdgSampleSetParams& e, PbtClassTreeParams& p, bool readOnly);

// The three developer settings, each then runTestMClass1 on the data and output folders:
// brain structures (9 classes, the tree only read back), sulci (3 classes) and the 24
// structures of the structure models (25 classes; also sets the atlas path to
// "<data>/atlas.3dm", the smallest active class to 50 samples and the tree layout and feature
// pool switches to 1).
bool runClassifyBrainObjects(const char* dataFolder, const char* outputFolder);
bool runClassifySulciObjects(const char* dataFolder, const char* outputFolder);
bool runClassifyOVQ40Objects(const char* dataFolder, const char* outputFolder);

#endif
