// The registration library's foundation: types, error codes, number parsing, file probes,
// array allocation, volume utilities and Analyze 7.5 input/output. Later areas of the library
// (transform files, reslicing, numerical kernels) have headers of their own beside these.
#pragma once

#include "registration/rgl_types.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_parse.h"
#include "registration/rgl_probe.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_volume.h"
#include "registration/rgl_analyze.h"
