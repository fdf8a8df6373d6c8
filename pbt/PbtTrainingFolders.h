// Names of the files a training run writes. The folders and files themselves are made and
// removed by the helpers of Public/PathNames.h.
#ifndef PBT_PBTTRAININGFOLDERS_H
#define PBT_PBTTRAININGFOLDERS_H

#include <string>

// The name a model file is written under until it is complete ("clf.part" for "clf"): a
// model file of a tree's name is never partial, whatever ends the training.
std::string PbtPartialModelPath(const std::string& modelPath);

#endif
