// Entry point of segmira-gmm and of segmira (which one is decided by the library it links).
#include "segmentation/ovqExecute.h"

int main(int argc, char** argv)
{
    return ExitStatusOf(ExecuteBrain(argc, argv));
}
