/*
 * Derives the partial model name by appending ".part" to the model path.
 */
#include "pbt/PbtTrainingFolders.h"

std::string PbtPartialModelPath(const std::string& modelPath)
{
    return modelPath + ".part";
}
