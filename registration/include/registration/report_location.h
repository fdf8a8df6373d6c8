// The location prefix that starts every diagnostic of the library and of its command front
// ends: "unit: line: ".
#pragma once

#include <cstdio>

namespace rgl_detail {

inline void print_location(const char* unit, int line)
{
    std::printf("%s: %d: ", unit, line);
}

}  // namespace rgl_detail

// Prints the prefix for the calling source unit; each unit defines kUnit as its own name.
#define RGL_PRINT_LOCATION() ::rgl_detail::print_location(kUnit, __LINE__)

namespace rgl_detail {

// Ends a message that names a stream's file: ".gz" and a newline when the stream is (or would
// have been) decompressed, else a newline.
inline void end_stream_name(int compressed)
{
    std::fputs(compressed ? ".gz\n" : "\n", stdout);
}

}  // namespace rgl_detail
