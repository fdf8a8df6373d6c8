#include "quadrel/Quadrel09.h"
#include "safefiles/AddressSpaceFloor.h"
#include "safefiles/InterruptRegistry.h"

namespace {

// Runs before the program's own static objects are built, which may allocate.
__attribute__((constructor(101))) void RefuseTooLittleAddressSpace()
{
    safefiles::EndIfAddressSpaceTooSmall("quadrel");
}

}  // namespace

int main(int argc, char** argv)
{
    safefiles::LineBufferStandardStreams();
    return quadrelMain(argc, argv);
}
