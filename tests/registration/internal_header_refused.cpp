// Built only by the test registration_internal_header_refused, which expects the build to stop
// with the message of the internal headers' guard: an internal header of the registration
// library, included the way any program that sees the source tree could.
#include "registration/detail/optimiser_support.h"

int main()
{
    return 0;
}
