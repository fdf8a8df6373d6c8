// Front ends whose registration engines are not built yet: they refuse to run.
#include <cstdio>

#include "quadrel/frontends.h"

namespace {
int unavailable(const char* name) {
    std::printf("%s: the registration engine for this step is not available in this build\n",
                name);
    return 1;
}
}  // namespace

int align_linear_main(int, const char**) { return unavailable("linearfit"); }
int mod_warp_fit(int, const char**) { return unavailable("warp_fit"); }
int mod_warp_reslice(int, const char**) { return unavailable("warp_reslice"); }
int mod_reslice(int, const char**) { return unavailable("reslice"); }
