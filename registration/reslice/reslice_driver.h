// Steps shared by the two reslice drivers: argument and file checks, intensity scale files,
// and loading the reslice volume against the description the transformation expects. Each
// prints its messages after the driver's location prefix.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_alloc.h"
#include "registration/rgl_types.h"

namespace rgl_driver {

// An alternate reslice file must fit the 127 characters of a record's name field (703; the
// message names `record_kind`, ".warp" or ".rgl") and be readable as an Analyze pair.
RGL_Error check_alternate(const char* unit, const char* alternate, const char* record_kind);

// Probes, in order: the transformation file, the output pair, the multiply-by and the
// divide-by scale file (each only when given).
RGL_Error probe_files(const char* unit, const char* transform_file, const char* outfile,
                      RGL_Boolean ow, const char* mult_scale_file, const char* div_scale_file);

// Multiplies `scale` by the first number of the multiply-by file and divides it by that of the
// divide-by file (each only when given); a divide-by value of 0 is refused with 307.
RGL_Error apply_scale_files(const char* unit, double& scale, const char* mult_scale_file,
                            const char* div_scale_file);

// Loads `file` and requires the dimensions (701) and voxel sizes (702) of `expected`.
// `rgl_file` names the ".rgl" file in the expectation line; null says "warp file".
// Null with *errcode set on failure.
RGL_Pixels*** load_reslice_volume(const char* unit, const char* file, RGL_Boolean binaryok,
                                  const RGL_Key_info& expected, const char* outfile,
                                  const char* rgl_file, RGL_Key_info& loaded, RGL_Error* errcode);

// Frees whatever of the transformation rows and the two volumes a driver has allocated.
struct ResliceResources
{
    double** rows = nullptr;
    RGL_Pixels*** input = nullptr;
    RGL_Pixels*** output = nullptr;

    ResliceResources() = default;
    ResliceResources(const ResliceResources&) = delete;
    ResliceResources& operator=(const ResliceResources&) = delete;
    ~ResliceResources()
    {
        if (rows != nullptr)
            RGL_free_2(rows);
        if (input != nullptr)
            RGL_free_vol3(input);
        if (output != nullptr)
            RGL_free_vol3(output);
    }
};

}  // namespace rgl_driver
