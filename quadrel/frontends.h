// In-process command front ends of the registration library: each takes an argument vector
// shaped like a command line (element 0 the program name) and returns 0 on success, 1 on failure.
#ifndef QUADREL_FRONTENDS_H
#define QUADREL_FRONTENDS_H

int align_linear_main(int argc, const char** argv);
int mod_warp_fit(int argc, const char** argv);
int mod_warp_reslice(int argc, const char** argv);
int mod_reslice(int argc, const char** argv);

// The front ends the labelling steps call; tests put doubles in their place.
struct FrontEnds
{
    int (*alignLinear)(int, const char**) = align_linear_main;
    int (*warpFit)(int, const char**) = mod_warp_fit;
    int (*warpReslice)(int, const char**) = mod_warp_reslice;
    int (*reslice)(int, const char**) = mod_reslice;
};

#endif
