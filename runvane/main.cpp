// runvane: runs the switched-on module programs over every volume of a testing directory.
#include "runvane/RunFlow.h"
#include "safefiles/AddressSpaceFloor.h"
#include "safefiles/InterruptRegistry.h"

namespace {

// Runs before the program's own static objects are built, which may allocate.
__attribute__((constructor(101))) void RefuseTooLittleAddressSpace()
{
    safefiles::EndIfAddressSpaceTooSmall("runvane");
}

}  // namespace

int main(int argc, char** argv)
{
    safefiles::LineBufferStandardStreams();
    return CatchAtTop([argc, argv] { return RunVaneMain(argc, argv); });
}
