// Driver of linear registration: checks a parsed request, probes its files, chooses the spatial
// model and the cost function, prepares both volumes, runs RGL_align and writes the ".rgl"
// file and the optional registration parameter text files.
#pragma once

#include "registration/rgl_types.h"

// Registers `reslice_file` to `standard_file` (Analyze pairs) with spatial model `model`
// (6, 7, 9, 12, 15 3-D; 23, 24, 25, 26, 28 in-plane) and cost function `costfxn`
// (1 ratio image uniformity, 2 least squares, 3 least squares with intensity rescaling) and
// writes the transform to `rgl_file`. Thresholds are in each file's own units; kx..kz are
// smoothing widths (FWHM, mm); partitions 0 keeps a volume from supplying sample points;
// dynamic sets the partition range top to the volume's largest value. Optional (null) files:
// masks, initialisation and scaling initialisation files to read, termination and scaling
// termination files to write ("%e\n" per number). Sampling runs from samplefactor down to
// samplefactor2, dividing by sffactor; a level ends when the predicted change is within
// `precision`, after `iterations` steps or `noprogtries` evaluations without improvement.
// Returns 0, or the RGL_Error of the first failure after printing "do_linearfit: line: ...".
RGL_Error RGL_do_linearfit(
    const char* program, const unsigned int model, const char* rgl_file,
    const RGL_Boolean overwrite, const char* standard_file, const long int threshold1,
    const float kx1, const float ky1, const float kz1, const unsigned int partitions1,
    const RGL_Boolean dynamic1, const char* standard_file_mask, const char* reslice_file,
    const long int threshold2, const float kx2, const float ky2, const float kz2,
    const unsigned int partitions2, const RGL_Boolean dynamic2, const char* reslice_file_mask,
    const char* initialization_file, const char* scaling_initialization_file,
    const char* termination_file, const RGL_Boolean overwrite_termination_file,
    const char* scaling_termination_file, const RGL_Boolean overwrite_scaling_termination_file,
    const unsigned int samplefactor, const unsigned int samplefactor2, const unsigned int sffactor,
    const float precision, const unsigned int iterations, const unsigned int noprogtries,
    const RGL_Boolean interaction, const RGL_Boolean verbosity, const RGL_Boolean zooming,
    const unsigned int costfxn, const RGL_Boolean posdefreq);
