#include "quadrel/Quadrel09.h"
#include "safefiles/InterruptRegistry.h"

int main(int argc, char** argv)
{
    safefiles::LineBufferStandardStreams();
    return quadrelMain(argc, argv);
}
