// Strict conversion of one command-line word to a number: the whole word must be exactly one
// number of the wanted type. Each always writes *errcode and returns 0 on failure after
// printing "unit: line: <word> is not a valid ...".
#pragma once

#include "registration/rgl_types.h"

// A float of normal or zero magnitude; failure: 3 RGL_STRING_NOT_FLOAT_ERROR.
float RGL_parse_float(const char* str, RGL_Error* errcode);

// A signed 64-bit decimal integer; failure: 5 RGL_STRING_NOT_LONG_ERROR.
long int RGL_parse_long(const char* str, RGL_Error* errcode);

// An unsigned 32-bit decimal integer; failure: 9 RGL_STRING_NOT_UINT_ERROR.
unsigned int RGL_parse_uint(const char* str, RGL_Error* errcode);
