// Entry point of segmira-gmm and of segmira (which one is decided by the library it links).
#include <errno.h>
#include <signal.h>

#include <string>

#include "safefiles/AddressSpaceFloor.h"
#include "safefiles/InterruptRegistry.h"
#include "segmentation/ovqExecute.h"

namespace {

// The program's file name, which the interruption line starts with.
std::string ProgramName(const char* argv0)
{
    const std::string path = argv0 != nullptr ? argv0 : "";
    const std::string name =
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    return name.empty() ? std::string("segmira") : name;
}

// Runs before the program's own static objects are built, which may allocate.
__attribute__((constructor(101))) void RefuseTooLittleAddressSpace()
{
    safefiles::EndIfAddressSpaceTooSmall(program_invocation_short_name);
}

}  // namespace

int main(int argc, char** argv)
{
    safefiles::LineBufferStandardStreams();
    // Past a file-size limit a write fails (EFBIG) and is reported, instead of SIGXFSZ ending
    // the process with the files half written.
    signal(SIGXFSZ, SIG_IGN);
    // A closed standard output (a pipe to "head") makes a print fail instead of ending the
    // process half way through writing its files.
    signal(SIGPIPE, SIG_IGN);
    // Everything that may allocate is inside the one catch, memory running out included.
    try {
        // SIGINT, SIGTERM and SIGHUP remove the files being written and put earlier ones back.
        safefiles::InterruptHandlers interruptCleanup;
        safefiles::SetInterruptReport(ProgramName(argc > 0 ? argv[0] : nullptr));
        return RunToExitStatus(argc, argv);
    } catch (...) {
        return ExitStatusOfCaughtException();
    }
}
