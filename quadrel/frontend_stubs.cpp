// Front ends whose registration engines are not built yet: they refuse to run.
#include <cstdio>

#include "quadrel/frontends.h"

int mod_warp_fit(int, const char**) {
    std::printf("warp_fit: the registration engine for this step is not available in this build\n");
    return 1;
}
