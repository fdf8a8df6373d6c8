// runvane: runs the switched-on module programs over every volume of a testing directory.
#include "runvane/RunFlow.h"
#include "safefiles/InterruptRegistry.h"

int main(int argc, char** argv)
{
    safefiles::LineBufferStandardStreams();
    return CatchAtTop([argc, argv] { return RunVaneMain(argc, argv); });
}
