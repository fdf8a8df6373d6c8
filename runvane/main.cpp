// runvane: runs the switched-on module programs over every volume of a testing directory.
#include "runvane/RunFlow.h"

int main(int argc, char** argv)
{
    return RunVaneMain(argc, argv);
}
