// Entry point of segmira-gmm.
#include "segmentation/ovqExecute.h"

int main(int argc, char** argv) { return ExitStatusOf(ExecuteBrain(argc, argv)); }
